// What COM n names: the environment, the ports file, the ports present (fed
// through the lister seam: Qt's enumeration cannot be faked by folders), and
// where the settings file is.

#include "link/ports.h"
#include "settings/config.h"
#include "settings/ports_file.h"
#include "settings_fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include "support/isolated_ports.h"

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// A USB adapter as the lister reports it; byId is its /dev/serial/by-id name, empty when it has
// none.
SerialPortInfo usb(const char* device, const char* byId = "")
{
    SerialPortInfo p;
    p.device = QLatin1String(device);
    p.byId = QLatin1String(byId);
    p.usb = true;
    return p;
}

// A non-USB port: only the device is set, usb and byId keep their defaults.
SerialPortInfo uart(const char* device)
{
    SerialPortInfo p;
    p.device = QLatin1String(device);
    return p;
}


TEST(PortMap, ResolutionOrder)
{
    struct Case {
        const char* name;
        std::vector<SerialPortInfo> present;
        std::map<int, QString> env;
        std::map<int, QString> pinned;
        std::vector<const char*> expected;  // COM1 … COM8
    };
    const char* byId0 = "/dev/serial/by-id/usb-FTDI_FT232R_A-if00-port0";
    const char* byId1 = "/dev/serial/by-id/usb-Prolific_PL2303_B-if00-port0";
    // In the third case the by-id names come first, sorted by name (byId0 before byId1 though
    // listed after it), and stand in for their device paths; ttyACM0, ttyUSB2 and ttyUSB10 follow
    // in natural order, then the UARTs, and COM8 stays empty.
    const Case cases[] = {
        {"nothing present, nothing named", {}, {}, {}, {"", "", "", "", "", "", "", ""}},
        {"one adapter is COM1", {usb("/dev/ttyUSB0")}, {}, {}, {"/dev/ttyUSB0", "", "", "", "", "", "", ""}},
        {"by-id names first, in their order; then natural order; then UARTs",
         {uart("/dev/ttyS0"), usb("/dev/ttyUSB10"), usb("/dev/ttyUSB2"), usb("/dev/ttyUSB1", byId1),
          usb("/dev/ttyACM0"), usb("/dev/ttyUSB3", byId0), uart("/dev/ttyS1")},
         {},
         {},
         {byId0, byId1, "/dev/ttyACM0", "/dev/ttyUSB2", "/dev/ttyUSB10", "/dev/ttyS0", "/dev/ttyS1", ""}},
        {"the environment and the ports file name their numbers; the rest fill up",
         {usb("/dev/ttyUSB0"), usb("/dev/ttyUSB1"), uart("/dev/ttyS0")},
         {{2, "/dev/ttyUSB1"}},
         {{1, "/dev/ttyS4"}},
         {"/dev/ttyS4", "/dev/ttyUSB1", "/dev/ttyUSB0", "/dev/ttyS0", "", "", "", ""}},
        {"the environment wins over the ports file",
         {},
         {{3, "/dev/ttyUSB7"}},
         {{3, "/dev/ttyUSB9"}},
         {"", "", "/dev/ttyUSB7", "", "", "", "", ""}},
        {"a port pinned to one number is not handed to another, also by another name",
         {usb("/dev/ttyUSB0", byId0), usb("/dev/ttyUSB1")},
         {},
         {{5, byId0}},
         {"/dev/ttyUSB1", "", "", "", byId0, "", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the port variables so the caller's environment cannot leak in; declared before
        // env, it is undone after the case's own variables.
        NoPortEnvironment clean;
        std::vector<std::unique_ptr<ScopedPortEnv>> env;
        // In the fourth case COM2=ttyUSB1 keeps ttyUSB1 from being handed out again, so ttyUSB0
        // and ttyS0 fill COM3 and COM4, while COM1 takes the pinned ttyS4 though it is not
        // present.
        for (const auto& [n, path] : c.env)
            env.push_back(std::make_unique<ScopedPortEnv>(n, path));
        PortMap map([&] { return c.present; });
        // In the last case ttyUSB0 is pinned to COM5 by its by-id name, so it is not also given
        // COM1, and ttyUSB1 takes COM1.
        map.setPinned(c.pinned);
        for (int n = 1; n <= 8; ++n)
            EXPECT_EQ(map.pathFor(n), QLatin1String(c.expected[static_cast<std::size_t>(n - 1)])) << "COM" << n;
    }
}

TEST(PortMap, NaturalOrderOfNames)
{
    EXPECT_TRUE(naturalLess(QStringLiteral("ttyUSB2"), QStringLiteral("ttyUSB10")));
    EXPECT_FALSE(naturalLess(QStringLiteral("ttyUSB10"), QStringLiteral("ttyUSB2")));
    // The text before the digits is compared first, so ACM9 sorts before USB0 whatever the
    // numbers.
    EXPECT_TRUE(naturalLess(QStringLiteral("ttyACM9"), QStringLiteral("ttyUSB0")));
    // Equal names compare false, as a strict ordering used for sorting requires.
    EXPECT_FALSE(naturalLess(QStringLiteral("ttyS1"), QStringLiteral("ttyS1")));
}

TEST(PortsFile, PinsAndTheLinesItSkips)
{
    const QByteArray text = "# the bench\r\n"
                            "COM3=/dev/serial/by-id/usb-FTDI_X-if00-port0\r\n"
                            "\n"
                            "  com1 = /dev/ttyUSB4  \n"
                            "COM9=/dev/ttyUSB5\n"
                            "COM3=/dev/ttyUSB6\n"
                            "/dev/ttyUSB7\n"
                            "COM2=\n";
    // Line numbers count from 1, comments and blanks included; "com" in any case, spaces around
    // key and path, and both CRLF and LF endings are accepted.
    const PortsFile f = parsePortsFile(text, QStringLiteral("ports.conf"));
    EXPECT_EQ(f.pins, (std::map<int, QString>{{1, QStringLiteral("/dev/ttyUSB4")},
                                              {3, QStringLiteral("/dev/serial/by-id/usb-FTDI_X-if00-port0")}}));
    // The out-of-range COM9, the duplicate COM3, a bare path and an empty path are each reported
    // and pin nothing.
    EXPECT_EQ(f.problems, (QStringList{QStringLiteral("ports.conf:5: COM9 is not one of COM1 to COM8"),
                                       QStringLiteral("ports.conf:6: COM3 is pinned twice; the first one counts"),
                                       QStringLiteral("ports.conf:7: not COMn=PATH"),
                                       QStringLiteral("ports.conf:8: not COMn=PATH")}));
    // A missing ports file reports no problems.
    EXPECT_TRUE(readPortsFile(QStringLiteral("/nonexistent/ports.conf")).problems.isEmpty());
}

// Sets or unsets one environment variable for as long as it lives.
class ScopedEnv {
public:
    // A null value unsets the variable; the old value is captured first, null when it was unset,
    // so the destructor knows whether to unset or restore.
    ScopedEnv(const char* name, const QString& value) : name_(name), old_(qgetenv(name))
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value.toLocal8Bit());
    }
    ~ScopedEnv()
    {
        if (old_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, old_);
    }

private:
    // Only the caller's pointer is kept, so the name must outlive the object; string literals are
    // passed here.
    const char* name_;
    QByteArray old_;
};

