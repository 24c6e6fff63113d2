/*
 * Drives the config loader and saver against a fake window target and a recording feedback,
 * checking which settings each line applies, what stays untouched when a line is bad, and what
 * reaches the disk. Load_Config reads the header and five settings in order and hands each to the
 * target: the port as a click, and the device also into the session. Save_Config writes the
 * target's settings and the session's port back in the same layout. Further tests check where the
 * window's settings file lives and how its absence is judged, and drive a simulated board through
 * scan, load, save and rescan.
 */
#include "link/ports.h"
#include "operations/connection.h"
#include "operations/config_ops.h"
#include "operations/session.h"
#include "settings/config.h"
#include "settings_fixtures.h"
#include "support/board_process.h"
#include "support/file_size_limit.h"
#include "support/recording_feedback.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Builds a file in the saved layout: the header and five KEY = value lines, each ended by CRLF.
// Values go in verbatim, so padded numbers keep their leading space; configText(" 3", ...) yields
// "COM PORT =  3", as Save_Config writes port 3.
QByteArray configText(const char* port, const char* device, const char* protection, const char* reload,
                      const char* verify)
{
    return QByteArray("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT = ") + port + "\r\nDEVICE = " + device +
           "\r\nPROTECTION = " + protection + "\r\nAUTO-RELOAD FILE = " + reload +
           "\r\nVERIFY AFTER PROGRAM = " + verify + "\r\n";
}

class LoadConfig : public ::testing::Test {
protected:
    // Selects the default device into the session; the missing-file test expects it to match
    // kDevices[14], the index the fake target starts at.
    LoadConfig() { Select_Device(session.device, kDefaultDeviceIndex); }

    // A failed write is its own test failure; only the load's ok() is returned.
    bool load(const QByteArray& text)
    {
        EXPECT_TRUE(writeBytes(path, text));
        return Load_Config(session, target, path).ok();
    }

    QTemporaryDir dir;
    // The file is not created here, so a test that skips load() meets a missing file.
    QString path = dir.filePath("config.jqx");
    RecordingFeedback fb;
    Session session{fb};
    FakeConfigTarget target;
};

TEST_F(LoadConfig, AppliesEverySetting)
{
    // The padded numbers are read as integers; the port arrives as one click on item 3, and device
    // 7 reaches both the target and the session's device state.
    EXPECT_TRUE(load(configText(" 3", " 7", " 2", "0", "1")));
    EXPECT_EQ(target.clicks, std::vector<int>{3});
    EXPECT_EQ(target.device, 7);
    EXPECT_EQ(session.device.Device_ID, qs(kDevices[7].deviceId));
    EXPECT_EQ(session.device.Socket_ID_Cmd, qs(kDevices[7].socketIdCmd));
    EXPECT_EQ(target.protection, 2);
    EXPECT_FALSE(target.reload);
    EXPECT_TRUE(target.verify);
    EXPECT_TRUE(fb.events.isEmpty());
}

TEST_F(LoadConfig, StopsAtTheFirstBadLineKeepingWhatCameBefore)
{
    struct Case {
        const char* name;
        QByteArray text;
        std::vector<int> clicks;
        int device;  // the window starts at 14
        int protection;
        bool reload;  // starts ticked
    } const cases[] = {
        {"device 25", configText(" 3", " 25", " 2", "0", "1"), {3}, 14, 0, true},
        {"device beyond 16 bits", configText(" 3", " 40000", " 2", "0", "1"), {3}, 14, 0, true},
        {"protection 7", configText(" 3", " 5", " 7", "0", "1"), {3}, 5, 0, true},
        {"cut after line 3", "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  3\r\nDEVICE =  5\r\n", {3}, 5, 0, true},
        {"cut after line 5", "H\r\nC =  3\r\nD =  5\r\nP =  1\r\nA = 0\r\n", {3}, 5, 1, false},
        {"empty file", "", {}, 14, 0, true},
    };
    // Lines before the bad one stay applied and later ones keep the target's starting values. In
    // the fifth case the header and keys are abbreviated, yet four settings apply, so the key text
    // is not matched; the missing verify line then fails the load with reload already cleared.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh target, feedback and session per case keep clicks and events apart; only the
        // file path is shared and rewritten.
        FakeConfigTarget t;
        RecordingFeedback f;
        Session s{f};
        ASSERT_TRUE(writeBytes(path, c.text));
        EXPECT_FALSE(Load_Config(s, t, path).ok());
        EXPECT_EQ(t.clicks, c.clicks);
        EXPECT_EQ(t.device, c.device);
        EXPECT_EQ(t.protection, c.protection);
        EXPECT_EQ(t.reload, c.reload);
        EXPECT_FALSE(t.verify);
        // Whichever line fails, one box names the path.
        EXPECT_EQ(f.events, QStringList{"box:Error to load config " + path});
    }
}

