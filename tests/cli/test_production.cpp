// The command line on a production line, end to end: several virtual boards
// at once, the report, the next-chip loop and serial numbers.

#include "cli_fixture.h"

#include "image/hex_writer.h"
#include "image/code_image.h"
#include "operations/chip_hooks.h"
#include "production/serial_counter.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Several boards, each with its own chip, log and dump.
class Production : public CliFixture {
protected:
    void startBoards(int count, const std::vector<QStringList>& args = {})
    {
        boards.clear();
        for (int i = 0; i < count; ++i) {
            boards.push_back(std::make_unique<BoardProcess>());
            const QStringList a = i < static_cast<int>(args.size()) ? args[static_cast<std::size_t>(i)] : QStringList();
            ASSERT_TRUE(boards.back()->start(a)) << "virtual board " << i << " did not start";
        }
    }
    // -p for every board, then --config and `args`.
    CliResult onAll(const QStringList& args)
    {
        QStringList all;
        for (const auto& b : boards)
            all << QStringLiteral("-p") << b->path();
        return runCli(all + QStringList{QStringLiteral("--config"), configPath} + args);
    }
    QStringList prefixed(const BoardProcess& b, const QStringList& lines) const
    {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith(QLatin1Char('[') + b.path() + QLatin1String("] ")))
                out << l.mid(b.path().size() + 3);
        return out;
    }

    std::vector<std::unique_ptr<BoardProcess>> boards;
};

// Three boards programmed at once: each chip holds the file, each board
// received the very stream a run on it alone sends, and every line names
// its board.
TEST_F(Production, ThreeBoardsAtOnceEachGetTheStreamOfASingleRun)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 31);
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));

    // The stream of a run on one board alone.
    startBoard();
    const CliResult single = cli({QStringLiteral("program"), file});
    ASSERT_EQ(single.exit, 0);
    const QStringList singleStream = board.commands();
    board.stop();

    startBoards(3);
    const CliResult r = onAll({QStringLiteral("program"), file});
    EXPECT_EQ(r.exit, 0) << r.rawErr.toStdString();
    for (const auto& b : boards) {
        SCOPED_TRACE(b->path().toStdString());
        EXPECT_EQ(b->commands(), singleStream);
        EXPECT_EQ(prefixed(*b, r.out), single.out);
        b->stop();
        EXPECT_EQ(b->flash(), image);
    }
    // The summary: port, ID, result, time.
    ASSERT_GE(r.out.size(), 4);
    EXPECT_TRUE(r.out[r.out.size() - 4].startsWith(QLatin1String("Port")));
    for (int i = 0; i < 3; ++i) {
        const QString row = r.out[r.out.size() - 3 + i];
        EXPECT_TRUE(row.startsWith(boards[static_cast<std::size_t>(i)]->path())) << row.toStdString();
        EXPECT_TRUE(row.contains(QLatin1String("  000B  done"))) << row.toStdString();
    }
}

// One board holds another chip: it fails with its own status, the others
// are programmed all the same.
TEST_F(Production, OneWrongChipFailsAloneWithItsStatus)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 32);
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    startBoards(3, {{}, {QStringLiteral("--device"), QStringLiteral("CY8C27143")}, {}});
    const CliResult r = onAll({QStringLiteral("program"), file});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.err.contains(QLatin1Char('[') + boards[1]->path() +
                               QStringLiteral("] zendrik-cli: expected 000B (CY8C27443), found 0000 in the ZIF socket, "
                                              "0000 on the board")))
        << r.rawErr.toStdString();
    for (std::size_t i : {0u, 2u}) {
        boards[i]->stop();
        EXPECT_EQ(boards[i]->flash(), image) << r.rawErr.toStdString();
    }
    EXPECT_TRUE(r.out.last().contains(QLatin1String("  done")));
    EXPECT_TRUE(r.out[r.out.size() - 2].contains(QLatin1String("ID mismatch")));
}

