// USB serial adapters end to end: the virtual board models an adapter with
// a latency timer (--sysfs), the program lowers it for the run and puts it
// back; a timer it may not lower is named with its cost and fix; a refused
// port says what would help; -p auto without any adapter says so.

#include "cli/cli_fixture.h"
#include "support/confined_run.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

class Adapters : public CliFixture {
protected:
    // The board behind a modelled FTDI adapter whose timer starts at 16 ms.
    void startAdapter(const QStringList& more = {})
    {
        sysfs = path(QStringLiteral("sys"));
        ASSERT_TRUE(QDir().mkpath(sysfs));
        startBoard(QStringList{QStringLiteral("--sysfs"), sysfs} + more);
        timerFile = sysfs + QStringLiteral("/class/tty/") + QFileInfo(board.path()).fileName() +
                    QStringLiteral("/device/latency_timer");
        ASSERT_EQ(timer(), "16\n");
    }

    QByteArray timer() const
    {
        QFile f(timerFile);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    }

    QProcessEnvironment env() const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("ZENDRIK_SYSFS"), sysfs);
        e.remove(QStringLiteral("ZENDRIK_BENCH_KEEP_LATENCY"));
        return e;
    }

    QString sysfs;
    QString timerFile;
};

TEST_F(Adapters, EveryReplyMeetsOneMillisecondAndTheTimerIsBackAfterTheRun)
{
    startAdapter();
    const CliResult r = runCli({QStringLiteral("-v"), QStringLiteral("-p"), board.path(), QStringLiteral("--config"),
                                configPath, QStringLiteral("id")},
                               env());
    ASSERT_EQ(r.exit, 0) << r.rawErr.constData();
    EXPECT_TRUE(r.err.contains(QStringLiteral("# %1: latency timer 16 ms, 1 ms while the port is open").arg(board.path())))
        << r.rawErr.constData();
    EXPECT_FALSE(r.rawErr.contains("stays at")) << r.rawErr.constData();
    // The port opened once at 115200; every reply, the probes' included, met
    // the lowered timer.
    const QStringList timers = board.timers();
    ASSERT_GE(timers.size(), 6);
    EXPECT_EQ(timers, QStringList(timers.size(), QStringLiteral("1")));
    EXPECT_EQ(timer(), "16\n");

    // The ports table shows the timer of the port, as found.
    QProcessEnvironment e = env();
    for (int n = 2; n <= 8; ++n)
        e.insert(QStringLiteral("ZENDRIK_COM%1").arg(n), path(QStringLiteral("none")));
    e.insert(QStringLiteral("ZENDRIK_COM1"), board.path());
    const CliResult ports = runCli({QStringLiteral("--config"), configPath, QStringLiteral("ports")}, e);
    ASSERT_EQ(ports.exit, 0);
    ASSERT_GE(ports.out.size(), 2);
    EXPECT_TRUE(ports.out[1].startsWith(QStringLiteral("COM1  ") + board.path()));
    EXPECT_TRUE(ports.out[1].endsWith(QLatin1String("present    latency timer 16 ms"))) << ports.out[1].toStdString();
}

TEST_F(Adapters, TheTimerIsBackAfterSigterm)
{
    startAdapter();
    QProcess p;
    p.setProcessEnvironment(env());
    p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                              QStringLiteral("program"), QStringLiteral(ZENDRIK_SOURCE_DIR "/examples/demo-cy8c27443.hex")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Well into the blocks: the port is open, its timer lowered.
    for (QDeadlineTimer t(20000); !t.hasExpired() && board.commands().filter(QRegularExpression(QStringLiteral("^2 "))).size() < 3;)
        QThread::msleep(20);
    EXPECT_EQ(timer(), "1\n");
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 143) << p.readAllStandardError().constData();
    EXPECT_EQ(timer(), "16\n");
}

// A plain user may not write the timer (root's file, 0644, as sysfs has it
// without a udev rule): the run goes on at 16 ms and says what that costs.
TEST_F(Adapters, ATimerThatStaysIsNamedWithItsCostAndFix)
{
    Confinement c;
    ZENDRIK_SKIP_UNLESS_CONFINABLE(c);
    openToNobody(dir.path());
    ASSERT_EQ(::chmod(QFile::encodeName(configPath).constData(), 0644), 0);
    startAdapter();
    openToNobody(board.path());
    openToNobody(timerFile);
    const ConfinedResult r = runConfined(cliExecutable(),
                                         {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                          QStringLiteral("id")},
                                         c, env());
    ASSERT_EQ(r.exit, 0) << r.err.constData();
    const QString warning = QStringLiteral(
                                "zendrik-cli: %1: the adapter's latency timer stays at 16 ms: every reply may wait "
                                "that long, up to 148 s more for a 32 KB program and verify; the udev rule "
                                "/lib/udev/rules.d/71-zendrik-cli.rules sets it to 1 ms (README, "
                                "\"USB serial adapters\")")
                                .arg(board.path());
    EXPECT_EQ(lines(r.err), QStringList{warning});
    const QStringList timers = board.timers();
    EXPECT_EQ(timers, QStringList(timers.size(), QStringLiteral("16")));
    EXPECT_EQ(timer(), "16\n");
}

