// Records that are never lost and serial numbers that are never repeated or
// misplaced: the report on a full or rotated disk, what a failed chip's
// record says, and the serial counter behind a symlink, over code or at its
// end.

#include "cli_fixture.h"

#include "support/confined_run.h"
#include "support/file_size_limit.h"
#include "image/code_image.h"
#include "image/hex_writer.h"
#include "production/serial_counter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

class Records : public CliFixture {
protected:
    // Runs zendrik-cli --loop, answering each prompt with `between(k)` run
    // first, then Enter, for `chips` chips in all, then q.
    CliResult loop(const QStringList& args, int chips, const std::function<void(int)>& between = {})
    {
        QProcess p;
        p.start(cliExecutable(), QStringList{QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                             QStringLiteral("--loop")} +
                                     args);
        CliResult r;
        if (!p.waitForStarted(5000))
            return r;
        QByteArray err;
        for (int k = 1; p.state() == QProcess::Running; ++k) {
            QDeadlineTimer deadline(60000);
            while (err.count("Next chip:") < k && p.state() == QProcess::Running && !deadline.hasExpired()) {
                p.waitForReadyRead(100);
                err += p.readAllStandardError();
            }
            if (err.count("Next chip:") < k)
                break;
            if (between)
                between(k);
            p.write(k < chips ? "\n" : "q\n");
        }
        p.waitForFinished(30000);
        err += p.readAllStandardError();
        r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.rawOut = p.readAllStandardOutput();
        r.rawErr = err;
        r.out = lines(r.rawOut);
        r.err = lines(r.rawErr);
        return r;
    }
};

// A record the disk takes only part of is cut back: the report keeps its
// whole lines, the chip fails with status 2 and the reason.
TEST_F(Records, ARecordTheDiskCannotTakeWholeIsTakenBackAndFailsTheChip)
{
    const QByteArray earlier = "{\"earlier\":\"" + QByteArray(300, 'x') + "\"}\n";
    const QString report = writeFile(QStringLiteral("r.jsonl"), earlier);
    startBoard();
    CliResult r;
    {
        // Room for a hundred bytes more: the record starts, then stops (the
        // port's lock file still fits).
        const FileSizeLimit limit(static_cast<rlim_t>(earlier.size()) + 100);
        ASSERT_TRUE(limit.ok());
        r = cli({QStringLiteral("--report"), report, QStringLiteral("id")});
    }
    EXPECT_EQ(r.exit, 2) << r.rawErr.toStdString();
    EXPECT_EQ(readFile(report), earlier);
    EXPECT_TRUE(r.rawErr.contains("File too large")) << r.rawErr.toStdString();
}

// Log rotation moves the report away between two chips: the second record
// goes into the new file by the report's name, the first stays where it was
// moved.
TEST_F(Records, AReportMovedAwayIsOpenedAgainByItsName)
{
    const QString report = path(QStringLiteral("r.jsonl"));
    startBoard();
    const CliResult r = loop({QStringLiteral("--report"), report, QStringLiteral("id")}, 2, [&](int k) {
        if (k == 1) {
            EXPECT_TRUE(QFile::rename(report, report + QStringLiteral(".1")));
        }
    });
    EXPECT_EQ(r.exit, 0) << r.rawErr.toStdString();
    EXPECT_EQ(records(report + QStringLiteral(".1")).size(), 1);
    EXPECT_EQ(records(report).size(), 1);
}