// Ctrl-C with three boards: every one finishes its exchange, sends nothing
// more, and lets its port go. Each chip had taken its serial number, so the
// report keeps one record per chip with the number and the signal's status.
TEST_F(Production, InterruptStopsEveryBoard)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    // Filler where the serial number goes, as a toolchain leaves unused flash.
    QByteArray image = patternImage(d.flashBytes(), 33);
    image.replace(0x3FFC, 4, QByteArray(4, '\xFF'));
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "1\n");
    const QString report = path(QStringLiteral("stopped.jsonl"));
    startBoards(3, {{QStringLiteral("--wire")}, {QStringLiteral("--wire")}, {QStringLiteral("--wire")}});
    QProcess p;
    QStringList args;
    for (const auto& b : boards)
        args << QStringLiteral("-p") << b->path();
    p.start(cliExecutable(), args + QStringList{QStringLiteral("--config"), configPath, QStringLiteral("--report"), report,
                                                QStringLiteral("--serial"), QStringLiteral("0x3FFC"),
                                                QStringLiteral("--serial-file"), counter, QStringLiteral("program"), file});
    ASSERT_TRUE(p.waitForStarted(5000));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() &&
           std::any_of(boards.begin(), boards.end(), [](const auto& b) { return b->commands().size() < 100; }))
        QThread::msleep(20);
    const std::vector<qsizetype> atSignal = signalAtCount(p.processId(), SIGINT, [&] {
        std::vector<qsizetype> n;
        for (const auto& b : boards)
            n.push_back(b->commands().size());
        return n;
    });
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(lines(p.readAllStandardError()), QStringList{QStringLiteral("zendrik-cli: interrupted")});
    QThread::msleep(300);
    for (std::size_t i = 0; i < boards.size(); ++i)
        EXPECT_LE(boards[i]->commands().size() - atSignal[i], 1) << "board " << i << " kept going";
    std::set<qint64> numbers;
    for (const QByteArray& line : readFile(report).split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject rec = record(line);
        numbers.insert(rec.value(QStringLiteral("serial")).toInteger());
        EXPECT_EQ(rec.value(QStringLiteral("exit_status")).toInt(), 130);
        // Where it stopped, and why.
        EXPECT_FALSE(rec.value(QStringLiteral("step")).toString().isEmpty());
        EXPECT_TRUE(rec.value(QStringLiteral("detail")).toString().endsWith(QLatin1String("interrupted")))
            << rec.value(QStringLiteral("detail")).toString().toStdString();
    }
    EXPECT_EQ(numbers, (std::set<qint64>{1, 2, 3}));
    EXPECT_EQ(readFile(counter), QByteArray("4\n"));
    // Every port is free again.
    for (const auto& b : boards) {
        b->clearLog();
        EXPECT_EQ(runCli({QStringLiteral("-p"), b->path(), QStringLiteral("--config"), configPath, QStringLiteral("id")}).exit, 0);
    }
}

