// USB serial adapters: the low-latency step's decisions over a kernel of the
// test's own (a pseudo-terminal has neither the ioctl nor the attribute),
// where the attribute is looked up, and what a refused open tells the user.

#include "link/low_latency.h"
#include "link/port_access.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zendrik;

namespace {

// One port's serial flag and latency timer as a driver keeps them. The FTDI
// driver shows a 1 ms timer while the flag is set and its own value again
// once it is cleared.
class FakeKernel : public SerialKernel {
public:
    // The model port's state is public so each case can set it directly and the test can read it
    // back after restore.
    std::optional<bool> flag;   // nullopt: no serial settings at all (ENOTTY)
    bool flagSettable = true;   // false: EPERM
    bool ftdi = false;          // the flag stands for a 1 ms timer
    std::optional<int> timer;   // nullopt: no latency_timer attribute
    bool timerWritable = true;
    std::vector<std::string> changes;

    // Reports the flag whatever descriptor is passed, so an unset flag reads as nullopt.
    std::optional<bool> lowLatency(int) override { return flag; }
    bool setLowLatency(int, bool on) override
    {
        // Refuses when the port has no serial settings or the flag is marked unsettable, and
        // records no change.
        if (!flag || !flagSettable)
            return false;
        flag = on;
        changes.push_back(on ? "flag on" : "flag off");
        return true;
    }
    std::optional<int> readTimer(const QString&) override
    {
        // The comparison with true holds only when the flag is present and set. An FTDI port then
        // reads 1, and its stored timer comes back once the flag is cleared.
        if (timer && ftdi && flag == true)
            return 1;
        return timer;
    }
    bool writeTimer(const QString&, int ms) override
    {
        // A missing attribute or a read-only timer refuses the write and leaves the value as it
        // was.
        if (!timer || !timerWritable)
            return false;
        timer = ms;
        changes.push_back("timer " + std::to_string(ms));
        return true;
    }
};

// lower says whether apply may lower the timer. before and now are the expected timer readings,
// and onOpen and onClose are the change logs expected from apply and from restore.
struct StepCase {
    const char* name;
    FakeKernel kernel;
    bool lower;
    std::optional<int> before, now;
    std::vector<std::string> onOpen, onClose;
};

FakeKernel port(std::optional<bool> flag, std::optional<int> timer, bool ftdi = false)
{
    FakeKernel k;
    k.flag = flag;
    k.timer = timer;
    k.ftdi = ftdi;
    return k;
}

// A true argument means that setting is refused.
FakeKernel refusing(FakeKernel k, bool flag, bool timer)
{
    k.flagSettable = !flag;
    k.timerWritable = !timer;
    return k;
}

TEST(LowLatencyStep, SetsWhatItMayAndPutsBackExactlyWhatItChanged)
{
    // In the FTDI case, setting the flag alone makes the timer read 1, so no timer write is
    // logged. When the flag is refused, the timer is written directly and put back to 16 on
    // restore.
    const std::vector<StepCase> cases = {
        {"FTDI: the flag alone brings the timer to 1", port(false, 16, true), true, 16, 1, {"flag on"}, {"flag off"}},
        {"flag refused, timer writable (a udev rule's group)", refusing(port(false, 16, true), true, false), true, 16,
         1, {"timer 1"}, {"timer 16"}},
        {"neither: the timer stays and nothing is put back", refusing(port(false, 16, true), true, true), true, 16, 16,
         {}, {}},
        {"a driver whose timer does not follow the flag", port(false, 16), true, 16, 1, {"flag on", "timer 1"},
         {"flag off", "timer 16"}},
        {"pseudo-terminal: ENOTTY, no attribute", port(std::nullopt, std::nullopt), true, std::nullopt, std::nullopt,
         {}, {}},
        {"built-in UART: the flag, no timer", port(false, std::nullopt), true, std::nullopt, std::nullopt, {"flag on"},
         {"flag off"}},
        {"a flag set by someone else stays theirs", port(true, 16, true), true, 1, 1, {}, {}},
        {"a timer at 1 already", port(std::nullopt, 1), true, 1, 1, {}, {}},
        {"a timer of 2 still goes to 1", port(std::nullopt, 2), true, 2, 1, {"timer 1"}, {"timer 2"}},
        {"not lowered: only read", port(false, 16, true), false, 16, 16, {}, {}},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The kernel is copied so that c.kernel keeps the starting state to compare against after
        // restore.
        FakeKernel kernel = c.kernel;
        LowLatency step(kernel);
        step.apply(7, QStringLiteral("/dev/ttyUSB0"), c.lower);
        EXPECT_EQ(step.timerBefore(), c.before);
        EXPECT_EQ(step.timerNow(), c.now);
        EXPECT_EQ(kernel.changes, c.onOpen);
        kernel.changes.clear();
        step.restore(7);
        EXPECT_EQ(kernel.changes, c.onClose);
        // After restore, the flag and the timer are back where the case began.
        EXPECT_EQ(kernel.flag, c.kernel.flag);
        EXPECT_EQ(kernel.timer, c.kernel.timer);
        // Closing twice changes nothing more.
        kernel.changes.clear();
        // A second restore must find nothing left to put back.
        step.restore(7);
        EXPECT_TRUE(kernel.changes.empty());
    }
}

TEST(LowLatencyStep, AttributeOfTheCanonicalNameUnderZendrikSysfs)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board"));
    // The link points at /dev/null, so the canonical name resolves to "null" and the attribute
    // sits under class/tty/null.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), link));
    // Without the variable, the attribute is looked up under /sys.
    qunsetenv("ZENDRIK_SYSFS");
    EXPECT_EQ(latencyTimerPath(QStringLiteral("/dev/ttyUSB3")), QStringLiteral("/sys/class/tty/ttyUSB3/device/latency_timer"));
    // ZENDRIK_SYSFS replaces the /sys root, so the lookup lands in the temporary folder.
    qputenv("ZENDRIK_SYSFS", dir.path().toLocal8Bit());
    EXPECT_EQ(latencyTimerPath(link), dir.path() + QStringLiteral("/class/tty/null/device/latency_timer"));