TEST_F(LoadConfig, MissingFileNamesItsPathAndChangesNothing)
{
    EXPECT_FALSE(Load_Config(session, target, path).ok());
    EXPECT_EQ(fb.events, QStringList{"box:Error to load config " + path});
    EXPECT_TRUE(target.clicks.empty());
    EXPECT_EQ(target.device, 14);
    EXPECT_EQ(session.device.Device_ID, qs(kDevices[14].deviceId));
    EXPECT_EQ(target.protection, 0);
    EXPECT_TRUE(target.reload);
    EXPECT_FALSE(target.verify);
}

TEST_F(LoadConfig, PortIsOnlyChosenWhenItsItemIsEnabled)
{
    struct Case {
        const char* port;
        bool itemEnabled;
        std::vector<int> clicks;
    } const cases[] = {
        {" 3", true, {3}},   {" 3", false, {}}, {"3", true, {3}},   {" 0", true, {}},   {" 2.5", true, {}},
        {" 9", true, {}},    {"-1", true, {}},  {" 8", true, {8}},  {" 1", true, {1}},  {" yes", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        FakeConfigTarget t;
        RecordingFeedback f;
        Session s{f};
        // Sets all eight port items alike; with them disabled even a valid port gets no click.
        s.ports.enabled.fill(c.itemEnabled);
        ASSERT_TRUE(writeBytes(path, configText(c.port, " 14", " 0", "1", "0")));
        // A bad port never fails the load: " 0", "-1", " 9" (outside 1 to 8), " 2.5" and " yes"
        // just give no click, while "3" without padding is still read.
        EXPECT_TRUE(Load_Config(s, t, path).ok());
        EXPECT_EQ(t.clicks, c.clicks);
        EXPECT_TRUE(f.events.isEmpty());
    }
}

TEST_F(LoadConfig, DeviceMinusOneLeavesNoSelection)
{
    const DeviceState before = session.device;
    // Port 0 gives no click; device -1 and protection -1 reach the target as they are, and the
    // session's device state stays as it was.
    EXPECT_TRUE(load(configText(" 0", "-1", "-1", "1", "0")));
    EXPECT_EQ(target.device, -1);
    EXPECT_EQ(target.protection, -1);
    EXPECT_EQ(session.device.Device_ID, before.Device_ID);
    EXPECT_EQ(session.device.Last_Block, before.Last_Block);
    EXPECT_TRUE(fb.events.isEmpty());
}

TEST(SaveConfig, WritesTheSettingsAsTheyStand)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.jqx");
    RecordingFeedback fb;
    Session s{fb};
    FakeConfigTarget t;
    t.device = -1;
    t.protection = 4;
    t.reload = false;
    t.verify = true;
    EXPECT_TRUE(Save_Config(s, t, path).ok());
    // Numbers are right-aligned to two characters (" 0", " 4", "-1"); the fresh session has port
    // 0; reload and verify are single digits.
    EXPECT_EQ(readBytes(path), QByteArray("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\n"
                                          "COM PORT =  0\r\n"
                                          "DEVICE = -1\r\n"
                                          "PROTECTION =  4\r\n"
                                          "AUTO-RELOAD FILE = 0\r\n"
                                          "VERIFY AFTER PROGRAM = 1\r\n"));
    EXPECT_TRUE(fb.events.isEmpty());

    // Loading it back opens no port and restores the rest.
    FakeConfigTarget back;
    EXPECT_TRUE(Load_Config(s, back, path).ok());
    EXPECT_TRUE(back.clicks.empty());
    EXPECT_EQ(back.device, -1);
    EXPECT_EQ(back.protection, 4);
    EXPECT_FALSE(back.reload);
    EXPECT_TRUE(back.verify);
}

TEST(SaveConfig, FailureKeepsTheOldFile)
{
    QTemporaryDir dir;
    RecordingFeedback fb;
    Session s{fb};
    FakeConfigTarget t;

    // The folder does not exist; the target is a folder.
    EXPECT_FALSE(Save_Config(s, t, dir.filePath("gone/config.jqx")).ok());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.jqx"));
    EXPECT_FALSE(Save_Config(s, t, dir.filePath("folder.jqx")).ok());
    EXPECT_TRUE(QFileInfo(dir.filePath("folder.jqx")).isDir());
    // Each save failure shows the same box, without the path, unlike the load error.
    EXPECT_EQ(fb.events, (QStringList{"box:Error to save config", "box:Error to save config"}));

    // The disk fills up half way through.
    const QString path = dir.filePath("config.jqx");
    const QByteArray old = configText(" 2", " 3", " 1", "0", "0");
    ASSERT_TRUE(writeBytes(path, old));
    bool saved_ok = true;
    {
        FileSizeLimit diskFull(40);
        ASSERT_TRUE(diskFull.ok());
        // diskFull lives only inside this block, so saved_ok carries the result out and the reads
        // below run after diskFull is gone.
        saved_ok = Save_Config(s, t, path).ok();
    }

    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(fb.events.last(), "box:Error to save config");
    // With hidden files counted, only config.jqx may remain and its old bytes must be intact, so
    // the save cannot write over it in place or leave a side file behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.jqx"});
}