// One JSON line per chip, with the fields a line keeps; two programs
// appending to one report never tear each other's lines.
TEST_F(Production, TheReportKeepsOneWholeLinePerChip)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 34);
    const QByteArray hex = formatHexFile(image, QByteArray(64, '\0'), flashChecksum(image));
    const QString file = writeFile(QStringLiteral("p.hex"), hex);
    const QString report = path(QStringLiteral("line.jsonl"));
    startBoards(2, {{QStringLiteral("--firmware"), QStringLiteral("ZDK-VB 7.3")}, {QStringLiteral("--device"), QStringLiteral("CY8C21434")}});

    const CliResult r = onAll({QStringLiteral("--report"), report, QStringLiteral("-P"), QStringLiteral("full"),
                               QStringLiteral("program"), file});
    EXPECT_EQ(r.exit, 4);
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> written = f.readAll().split('\n');
    ASSERT_EQ(written.size(), 3);  // two lines and the empty rest
    std::map<QString, QJsonObject> byPort;
    for (int i = 0; i < 2; ++i) {
        const QJsonObject rec = record(written[i]);
        byPort[rec.value(QStringLiteral("port")).toString()] = rec;
    }
    const QJsonObject good = byPort[boards[0]->path()];
    EXPECT_TRUE(QDateTime::fromString(good.value(QStringLiteral("time")).toString(), Qt::ISODate).isValid());
    EXPECT_TRUE(good.value(QStringLiteral("time")).toString().contains(QRegularExpression(QStringLiteral("(Z|[+-]\\d\\d:\\d\\d)$"))));
    EXPECT_FALSE(good.value(QStringLiteral("host")).toString().isEmpty());
    EXPECT_EQ(good.value(QStringLiteral("firmware")).toString(), QStringLiteral("ZDK-VB 7.3"));
    EXPECT_EQ(good.value(QStringLiteral("device")).toString(), QStringLiteral("CY8C27443"));
    EXPECT_EQ(good.value(QStringLiteral("action")).toString(), QStringLiteral("program"));
    EXPECT_EQ(good.value(QStringLiteral("file")).toString(), file);
    EXPECT_EQ(good.value(QStringLiteral("file_sha256")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(hex, QCryptographicHash::Sha256).toHex()));
    EXPECT_EQ(good.value(QStringLiteral("file_checksum")).toString(),
              QStringLiteral("%1").arg(flashChecksum(image), 4, 16, QLatin1Char('0')).toUpper());
    EXPECT_TRUE(good.value(QStringLiteral("chip_checksum")).isNull());
    EXPECT_EQ(good.value(QStringLiteral("ids")).toObject().value(QStringLiteral("socket")).toString(), QStringLiteral("000B"));
    EXPECT_EQ(good.value(QStringLiteral("protection")).toString(), QStringLiteral("Full Protection"));
    EXPECT_TRUE(good.value(QStringLiteral("verify")).toBool());
    EXPECT_TRUE(good.value(QStringLiteral("serial")).isNull());
    EXPECT_EQ(good.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
    EXPECT_EQ(good.value(QStringLiteral("exit_status")).toInt(), 0);
    EXPECT_GT(good.value(QStringLiteral("seconds")).toDouble(), 0.0);
    const QJsonObject other = byPort[boards[1]->path()];
    EXPECT_EQ(other.value(QStringLiteral("outcome")).toString(), QStringLiteral("ID mismatch"));
    EXPECT_EQ(other.value(QStringLiteral("exit_status")).toInt(), 4);
    EXPECT_EQ(other.value(QStringLiteral("ids")).toObject().value(QStringLiteral("socket")).toString(), QStringLiteral("0038"));
    // The firmware text is one "90 1" right after the connection.
    EXPECT_EQ(boards[0]->commands().mid(3, 1), QStringList{QStringLiteral("90 1\r")});

    // Two programs at once on one report: whole lines only.
    for (const auto& b : boards)
        b->stop();
    startBoards(2);
    QProcess a, b;
    for (QProcess* p : {&a, &b}) {
        const QString port = boards[p == &a ? 0 : 1]->path();
        p->start(cliExecutable(), {QStringLiteral("-p"), port, QStringLiteral("--config"), configPath, QStringLiteral("--report"),
                                   report, QStringLiteral("--loop"), QStringLiteral("id")});
        ASSERT_TRUE(p->waitForStarted(5000));
        p->write(QByteArray(19, '\n'));  // twenty chips each
        p->closeWriteChannel();
    }
    ASSERT_TRUE(a.waitForFinished(60000));
    ASSERT_TRUE(b.waitForFinished(60000));
    ASSERT_TRUE(f.seek(0));
    const QList<QByteArray> all = f.readAll().split('\n');
    EXPECT_EQ(all.size(), 2 + 40 + 1);
    for (const QByteArray& line : all.mid(2, 40))
        EXPECT_EQ(record(line).value(QStringLiteral("action")).toString(), QStringLiteral("id"));

    // --json: the same records on standard output, no status texts.
    const CliResult j = runCli({QStringLiteral("-p"), boards[0]->path(), QStringLiteral("--config"), configPath,
                                QStringLiteral("--json"), QStringLiteral("checksum")});
    EXPECT_EQ(j.exit, 0);
    ASSERT_EQ(j.out.size(), 1);
    EXPECT_EQ(record(j.rawOut).value(QStringLiteral("chip_checksum")).toString(), QStringLiteral("C000"));
}

// --loop, driven through standard input: three chips on two boards, a
// failure counted where it happened, the file read again when it changed.
TEST_F(Production, LoopRunsChipAfterChipUntilTheOperatorStops)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray first = patternImage(d.flashBytes(), 35);
    const QByteArray second = patternImage(d.flashBytes(), 36);
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(first));
    // Board 2 refuses the erase of its second chip.
    startBoards(2, {{}, {QStringLiteral("--reply"), QStringLiteral("7@2=NO")}});
    QProcess p;
    p.start(cliExecutable(), {QStringLiteral("-p"), boards[0]->path(), QStringLiteral("-p"), boards[1]->path(),
                              QStringLiteral("--config"), configPath, QStringLiteral("--no-verify"), QStringLiteral("--loop"),
                              QStringLiteral("program"), file});
    ASSERT_TRUE(p.waitForStarted(5000));
    auto waitForPrompts = [&](int count) {
        QDeadlineTimer deadline(60000);
        QByteArray err;
        while (!deadline.hasExpired()) {
            p.waitForReadyRead(100);
            err += p.readAllStandardError();
            if (err.count("Next chip:") >= count)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(waitForPrompts(1));
    p.write("\n");
    ASSERT_TRUE(waitForPrompts(1));
    writeFile(QStringLiteral("p.hex"), formatHexFile(second));  // a new build before the third chip
    p.write("\n");
    ASSERT_TRUE(waitForPrompts(1));
    p.write("q\n");
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 1);  // the highest status seen
    const QStringList out = lines(p.readAllStandardOutput());
    ASSERT_GE(out.size(), 3);
    EXPECT_TRUE(out[out.size() - 3].startsWith(QLatin1String("Port")));
    EXPECT_TRUE(out[out.size() - 2].contains(QRegularExpression(QStringLiteral("\\s3\\s+0\\s+done$")))) << out[out.size() - 2].toStdString();
    EXPECT_TRUE(out[out.size() - 1].contains(QRegularExpression(QStringLiteral("\\s2\\s+1\\s+done$")))) << out.last().toStdString();
    for (const auto& b : boards)
        b->stop();
    EXPECT_EQ(boards[0]->flash(), second);
    // Three chips: three erases on each board, one connection.
    EXPECT_EQ(boards[0]->commands().count(QStringLiteral("7\r")), 3);
    EXPECT_EQ(boards[0]->commands().count(QStringLiteral("90\r")), 3);
}

