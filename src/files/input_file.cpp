#include "files/input_file.h"

#include "files/descriptor.h"

#include "files/process_start.h"
#include "files/system_text.h"

#include <QFile>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zendrik {

namespace {

InputBytes failure(const QString& error)
{
    InputBytes r;
    r.error = error;
    return r;
}

QDateTime modificationTime(const struct stat& st)
{
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000);
}

// Reads `fd` to its end, stopping as soon as more than `maxBytes` have come
// (so `out` is then larger than the limit). A descriptor someone else left
// in non-blocking mode is waited on instead of being taken for finished.
// With `stop`, every wait is a poll of at most 100 ms that looks at the flag
// in between: a read would be restarted after the signal and wait on.
// Returns 0, EINTR when stopped, or the errno of the failed read.
int readToEnd(int fd, qint64 maxBytes, QByteArray& out, const std::atomic<bool>* stop = nullptr)
{
    char chunk[64 * 1024];
    while (out.size() <= maxBytes) {
        if (stop) {
            if (stop->load())
                return EINTR;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;  // the time is up or a signal came: the flag first
        }
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n > 0) {
            out.append(chunk, n);
        } else if (n == 0) {
            return 0;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!stop) {
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, -1);
            }
        } else if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

}  // namespace

InputBytes readRegularFile(const QString& path, qint64 maxBytes)
{
    const QByteArray name = QFile::encodeName(path);
    // Look before opening: opening a FIFO can wait for a writer, and opening
    // a serial device can already move its control lines.
    struct stat st{};
    if (::stat(name.constData(), &st) != 0)
        return failure(QStringLiteral("cannot open: ") + systemText(errno));
    if (!S_ISREG(st.st_mode))
        return failure(QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return failure(QStringLiteral("file too large"));

    const Descriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return failure(QStringLiteral("cannot open: ") + systemText(errno));
    // The name may have been pointed at something else since the look.
    if (::fstat(fd.get(), &st) != 0)
        return failure(QStringLiteral("cannot read: ") + systemText(errno));
    if (!S_ISREG(st.st_mode))
        return failure(QStringLiteral("not a regular file"));
    if (st.st_size > maxBytes)
        return failure(QStringLiteral("file too large"));

    InputBytes r;
    r.bytes.reserve(static_cast<qsizetype>(st.st_size));
    if (const int error = readToEnd(fd.get(), maxBytes, r.bytes))
        return failure(QStringLiteral("cannot read: ") + systemText(error));
    if (r.bytes.size() > maxBytes)  // it grew while being read
        return failure(QStringLiteral("file too large"));
    r.modified = modificationTime(st);
    return r;
}

InputBytes readStandardInput(qint64 maxBytes, const std::atomic<bool>* stop)
{
    // It reads as /dev/null now; an empty file would be the wrong reason.
    if (wasClosedAtStart(STDIN_FILENO))
        return failure(QStringLiteral("standard input is closed"));
    InputBytes r;
    if (const int error = readToEnd(STDIN_FILENO, maxBytes, r.bytes, stop)) {
        if (stop && stop->load())
            return failure(QStringLiteral("interrupted"));
        return failure(QStringLiteral("cannot read: ") + systemText(error));
    }
    if (r.bytes.size() > maxBytes)
        return failure(QStringLiteral("file too large"));
    return r;
}

}  // namespace zendrik
