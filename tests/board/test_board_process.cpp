// zendrik-board as the program meets it: a child process on a pseudo-terminal,
// talked to through a real QSerialPort.

#include "support/board_process.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>

#include <gtest/gtest.h>

#include <functional>

namespace zendrik::test {
namespace {

// Wraps a QSerialPort on the board's pseudo-terminal. exchange() writes one command and collects
// the reply until a carriage return ends it, and read() gathers whatever arrives within a time
// limit. The public reads counter records how many waits actually delivered bytes.
class Port {
public:
    bool open(const QString& path, int baud)
    {
        // Name and baud rate are set before open(), so the port comes up at the requested speed. A
        // failed open returns false, which the tests turn into ASSERT failures.
        port_.setPortName(path);
        port_.setBaudRate(baud);
        return port_.open(QIODevice::ReadWrite);
    }
    void close() { port_.close(); }

    // Collects what arrives until `done` says so or `ms` have passed.
    QByteArray read(int ms, const std::function<bool(const QByteArray&)>& done = {})
    {
        QByteArray got;
        QDeadlineTimer deadline(ms);
        // The done predicate is checked against everything gathered so far, before each wait.
        // Without a predicate the loop always runs for the full `ms`, which is how the tests prove
        // that silence stays silent.
        while (!deadline.hasExpired() && !(done && done(got))) {
            // The remaining time is clamped to at least 1 ms. Near the deadline remainingTime()
            // can reach 0, and waitForReadyRead treats -1 as "wait forever".
            if (port_.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
                got += port_.readAll();
                // Only waits that delivered data are counted. The split test uses this count to
                // tell one-byte pieces from a single burst.
                ++reads;
            }
        }
        // A final readAll() picks up bytes that arrived after the last wait, for example when the
        // deadline passed just as they came in.
        return got + port_.readAll();
    }

    // Write, flush, then read until the gathered bytes end in '\r'. For example "90\r" comes back
    // as "ZDK\r", and an empty result means no reply within `ms`.
    QByteArray exchange(const QByteArray& command, int ms = 3000)
    {
        port_.write(command);
        port_.waitForBytesWritten(1000);
        return read(ms, [](const QByteArray& b) { return b.endsWith('\r'); });
    }

