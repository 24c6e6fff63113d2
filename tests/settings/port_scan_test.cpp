/*
 * Tests for the port scan: only paths that resolve to a character device count as present,
 * ZENDRIK_COMn decides a port whose path override is empty, and scanning never writes to a port.
 * The fixture points every port at a missing file in a temporary folder, so the host's own devices
 * never leak into the results. Pty supplies a real character device, and its master side shows
 * whether anything was sent. shown() filters the recorded feedback down to what the user sees.
 */
#include "link/link.h"
#include "link/ports.h"
#include "link/protocol.h"
#include "operations/connection.h"
#include "operations/session.h"
#include "settings_fixtures.h"
#include "support/recording_feedback.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// A pseudo-terminal whose slave stands in for a serial port.
class Pty {
public:
    // If opening, granting or unlocking fails, path_ stays empty, and each test asserts on that
    // before using the terminal.
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ >= 0 && ::grantpt(master_) == 0 && ::unlockpt(master_) == 0)
            path_ = QString::fromLocal8Bit(::ptsname(master_));
    }
    ~Pty()
    {
        if (master_ >= 0)
            ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    QString path() const { return path_; }
    // What the program wrote to the port so far.
    QByteArray received() const
    {
        QByteArray out;
        // The master is switched to non-blocking for the drain, so read returns -1 once the buffer
        // is empty instead of waiting for more; the old flags are restored afterwards.
        const int flags = ::fcntl(master_, F_GETFL);
        ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        char buf[256];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0)
            out.append(buf, n);
        ::fcntl(master_, F_SETFL, flags);
        return out;
    }

private:
    int master_ = -1;
    QString path_;
};

using Enabled = std::array<bool, 8>;

class PortScan : public ::testing::Test {
protected:
    // Ports 1 to 8 start out pointing at files that do not exist, so each test only overrides the
    // numbers it needs.
    PortScan()
    {
        for (int n = 1; n <= 8; ++n)
            link.setPortPath(n, missing(n));
    }
    // For n = 3 this gives "<temporary folder>/no-such-tty3".
    QString missing(int n) const { return dir.filePath(QStringLiteral("no-such-tty%1").arg(n)); }
    // What the scan showed the user, apart from holding the link.
    QStringList shown() const
    {
        // The busy and idle markers are removed so that assertions compare only user-visible
        // events.
        QStringList out = fb.events;
        out.removeAll(QStringLiteral("busy"));
        out.removeAll(QStringLiteral("idle"));
        return out;
    }

    QTemporaryDir dir;
    RecordingFeedback fb;
    // The member order matters here: fb is declared before s, so it exists when s is built, and
    // link and menu are references into s, so they are declared after it.
    Session s{fb};
    Link& link = s.link;
    PortMenu& menu = s.ports;
};

TEST_F(PortScan, OnlyCharacterDevicesCount)
{
    Pty pty;
    ASSERT_FALSE(pty.path().isEmpty());
    const QString plain = dir.filePath("plain");
    ASSERT_TRUE(writeBytes(plain, "x"));
    ASSERT_TRUE(QFile::link("/dev/null", dir.filePath("null-link")));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere"), dir.filePath("dangling")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));

    link.setPortPath(1, pty.path());
    link.setPortPath(2, plain);
    link.setPortPath(3, "/dev/null");
    link.setPortPath(4, dir.filePath("folder"));
    link.setPortPath(5, dir.filePath("null-link"));  // a symlink to a device is that device
    link.setPortPath(6, dir.filePath("dangling"));
    // 7 and 8 stay missing.
    const Enabled expected{true, false, true, false, true, false, false, false};
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(Port_Exists(link, n), expected[static_cast<std::size_t>(n - 1)]) << n;

    menu.scanEnabled = true;
    (void)Scan_Port(s, 8);
    EXPECT_EQ(menu.enabled, expected);
    EXPECT_TRUE(menu.scanEnabled);
    EXPECT_TRUE(shown().isEmpty());
    // The scan only inspects paths, so the terminal receives no bytes.
    EXPECT_TRUE(pty.received().isEmpty());
}

