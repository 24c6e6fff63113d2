#pragma once

#include <QString>

#include <optional>

namespace zendrik {

// Why an operation ended as it did.
enum class Reason {
    Done,           // it ran to its successful end
    Busy,           // another operation holds the link; nothing was done
    NoPort,         // no port open, or the port would not open
    BoardSilent,    // the port is open but the board did not identify itself
    IdMismatch,     // the chip did not answer with the selected device's ID
    Failed,         // the chip or the board refused or did not answer
    VerifyDiffers,  // the chip was read whole but differs from the buffer
    FileError,      // a file could not be read or written
};

// What the ID queries of a detection returned (empty: no answer).
struct IdReplies {
    QString socket;
    QString board;
};

// The first byte a verify found different.
struct Difference {
    int address = 0;   // flash address
    QString expected;  // the buffer's entry, upper case
    QString actual;    // what the chip sent, upper case
};

// How an operation or a step ended, with what a front end needs to say more
// than the status text did. Every operation returns one; none of its callers
// reads the link's state afterwards to find out.
struct [[nodiscard]] Outcome {
    Reason reason = Reason::Done;
    QString detail;                        // a failure's cause in words (the system's error, a file's fault)
    std::optional<IdReplies> ids;          // set when a detection asked the chip
    std::optional<Difference> difference;  // VerifyDiffers
    QString value;                         // what was read: a checksum, an ID, a firmware text
    // Detection only: no port was open, but the previous exchange left the
    // device's ID as the last reply, and the caller goes on as if matched.
    bool earlierMatch = false;

    bool ok() const { return reason == Reason::Done; }

    static Outcome done(QString value = {}) { return Outcome{Reason::Done, {}, {}, {}, std::move(value), false}; }
    static Outcome failure(Reason reason, QString detail = {})
    {
        return Outcome{reason, std::move(detail), {}, {}, {}, false};
    }
};

}  // namespace zendrik