TEST(SettingsLocation, ThePrecedenceOfTheSettingsFile)
{
    QTemporaryDir dir;
    const QString home = dir.filePath(QStringLiteral("home"));
    const QString program = dir.filePath(QStringLiteral("bin"));
    ASSERT_TRUE(QDir().mkpath(program));
    // HOME points into the temporary folder, never created, so the fallback path is predictable.
    const ScopedEnv homeEnv("HOME", home);
    struct Case {
        const char* name;
        QString xdg;        // null: unset
        QString zendrik;    // $ZENDRIK_CONFIG, null: unset
        bool beside;        // a config.jqx beside the program
        QString commandLine;
        QString expected;
    };
    const QString xdg = dir.filePath(QStringLiteral("xdg"));
    // Precedence from low to high: ~/.config, an absolute XDG_CONFIG_HOME, a config.jqx beside the
    // program, $ZENDRIK_CONFIG, the command-line path.
    const Case cases[] = {
        {"XDG unset: ~/.config", {}, {}, false, {}, home + QStringLiteral("/.config/zendrik/config.jqx")},
        {"XDG set", xdg, {}, false, {}, xdg + QStringLiteral("/zendrik/config.jqx")},
        {"XDG relative is ignored", QStringLiteral("relative/dir"), {}, false, {}, home + QStringLiteral("/.config/zendrik/config.jqx")},
        {"a copy beside the program", xdg, {}, true, {}, program + QStringLiteral("/config.jqx")},
        {"$ZENDRIK_CONFIG", xdg, QStringLiteral("/etc/zendrik.jqx"), true, {}, QStringLiteral("/etc/zendrik.jqx")},
        {"--config", xdg, QStringLiteral("/etc/zendrik.jqx"), true, QStringLiteral("/tmp/mine.jqx"), QStringLiteral("/tmp/mine.jqx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedEnv x("XDG_CONFIG_HOME", c.xdg);
        const ScopedEnv z("ZENDRIK_CONFIG", c.zendrik);
        const QString beside = program + QStringLiteral("/config.jqx");
        // The cases share the program folder, so the copy beside it is written or removed each
        // time; only its existence counts.
        if (c.beside)
            ASSERT_TRUE(writeBytes(beside, "x"));
        else
            QFile::remove(beside);
        EXPECT_EQ(settingsFilePath(c.commandLine, program), c.expected);
        // The ports file is ports.conf in the folder of whichever settings file is chosen.
        EXPECT_EQ(portsFilePath(settingsFilePath(c.commandLine, program)),
                  QFileInfo(c.expected).absolutePath() + QStringLiteral("/ports.conf"));
    }
}

}  // namespace
