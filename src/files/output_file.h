#pragma once

#include <QByteArray>
#include <QString>

#include <mutex>

namespace zendrik {

// How a write went: `error` is empty on success, otherwise a short phrase
// ("cannot write: No space left on device", "cannot write to a device").
// Tested like a bool.
struct WriteResult {
    QString error;

    explicit operator bool() const { return error.isEmpty(); }
};

// Writes `bytes` to `path`, by what the target is:
// - a regular file, or none yet: replaced through a temporary file in the
//   same folder that is renamed over it only once written whole; on any
//   failure the old file is left exactly as it was. A symlink to a regular
//   file keeps the link, and the file it points to is replaced.
// - "-", or a name for standard output (/dev/stdout and the like): written
//   into standard output directly.
// - a FIFO or a terminal: written into directly, so output can stream; a
//   FIFO nobody reads is refused instead of waited on.
// - anything else (a device node such as /dev/zero, a socket, a folder,
//   also behind a symlink): refused, and never replaced by a regular file.
// A failed write names the system's reason for the very call that failed
// ("No space left on device").
WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes);

// True when `path` is "-" or names what standard output is bound to
// (/dev/stdout, /proc/self/fd/1, the very file or pipe).
bool isStandardOutput(const QString& path);

// An output that is checked before the work that fills it, so that a long
// job is not thrown away for a target that could never be written. A FIFO or
// a terminal is opened by the check and kept open until the write: a FIFO
// with no reader is refused at once, and a reader that is there is not sent
// an early end of file.
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Empty when `path` can be written as writeFileAtomically() would write
    // it, else why not, naming the path: "the folder of out.hex is not
    // writable", "no reader on the FIFO pipe", "out.hex is read-only",
    // "out.hex belongs to another user in a sticky folder, so it cannot be
    // replaced", "out.hex is a folder", "out.hex is a device or a socket,
    // not a file".
    QString prepare(const QString& path);

    // Writes the whole output once, into the stream prepare() opened or
    // through writeFileAtomically().
    WriteResult write(const QByteArray& bytes);

    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

// A file that records are appended to (a report): opened once, each record
// added whole or not at all. Several threads may append at once.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens (creating) `path` for appending without ever waiting on it: a
    // FIFO nobody reads is refused ("no reader on the FIFO"). Empty on
    // success, else the reason in the system's words.
    QString open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }

    // Appends `record` with one write where it fits. In a regular file the
    // record is added under an exclusive flock, so records of other
    // processes never tear into it, and a record the disk has no room for
    // is taken back: the file keeps only whole records. The error is the
    // system's text for the failing call. Each record in a regular file is
    // synced to the disk before append() returns, and when the name no longer
    // points at the open file (log rotation moved it away) the file is
    // opened again by its name first. Any other target (a FIFO, standard
    // output) gets one write per record, nothing more.
    WriteResult append(const QByteArray& record);

private:
    QString path_;
    int fd_ = -1;
    std::mutex mutex_;  // flock is per open file: the threads of one process queue here
};

}  // namespace zendrik