// A serial number in every chip, at ADDR, high byte first; the counter file
// holds the next one. A chip that fails keeps its number's gap, and the
// report says which number it had.
TEST_F(Production, SerialNumbersGoIntoEachChipAndAreNeverReused)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    QByteArray image = patternImage(d.flashBytes(), 37);
    image.replace(0x3FFC, 4, QByteArray(4, '\xFF'));  // filler where the number goes
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "1000\n");
    const QString report = path(QStringLiteral("serial.jsonl"));
    // The third board's chip answers the checksum with a wrong one.
    startBoards(3, {{}, {}, {QStringLiteral("--reply"), QStringLiteral("6 2=0000")}});
    const CliResult r = onAll({QStringLiteral("--report"), report, QStringLiteral("--serial"), QStringLiteral("0x3FFC"),
                               QStringLiteral("--serial-file"), counter, QStringLiteral("program"), file});
    EXPECT_EQ(r.exit, 1);
    EXPECT_EQ(readFile(counter), QByteArray("1003\n"));
    QFile f(report);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::set<qint64> numbers;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject rec = record(line);
        const qint64 serial = rec.value(QStringLiteral("serial")).toInteger();
        numbers.insert(serial);
        const QString port = rec.value(QStringLiteral("port")).toString();
        if (port == boards[2]->path()) {
            EXPECT_EQ(rec.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
            EXPECT_EQ(rec.value(QStringLiteral("chip_checksum")).toString(), QStringLiteral("0000"));
            EXPECT_TRUE(rec.value(QStringLiteral("detail")).toString().startsWith(QLatin1String("the chip's checksum is 0000")));
        } else {
            EXPECT_EQ(rec.value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
        }
        // Each chip holds its own number at 0x3FFC, the rest is the file.
        for (const auto& b : boards) {
            if (b->path() != port)
                continue;
            b->stop();
            QByteArray expected = image;
            for (int i = 0; i < 4; ++i)
                expected[0x3FFC + i] = static_cast<char>((serial >> (8 * (3 - i))) & 0xFF);
            EXPECT_EQ(b->flash(), expected) << port.toStdString();
        }
    }
    EXPECT_EQ(numbers, (std::set<qint64>{1000, 1001, 1002}));

    // The next run goes on from 1003: the failed chip's number stays used.
    startBoards(1);
    EXPECT_EQ(onAll({QStringLiteral("--serial"), QStringLiteral("16380"), QStringLiteral("--serial-file"), counter,
                     QStringLiteral("program"), file})
                  .exit,
              0);
    EXPECT_EQ(readFile(counter), QByteArray("1004\n"));
}

TEST_F(Production, SerialAddressesOutsideTheFlashOrAcrossABlockAreRefused)
{
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(16384, 38)));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "7\n");
    startBoard();
    const std::pair<const char*, const char*> cases[] = {
        {"0x3FFD", "--serial 0x3ffd: 4 bytes there pass the end of the CY8C27443's 16 KB of flash"},
        {"0x3E", "--serial 0x003e: 4 bytes there cross a block boundary"},
    };
    for (const auto& [address, message] : cases) {
        SCOPED_TRACE(address);
        const CliResult r = cli({QStringLiteral("--serial"), QLatin1String(address), QStringLiteral("--serial-file"), counter,
                                 QStringLiteral("program"), file});
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: ") + QLatin1String(message)});
    }
    EXPECT_TRUE(board.commands().isEmpty());
    EXPECT_EQ(readFile(counter), QByteArray("7\n"));
}