    // Reset by a test before the exchange it wants to measure.
    int reads = 0;

private:
    QSerialPort port_;
};

QByteArray pageLine(int i, int seed)
{
    QByteArray data;
    for (int j = 0; j < 8; ++j)
        data += QByteArray::number((seed + i * 8 + j) & 0xFF, 16).rightJustified(2, '0').toUpper();
    return data;
}

// A board started at one speed ignores a command sent at the other speed, answers the same command
// at its own speed, and still logs both with the baud rate they arrived at.
TEST(BoardProcess, AnswersOnlyAtItsOwnSpeed)
{
    for (const int speed : {115200, 57600}) {
        SCOPED_TRACE(speed);
        // The speed the board was not started with.
        const int other = speed == 115200 ? 57600 : 115200;
        BoardProcess board;
        ASSERT_TRUE(board.start({QStringLiteral("--speed"), QString::number(speed)}));
        Port port;
        ASSERT_TRUE(port.open(board.path(), other));
        // The short 400 ms timeout is enough here because no reply is expected at the wrong speed.
        EXPECT_EQ(port.exchange("90\r", 400), QByteArray());
        port.close();
        // The board keeps its end open, so a reopened port finds it still there.
        ASSERT_TRUE(port.open(board.path(), speed));
        EXPECT_EQ(port.exchange("90\r"), QByteArray("ZDK\r"));
        // The log records the ignored command as well, paired with the baud rate it came in at.
        const QList<QPair<int, QString>> expected = {{other, QStringLiteral("90\r")}, {speed, QStringLiteral("90\r")}};
        EXPECT_EQ(board.entries(), expected);
    }
}

TEST(BoardProcess, LogEscapesEveryOddByte)
{
    BoardProcess board;
    ASSERT_TRUE(board.start());
    Port port;
    ASSERT_TRUE(port.open(board.path(), 115200));
    // Seven bytes: 'A', space, 0x01, 0xFE, backslash, LF and CR. They mix printable, control, high
    // and escape-worthy characters in one command.
    const QByteArray odd("A \x01\xfe\\\n\r", 7);
    // An unknown command gets "ER", and the board keeps working, as the next exchange shows.
    EXPECT_EQ(port.exchange(odd), QByteArray("ER\r"));
    EXPECT_EQ(port.exchange("90\r"), QByteArray("ZDK\r"));

    QFile log(board.logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // One log line per command: the baud rate, a space, then the command. Non-printable bytes
    // appear as \xNN, a backslash is doubled, and LF and CR appear as \n and \r, so every entry
    // fits on one line.
    EXPECT_EQ(log.readAll(), QByteArray("115200 A \\x01\\xfe\\\\\\n\\r\n115200 90\\r\n"));
    // commands() gives the raw bytes back unescaped, read as Latin-1.
    EXPECT_EQ(board.commands(), QStringList({QString::fromLatin1(odd), QStringLiteral("90\r")}));
}

// Fills block 2 of the flash, ends the board, and checks its dump. It then edits one byte of that
// dump and starts a second board from it, proving the dump format loads back.
TEST(BoardProcess, DumpOnSigtermAndLoadRoundTrip)
{
    BoardProcess first;
    ASSERT_TRUE(first.start({QStringLiteral("--device"), QStringLiteral("cy8c27443")}));
    {
        Port port;
        ASSERT_TRUE(port.open(first.path(), 115200));
        for (int i = 0; i < 8; ++i)
            ASSERT_EQ(port.exchange("2" + QByteArray::number(i) + " " + pageLine(i, 0x30) + "\r"), "OK\r");
        ASSERT_EQ(port.exchange("2  2  2\r"), "OK\r");
    }
    first.stop();
    // The process must have ended before its dump and flash are read.
    ASSERT_FALSE(first.running());
    const QString dump = first.dumpText();
    // The device name comes back in upper case even though it was given in lower case. Flash lines
    // carry a five-digit hex address.
    EXPECT_TRUE(dump.startsWith(QStringLiteral("device CY8C27443\nflash 00000 "))) << dump.left(40).toStdString();
    const QByteArray flash = first.flash();
    // 16384 bytes, the 16 KB flash of this device.
    ASSERT_EQ(flash.size(), 16384);
    // Offsets 128–191 hold exactly the eight page lines in order.
    EXPECT_EQ(flash.mid(128, 64).toHex().toUpper(), [] {
        QByteArray all;
        for (int i = 0; i < 8; ++i)
            all += pageLine(i, 0x30);
        return all;
    }());
    // Block 1 was never written and still reads as erased 0xFF.
    EXPECT_EQ(flash.mid(64, 64), QByteArray(64, '\xff'));
    // With no protection command sent, all 64 protection bytes are zero.
    EXPECT_EQ(first.protection(), QByteArray(64, '\0'));

    // Change one byte of block 2 and start a new board from it.
    QString changed = dump;
    // Address 00080 is 128, the first byte of block 2. Changing "31" to "C1" alters only the
    // second byte, from 0x31 to 0xC1.
    const QString line = QStringLiteral("flash 00080 30313233");
    ASSERT_TRUE(changed.contains(line));
    changed.replace(line, QStringLiteral("flash 00080 30C13233"));
    const QString file = first.tempPath(QStringLiteral("changed.dump"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(changed.toLatin1());
    }
    BoardProcess second;
    ASSERT_TRUE(second.start({QStringLiteral("--load"), file}));
    Port port;
    ASSERT_TRUE(port.open(second.path(), 115200));
    // "4  2" answers OK before "40" returns the first page line. The line now shows the edited
    // second byte, so the loaded dump took effect.
    EXPECT_EQ(port.exchange("4  2\r"), "OK\r");
    EXPECT_EQ(port.exchange("40\r"), "30C1323334353637\r");
    // Erased 16 KB (0xC000) minus 64 x FF plus the block's bytes.
    int sum = 0xC000 - 64 * 0xFF;
    // The sum is worked from the erased flash: 16384 × 0xFF = 0x3FC000, whose low 16 bits are
    // 0xC000. Take away 64 × 0xFF for block 2, add 0x30..0x6F (0x13E0) and add 0xC1 − 0x31 (0x90).
    // That gives 0x94B0.
    for (int k = 0; k < 64; ++k)
        sum += 0x30 + k;
    sum += 0xC1 - 0x31;
    // The board's answer is the sum masked to 16 bits and printed as four upper-case hex digits,
    // here "94B0\r".
    EXPECT_EQ(port.exchange("6  2\r"), QByteArray::number(sum & 0xFFFF, 16).toUpper().rightJustified(4, '0') + "\r");
}

TEST(BoardProcess, SplitAndExtraLineFeedReachThePortInPieces)
{
    BoardProcess board;
    // --split 1 sends the reply in one-byte pieces, and --extra-lf adds a line feed after the
    // carriage return.
    ASSERT_TRUE(board.start({QStringLiteral("--split"), QStringLiteral("1"), QStringLiteral("--extra-lf")}));
    Port port;
    ASSERT_TRUE(port.open(board.path(), 115200));
    port.reads = 0;
    // exchange() stops at the '\r', so the trailing '\n' still has to come.
    const QByteArray got = port.exchange("90 1\r");
    // A second read of up to 300 ms collects the line feed, so the two parts together form the
    // whole twelve-byte reply.
    EXPECT_EQ(got + port.read(300, [](const QByteArray& b) { return b.endsWith('\n'); }),
              QByteArray("ZDK-VB 1.0\r\n"));
    // Twelve one-byte pieces 20 ms apart: the port sees several reads, not one.
    EXPECT_GE(port.reads, 3);
}

TEST(BoardProcess, WireTimeCountsEveryLineAtItsSpeed)
{
    BoardProcess board;
    // --wire makes the board print on stdout the line time of everything it received and sent.
    ASSERT_TRUE(board.start({QStringLiteral("--wire"), QStringLiteral("--speed"), QStringLiteral("57600")}));
    Port port;
    ASSERT_TRUE(port.open(board.path(), 115200));
    EXPECT_EQ(port.exchange("90\r", 300), QByteArray());  // 3 characters at 115200, no reply
    port.close();
    ASSERT_TRUE(port.open(board.path(), 57600));
    EXPECT_EQ(port.exchange("90\r"), "ZDK\r");  // 3 + 4 characters at 57600
    // The wire time is printed when the board ends, so it has to be stopped before standard output
    // is read.
    board.stop();
    // 30 bits / 115200 + 70 bits / 57600 = 0.000260417 + 0.001215278
    EXPECT_EQ(board.standardOutput(), QStringLiteral("wire-time 0.001476\n"));
}

TEST(BoardProcess, LinkAndFaultOptions)
{
    BoardProcess board;
    const QString link = board.tempPath(QStringLiteral("com1"));
    // --link makes a symbolic link to the pseudo-terminal. "90@1" keeps the first "90" unanswered.
    // The doubled backslash hands the board a literal "\r", which it turns into a carriage return
    // inside the reply.
    ASSERT_TRUE(board.start({QStringLiteral("--link"), link, QStringLiteral("--silent"), QStringLiteral("90@1"),
                             QStringLiteral("--reply"), QStringLiteral("40=AB\\rCD")}));
    // The link points at the board's pseudo-terminal, so opening the link opens the board.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), board.path());
    Port port;
    ASSERT_TRUE(port.open(link, 115200));
    // The first "90" goes unanswered, as "--silent 90@1" set up; the second is answered normally.
    EXPECT_EQ(port.exchange("90\r", 400), QByteArray());
    EXPECT_EQ(port.exchange("90\r"), "ZDK\r");
    // The configured text "AB\rCD" comes back followed by the usual closing carriage return.
    EXPECT_EQ(port.exchange("40\r", 1000), "AB\rCD\r");
    port.close();
    board.stop();
    EXPECT_FALSE(QFileInfo::exists(link)) << "the link goes with the board";
}

TEST(BoardProcess, BadArgumentsExitWithTwoAndNoTerminal)
{
    // This board is never started; it serves only for its temporary folder.
    BoardProcess scratch;
    const QString broken = scratch.tempPath(QStringLiteral("broken.dump"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A dump with a flash line of a single byte, where dumps written by the board carry 64
        // bytes per line.
        f.write("device CY8C27443\nflash 00000 FF\n");
    }
    // An unsupported speed, an unknown option, a malformed dump and a missing dump, each expected
    // to be refused at start-up.
    const QList<QStringList> cases = {
        {QStringLiteral("--speed"), QStringLiteral("9600")},
        {QStringLiteral("--frobnicate")},
        {QStringLiteral("--load"), broken},
        {QStringLiteral("--load"), scratch.tempPath(QStringLiteral("missing.dump"))},
    };
    for (const QStringList& args : cases) {
        // QProcess runs the board directly, because BoardProcess::start() would hide the exit code
        // and the output streams.
        QProcess p;
        p.start(BoardProcess::executable(), args);
        ASSERT_TRUE(p.waitForFinished(5000));
        // Every case exits with 2, has nothing on standard output, and starts its error text with
        // the program's name.
        EXPECT_EQ(p.exitCode(), 2) << args.join(' ').toStdString();
        EXPECT_EQ(p.readAllStandardOutput(), QByteArray()) << args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().startsWith("zendrik-board: ")) << args.join(' ').toStdString();
    }
}

}  // namespace
}  // namespace zendrik::test