// One counter file named two ways (itself and a symlink to it), two
// processes taking numbers at once: each number once.
TEST(SerialCounter, ASymlinkAndItsTargetShareOneLock)
{
    QTemporaryDir dir;
    const QString counter = dir.filePath(QStringLiteral("serial.txt"));
    const QString link = dir.filePath(QStringLiteral("line/serial.txt"));
    {
        QFile f(counter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("1000\n");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("line")));
    ASSERT_TRUE(QFile::link(QStringLiteral("../serial.txt"), link));
    constexpr int kEach = 150;
    int pipes[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            ::close(pipes[i][0]);
            for (int k = 0; k < kEach; ++k) {
                const quint64 n = takeSerialNumber(i == 0 ? counter : link, 4).number.value_or(0);
                if (::write(pipes[i][1], &n, sizeof n) != sizeof n)
                    ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(pipes[i][1]);
    }
    std::multiset<quint64> taken;
    for (auto& p : pipes) {
        quint64 n = 0;
        while (::read(p[0], &n, sizeof n) == sizeof n)
            taken.insert(n);
        ::close(p[0]);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::multiset<quint64> expected;
    for (quint64 n = 1000; n < 1000 + 2 * kEach; ++n)
        expected.insert(n);
    EXPECT_EQ(taken, expected);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(readFile(counter), QByteArray::number(1000 + 2 * kEach) + '\n');
}

// A full disk under a plain user: the report takes no record, so the chip
// that has just been programmed fails with status 2 and the reason, the
// summary counts it as failed, and no chip after it is programmed although
// the operator pressed Enter again.
TEST_F(Records, AReportThatCannotBeWrittenStopsTheLoopBeforeTheNextChip)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes(), 51)));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "100\n");
    // A 16 KiB disk, three pages taken, the report a page long: its next
    // line needs a page the disk does not have.
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("seed")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("disk")));
    writeFile(QStringLiteral("seed/fill"), QByteArray(12288, 'f'));
    const QString seeded = writeFile(QStringLiteral("seed/r.jsonl"), QByteArray(4095, ' ') + '\n');
    ASSERT_EQ(::chmod(QFile::encodeName(seeded).constData(), 0666), 0);
    Confinement c;
    c.tmpfsAt = path(QStringLiteral("disk"));
    c.tmpfsKb = 16;
    c.seedFrom = path(QStringLiteral("seed"));
    ZENDRIK_SKIP_UNLESS_CONFINABLE(c);
    openToNobody(dir.path());
    for (const QString& f : {file, counter, configPath})
        openToNobody(f);
    // The counter is rewritten through a new file in a sticky folder: it is
    // the station user's own.
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    ASSERT_EQ(::chown(QFile::encodeName(counter).constData(), nobody->pw_uid, nobody->pw_gid), 0);
    startBoard();
    openToNobody(board.path());
    const QString report = path(QStringLiteral("disk/r.jsonl"));
    // Three Enters ready on standard input: one would do for the next chip.
    c.standardInput = "\n\n\n";
    const ConfinedResult r = runConfined(
        cliExecutable(),
        {QStringLiteral("-p"), board.path(), QStringLiteral("--config"),
         configPath, QStringLiteral("--no-verify"), QStringLiteral("--loop"), QStringLiteral("--report"), report,
         QStringLiteral("--serial"), QStringLiteral("0x100"), QStringLiteral("--serial-file"), counter,
         QStringLiteral("--serial-overwrite"), QStringLiteral("program"), file},
        c);
    EXPECT_EQ(r.exit, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("zendrik-cli: cannot append to the report: No space left on device")) << r.err.toStdString();
    EXPECT_EQ(r.err.count("Next chip:"), 0) << "no prompt after a lost record";
    const QStringList out = lines(r.out);
    ASSERT_FALSE(out.isEmpty());
    EXPECT_EQ(out.filter(QRegularExpression(QStringLiteral("\\s0\\s+1\\s+file error$"))).size(), 1)
        << out.join(QLatin1Char('\n')).toStdString();
    board.stop();
    EXPECT_EQ(board.commands().count(QStringLiteral("7\r")), 1) << r.err.toStdString();  // one chip erased and programmed, no second
    EXPECT_EQ(readFile(counter), QByteArray("101\n"));
}