// The window's file follows the settings location; only the user's own,
// reached because no file is named, may be missing at a first start.
TEST(ConfigPath, TheWindowsFileAndWhatItsAbsenceMeans)
{
    QTemporaryDir dir;
    // Both variables are saved here and restored at the end so later tests see the environment
    // unchanged.
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("ZENDRIK_CONFIG");
    qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
    const QString own = dir.filePath("zendrik/config.jqx");
    struct Case {
        QString named;  // $ZENDRIK_CONFIG, empty for unset
        QString path;
        MissingSettings missing;
    };
    const Case cases[] = {
        {QString(), own, MissingSettings::FirstStart},
        {dir.filePath("bench.jqx"), dir.filePath("bench.jqx"), MissingSettings::Fault},
        {own, own, MissingSettings::Fault},  // the same file, but named on purpose
    };
    for (const Case& c : cases) {
        // An empty name means unset, which is the path reached when no file is named.
        c.named.isEmpty() ? qunsetenv("ZENDRIK_CONFIG") : qputenv("ZENDRIK_CONFIG", c.named.toLocal8Bit());
        const WindowSettings w = windowSettingsFile();
        EXPECT_EQ(w.path, settingsFilePath({}, QCoreApplication::applicationDirPath())) << c.named.toStdString();
        EXPECT_EQ(w.path, c.path) << c.named.toStdString();
        EXPECT_EQ(w.missing, c.missing) << c.named.toStdString();
    }
    oldXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldXdg);
    oldConfig.isNull() ? qunsetenv("ZENDRIK_CONFIG") : qputenv("ZENDRIK_CONFIG", oldConfig);
}

// The start-up road: scan, then the stored port is chosen and the board
// greeted; shutdown saves the port; a later scan drops the connection.
TEST(ConfigEndToEnd, StoredPortConnectsAndIsSavedAgain)
{
    BoardProcess board;
    ASSERT_TRUE(board.start());
    ScopedPortEnv env(3, board.path());
    RecordingFeedback fb;
    Session s{fb};
    // Every COM number but 3 points at a path that cannot exist, so the scan finds only the
    // simulated board.
    for (int n = 1; n <= 8; ++n)
        if (n != 3)
            s.link.setPortPath(n, QStringLiteral("/nonexistent/ttyZ%1").arg(n));
    (void)Scan_Port(s, 8);
    EXPECT_EQ(s.ports.enabled, (std::array<bool, 8>{false, false, true, false, false, false, false, false}));

    FakeConfigTarget t;
    // The loader's click goes through the real port choice, so loading the file connects to the
    // board.
    t.onClick = [&](int n) { (void)chooseComPort(s, n); };
    QTemporaryDir dir;
    const QString path = dir.filePath("config.jqx");
    ASSERT_TRUE(writeBytes(path, configText(" 3", " 9", " 1", "1", "1")));
    EXPECT_TRUE(Load_Config(s, t, path).ok());

    // Three identical commands reach the board while the stored port is chosen.
    EXPECT_EQ(board.commands(), (QStringList{"90\r", "90\r", "90\r"}));
    EXPECT_EQ(s.link.Com_Port, 3);
    EXPECT_TRUE(s.ports.isTicked(3));
    EXPECT_EQ(fb.portPanel, " COM 3");
    EXPECT_EQ(fb.texts(), QStringList{"status:Connect Ready."});
    EXPECT_EQ(s.device.Device_ID, qs(kDevices[9].deviceId));

    ASSERT_TRUE(Save_Config(s, t, path).ok());
    // The saved COM PORT follows the session's open port, so the file comes back byte for byte.
    EXPECT_EQ(readBytes(path), configText(" 3", " 9", " 1", "1", "1"));

    // Clearing the log lets the last check show that the rescan sends nothing to the board.
    board.clearLog();
    (void)scanPortMenu(s);
    EXPECT_EQ(s.link.Com_Port, 0);
    EXPECT_FALSE(s.link.serialPort().isOpen());
    EXPECT_FALSE(s.ports.isTicked(3));
    EXPECT_TRUE(s.ports.isEnabled(3));  // found again, now that it is closed
    EXPECT_EQ(fb.portPanel, "Disconnect");
    EXPECT_EQ(fb.status, "");
    EXPECT_TRUE(board.commands().isEmpty());
}

}  // namespace