// Two-byte serial numbers end at 65535: the next one would write 0000 again,
// so it is refused before the erase and stays in the file.
TEST_F(Production, ANumberWiderThanItsFormatIsRefusedBeforeTheErase)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    QByteArray image = patternImage(d.flashBytes(), 39);
    image.replace(0x100, 2, QByteArray(2, '\xFF'));  // filler where the number goes
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "65535\n");
    const QStringList args{QStringLiteral("--serial"),        QStringLiteral("0x100"), QStringLiteral("--serial-file"),
                           counter,                           QStringLiteral("--serial-format"),
                           QStringLiteral("be16"),            QStringLiteral("program"), file};
    startBoard();
    EXPECT_EQ(cli(args).exit, 0);
    EXPECT_EQ(readFile(counter), QByteArray("65536\n"));

    board.clearLog();
    const CliResult r = cli(args);
    EXPECT_EQ(r.exit, 2);
    EXPECT_TRUE(r.err.contains(counter + QStringLiteral(": 65536 does not fit in 2 bytes: no number left")))
        << r.rawErr.toStdString();
    EXPECT_FALSE(board.commands().contains(QStringLiteral("7\r")));
    EXPECT_EQ(readFile(counter), QByteArray("65536\n"));
}

// Eight programs taking fifty numbers each from one file: no number twice,
// none lost.
TEST(SerialNumbers, EightProcessesNeverShareANumber)
{
    QTemporaryDir dir;
    const QString counter = dir.filePath(QStringLiteral("serial.txt"));
    {
        QFile f(counter);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("500\n");
    }
    constexpr int kProcesses = 8;
    constexpr int kEach = 50;
    int pipes[kProcesses][2];
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipes[i][0]);
            for (int k = 0; k < kEach; ++k) {
                const SerialTaken t = takeSerialNumber(counter, 4);
                const quint64 n = t.number.value_or(0);
                if (::write(pipes[i][1], &n, sizeof n) != sizeof n)
                    ::_exit(2);
            }
            ::_exit(0);
        }
        ::close(pipes[i][1]);
        children.push_back(pid);
    }
    std::multiset<quint64> taken;
    for (int i = 0; i < kProcesses; ++i) {
        quint64 n = 0;
        while (::read(pipes[i][0], &n, sizeof n) == sizeof n)
            taken.insert(n);
        ::close(pipes[i][0]);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ASSERT_EQ(taken.size(), static_cast<std::size_t>(kProcesses * kEach));
    std::multiset<quint64> expected;
    for (quint64 n = 500; n < 500 + kProcesses * kEach; ++n)
        expected.insert(n);
    EXPECT_EQ(taken, expected);  // every number once: none twice, none lost
    QFile f(counter);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray::number(500 + kProcesses * kEach) + '\n');
}

TEST(SerialNumbers, EachFormatPutsTheBytesInItsOrder)
{
    struct Case {
        int bytes;
        bool bigEndian;
        const char* expected;  // from the address on
    } const cases[] = {{4, true, "0012D687"}, {4, false, "87D61200"}, {2, true, "D687"}, {2, false, "87D6"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CodeImage image;
        writeSerialNumber(image, 0x100, 1234567, c.bytes, c.bigEndian);
        QString got;
        for (int i = 0; i < c.bytes; ++i)
            got += image.Code_Buffer[static_cast<std::size_t>(0x100 + i)].text();
        EXPECT_EQ(got, QLatin1String(c.expected));
        EXPECT_TRUE(image.Code_Buffer[0x100 + static_cast<std::size_t>(c.bytes)].isEmpty());  // nothing past it
    }
}

// On a terminal every board has its own progress line, headed by its port.
TEST_F(Production, OneProgressLinePerBoardOnATerminal)
{
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(2048)));
    startBoards(2, {{QStringLiteral("--device"), QStringLiteral("CY8C22113")}, {QStringLiteral("--device"), QStringLiteral("CY8C22113")}});
    QStringList args;
    for (const auto& b : boards)
        args << QStringLiteral("-p") << b->path();
    int exit = -1;
    const QByteArray tty = runOnTerminal(args + QStringList{QStringLiteral("--config"), configPath, QStringLiteral("-d"),
                                                            QStringLiteral("CY8C22113"), QStringLiteral("program"), file},
                                         &exit);
    EXPECT_EQ(exit, 0);
    for (const auto& b : boards)
        EXPECT_TRUE(tty.contains("\r[" + b->path().toLocal8Bit() + "] [")) << tty.toStdString();
    EXPECT_TRUE(tty.contains("\x1b[A")) << "two bar lines are redrawn together";
}

}  // namespace

namespace {

// A --loop run driven from its standard input, its standard error kept
// whole as it comes.
struct LoopRun {
    QProcess p;
    QByteArray err;