// The port itself refused: the message names what would help this user,
// from a terminal of the test's own owner, group and mode.
TEST_F(Adapters, ARefusedPortSaysWhatWouldHelp)
{
    const group* dialout = ::getgrnam("dialout");
    if (!dialout)
        GTEST_SKIP() << "this machine has no dialout group";
    const gid_t dialoutGid = dialout->gr_gid;
    // The group database as it is after `adduser nobody dialout`, before
    // nobody logs in again.
    QFile groups(QStringLiteral("/etc/group"));
    ASSERT_TRUE(groups.open(QIODevice::ReadOnly));
    QByteArray joined;
    for (QByteArray line : groups.readAll().split('\n')) {
        if (line.startsWith("dialout:"))
            line += line.endsWith(':') ? "nobody" : ",nobody";
        if (!line.isEmpty())
            joined += line + '\n';
    }
    const QString groupFile = writeFile(QStringLiteral("group"), joined);
    openToNobody(dir.path());
    openToNobody(groupFile);
    ASSERT_EQ(::chmod(QFile::encodeName(configPath).constData(), 0644), 0);

    Confinement plain;
    Confinement rejoined;
    rejoined.binds = {{groupFile, QStringLiteral("/etc/group")}};
    struct Case {
        const char* name;
        gid_t group;
        mode_t mode;
        const char* seatVariable;  // the environment's hint at where the user sits
        Confinement how;
        QString advice;
    };
    const QString notOpen = QStringLiteral("permission denied: the device (root:%1) is not open to this user: ");
    const std::vector<Case> cases = {
        {"the group may use it", dialoutGid, 0660, "SSH_CONNECTION", plain,
         QStringLiteral("permission denied: add the user to the dialout group")},
        {"listed in the group since the login", dialoutGid, 0660, "SSH_CONNECTION", rejoined,
         QStringLiteral("permission denied: the user is in the dialout group, but this login is not yet: log out "
                        "and in again")},
        {"root's alone, remote", 0, 0600, "SSH_CONNECTION", plain,
         notOpen.arg(QStringLiteral("root 0600")) + QStringLiteral("ask the administrator for access")},
        {"the terminal group may only write, at the desk", dialoutGid, 0620, "DISPLAY", plain,
         notOpen.arg(QStringLiteral("dialout 0620")) +
             QStringLiteral("the udev rule /lib/udev/rules.d/71-zendrik-cli.rules opens it to the "
                            "user at the desk (README, \"USB serial adapters\")")},
    };
    startBoard();
    const QByteArray pty = QFile::encodeName(board.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (const auto why = confinementRefused(c.how))
            GTEST_SKIP() << "cannot run as a plain user here: " << why->toStdString();
        ASSERT_EQ(::chown(pty.constData(), 0, c.group), 0);
        ASSERT_EQ(::chmod(pty.constData(), c.mode), 0);
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char* v : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "XDG_SEAT", "DISPLAY", "WAYLAND_DISPLAY"})
            e.remove(QLatin1String(v));
        e.insert(QLatin1String(c.seatVariable), QStringLiteral("1"));
        const ConfinedResult r = runConfined(
            cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath, QStringLiteral("id")},
            c.how, e);
        EXPECT_EQ(r.exit, 3);
        EXPECT_TRUE(lines(r.err).contains(QStringLiteral("zendrik-cli: ") + board.path() + QStringLiteral(": ") + c.advice))
            << r.err.constData();
    }
    EXPECT_TRUE(board.commands().isEmpty());
}

// No USB serial adapter at all is not "no board answered".
TEST_F(Adapters, AutoAndAllWithoutAnyAdapter)
{
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Every COM number named, none of them an adapter present.
    for (int n = 1; n <= 8; ++n)
        e.insert(QStringLiteral("ZENDRIK_COM%1").arg(n), path(QStringLiteral("none")));
    for (const QString& which : {QStringLiteral("auto"), QStringLiteral("all")}) {
        const CliResult r = runCli({QStringLiteral("-p"), which, QStringLiteral("--config"), configPath, QStringLiteral("id")}, e);
        EXPECT_EQ(r.exit, 3);
        EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: -p %1: no USB serial adapter found").arg(which)});
    }
}

}  // namespace
