// zendrik-cli with inputs a script names on purpose or its caller took
// away: a settings file given by --config or $ZENDRIK_CONFIG, standard input
// closed or never written, and stop signals the caller ignored (nohup).
// Each case runs the built program against the virtual board and checks
// the status, the texts and the commands the board received.

#include "cli_fixture.h"

#include "image/hex_writer.h"
#include "support/child_start.h"

#include <csignal>
#include <optional>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Runs `p` (started already) to its end, or kills it and fails when it
// hangs. Returns its exit status, -1 for a crash or a hang.
int finish(QProcess& p, int ms = 30000)
{
    if (!p.waitForFinished(ms)) {
        ADD_FAILURE() << "zendrik-cli did not end";
        p.kill();
        p.waitForFinished(5000);
        return -1;
    }
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

using CliStandardInput = CliFixture;

// "zendrik-cli program - <&-": the input that is not there is said so at
// once, before anything is sent.
TEST_F(CliStandardInput, AClosedInputIsRefused)
{
    startBoard();
    for (const char* action : {"program", "verify"}) {
        SCOPED_TRACE(action);
        QProcess p;
        startAs(p, {{STDIN_FILENO}, {}});
        p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                  QLatin1String(action), QStringLiteral("-")});
        ASSERT_TRUE(p.waitForStarted(5000));
        EXPECT_EQ(finish(p, 15000), 2);
        EXPECT_EQ(lines(p.readAllStandardError()),
                  (QStringList{QStringLiteral("Error to open file."), QStringLiteral("-: standard input is closed")}));
        EXPECT_TRUE(board.commands().isEmpty());
    }
}

// "sleep 999 | zendrik-cli program -": a stop signal ends the wait for a
// writer that never writes, with 128 + the signal and nothing sent.
TEST_F(CliStandardInput, AStopSignalEndsAWaitForInput)
{
    startBoard();
    const struct {
        int sig;
        QString text;
    } cases[] = {{SIGTERM, QStringLiteral("zendrik-cli: stopped by SIGTERM")},
                 {SIGINT, QStringLiteral("zendrik-cli: interrupted")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig);
        QProcess p;
        p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                  QStringLiteral("program"), QStringLiteral("-")});
        ASSERT_TRUE(p.waitForStarted(5000));
        // The pipe stays open and empty. The signal goes once the program
        // catches it, so it cannot end the program by its default action.
        ASSERT_TRUE(waitUntilCaught(p.processId(), {c.sig}));
        QThread::msleep(200);
        ::kill(static_cast<pid_t>(p.processId()), c.sig);
        EXPECT_EQ(finish(p, 10000), 128 + c.sig);
        EXPECT_EQ(lines(p.readAllStandardError()), QStringList{c.text});
        EXPECT_TRUE(board.commands().isEmpty());
    }
}

// --loop asks for the next chip on standard input; closed or at its end, the
// run stops after the chip under way, with the summary.
TEST_F(CliStandardInput, LoopStopsAfterTheChipWhenInputIsClosedOrEnded)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    startBoard();
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "ended");
        board.clearLog();
        QProcess p;
        if (closed)
            startAs(p, {{STDIN_FILENO}, {}});
        p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                  QStringLiteral("--loop"), QStringLiteral("id")});
        ASSERT_TRUE(p.waitForStarted(5000));
        if (!closed)
            p.closeWriteChannel();
        EXPECT_EQ(finish(p), 0) << p.readAllStandardError().toStdString();
        const QStringList out = lines(p.readAllStandardOutput());
        ASSERT_GE(out.size(), 2);
        EXPECT_EQ(out[out.size() - 2].simplified(), QStringLiteral("Port Passed Failed Last result"));
        EXPECT_EQ(out.last().simplified(), board.path() + QStringLiteral(" 1 0 done"));
        EXPECT_EQ(sent(), fullDetect(d) + QStringList{QStringLiteral("88 1\r")} + closing());
    }
}

using CliSignals = CliFixture;

// "nohup zendrik-cli … &": SIGHUP and SIGINT ignored by whoever started the
// run stay ignored; the chip is programmed to its end.
TEST_F(CliSignals, SignalsIgnoredAtStartStayIgnored)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 9);
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    startBoard({QStringLiteral("--wire")});
    QProcess p;
    startAs(p, {{}, {SIGHUP, SIGINT}});
    p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                              QStringLiteral("--no-verify"), QStringLiteral("program"), file});
    ASSERT_TRUE(p.waitForStarted(5000));
    QDeadlineTimer deadline(20000);
    while (board.commands().size() < 100 && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(waitUntilCaught(p.processId(), {SIGTERM}));  // the program's handlers are in place
    ::kill(static_cast<pid_t>(p.processId()), SIGHUP);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    EXPECT_EQ(finish(p, 120000), 0) << p.readAllStandardError().toStdString();
    EXPECT_TRUE(p.readAllStandardError().isEmpty());
    EXPECT_EQ(sent(), quickDetect(d) + QStringList{QStringLiteral("7\r")} + programAll(d, image, true) +
                          QStringList{QStringLiteral("88 1\r")} + closing());
}

}  // namespace