    void start(const QStringList& args)
    {
        p.start(cliExecutable(), args);
        ASSERT_TRUE(p.waitForStarted(5000));
    }
    // Until the prompt has been shown `count` times in all.
    bool waitForPrompts(int count)
    {
        for (QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
            err += p.readAllStandardError();
            if (err.count("Next chip:") >= count)
                return true;
            if (p.state() == QProcess::NotRunning)
                return false;
            p.waitForReadyRead(100);
        }
        return false;
    }
    int finish()
    {
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(2000);
            return -1;
        }
        err += p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    QStringList errLines() const { return lines(err); }
};

// The summary row of `port` in `out`: passed, failed and last result.
QString summaryRow(const QStringList& out, const QString& port)
{
    for (const QString& l : out)
        if (l.startsWith(port + QLatin1Char(' ')))
            return l.mid(port.size()).simplified();
    return {};
}

}  // namespace

// A board that goes away between two Enters comes back by the same name: one
// restarted while the loop waits is opened again for the next chip, one
// still absent fails that chip alone while the other board goes on, and it
// is found again once it is back.
TEST_F(Production, ALostBoardIsOpenedAgainAtTheNextEnter)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 40);
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    const QString report = path(QStringLiteral("line.jsonl"));
    const QString link = path(QStringLiteral("zdk-by-id"));
    const QStringList linked{QStringLiteral("--link"), link};
    std::vector<std::unique_ptr<BoardProcess>> lives;
    auto startLife = [&] {
        lives.push_back(std::make_unique<BoardProcess>());
        return lives.back()->start(linked);
    };
    ASSERT_TRUE(startLife());
    startBoards(1);
    LoopRun run;
    run.start({QStringLiteral("-p"), link, QStringLiteral("-p"), boards[0]->path(), QStringLiteral("--config"), configPath,
               QStringLiteral("--no-verify"), QStringLiteral("--report"), report, QStringLiteral("--loop"),
               QStringLiteral("program"), file});
    ASSERT_TRUE(run.waitForPrompts(1));
    // Restarted while the loop waits: a new terminal behind the same name.
    lives.back()->stop();
    ASSERT_TRUE(startLife());
    run.p.write("\n");
    ASSERT_TRUE(run.waitForPrompts(2));
    // Gone at the Enter.
    lives.back()->stop();
    run.p.write("\n");
    ASSERT_TRUE(run.waitForPrompts(3));
    ASSERT_TRUE(startLife());
    run.p.write("\n");
    ASSERT_TRUE(run.waitForPrompts(4));
    run.p.write("q\n");
    EXPECT_EQ(run.finish(), 3);
    const QStringList out = lines(run.p.readAllStandardOutput());
    EXPECT_EQ(summaryRow(out, link), QStringLiteral("3 1 done")) << out.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(summaryRow(out, boards[0]->path()), QStringLiteral("4 0 done"));
    EXPECT_TRUE(run.err.contains(link.toLocal8Bit() + ": ")) << run.err.toStdString();

    QStringList statuses;
    for (const QJsonObject& rec : records(report))
        if (rec.value(QStringLiteral("port")).toString() == link)
            statuses << rec.value(QStringLiteral("outcome")).toString();
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("done"), QStringLiteral("done"), QStringLiteral("no port"),
                                     QStringLiteral("done")}));
    for (auto& life : lives)
        life->stop();
    // The second and third lives each took a chip after a connection of
    // their own; the other board was never connected again.
    for (std::size_t i : {1u, 2u}) {
        EXPECT_EQ(lives[i]->commands().mid(0, 3), QStringList(3, QStringLiteral("90\r"))) << "life " << i;
        EXPECT_EQ(lives[i]->commands().count(QStringLiteral("7\r")), 1) << "life " << i;
        EXPECT_EQ(lives[i]->flash(), image) << "life " << i;
    }
    boards[0]->stop();
    EXPECT_EQ(boards[0]->commands().count(QStringLiteral("90\r")), 3);
    EXPECT_EQ(boards[0]->commands().count(QStringLiteral("7\r")), 4);
}

// Only an empty answer runs the next chip; q, quit, exit or the end of input
// stop; anything else is asked again and runs nothing.
TEST_F(Production, OnlyEnterRunsTheNextChip)
{
    struct AnswerCase {
        const char* input;
        int chips;
        int refused;
    };
    const AnswerCase cases[] = {
        {"q\n", 1, 0},
        {"QUIT\n", 1, 0},
        {" exit \n", 1, 0},
        {"", 1, 0},
        {"\n\n", 3, 0},
        {"y\nnext\n\nq\n", 2, 2},
        {"  \nquit\n", 2, 0},
    };
    startBoard();
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.input);
        board.clearLog();
        QProcess p;
        p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                  QStringLiteral("--loop"), QStringLiteral("id")});
        ASSERT_TRUE(p.waitForStarted(5000));
        p.write(c.input);
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0);
        const QStringList err = lines(p.readAllStandardError());
        EXPECT_EQ(err.filter(QStringLiteral("is not an answer: Enter runs the next chip; q, quit or exit stops.")).size(),
                  c.refused);
        const QStringList out = lines(p.readAllStandardOutput());
        EXPECT_EQ(summaryRow(out, board.path()), QStringLiteral("%1 0 done").arg(c.chips));
        EXPECT_EQ(err.count(QStringLiteral("Next chip: put it in and press Enter (q and Enter to stop).")),
                  c.chips)
            << err.join(QLatin1Char('\n')).toStdString();
    }
}

