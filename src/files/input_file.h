#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>

namespace zendrik {

// The whole content of an input, or why it could not be had.
struct InputBytes {
    QByteArray bytes;
    QDateTime modified;  // last modification of the file that was read; invalid for standard input
    // Empty on success, otherwise a short phrase: "not a regular file",
    // "file too large", "cannot open: <system text>", "cannot read: <system text>".
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Reads the regular file at `path` whole, refusing anything larger than
// `maxBytes`. Never blocks: a FIFO, a device, a socket or a folder (also
// behind a symlink) is refused as "not a regular file" before a byte is
// read, and the check is repeated on the opened descriptor so a file
// swapped for a special one between the two steps is caught as well.
InputBytes readRegularFile(const QString& path, qint64 maxBytes);

// Reads standard input to its end (for "-" on the command line), refusing
// more than `maxBytes` as "file too large". Waits for the writer like any
// filter does; whatever is past the limit is left unread. An input the
// program was started without is "standard input is closed". Once `*stop`
// is set (a stop signal) the wait ends within a tenth of a second with
// "interrupted".
InputBytes readStandardInput(qint64 maxBytes, const std::atomic<bool>* stop = nullptr);

}  // namespace zendrik
