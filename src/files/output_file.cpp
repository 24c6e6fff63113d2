#include "files/output_file.h"

#include "files/system_text.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zendrik {

namespace {

WriteResult failed(const QString& error) { return WriteResult{error}; }

// Writes all of `bytes` to `fd`, waiting on a descriptor that is in
// non-blocking mode. Returns 0, or the errno of the failed write.
int writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<std::size_t>(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd pf{fd, POLLOUT, 0};
            ::poll(&pf, 1, -1);
        } else if (n < 0 && errno != EINTR) {
            return errno;
        } else if (n == 0) {
            return EIO;
        }
    }
    return 0;
}

WriteResult writeToStandardOutput(const QByteArray& bytes)
{
    // Whatever the program printed through stdio goes first.
    std::fflush(stdout);
    if (const int error = writeAll(STDOUT_FILENO, bytes))
        return failed(QStringLiteral("cannot write: ") + systemText(error));
    return {};
}

// A FIFO or a terminal, written as it is. Opened without blocking: a FIFO
// without a reader is refused at once rather than waited on for ever, and
// the terminal check needs the open descriptor.
WriteResult writeIntoSpecialFile(const QByteArray& name, const QByteArray& bytes)
{
    const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENXIO)
            return failed(QStringLiteral("no reader on the FIFO"));
        return failed(QStringLiteral("cannot open: ") + systemText(errno));
    }
    struct stat st{};
    WriteResult result;
    if (::fstat(fd, &st) != 0) {
        result = failed(QStringLiteral("cannot open: ") + systemText(errno));
    } else if (!S_ISFIFO(st.st_mode) && !::isatty(fd)) {
        result = failed(S_ISREG(st.st_mode) ? QStringLiteral("file changed while being opened")
                                            : QStringLiteral("cannot write to a device"));
    } else {
        // From here on a slow reader is waited for, as any writer would.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        if (const int error = writeAll(fd, bytes))
            result = failed(QStringLiteral("cannot write: ") + systemText(error));
    }
    if (::close(fd) != 0 && result)
        result = failed(QStringLiteral("cannot write: ") + systemText(errno));
    return result;
}

WriteResult replaceRegularFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return failed(QStringLiteral("cannot open: ") + file.errorString());
    // Written on the descriptor itself: a disk that fills up takes part of
    // a write first and refuses only the next, and QFile then reports the
    // short count without a reason ("Unknown error").
    if (const int error = writeAll(file.handle(), bytes)) {
        file.cancelWriting();
        return failed(QStringLiteral("cannot write: ") + systemText(error));
    }
    if (::fsync(file.handle()) != 0) {
        const int error = errno;
        file.cancelWriting();
        return failed(QStringLiteral("cannot write: ") + systemText(error));
    }
    if (!file.commit())
        return failed(QStringLiteral("cannot replace: ") + file.errorString());
    return {};
}


QString noReader(const QString& path) { return QStringLiteral("no reader on the FIFO %1").arg(path); }

// Where QSaveFile puts the bytes: the end of a chain of symlinks, followed
// also when it leads nowhere yet.
QString finalTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 128 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

bool mayWrite(const QString& path, int how)
{
    return ::faccessat(AT_FDCWD, QFile::encodeName(path).constData(), how, AT_EACCESS) == 0;
}

void setBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

}  // namespace

bool isStandardOutput(const QString& path)
{
    if (path == QLatin1String("-"))
        return true;
    struct stat target{};
    struct stat out{};
    return ::stat(QFile::encodeName(path).constData(), &target) == 0 && ::fstat(STDOUT_FILENO, &out) == 0 &&
           out.st_dev == target.st_dev && out.st_ino == target.st_ino;
}

WriteResult writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    // /dev/stdout, /proc/self/fd/1 and the file or pipe standard output is
    // bound to: written through standard output itself, never replaced.
    if (isStandardOutput(path))
        return writeToStandardOutput(bytes);

    const QByteArray name = QFile::encodeName(path);
    struct stat target{};
    if (::stat(name.constData(), &target) != 0) {
        if (errno != ENOENT)
            return failed(QStringLiteral("cannot open: ") + systemText(errno));
        return replaceRegularFile(path, bytes);  // a new file, or a link to one
    }
    if (S_ISREG(target.st_mode))
        return replaceRegularFile(path, bytes);
    if (S_ISFIFO(target.st_mode) || S_ISCHR(target.st_mode))
        return writeIntoSpecialFile(name, bytes);
    if (S_ISDIR(target.st_mode))
        return failed(QStringLiteral("is a folder"));
    if (S_ISSOCK(target.st_mode))
        return failed(QStringLiteral("cannot write to a socket"));
    return failed(QStringLiteral("cannot write to a device"));
}

OutputFile::~OutputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

