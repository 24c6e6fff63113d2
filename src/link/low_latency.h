#pragma once

#include <QString>

#include <optional>

namespace zendrik {

// The kernel calls behind the low-latency step: the system's in the
// programs, a fake of its own in the unit test (a pseudo-terminal has
// neither the ioctl nor the attribute).
class SerialKernel {
public:
    virtual ~SerialKernel() = default;
    // TIOCGSERIAL: whether ASYNC_LOW_LATENCY is set; nullopt when the port
    // has no such settings (a pseudo-terminal answers ENOTTY).
    virtual std::optional<bool> lowLatency(int fd) = 0;
    // TIOCGSERIAL, ASYNC_LOW_LATENCY set or cleared and nothing else,
    // TIOCSSERIAL. A plain user may change that flag; any other field would
    // need privileges.
    virtual bool setLowLatency(int fd, bool on) = 0;
    // The adapter's latency_timer attribute in milliseconds; nullopt when
    // there is none or it does not read as a number.
    virtual std::optional<int> readTimer(const QString& path) = 0;
    virtual bool writeTimer(const QString& path, int ms) = 0;
};

SerialKernel& systemSerialKernel();

// Where the latency_timer of the port at `port` sits:
// $ZENDRIK_SYSFS/class/tty/NAME/device/latency_timer, NAME being the last
// component of the port's canonical path, ZENDRIK_SYSFS /sys when unset.
QString latencyTimerPath(const QString& port);

// The adapter's latency timer as sysfs shows it now, when it has one.
std::optional<int> latencyTimerOf(const QString& port);

// USB serial adapters (FTDI above all) hold every short reply for their
// latency timer, 16 ms by default: with thousands of exchanges of a few
// bytes each that is most of a run. When a port opens this asks for low
// latency (the flag, which the FTDI driver turns into a 1 ms timer, and the
// timer itself where the process may write it), and when it closes puts
// back what it changed. Nothing here can fail a connection: a port that
// refuses goes on as it is.
class LowLatency {
public:
    explicit LowLatency(SerialKernel& kernel = systemSerialKernel()) : kernel_(kernel) {}
    LowLatency(const LowLatency&) = delete;
    LowLatency& operator=(const LowLatency&) = delete;

    // After the port at `port` opened as `fd`. With `lower` false nothing is
    // changed, only the timer read.
    void apply(int fd, const QString& port, bool lower = true);
    // Before the port closes: the flag and the timer as they were.
    void restore(int fd);

    // The timer as found when the port opened, and as it is after the step.
    std::optional<int> timerBefore() const { return timerBefore_; }
    std::optional<int> timerNow() const { return timerNow_; }
    // True when the flag was set or the timer written, to be put back.
    bool changed() const { return flagSet_ || timerWritten_; }

    // True when the environment asks to leave adapters as they are
    // (ZENDRIK_BENCH_KEEP_LATENCY, set by the benchmark alone).
    static bool lowerByDefault();

private:
    SerialKernel& kernel_;
    QString timerPath_;
    std::optional<int> timerBefore_;
    std::optional<int> timerNow_;
    bool flagSet_ = false;      // this step set ASYNC_LOW_LATENCY
    bool timerWritten_ = false; // this step wrote 1 over restoreTo_
    int restoreTo_ = 0;
};

// A timer above this many milliseconds is worth a word to the user.
inline constexpr int kLatencyWorthTelling = 2;

// Exchanges of a 32 KB program and verify, for the cost in the warning.
inline constexpr int kExchanges32KProgramVerify = 9236;

// Where the zendrik-cli package installs the udev rule that sets the timer to
// 1 ms and lets the user at the desk open common adapters.
inline constexpr char kAdapterUdevRule[] = "/lib/udev/rules.d/71-zendrik-cli.rules";

// The one line for a port whose timer stays at `ms` (above
// kLatencyWorthTelling): what it costs and how to fix it.
QString latencyWarning(const QString& port, int ms);

// "latency timer 16 ms", as the ports table and -v show it.
QString latencyTimerText(int ms);

}  // namespace zendrik
