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