QString OutputFile::prepare(const QString& path)
{
    path_ = path;
    if (isStandardOutput(path))
        return {};
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    const bool exists = ::stat(name.constData(), &st) == 0;
    if (!exists && errno != ENOENT)
        return QStringLiteral("cannot open %1: %2").arg(path, systemText(errno));
    if (exists && S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is a folder").arg(path);
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // Streamed into when it is a FIFO with a reader or a terminal: opened
        // now, without waiting, and kept open for the write.
        const int fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENXIO && S_ISFIFO(st.st_mode))
                return noReader(path);
            return QStringLiteral("cannot open %1: %2").arg(path, systemText(errno));
        }
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && (S_ISFIFO(opened.st_mode) || ::isatty(fd))) {
            setBlocking(fd);
            fd_ = fd;
            return {};
        }
        ::close(fd);
        return QStringLiteral("%1 is a device or a socket, not a file").arg(path);
    }
    if (exists && !S_ISREG(st.st_mode))
        return QStringLiteral("%1 is a device or a socket, not a file").arg(path);

    // A regular file, or none yet: a new file is made in the folder of the
    // link's target and renamed over the target.
    const QString target = finalTarget(path);
    const QString named =
        target == path ? path : QStringLiteral("%1 (a link to %2)").arg(path, target);
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir())
        return QStringLiteral("the folder of %1 does not exist").arg(named);
    if (!mayWrite(folder, W_OK | X_OK))
        return QStringLiteral("the folder of %1 is not writable").arg(named);
    if (!exists)
        return {};
    if (!mayWrite(target, W_OK))
        return QStringLiteral("%1 is read-only").arg(named);
    // In a sticky folder (/tmp) only the file's owner, the folder's owner and
    // root may rename over a file.
    struct stat dir {};
    const uid_t me = ::geteuid();
    if (::stat(QFile::encodeName(folder).constData(), &dir) == 0 && (dir.st_mode & S_ISVTX) && me != 0 &&
        st.st_uid != me && dir.st_uid != me)
        return QStringLiteral("%1 belongs to another user in a sticky folder, so it cannot be replaced").arg(named);
    return {};
}

WriteResult OutputFile::write(const QByteArray& bytes)
{
    if (fd_ < 0)
        return writeFileAtomically(path_, bytes);
    WriteResult result;
    if (const int error = writeAll(fd_, bytes))
        result = failed(QStringLiteral("cannot write: ") + systemText(error));
    if (::close(fd_) != 0 && result)
        result = failed(QStringLiteral("cannot write: ") + systemText(errno));
    fd_ = -1;
    return result;
}

AppendFile::~AppendFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Opens `path` for appending without waiting on a FIFO nobody reads;
// returns the descriptor, or -1 with errno set.
int openForAppend(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (fd >= 0)
        setBlocking(fd);
    return fd;
}

// True when `path` no longer names the file open on `fd`: it was moved
// away (log rotation) or replaced.
bool nameMovedOn(const QString& path, int fd)
{
    struct stat named {};
    struct stat open {};
    if (::fstat(fd, &open) != 0)
        return false;
    if (::stat(QFile::encodeName(path).constData(), &named) != 0)
        return errno == ENOENT;
    return named.st_dev != open.st_dev || named.st_ino != open.st_ino;
}

}  // namespace

QString AppendFile::open(const QString& path)
{
    // Non-blocking: opening a FIFO for writing would otherwise wait for a
    // reader, for ever.
    fd_ = openForAppend(path);
    if (fd_ < 0)
        return errno == ENXIO ? QStringLiteral("no reader on the FIFO") : systemText(errno);
    path_ = path;
    return {};
}

WriteResult AppendFile::append(const QByteArray& record)
{
    const std::lock_guard lock(mutex_);
    if (fd_ < 0)
        return {};
    struct stat st {};
    bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    // A regular file whose name was given to a new file (rotation moved the
    // old one away) is opened again by its name: records go where the name
    // points.
    if (regular && nameMovedOn(path_, fd_)) {
        const int fd = openForAppend(path_);
        if (fd < 0)
            return failed(QStringLiteral("cannot open %1 again: %2").arg(path_, systemText(errno)));
        ::close(fd_);
        fd_ = fd;
        regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
    }
    bool locked = false;
    if (regular) {
        while (!(locked = ::flock(fd_, LOCK_EX) == 0) && errno == EINTR) {
        }
    }
    const off_t end = regular ? ::lseek(fd_, 0, SEEK_END) : -1;
    int error = writeAll(fd_, record);
    // Each record reaches the disk before the next chip starts: a power cut
    // then loses at most the chip in hand.
    if (!error && regular && ::fsync(fd_) != 0)
        error = errno;
    // What part of the record found room goes again; when even that fails,
    // the report holds a torn line, and the message says so.
    int cutError = 0;
    if (error && end >= 0 && ::ftruncate(fd_, end) != 0)
        cutError = errno;
    if (locked)
        ::flock(fd_, LOCK_UN);
    if (!error)
        return WriteResult{};
    if (cutError)
        return failed(systemText(error) + QStringLiteral("; the part written could not be taken back (") +
                      systemText(cutError) + QStringLiteral(")"));
    return failed(systemText(error));
}

}  // namespace zendrik
