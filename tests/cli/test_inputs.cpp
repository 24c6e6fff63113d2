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

const QString kHeader = QStringLiteral("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\n");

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

using CliNamedSettings = CliFixture;

// A file named with --config or $ZENDRIK_CONFIG is used whole or refused
// with its line and the reason, before the board is touched. A script whose
// file stores Full Protection must never program with the defaults.
TEST_F(CliNamedSettings, AFileNamedOnPurposeIsUsedWholeOrRefused)
{
    const QByteArray whole = formatConfig({0, *findDevice("CY8C27443"), 3, true, false});
    QByteArray nulInHeader = whole;
    nulInHeader[0] = '\0';
    QByteArray eofInLine6 = whole;
    eofInLine6.insert(eofInLine6.size() - 2, '\x1A');
    const QByteArray lines3 = (kHeader + QStringLiteral("COM PORT =  0\r\nDEVICE =  14\r\n")).toLatin1();
    struct Case {
        const char* name;
        std::optional<QByteArray> bytes;  // none: no file at all
        QString fault;                    // after the path
    } const cases[] = {
        {"NUL in line 1", nulInHeader, QStringLiteral(":1: control character 0x00: not a text file")},
        {"a file of NULs", QByteArray(512, '\0'), QStringLiteral(":1: control character 0x00: not a text file")},
        {"DOS end-of-file byte in line 6", eofInLine6, QStringLiteral(":6: control character 0x1A: not a text file")},
        {"missing", std::nullopt, QStringLiteral(": cannot open: No such file or directory")},
        {"empty", QByteArray(), QStringLiteral(":1: missing line (the file has 0 of the 6)")},
        {"cut after line 3", lines3, QStringLiteral(":4: missing line (the file has 3 of the 6)")},
        {"device 25", formatConfig({0, 25, 3, true, false}), QStringLiteral(":3: device 25 is not in the list (-1 to 20)")},
        {"device beyond 16 bits", QByteArray(whole).replace("DEVICE =  14", "DEVICE = 70000"),
         QStringLiteral(":3: device 70000 is not in the list (-1 to 20)")},
        {"protection 7", formatConfig({0, 14, 7, true, false}),
         QStringLiteral(":4: protection 7 is not in the list (-1 to 4)")},
    };
    startBoard();
    const QString file = path(QStringLiteral("line.jqx"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(file);
        if (c.bytes)
            writeFile(QStringLiteral("line.jqx"), *c.bytes);
        QProcessEnvironment named = QProcessEnvironment::systemEnvironment();
        named.insert(QStringLiteral("ZENDRIK_CONFIG"), file);
        const CliResult runs[] = {
            runCli({QStringLiteral("-p"), board.path(), QStringLiteral("--config"), file, QStringLiteral("secure")}),
            runCli({QStringLiteral("-p"), board.path(), QStringLiteral("secure")}, named),
        };
        for (const CliResult& r : runs) {
            EXPECT_EQ(r.exit, 2);
            EXPECT_TRUE(r.out.isEmpty()) << r.out.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(r.err, QStringList{file + c.fault});
        }
        EXPECT_TRUE(board.commands().isEmpty()) << board.commands().join(QLatin1Char('|')).toStdString();
    }

    // The same file whole: its Full Protection reaches the chip.
    const DeviceInfo& d = test::dev("CY8C27443");
    writeFile(QStringLiteral("line.jqx"), formatConfig({0, *findDevice("CY8C27443"), 3, true, false}));
    QProcessEnvironment named = QProcessEnvironment::systemEnvironment();
    named.insert(QStringLiteral("ZENDRIK_CONFIG"), file);
    const CliResult r = runCli({QStringLiteral("-p"), board.path(), QStringLiteral("secure")}, named);
    EXPECT_EQ(r.exit, 0) << r.rawErr.toStdString();
    EXPECT_EQ(sent(), fullDetect(d) + protectionLines(d, qs(kProtections[3].pattern)) +
                          QStringList{QStringLiteral("88 1\r")} + closing());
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