// Ctrl-C or SIGTERM in a loop still ends with the summary, serial numbers
// used included, and 128 + signal: SIGTERM while the loop waits, Ctrl-C in
// the middle of the second chip.
TEST_F(Production, AStoppedLoopPrintsItsSummary)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    QByteArray image = patternImage(d.flashBytes(), 41);
    image.replace(0x3FFC, 4, QByteArray(4, '\xff'));  // the number's place is filler, as a toolchain leaves it
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    const QString counter = writeFile(QStringLiteral("serial.txt"), "1000\n");
    startBoard({QStringLiteral("--wire")});
    const QStringList args{QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                           QStringLiteral("--serial"), QStringLiteral("0x3FFC"), QStringLiteral("--serial-file"), counter,
                           QStringLiteral("--loop"), QStringLiteral("program"), file};
    {
        LoopRun run;
        run.start(args);
        ASSERT_TRUE(run.waitForPrompts(1));
        ::kill(static_cast<pid_t>(run.p.processId()), SIGTERM);
        EXPECT_EQ(run.finish(), 143);
        EXPECT_TRUE(run.errLines().contains(QStringLiteral("zendrik-cli: stopped by SIGTERM")));
        const QStringList out = lines(run.p.readAllStandardOutput());
        EXPECT_EQ(summaryRow(out, board.path()), QStringLiteral("1 0 done"));
        EXPECT_TRUE(out.contains(QStringLiteral("Serial numbers used: 1 (1000 to 1000)"))) << out.join(QLatin1Char('\n')).toStdString();
    }
    {
        board.clearLog();
        LoopRun run;
        run.start(args);
        ASSERT_TRUE(run.waitForPrompts(1));
        run.p.write("\n");
        run.p.waitForBytesWritten(5000);
        // The second chip has taken its number: it is past its ID check.
        for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && readFile(counter) != "1003\n";)
            QThread::msleep(20);
        ::kill(static_cast<pid_t>(run.p.processId()), SIGINT);
        EXPECT_EQ(run.finish(), 130);
        EXPECT_TRUE(run.errLines().contains(QStringLiteral("zendrik-cli: interrupted")));
        const QStringList out = lines(run.p.readAllStandardOutput());
        EXPECT_EQ(summaryRow(out, board.path()), QStringLiteral("1 1 failed")) << out.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(out.contains(QStringLiteral("Serial numbers used: 2 (1001 to 1002)"))) << out.join(QLatin1Char('\n')).toStdString();
    }
}

// A file that stops reading between two chips: reported, then the summary;
// each board records its chip as refused and nothing more is sent.
TEST_F(Production, AFileThatWentBadEndsTheLoopWithARecord)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes(), 42)));
    const QString report = path(QStringLiteral("line.jsonl"));
    startBoard();
    LoopRun run;
    run.start({QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath, QStringLiteral("--no-verify"),
               QStringLiteral("--json"), QStringLiteral("--report"), report, QStringLiteral("--loop"),
               QStringLiteral("program"), file});
    ASSERT_TRUE(run.waitForPrompts(1));
    writeFile(QStringLiteral("p.hex"), ":10000000not a hex line\n");
    const qsizetype before = board.commands().size();
    run.p.write("\n");
    EXPECT_EQ(run.finish(), 2);
    EXPECT_EQ(board.commands().size(), before);
    // With --json the summary goes to standard error, after the fault.
    const QStringList err = run.errLines();
    const auto fault = std::find_if(err.begin(), err.end(), [&](const QString& l) { return l.startsWith(file + QLatin1Char(':')); });
    const auto header = std::find_if(err.begin(), err.end(), [](const QString& l) { return l.startsWith(QLatin1String("Port")); });
    ASSERT_NE(fault, err.end()) << run.err.toStdString();
    ASSERT_NE(header, err.end());
    EXPECT_LT(fault - err.begin(), header - err.begin());
    EXPECT_EQ(summaryRow(err, board.path()), QStringLiteral("1 1 file error"));
    const QList<QJsonObject> recs = records(report);
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[1].value(QStringLiteral("outcome")).toString(), QStringLiteral("file error"));
    EXPECT_EQ(recs[1].value(QStringLiteral("exit_status")).toInt(), 2);
    EXPECT_EQ(recs[1].value(QStringLiteral("file")).toString(), file);
    EXPECT_FALSE(recs[1].value(QStringLiteral("detail")).toString().isEmpty());
    // The same records went to standard output.
    EXPECT_EQ(lines(run.p.readAllStandardOutput()).size(), 2);
}