// What a failed chip's record says: the step that failed and why (the
// status text, with the block and its address), an id of its own, the time
// to the millisecond, the file's absolute path; read -o names its output.
TEST_F(Records, AFailureSaysWhereAndWhy)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes(), 52)));
    const QString relative = QDir::current().relativeFilePath(file);
    const QString report = path(QStringLiteral("r.jsonl"));
    struct Case {
        const char* name;
        QStringList board;
        QStringList args;
        int exit;
        const char* step;
        const char* detail;  // a regular expression
    } const cases[] = {
        {"erase refused", {QStringLiteral("--reply"), QStringLiteral("7=NO")}, {QStringLiteral("program"), relative}, 1,
         "erase", "^Fail to erase chip$"},
        {"block 3 refused", {QStringLiteral("--reply"), QStringLiteral("20 *@4=ER")}, {QStringLiteral("program"), relative}, 1,
         "program", "^Program Chip Fail !!! \\(block 3, address 0x00C0\\)$"},
        {"protection refused", {QStringLiteral("--reply"), QStringLiteral("8 2=ER")},
         {QStringLiteral("-P"), QStringLiteral("full"), QStringLiteral("--no-verify"), QStringLiteral("program"), relative}, 1,
         "protection", "^Protection Error\\.$"},
        {"read, block refused", {QStringLiteral("--reply"), QStringLiteral("4  3=ER")},
         {QStringLiteral("read"), QStringLiteral("-o"), path(QStringLiteral("out.hex"))}, 1, "read",
         "^Error to read chip\\. \\(block 3, address 0x00C0\\)$"},
        {"wrong chip", {QStringLiteral("--device"), QStringLiteral("CY8C21434")}, {QStringLiteral("erase")}, 4, "detect",
         "^expected 000B \\(CY8C27443\\), found 0038"},
    };
    std::set<QString> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(report);
        BoardProcess b;
        ASSERT_TRUE(b.start(c.board));
        const CliResult r =
            runCli(QStringList{QStringLiteral("-p"), b.path(), QStringLiteral("--config"), configPath, QStringLiteral("--report"), report} +
                   c.args);
        EXPECT_EQ(r.exit, c.exit) << r.rawErr.toStdString();
        const QList<QJsonObject> recs = records(report);
        ASSERT_EQ(recs.size(), 1);
        const QJsonObject& rec = recs.first();
        EXPECT_EQ(rec.value(QStringLiteral("step")).toString(), QLatin1String(c.step));
        EXPECT_TRUE(rec.value(QStringLiteral("detail")).toString().contains(QRegularExpression(QLatin1String(c.detail))))
            << rec.value(QStringLiteral("detail")).toString().toStdString();
        ids.insert(rec.value(QStringLiteral("id")).toString());
        EXPECT_TRUE(rec.value(QStringLiteral("time")).toString().contains(
            QRegularExpression(QStringLiteral("T\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d(Z|[+-]\\d\\d:\\d\\d)$"))))
            << rec.value(QStringLiteral("time")).toString().toStdString();
        if (c.args.first() == QLatin1String("program")) {
            EXPECT_EQ(rec.value(QStringLiteral("file")).toString(), file);
        }
        if (c.args.first() == QLatin1String("read"))
            EXPECT_EQ(rec.value(QStringLiteral("output")).toString(), path(QStringLiteral("out.hex")));
        else
            EXPECT_TRUE(rec.value(QStringLiteral("output")).isNull());
    }
    EXPECT_EQ(ids.size(), std::size(cases));
    EXPECT_EQ(ids.count(QString()), 0u);

    // A chip that passes has no step.
    startBoard();
    EXPECT_EQ(cli({QStringLiteral("--report"), report, QStringLiteral("id")}).exit, 0);
    EXPECT_TRUE(records(report).last().value(QStringLiteral("step")).isNull());
}

// A board whose process ends in the middle of programming: the record says
// the port was lost, at the step and block it was at.
TEST_F(Records, ALostPortIsSaidInTheRecord)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes(), 56)));
    const QString report = path(QStringLiteral("r.jsonl"));
    startBoard({QStringLiteral("--wire")});
    QProcess p;
    p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                              QStringLiteral("--report"), report, QStringLiteral("program"), file});
    ASSERT_TRUE(p.waitForStarted(5000));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && board.commands().size() < 60)
        QThread::msleep(10);
    board.stop();
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_NE(p.exitCode(), 0);
    const QJsonObject rec = records(report).value(0);
    EXPECT_EQ(rec.value(QStringLiteral("step")).toString(), QStringLiteral("program"));
    EXPECT_TRUE(rec.value(QStringLiteral("detail")).toString().contains(
        QRegularExpression(QStringLiteral("^Program Chip Fail !!! \\(block \\d+, address 0x[0-9A-F]{4}\\); the port was lost$"))))
        << rec.value(QStringLiteral("detail")).toString().toStdString();
}

// A board that stops answering while the chip's ID is asked for is no
// board (status 3), not a wrong chip.
TEST_F(Records, ABoardThatStopsAnsweringDuringDetectionIsNoBoard)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes(), 55)));
    const QString report = path(QStringLiteral("r.jsonl"));
    startBoard({QStringLiteral("--silent"), qs(d.socketIdCmd).chopped(1), QStringLiteral("--silent"),
                qs(d.boardIdCmd).chopped(1)});
    const CliResult r = cli({QStringLiteral("--report"), report, QStringLiteral("program"), file});
    EXPECT_EQ(r.exit, 3) << r.rawErr.toStdString();
    const QJsonObject rec = records(report).value(0);
    EXPECT_EQ(rec.value(QStringLiteral("outcome")).toString(), QStringLiteral("no board"));
    EXPECT_EQ(rec.value(QStringLiteral("step")).toString(), QStringLiteral("detect"));
    EXPECT_EQ(rec.value(QStringLiteral("detail")).toString(), QStringLiteral("the board stopped answering during the ID check"));
    EXPECT_FALSE(board.commands().contains(QStringLiteral("7\r")));
}