    // The system's reading: a number and its newline, nothing else.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("class/tty/null/device")));
    QFile file(latencyTimerPath(link));
    // Only a bare number, with or without its newline, parses. An empty file, a non-number, or a
    // number followed by other text all read as nullopt.
    for (const auto& [text, value] : std::vector<std::pair<QByteArray, std::optional<int>>>{
             {"16\n", 16}, {"1", 1}, {"", std::nullopt}, {"x\n", std::nullopt}, {"16 ms\n", std::nullopt}}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        EXPECT_EQ(latencyTimerOf(link), value) << text.constData();
    }
    // The system kernel's write goes to the file under the redirected root, and the reader then
    // sees 1.
    ASSERT_TRUE(systemSerialKernel().writeTimer(file.fileName(), 1));
    EXPECT_EQ(latencyTimerOf(link), 1);
    // The variable is cleared so that later tests see the default root.
    qunsetenv("ZENDRIK_SYSFS");
}

TEST(LowLatencyStep, WarningSaysWhatItCostsAndWhereTheFixIs)
{
    EXPECT_EQ(latencyWarning(QStringLiteral("/dev/ttyUSB0"), 16),
              QStringLiteral("/dev/ttyUSB0: the adapter's latency timer stays at 16 ms: every reply may wait that "
                             "long, up to 148 s more for a 32 KB program and verify; the udev rule "
                             "/lib/udev/rules.d/71-zendrik-cli.rules sets it to 1 ms "
                             "(README, \"USB serial adapters\")"));
}

struct AccessCase {
    const char* name;
    DeviceOwnership device;
    UserGroups user;
    Seat seat;
    QString text;
};

// The owner's uid is always 0. Only the names, the group id and the mode vary between cases.
DeviceOwnership node(const char* owner, gid_t group, const char* groupName, mode_t mode)
{
    return DeviceOwnership{0, group, mode, QString::fromLatin1(owner), QString::fromLatin1(groupName)};
}

TEST(PermissionAdvice, NamesWhatWouldHelp)
{
    // Group ids used to build the cases. Only their identity matters.
    constexpr gid_t root = 0, tty = 5, dialout = 20, plugdev = 46, user = 1000;
    const QString rule = QStringLiteral("the udev rule /lib/udev/rules.d/71-zendrik-cli.rules opens "
                                        "it to the user at the desk (README, \"USB serial adapters\")");
    // UserGroups holds this login's groups first and the account's groups second. Seat picks
    // between pointing to the udev rule at the desk and asking the administrator when remote.
    const std::vector<AccessCase> cases = {
        {"an adapter of the dialout group", node("root", dialout, "dialout", 0660), {{user}, {user}}, Seat::Desk,
         QStringLiteral("permission denied: add the user to the dialout group")},
        {"joined since logging in", node("root", dialout, "dialout", 0660), {{user, plugdev}, {user, plugdev, dialout}},
         Seat::Remote,
         QStringLiteral("permission denied: the user is in the dialout group, but this login is not yet: log out "
                        "and in again")},
        {"root:root 0600 at the desk", node("root", root, "root", 0600), {{user}, {user}}, Seat::Desk,
         QStringLiteral("permission denied: the device (root:root 0600) is not open to this user: ") + rule},
        {"root:root 0600 over SSH", node("root", root, "root", 0600), {{user}, {user}}, Seat::Remote,
         QStringLiteral("permission denied: the device (root:root 0600) is not open to this user: ask the "
                        "administrator for access")},
        {"a terminal whose group may only write", node("root", tty, "tty", 0620), {{user}, {user}}, Seat::Desk,
         QStringLiteral("permission denied: the device (root:tty 0620) is not open to this user: ") + rule},
        {"already in the group, still refused (an ACL)", node("root", dialout, "dialout", 0660),
         {{user, dialout}, {user, dialout}}, Seat::Remote,
         QStringLiteral("permission denied: the device (root:dialout 0660) is not open to this user: ask the "
                        "administrator for access")},
        {"group may only read", node("root", dialout, "dialout", 0640), {{user}, {user, dialout}}, Seat::Desk,
         QStringLiteral("permission denied: the device (root:dialout 0640) is not open to this user: ") + rule},
    };
    for (const AccessCase& c : cases)
        EXPECT_EQ(permissionAdvice(c.device, c.user, c.seat), c.text) << c.name;
}

TEST(PermissionAdvice, SeatFromTheEnvironment)
{
    // Every variable that decides the seat is saved and cleared, so the host's own session cannot
    // change the result.
    const char* names[] = {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XDG_SEAT", "DISPLAY", "WAYLAND_DISPLAY"};
    QList<QByteArray> saved;
    for (const char* n : names) {
        saved << qgetenv(n);
        qunsetenv(n);
    }
    EXPECT_EQ(currentSeat(), Seat::Remote);  // a service: nobody at a desk
    qputenv("DISPLAY", ":0");
    EXPECT_EQ(currentSeat(), Seat::Desk);
    // An SSH variable decides Remote even while DISPLAY is set.
    qputenv("SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22");  // X forwarded over SSH
    EXPECT_EQ(currentSeat(), Seat::Remote);
    // Restores each variable, unsetting those that were empty.
    for (int i = 0; i < 6; ++i)
        if (saved[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
}

}  // namespace