// The options of a shift: --count ends the loop by itself, --stop-on-failure
// at the first failed chip, --tag goes into every record, and @FILE holds
// the rest of the command.
TEST_F(Production, ShiftOptions)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes(), 43)));
    startBoards(2, {{}, {QStringLiteral("--reply"), QStringLiteral("7@2=NO")}});
    const QStringList common{QStringLiteral("--config"), configPath, QStringLiteral("--no-verify"), QStringLiteral("--loop")};

    // --count 2: one prompt, then the end, though input stays open.
    {
        LoopRun run;
        run.start(QStringList{QStringLiteral("-p"), boards[0]->path()} + common +
                  QStringList{QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("program"), file});
        ASSERT_TRUE(run.waitForPrompts(1));
        run.p.write("\n");
        EXPECT_EQ(run.finish(), 0);
        EXPECT_EQ(run.err.count("Next chip:"), 1);
        EXPECT_EQ(summaryRow(lines(run.p.readAllStandardOutput()), boards[0]->path()), QStringLiteral("2 0 done"));
    }
    // --stop-on-failure: board 2 refuses its second erase; no third chip on
    // either board, though the operator pressed Enter for it.
    {
        boards[0]->clearLog();
        LoopRun run;
        run.start(QStringList{QStringLiteral("-p"), boards[0]->path(), QStringLiteral("-p"), boards[1]->path()} + common +
                  QStringList{QStringLiteral("--stop-on-failure"), QStringLiteral("program"), file});
        run.p.write("\n\n\n");
        EXPECT_EQ(run.finish(), 1);
        EXPECT_EQ(run.err.count("Next chip:"), 1);
        EXPECT_TRUE(run.errLines().contains(QStringLiteral("zendrik-cli: --stop-on-failure: a chip failed; the loop ends here")));
        EXPECT_EQ(boards[0]->commands().count(QStringLiteral("7\r")), 2);
        EXPECT_EQ(boards[1]->commands().count(QStringLiteral("7\r")), 2);
    }
    // @FILE: one argument a line as written, a space inside one included;
    // comments and blank lines skipped; more arguments after it.
    const QString report = path(QStringLiteral("shift report.jsonl"));
    const QString argsFile = writeFile(QStringLiteral("product.args"),
                                       "# product 17, line 3\n"
                                       "--config\n" + configPath.toUtf8() + "\n"
                                       "\n"
                                       "--report\n" + report.toUtf8() + "\n"
                                       "   \n"
                                       "--tag\nwork order=WO-9=b\n"
                                       "checksum\n");
    const CliResult r = runCli({QStringLiteral("-p"), boards[0]->path(), QStringLiteral("@") + argsFile, QStringLiteral("--tag"),
                                QStringLiteral("operator=ann")});
    EXPECT_EQ(r.exit, 0) << r.rawErr.toStdString();
    const QList<QJsonObject> recs = records(report);
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].value(QStringLiteral("action")).toString(), QStringLiteral("checksum"));
    QJsonObject tags;
    tags[QStringLiteral("work order")] = QStringLiteral("WO-9=b");
    tags[QStringLiteral("operator")] = QStringLiteral("ann");
    EXPECT_EQ(recs[0].value(QStringLiteral("tags")).toObject(), tags);
    // Without --tag the records carry an empty object; after "--" an @ is a
    // plain word.
    const CliResult plain = runCli({QStringLiteral("-p"), boards[0]->path(), QStringLiteral("--config"), configPath,
                                    QStringLiteral("--json"), QStringLiteral("checksum")});
    EXPECT_EQ(record(plain.rawOut).value(QStringLiteral("tags")).toObject(), QJsonObject());
    const CliResult literal = runCli({QStringLiteral("-p"), boards[0]->path(), QStringLiteral("--config"), configPath,
                                      QStringLiteral("program"), QStringLiteral("--"), QStringLiteral("@") + argsFile});
    EXPECT_EQ(literal.exit, 2);
    EXPECT_TRUE(literal.rawErr.contains(("@" + argsFile).toUtf8())) << literal.rawErr.toStdString();
}
