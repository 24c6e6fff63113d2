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

// The step of an operation that ended it, for a failure's record.
enum class Step {
    None,
    Connect,     // opening the port and the programmer's handshake
    File,        // the image, judged before anything is sent
    Detect,      // the ID check
    Serial,      // taking the chip's serial number
    Erase,
    Program,     // the blocks (and banks) being written
    Verify,
    Checksum,
    Protection,
    Read,        // reading the chip, or writing what was read
};

// The step as records name it ("" for None).
inline const char* stepName(Step step)
{
    switch (step) {
    case Step::None: return "";
    case Step::Connect: return "connect";
    case Step::File: return "file";
    case Step::Detect: return "detect";
    case Step::Serial: return "serial";
    case Step::Erase: return "erase";
    case Step::Program: return "program";
    case Step::Verify: return "verify";
    case Step::Checksum: return "checksum";
    case Step::Protection: return "protection";
    case Step::Read: return "read";
    }
    return "";
}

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
    // A failure: the step that failed, and the flash block (and bank) it was
    // at, -1 where none.
    Step step = Step::None;
    int block = -1;
    int bank = -1;

    bool ok() const { return reason == Reason::Done; }

    static Outcome done(QString value = {}) { return Outcome{Reason::Done, {}, {}, {}, std::move(value), false}; }
    static Outcome failure(Reason reason, QString detail = {})
    {
        return Outcome{reason, std::move(detail), {}, {}, {}, false};
    }
    // The same outcome, a failure marked as failing at `at` unless an inner
    // step already said where.
    Outcome at(Step where) const
    {
        Outcome r = *this;
        if (!r.ok() && r.step == Step::None)
            r.step = where;
        return r;
    }
};

}  // namespace zendrik