TEST_F(PortScan, EnvironmentNamesThePort)
{
    Pty pty;
    ASSERT_FALSE(pty.path().isEmpty());
    // An empty override hands port 4 over to ZENDRIK_COM4.
    link.setPortPath(4, QString());  // no override: the environment decides
    {
        ScopedPortEnv env(4, pty.path());
        EXPECT_TRUE(Port_Exists(link, 4));
        (void)Scan_Port(s, 8);
        EXPECT_EQ(menu.enabled, (Enabled{false, false, false, true, false, false, false, false}));
    }
    // The inner guard's destructor has already unset the variable, so this guard sets it afresh to
    // a missing path.
    ScopedPortEnv env(4, missing(4));
    EXPECT_FALSE(Port_Exists(link, 4));
}

TEST_F(PortScan, NoPortAtAllLeavesEveryItemToChoose)
{
    menu.enabled.fill(false);
    (void)Scan_Port(s, 8);
    // When no port is found at all, the test expects every item enabled and "Scan Port" switched
    // off.
    EXPECT_EQ(menu.enabled, (Enabled{true, true, true, true, true, true, true, true}));
    EXPECT_FALSE(menu.scanEnabled);
    EXPECT_TRUE(shown().isEmpty());

    // Finding a port later does not bring "Scan Port" back.
    link.setPortPath(2, "/dev/null");
    (void)scanPortMenu(s);
    // The later menu scan enables only port 2, while scanEnabled stays false.
    EXPECT_EQ(menu.enabled, (Enabled{false, true, false, false, false, false, false, false}));
    EXPECT_FALSE(menu.scanEnabled);
}

TEST_F(PortScan, ClosesTheOpenPortAndSendsNothing)
{
    Pty pty;
    ASSERT_FALSE(pty.path().isEmpty());
    link.setPortPath(2, pty.path());
    link.setPortPath(6, "/dev/null");
    ASSERT_TRUE(Open_Port(s, QString::fromLatin1(kSettings115200), 2).ok());
    Active_Com_Menu(s, 2);
    fb.setStatus("Connect Ready.");
    // Events from opening the port are cleared, so only the scan's own events are compared.
    fb.events.clear();

    (void)scanPortMenu(s);

    EXPECT_EQ(link.Com_Port, 0);
    EXPECT_FALSE(link.serialPort().isOpen());
    // Enabled{} is all false, so no item is left ticked.
    EXPECT_EQ(menu.ticked, (Enabled{}));
    EXPECT_EQ(menu.enabled, (Enabled{false, true, false, false, false, true, false, false}));
    // The expected order is to hold the link, report the disconnect, clear the status and then
    // release the link.
    EXPECT_EQ(fb.events, (QStringList{"busy", "port:Disconnect", "status:", "idle"}));
    EXPECT_TRUE(pty.received().isEmpty());
}

TEST_F(PortScan, TriesEveryNumberUpToTheHighest)
{
    // Numbers above 8 are tried but have no item to enable.
    ScopedPortEnv env(9, "/dev/null");
    (void)Scan_Port(s, 9);
    // All false, because port 9 has no menu item.
    EXPECT_EQ(menu.enabled, (Enabled{}));
    EXPECT_TRUE(menu.scanEnabled);  // port 9 was found
}

TEST(PortScanDefaults, MissingTtySIsAbsent)
{
    Link link;
    int tried = 0;
    for (int n = 1; n <= 8; ++n) {
        // Numbers whose variable is set, or whose default device exists on this host, are skipped;
        // only the truly absent ones are checked.
        if (qEnvironmentVariableIsSet(QByteArray("ZENDRIK_COM" + QByteArray::number(n)).constData()) ||
            QFile::exists(Link::defaultPortPath(n)))
            continue;
        ++tried;
        EXPECT_FALSE(Port_Exists(link, n)) << n;
    }
    // If every number was skipped, the test has checked nothing, so it reports a skip rather than
    // a pass.
    if (tried == 0)
        GTEST_SKIP() << "every /dev/ttyS0 … ttyS7 exists here";
}

}  // namespace
