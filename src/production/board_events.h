#pragma once

#include "operations/outcome.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace zendrik {

// A byte of a read that the board sent as something other than a hex byte.
struct BadByte {
    int address = 0;
    QString text;  // what the board sent for it
};

// How one chip went, handed to the front end whole when the chip is done.
struct ChipResult {
    Outcome outcome;
    int status = 0;  // exit status (see statuses.h)
    // A stop was requested by the time the chip ended; what the operation
    // said after that was dropped.
    bool stopped = false;
    // What a failure's outcome tells beyond the status texts (failureCause).
    QString cause;
    // A failure's whole story for its record, never empty for a failure:
    // the cause, else the status text the chip left, with the bank, block
    // and address it was at.
    QString detail;
    Step step = Step::None;  // the step that failed
    double seconds = 0;
    std::optional<quint64> serial;  // the serial number the chip took
    QString firmware;               // the board's firmware text, when records are kept
    QString lastStatus;             // the message panel as the chip left it
    // read: the flash when no output file takes it (the front end shows it),
    // or the byte that made it unreadable, or why the output was not written.
    std::optional<QByteArray> flash;
    std::optional<BadByte> badByte;
    QString outputError;
    // The chip's record (one JSON line), empty when none is kept or the chip
    // was cut short; why the report did not take it.
    QByteArray record;
    QString reportError;
};

// What a board's worker tells its front end. Every call comes on that
// board's own thread, boards at the same time: an implementation either
// does only thread-safe work there (the command line's console locks), or
// hands the event over to its own thread (a window queues it) and never
// creates a GUI object here.
class BoardEvents {
public:
    enum class Step { Connect, Chip };

    virtual ~BoardEvents() = default;

    // The board's session is set up: COM `comNumber` (1 for a path given
    // outright) names `path`.
    virtual void started(int board, int comNumber, const QString& path) { (void)board, (void)comNumber, (void)path; }
    // The board starts connecting, or starts a chip.
    virtual void step(int board, Step step) { (void)board, (void)step; }
    // The port is open: its adapter's latency timer as found and as the
    // connection left it, in milliseconds (nullopt where it has none).
    virtual void adapterLatency(int board, const QString& path, std::optional<int> before, std::optional<int> now)
    {
        (void)board, (void)path, (void)before, (void)now;
    }
    // What the operations show, as their Display gives it.
    virtual void status(int board, const QString& text) = 0;
    virtual void portPanel(int board, const QString& text) { (void)board, (void)text; }
    virtual void progress(int board, float maximum, float value) { (void)board, (void)maximum, (void)value; }
    virtual void message(int board, const QString& text) = 0;  // a message box's text
    virtual void alert(int board, int kind) = 0;
    virtual void loadedFile(int board, const QString& path, const QString& dateText, const QString& checksumCaption)
    {
        (void)board, (void)path, (void)dateText, (void)checksumCaption;
    }
    // Every command written and line received, when the plan asks for them.
    virtual void sent(int board, const QByteArray& bytes) { (void)board, (void)bytes; }
    virtual void received(int board, const QString& line) { (void)board, (void)line; }
    // A chip is done, its record written or not.
    virtual void result(int board, const ChipResult& result) = 0;
};

}  // namespace zendrik
