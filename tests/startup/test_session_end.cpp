// The end of a session: SIGTERM (a desktop session ending, a service
// manager) and SIGHUP (the terminal going away) end the window as File,
// Exit does, settings written; during an operation, once it is over.

#include "operations/file_ops.h"
#include "settings/config.h"
#include "support/child_start.h"
#include "support/window_fixture.h"
#include "ui/session_end.h"

#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// The window program started as a user starts it for the first time: no
// settings file of any kind, no serial port, no display.
class WindowProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("ZENDRIK_CONFIG"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
    }
    void TearDown() override
    {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    void start(const ChildStart& how = {}, const QStringList& args = {})
    {
        startAs(p, how);
        p.start(QStringLiteral(ZENDRIK_BIN_DIR "/zendrik"), args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    void send(int sig) { ::kill(static_cast<pid_t>(p.processId()), sig); }
    // Ended by itself, with status 0.
    bool endedWell(int ms = 10000)
    {
        return p.waitForFinished(ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    QString settingsFile() const { return dir.filePath(QStringLiteral("config/zendrik/config.jqx")); }
    QByteArray settings() const
    {
        QFile f(settingsFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // What File, Exit writes on a first start: the defaults.
    static QByteArray defaults() { return formatConfig({0, kDefaultDeviceIndex, 0, true, false}); }

    IsolatedPorts ports;  // inherited by the child: COM1 … COM8 lead nowhere
    QTemporaryDir dir;
    QProcess p;
};

class EndSignal : public WindowProcess, public ::testing::WithParamInterface<int> {};

// The handlers are installed once the window is up; a message box at start
// (the first start has none) would hold the program before that.
TEST_P(EndSignal, EndsTheWindowAsFileExitDoes)
{
    start();
    ASSERT_TRUE(waitUntilCaught(p.processId(), {SIGTERM, SIGHUP})) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(settings().isEmpty());  // nothing written before the end
    send(GetParam());
    ASSERT_TRUE(endedWell()) << "status " << p.exitCode() << ", " << p.readAllStandardError().toStdString();
    EXPECT_EQ(settings(), defaults());
}

INSTANTIATE_TEST_SUITE_P(SessionEnd, EndSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGHUP"; });

// Under nohup SIGHUP stays ignored while SIGTERM still ends the window.
TEST_F(WindowProcess, SighupIgnoredAtStartStaysIgnoredAndSigtermStillEndsTheWindow)
{
    start({{}, {SIGHUP}});
    ASSERT_TRUE(waitUntilCaught(p.processId(), {SIGTERM}));
    const quint64 hup = quint64{1} << (SIGHUP - 1);
    EXPECT_EQ(signalMask(p.processId(), "SigCgt") & hup, 0U);
    EXPECT_NE(signalMask(p.processId(), "SigIgn") & hup, 0U);
    send(SIGHUP);
    EXPECT_FALSE(p.waitForFinished(500)) << "ended by SIGHUP";
    send(SIGTERM);
    ASSERT_TRUE(endedWell());
    EXPECT_EQ(settings(), defaults());
}

// Qt's own options on the command line reach Qt: with no display and no
// platform in the environment, "-platform offscreen" is what lets the window
// start at all; "-style Fusion" is not taken for a FILE.
TEST_F(WindowProcess, QtOptionsOnTheCommandLineReachQt)
{
    QProcessEnvironment env = p.processEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(QLatin1String(name));
    p.setProcessEnvironment(env);
    start({}, {QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-style"),
               QStringLiteral("Fusion")});
    ASSERT_TRUE(waitUntilCaught(p.processId(), {SIGTERM})) << p.readAllStandardError().toStdString();
    send(SIGTERM);
    ASSERT_TRUE(endedWell()) << p.readAllStandardError().toStdString();
    EXPECT_EQ(settings(), defaults());
}

// During an operation the signal waits for it: the chip is programmed whole,
// the closing commands go out, and only then does the window end, settings
// written once.
class SessionEndInOperation : public WindowTest {};

TEST_F(SessionEndInOperation, TheWindowEndsOnceTheOperationIsOver)
{
    writeFile(configPath(), "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  1\r\nDEVICE =  14\r\n"
                            "PROTECTION =  0\r\nAUTO-RELOAD FILE = 0\r\nVERIFY AFTER PROGRAM = 1\r\n");
    ASSERT_TRUE(startBoard({QStringLiteral("--wire")}));  // the line's real timing
    int ended = 0;
    auto w = openWindow([&] { ++ended; });
    ASSERT_EQ(w->session().link.Com_Port, 1);
    ASSERT_TRUE(Load_Hex_File(w->session(), QStringLiteral(ZENDRIK_SOURCE_DIR "/examples/demo-cy8c27443.hex")).ok());
    EndSignals ends;
    ASSERT_TRUE(ends.catches(SIGTERM));
    QObject::connect(&ends, &EndSignals::received, w.get(), &frmMain::endSession);
    board.clearLog();

    auto* button = find<QPushButton>(w.get(), "cmdAuto_Program");
    bool runningAtSignal = false;
    QTimer::singleShot(0, [&] {  // the first pass of the operation's wait
        runningAtSignal = !button->isEnabled();
        ::raise(SIGTERM);
    });
    button->click();
    EXPECT_TRUE(runningAtSignal);
    EXPECT_EQ(ended, 0) << "ended during the operation";
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Verify chip complete."));
    EXPECT_EQ(board.commands().last(), QStringLiteral("80\r"));

    QTRY_COMPARE_WITH_TIMEOUT(ended, 1, 5000);
    EXPECT_EQ(w->configSaves(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->session().link.Com_Port, 0) << "the port stays open";
    EXPECT_EQ(board.commands().last(), QStringLiteral("80\r"));  // nothing after the operation
    EXPECT_TRUE(readFile(configPath()).contains("COM PORT =  1\r\n"));
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join('|').toStdString();
}

}  // namespace
