/*
 * Lowers a serial port's reply latency when it opens and puts back what it changed when it closes.
 * It uses two kernel settings: the ASYNC_LOW_LATENCY flag, read and written through TIOCGSERIAL
 * and TIOCSSERIAL, and the sysfs latency_timer attribute, found from the port's name.
 * SystemSerialKernel makes the raw calls and is shared as one static instance. LowLatency::apply
 * records what it found and what it changed, and restore undoes only those changes, using the same
 * fd.
 */
#include "link/low_latency.h"

#include <QFile>
#include <QFileInfo>

#include <linux/serial.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>

namespace zendrik {

namespace {

class SystemSerialKernel final : public SerialKernel {
public:
    std::optional<bool> lowLatency(int fd) override
    {
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) != 0)
            return std::nullopt;
        return (ss.flags & ASYNC_LOW_LATENCY) != 0;
    }

    bool setLowLatency(int fd, bool on) override
    {
        serial_struct ss{};
        if (::ioctl(fd, TIOCGSERIAL, &ss) != 0)
            return false;
        if (on)
            ss.flags |= ASYNC_LOW_LATENCY;
        else
            ss.flags &= ~ASYNC_LOW_LATENCY;
        return ::ioctl(fd, TIOCSSERIAL, &ss) == 0;
    }

    std::optional<int> readTimer(const QString& path) override
    {
        // Plain read(2): a sysfs attribute claims a size it does not have.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return std::nullopt;
        char text[32];
        ssize_t n;
        do
            n = ::read(fd, text, sizeof text);
        while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n <= 0)
            return std::nullopt;
        int ms = 0;
        const auto [end, ec] = std::from_chars(text, text + n, ms);
        // Accepts only a number followed by nothing or a newline. For example, "16\n" gives 16,
        // while "16 ms" and "-1" give nullopt. A value too large for an int sets ec and also gives
        // nullopt.
        if (ec != std::errc() || ms < 0 || (end != text + n && *end != '\n'))
            return std::nullopt;
        return ms;
    }

    bool writeTimer(const QString& path, int ms) override
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return false;
        const QByteArray text = QByteArray::number(ms) + '\n';
        ssize_t n;
        do
            n = ::write(fd, text.constData(), static_cast<std::size_t>(text.size()));
        while (n < 0 && errno == EINTR);
        const bool closed = ::close(fd) == 0;
        // Success needs the whole text, such as "1\n", written in one call and a close that does
        // not fail.
        return n == text.size() && closed;
    }
};

}  // namespace

SerialKernel& systemSerialKernel()
{
    static SystemSerialKernel kernel;
    return kernel;
}

QString latencyTimerPath(const QString& port)
{
    // Symlinks are followed, so a by-id name leads to the node name sysfs uses. For example, a
    // link to /dev/ttyUSB0 gives /sys/class/tty/ttyUSB0/device/latency_timer. A path that cannot
    // be resolved uses its own last component.
    const QString real = QFileInfo(port).canonicalFilePath();
    const QString name = QFileInfo(real.isEmpty() ? port : real).fileName();
    // A path ending in a slash has no file name, so the result is empty, which callers read as no
    // timer.
    if (name.isEmpty())
        return {};
    const QByteArray env = qgetenv("ZENDRIK_SYSFS");
    const QString root = env.isEmpty() ? QStringLiteral("/sys") : QFile::decodeName(env);
    return root + QStringLiteral("/class/tty/") + name + QStringLiteral("/device/latency_timer");
}

std::optional<int> latencyTimerOf(const QString& port)
{
    const QString path = latencyTimerPath(port);
    return path.isEmpty() ? std::nullopt : systemSerialKernel().readTimer(path);
}

// Returns true, so ports are lowered, unless ZENDRIK_BENCH_KEEP_LATENCY holds a non-empty value.
bool LowLatency::lowerByDefault() { return qEnvironmentVariableIsEmpty("ZENDRIK_BENCH_KEEP_LATENCY"); }

void LowLatency::apply(int fd, const QString& port, bool lower)
{
    // Every record is reset first, so a second apply leaves restore with only what that apply
    // changed. timerBefore_ is read even when lower is false, so the timer can be reported either
    // way.
    flagSet_ = false;
    timerWritten_ = false;
    timerPath_ = latencyTimerPath(port);
    timerBefore_ = timerPath_.isEmpty() ? std::nullopt : kernel_.readTimer(timerPath_);
    timerNow_ = timerBefore_;
    if (!lower)
        return;
    // A flag that is set already is someone else's and stays as it is.
    if (kernel_.lowLatency(fd) == false && kernel_.setLowLatency(fd, true))
        flagSet_ = true;
    if (timerPath_.isEmpty())
        return;
    // The FTDI driver shows 1 once the flag is set; another driver, or one
    // that refused the flag, may still hold its timer.
    timerNow_ = kernel_.readTimer(timerPath_);
    // Only a timer above 1 is written. restoreTo_ keeps the value read after the flag change, not
    // timerBefore_. A timer still at 16 is written to 1, restoreTo_ becomes 16, and timerNow_ is
    // read again to show what the write left.
    if (timerNow_ && *timerNow_ > 1 && kernel_.writeTimer(timerPath_, 1)) {
        timerWritten_ = true;
        restoreTo_ = *timerNow_;
        timerNow_ = kernel_.readTimer(timerPath_);
    }
}

void LowLatency::restore(int fd)
{
    // The flag first: clearing it brings the FTDI driver back to its own
    // timer, which the write below then sets to what it was.
    if (flagSet_)
        (void)kernel_.setLowLatency(fd, false);
    // Failures are ignored so that closing never fails here. Both records are cleared, so a second
    // restore changes nothing.
    if (timerWritten_)
        (void)kernel_.writeTimer(timerPath_, restoreTo_);
    flagSet_ = false;
    timerWritten_ = false;
}

QString latencyWarning(const QString& port, int ms)
{
    // The worst case assumes every exchange waits the whole timer: at 16 ms, 9236 × 16 / 1000 =
    // 147.776, which rounds to 148 seconds.
    const long cost = std::lround(static_cast<double>(kExchanges32KProgramVerify) * ms / 1000.0);
    return QStringLiteral("%1: the adapter's latency timer stays at %2 ms: every reply may wait that long, "
                          "up to %3 s more for a 32 KB program and verify; the udev rule %4 sets it to 1 ms "
                          "(README, \"USB serial adapters\")")
        .arg(port)
        .arg(ms)
        .arg(cost)
        .arg(QLatin1String(kAdapterUdevRule));
}

QString latencyTimerText(int ms) { return QStringLiteral("latency timer %1 ms").arg(ms); }

}  // namespace zendrik