// The bytes a serial number goes to must be filler: code there is refused
// before anything is sent, naming the bytes; --serial-overwrite allows it;
// filler (FF from the toolchain, or the --fill byte) needs nothing.
TEST_F(Records, ASerialNumberNeverOverwritesCode)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    QByteArray image = patternImage(d.flashBytes(), 53);
    image.replace(0x100, 4, QByteArray::fromHex("12345678"));
    image.replace(0x3FFC, 4, QByteArray(4, '\xFF'));
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "7\n");
    startBoard();
    auto run = [&](const QString& address, const QStringList& more = {}) {
        return cli(QStringList{QStringLiteral("--no-verify"), QStringLiteral("--serial"), address, QStringLiteral("--serial-file"),
                               counter} +
                   more + QStringList{QStringLiteral("program"), file});
    };
    const CliResult refused = run(QStringLiteral("0x100"));
    EXPECT_EQ(refused.exit, 2);
    EXPECT_EQ(refused.err, QStringList{QStringLiteral("zendrik-cli: --serial 0x0100: ") + file +
                                       QStringLiteral(": the image has 12 34 56 78 at 0x0100, not one filler value (FF, 00, "
                                                      "30): a serial number there would overwrite code (--serial-overwrite "
                                                      "allows it)")});
    EXPECT_TRUE(board.commands().isEmpty());
    EXPECT_EQ(readFile(counter), QByteArray("7\n"));

    EXPECT_EQ(run(QStringLiteral("0x3FFC")).exit, 0);
    EXPECT_EQ(run(QStringLiteral("0x100"), {QStringLiteral("--serial-overwrite")}).exit, 0);
    EXPECT_EQ(readFile(counter), QByteArray("9\n"));

    // The run's own fill byte is filler too, and only where it is all one.
    CodeImage fill;
    for (int i = 0; i < 4; ++i)
        fill.Code_Buffer[static_cast<std::size_t>(0x40 + i)] = ByteText::fromText(QStringLiteral("A5"));
    EXPECT_TRUE(serialPlaceProblem(fill, 0x40, 4, QStringLiteral("A5")).isEmpty());
    EXPECT_FALSE(serialPlaceProblem(fill, 0x40, 4, QString()).isEmpty());
    fill.Code_Buffer[0x43] = ByteText::fromText(QStringLiteral("FF"));
    EXPECT_FALSE(serialPlaceProblem(fill, 0x40, 4, QStringLiteral("A5")).isEmpty());
    EXPECT_TRUE(serialPlaceProblem(fill, 0x80, 4, QString()).isEmpty());  // not in the image at all
}

// --serial-max: two numbers left for three boards. Two chips take them, the
// third is refused before its erase with status 2, and the summary says
// none are left.
TEST_F(Records, TheLastSerialNumberIsNeverPassed)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    QByteArray image = patternImage(d.flashBytes(), 54);
    image.replace(0x3FFC, 4, QByteArray(4, '\xFF'));
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "1098\n");
    std::vector<std::unique_ptr<BoardProcess>> boards;
    QStringList args;
    for (int i = 0; i < 3; ++i) {
        boards.push_back(std::make_unique<BoardProcess>());
        ASSERT_TRUE(boards.back()->start({}));
        args << QStringLiteral("-p") << boards.back()->path();
    }
    const CliResult r = runCli(args + QStringList{QStringLiteral("--config"), configPath, QStringLiteral("--no-verify"),
                                                  QStringLiteral("--serial"), QStringLiteral("0x3FFC"),
                                                  QStringLiteral("--serial-file"), counter, QStringLiteral("--serial-max"),
                                                  QStringLiteral("1099"), QStringLiteral("program"), file});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(readFile(counter), QByteArray("1100\n"));
    EXPECT_TRUE(r.rawErr.contains(counter.toLocal8Bit() + ": 1100 passes the last number, 1099: no number left"))
        << r.rawErr.toStdString();
    EXPECT_EQ(r.out.last(), QStringLiteral("Serial numbers left: 0 (the last is 1099)"));
    int erased = 0;
    for (const auto& b : boards)
        erased += static_cast<int>(b->commands().count(QStringLiteral("7\r")));
    EXPECT_EQ(erased, 2);

    // The loop's prompt says how many are left before each next chip.
    writeFile(QStringLiteral("serial.txt"), "1097\n");
    startBoard();
    const CliResult l = loop({QStringLiteral("--no-verify"), QStringLiteral("--serial"), QStringLiteral("0x3FFC"),
                              QStringLiteral("--serial-file"), counter, QStringLiteral("--serial-max"), QStringLiteral("1099"),
                              QStringLiteral("program"), file},
                             2);
    EXPECT_EQ(l.exit, 0) << l.rawErr.toStdString();
    EXPECT_TRUE(l.err.contains(QStringLiteral("Serial numbers left: 2 (the last is 1099)"))) << l.rawErr.toStdString();
    EXPECT_TRUE(l.err.contains(QStringLiteral("Serial numbers left: 1 (the last is 1099)"))) << l.rawErr.toStdString();
}

}  // namespace
