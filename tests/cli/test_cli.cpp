// zendrik-cli end to end: the built program, the virtual board on a
// pseudo-terminal, and the same operations run in-process the way the window
// runs them. Each case checks the lines printed, the exit status and the
// exact command stream the board received.

#include "cli_fixture.h"

#include "cli/action_table.h"
#include "image/hex_file.h"
#include "image/hex_writer.h"
#include "operations/connection.h"
#include "link/protocol.h"
#include "operations/chip_ops.h"
#include "operations/file_ops.h"
#include "operations/session.h"
#include "support/recording_feedback.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <stdlib.h>
#include <unistd.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Builds a QStringList from Latin-1 C strings, which keeps the case tables short.
QStringList L(std::initializer_list<const char*> texts)
{
    QStringList out;
    for (const char* t : texts)
        out << QString::fromLatin1(t);
    return out;
}

// The alert text holds its lines separated by '\r'. Splitting them lets each piece be compared
// with one line of the program's standard error.
QStringList alertLines(int kind) { return alertText(kind).split(QLatin1Char('\r')); }

// A toolchain-style HEX file (flash, protection area, checksum area) of a
// pattern image for `device`.
QByteArray hexFileFor(const DeviceInfo& device, int seed = 0)
{
    // A seeded pattern for the flash, plus protection bytes 0x40, 0x41, … : 128 of them on parts
    // that select banks, 64 on the others. ProgramFromStandardInput finds "4041424344454647" at
    // the start of the protection.
    const QByteArray flash = patternImage(device.flashBytes(), seed);
    QByteArray protection(selectsBanks(device) ? 128 : 64, '\0');
    for (qsizetype i = 0; i < protection.size(); ++i)
        protection[i] = static_cast<char>(0x40 + i);
    // The file carries the flash, the protection area and the flash checksum, as a toolchain's
    // file does.
    return formatHexFile(flash, protection, flashChecksum(flash));
}

// Byte `at` of `bytes` as two upper-case hex digits.
QString hexByte(const QByteArray& bytes, int at) { return QString::fromLatin1(bytes.mid(at, 1).toHex().toUpper()); }

// The bytes of a hex dump as `read` prints it, with the address of each row
// checked on the way.
QByteArray bytesOfDump(const QStringList& rows)
{
    // Each row must begin with "0x" and the four-digit upper-case address of the next byte. After
    // one row that is "0x0010". Any row that is short or misaddressed returns an empty result, so
    // the comparison with the image fails.
    QByteArray out;
    for (const QString& row : rows) {
        const QStringList f = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QString address = QStringLiteral("0x") + QStringLiteral("%1").arg(out.size(), 4, 16, QLatin1Char('0')).toUpper();
        // Seventeen fields are needed: the address and sixteen bytes. Anything after them, such as
        // the character column, is ignored.
        if (f.size() < 17 || f[0] != address)
            return {};
        for (int i = 1; i <= 16; ++i)
            out += static_cast<char>(f[i].toInt(nullptr, 16));
    }
    return out;
}

// ---------------------------------------------------------------------------
// The window's way, in-process: the same connection and the same operation
// on a board started with the same options.

struct WindowRun {
    QStringList status;  // message panel texts, in order
    QStringList boxes;   // message boxes and alert lines, in order
    QStringList sent;    // after the connection's "90\r" probes and handshake
};

// One row of the action table: the command line without its port and settings, the board's
// options, and the exit status expected.
struct Case {
    const char* name;
    QStringList cliArgs;    // action and options, without -p and --config
    QStringList boardArgs;
    int exit;
    // Left empty when the command line adds no reason line of its own.
    QString why = {};       // what the command line adds on standard error, after "zendrik-cli: "
};

// Runs what the window would do for the command line `args`: the device,
// protection and verify tick they name, the file loaded first, the port
// chosen, then the button or menu entry.
WindowRun runLikeTheWindow(const QStringList& args, const QStringList& boardArgs, const QString& file)
{
    // The window run gets its own board, started with the case's options, so it meets the same
    // chip and the same faults as the command line did.
    WindowRun w;
    BoardProcess b;
    if (!b.start(boardArgs)) {
        ADD_FAILURE() << "board did not start";
        return w;
    }
    RecordingFeedback fb;
    fb.reload = true;
    // The command line verifies after programming unless told not to.
    fb.verify = !args.contains(QStringLiteral("--no-verify"));
    // Protection 0 unless -P names another one. The value is read as a number, and the table gives
    // only numbers here.
    fb.protection = 0;
    int device = kDefaultDeviceIndex;
    // The bound i + 1 < size ensures an option's value exists. If an option were repeated, the
    // later one would win.
    for (qsizetype i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("-d"))
            device = *findDevice(args[i + 1].toStdString());
        if (args[i] == QLatin1String("-P"))
            fb.protection = args[i + 1].toInt();
    }
    Session s(fb);
    Select_Device(s.device, device);
    // Port 1 of the session is mapped to this board's pseudo-terminal; chooseComPort(s, 1) then
    // opens it.
    s.link.setPortPath(1, b.path());
    const QString action = args.front();
    // The HEX file is loaded before the port is chosen, the order in which the window takes the
    // steps.
    if (!file.isEmpty())
        (void)Load_Hex_File(s, file);
    (void)chooseComPort(s, 1);
    // The same action table the command line uses picks the operation. An unknown action, or a row
    // without a task, runs nothing beyond the connection.
    const cli::ActionRow* row = cli::findAction(action);
    if (row && row->task.run)
        (void)row->task.run(s);
    s.link.closePort();
    // Status entries go to the panel list. Message boxes and alerts go to one list in the order
    // they came. Any other entry has a six-character prefix, then the alert number, which
    // alertLines expands.
    for (const QString& e : fb.texts()) {
        if (e.startsWith(QLatin1String("status:")))
            w.status << e.mid(7);
        else if (e.startsWith(QLatin1String("box:")))
            w.boxes << e.mid(4);
        else
            w.boxes << alertLines(e.mid(6).toInt());
    }
    // Only the first three commands are dropped, the same three "90\r" probes that
    // CliFixture::sent() checks and removes.
    w.sent = b.commands().mid(3);
    return w;
}

using CliActions = CliFixture;

// Every action against the window's own operation: same texts, same bytes
// on the wire, and the exit status that fits the outcome.
TEST_F(CliActions, EachActionSaysAndSendsWhatTheWindowDoes)
{
    // Two images: one for a part without banks and one for a part with two banks. Their different
    // seeds keep the two images apart.
    const QString file22 = writeFile(QStringLiteral("c22113.hex"), hexFileFor(test::dev("CY8C22113"), 1));
    const QString file94 = writeFile(QStringLiteral("c24794.hex"), hexFileFor(test::dev("CY8C24794"), 2));
    const QStringList d22{QStringLiteral("--device"), QStringLiteral("CY8C22113")};
    const QStringList d94{QStringLiteral("--device"), QStringLiteral("CY8C24794")};
    // A lambda wrapper so each table row reads as a plain list of words.
    const auto args = [](std::initializer_list<const char*> a) { return L(a); };

    // FILE22, FILE94 and OUT are placeholders filled in per case. Board options such as --reply
    // CMD=TEXT and --silent CMD make the board refuse or ignore a command. Exit statuses: 0 on
    // success, 1 when the board refuses or does not answer during an operation, 3 when no firmware
    // version comes, 4 for a wrong chip ID, 5 for a verify difference.
    const Case cases[] = {
        {"program, verify, protection from file", args({"program", "FILE22", "-d", "CY8C22113", "-P", "4", "--verify"}), d22, 0},
        {"program two banks, full protection", args({"program", "FILE94", "-d", "CY8C24794", "-P", "3"}), d94, 0},
        // Bank 1's blocks would land on bank 0: the run stops at the select.
        {"program, bank select refused", args({"program", "FILE94", "-d", "CY8C24794"}), d94 + L({"--reply", "9  1=ER"}), 1,
         "the board did not select bank 1 (it answered ER)"},
        {"read, bank select unanswered", args({"read", "-o", "OUT", "-d", "CY8C24794"}), d94 + L({"--silent", "9  1"}), 1,
         "the board did not select bank 1 (no answer)"},
        {"program, page line refused", args({"program", "FILE22", "-d", "CY8C22113"}), d22 + L({"--reply", "23 *@5=ER"}), 1},
        {"program, erase refused", args({"program", "FILE22", "-d", "CY8C22113"}), d22 + L({"--reply", "7=NO"}), 1},
        {"program, another chip", args({"program", "FILE22", "-d", "CY8C22113"}), L({"--device", "CY8C22213"}), 4,
         "expected 000F (CY8C22113), found 0000 in the ZIF socket, 0000 on the board"},
        {"verify, chip differs", args({"verify", "FILE22", "-d", "CY8C22113"}), d22, 5,
         "0x0000: expected " + hexByte(patternImage(2048, 1), 0) + ", chip has FF"},
        {"verify, page reply short", args({"verify", "FILE22", "-d", "CY8C22113"}), d22 + L({"--reply", "41@1=0123"}), 1},
        {"read", args({"read", "-o", "OUT", "-d", "CY8C22113"}), d22, 0},
        {"read, block refused", args({"read", "-o", "OUT", "-d", "CY8C22113"}), d22 + L({"--reply", "4  3=ER"}), 1},
        {"erase", args({"erase"}), {}, 0},
        {"erase, refused", args({"erase"}), L({"--reply", "7=NO"}), 1},
        {"erase, another chip", args({"erase"}), L({"--device", "CY8C21434"}), 4,
         "expected 000B (CY8C27443), found 0038 in the ZIF socket, 0000 on the board"},
        {"secure, full, family 5", args({"secure", "-d", "CY8C21434", "-P", "3"}), L({"--device", "CY8C21434"}), 0},
        {"secure, commit refused", args({"secure", "-P", "1"}), L({"--reply", "8 2=ER"}), 1},
        {"checksum", args({"checksum", "-d", "CY8C29466"}), L({"--device", "CY8C29466"}), 0},
        {"checksum, no reply", args({"checksum"}), L({"--silent", "6 2"}), 1},
        {"id on the target board", args({"id"}), L({"--where", "board"}), 0},
        {"id, nothing attached", args({"id"}), L({"--device", "none"}), 4,
         "expected 000B (CY8C27443), found 0000 in the ZIF socket, 0000 on the board"},
        {"reset", args({"reset"}), {}, 0},
        {"reset refused", args({"reset"}), L({"--reply", "79=NO"}), 1},
        {"firmware", args({"firmware"}), L({"--firmware", "ZDK-VB 7.3"}), 0},
        {"firmware, no version", args({"firmware"}), L({"--firmware="}), 3, "the board sent no firmware version"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList cliArgs = c.cliArgs;
        QString file;
        // Each placeholder becomes a real path. `file` remembers which HEX file the window run has
        // to load first.
        for (QString& a : cliArgs) {
            if (a == QLatin1String("FILE22"))
                a = file = file22;
            else if (a == QLatin1String("FILE94"))
                a = file = file94;
            else if (a == QLatin1String("OUT"))
                a = path(QStringLiteral("out.hex"));
        }
        // A fresh board for every case, stopped before the window run starts its own, so both runs
        // begin from the same erased chip.
        startBoard(c.boardArgs);
        const CliResult r = cli(cliArgs);
        // sent() also checks that the connection began with three probes.
        const QStringList got = sent();
        board.stop();

        const WindowRun w = runLikeTheWindow(cliArgs, c.boardArgs, file);
        EXPECT_EQ(r.exit, c.exit);
        // Standard output has to match the window's status panel line for line, and the commands
        // on the wire must match exactly.
        EXPECT_EQ(r.out, w.status);
        EXPECT_EQ(got, w.sent);
        // Standard error holds the window's boxes and alerts, then the command line's own reason
        // line, if the case has one.
        QStringList errExpected = w.boxes;
        if (!c.why.isEmpty())
            errExpected << QStringLiteral("zendrik-cli: ") + c.why;
        EXPECT_EQ(r.err, errExpected);
        // Every case in the table gets as far as a connection, so even failed runs start with this
        // line.
        EXPECT_EQ(r.out.value(0), QStringLiteral("Connect Ready."));
    }
}

// The main road, spelled out: every command from the shared stream builders,
// every line printed, and the chip left holding the image.
TEST_F(CliActions, ProgramWithVerifyAndFullProtection)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 5);
    const QString file = writeFile(QStringLiteral("image.hex"), formatHexFile(image));
    startBoard();
    // -P also takes the protection's name as the settings list shows it, not only its number.
    const CliResult r = cli({QStringLiteral("program"), file, QStringLiteral("-P"), QStringLiteral("Full Protection"),
                             QStringLiteral("--verify")});
    EXPECT_EQ(r.exit, 0);
    // ID detection runs twice: before programming and again before verifying.
    EXPECT_EQ(r.out, L({"Connect Ready.", "Detect ID.....", "ID : 000B in ZIF Socket", "Chip Erased.", "Program Chip.....",
                        "Program chip complete.", "Detect ID.....", "ID : 000B in ZIF Socket", "Verify Chip.....",
                        "Verify chip complete.", "Protection complete."}));
    EXPECT_TRUE(r.err.isEmpty()) << r.rawErr.toStdString();
    // The expected stream: quick detect, erase "7\r", every block written, "88 1\r", then detect
    // again, every block read back for verify, "88 1\r", the full-protection lines and the closing
    // commands.
    QStringList expected = quickDetect(d);
    expected << QStringLiteral("7\r") << programAll(d, image, true) << QStringLiteral("88 1\r");
    expected << quickDetect(d) << readAll(d) << QStringLiteral("88 1\r");
    expected << protectionLines(d, QStringLiteral("FFFFFFFFFFFFFFFF")) << closing();
    EXPECT_EQ(sent(), expected);
    board.stop();
    EXPECT_EQ(board.flash(), image);
    // Full protection leaves all 64 protection bytes at 0xFF on the board.
    EXPECT_EQ(board.protection(), QByteArray(64, '\xFF'));
}

// What `program` writes, `read -o` gives back byte for byte, to our own
// reader and to srec_cat; without -o the hex dump holds the same bytes.
TEST_F(CliActions, ProgramThenReadRoundTripsThroughTheFile)
{
    // One part with banks and one without, so the round trip covers both layouts.
    for (const char* name : {"CY8C29466", "CY8C24123"}) {
        SCOPED_TRACE(name);
        const DeviceInfo& d = test::dev(name);
        const QByteArray image = patternImage(d.flashBytes(), 11);
        const QString in = writeFile(QStringLiteral("in.hex"), formatHexFile(image));
        const QString out = path(QStringLiteral("out.hex"));
        QFile::remove(out);
        // The device is named in lower case, so -d has to match names without regard to case.
        const QStringList dev{QStringLiteral("-d"), QString::fromLatin1(name).toLower()};
        startBoard({QStringLiteral("--device"), QString::fromLatin1(name)});

        EXPECT_EQ(cli(QStringList{QStringLiteral("program"), in} + dev).exit, 0);
        // The program run's commands are cleared, so sent() sees only the read run and its own
        // three probes.
        board.clearLog();
        const CliResult r = cli(QStringList{QStringLiteral("read"), QStringLiteral("-o"), out} + dev);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.out.last(), QStringLiteral("Read chip complete."));
        // A read sends no erase and no protection: detect, read every block, "88 1\r", then the
        // closing commands.
        EXPECT_EQ(sent(), quickDetect(d) + readAll(d) + QStringList{QStringLiteral("88 1\r")} + closing());

        CodeImage back;
        ASSERT_TRUE(readHexFile(out, back).has_value());
        QByteArray bytes;
        // The reader's code buffer is turned into bytes one entry at a time through Hex_To_Byte,
        // for the device's whole flash size.
        for (int a = 0; a < d.flashBytes(); ++a)
            bytes += static_cast<char>(Hex_To_Byte(back.Code_Buffer[static_cast<std::size_t>(a)]));
        EXPECT_EQ(bytes, image);

        // srec_cat is optional and skipped when it is not installed. Its binary output starts at
        // address 0 and ends at the highest address in the file. Equality with the image therefore
        // also shows that the file holds no data beyond the flash.
        const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
        if (!srecCat.isEmpty()) {
            QProcess p;
            p.start(srecCat, {out, QStringLiteral("-intel"), QStringLiteral("-o"), QStringLiteral("-"),
                              QStringLiteral("-binary")});
            ASSERT_TRUE(p.waitForFinished(10000));
            EXPECT_EQ(p.exitCode(), 0);
            EXPECT_EQ(p.readAllStandardOutput(), image);
        }

        const CliResult dump = cli(QStringList{QStringLiteral("read")} + dev);
        EXPECT_EQ(dump.exit, 0);
        // Five status lines come before the rows, then one row per 16 bytes. A 32 KB part gives 5
        // + 2048 lines.
        EXPECT_EQ(dump.out.size(), 5 + d.flashBytes() / 16);
        EXPECT_EQ(bytesOfDump(dump.out.mid(5)), image);
        board.stop();
    }
}

TEST_F(CliActions, DumpRowShowsAddressBytesAndCharacters)
{
    const DeviceInfo& d = test::dev("CY8C22113");
    // An erased chip with "Hello\n" at 0x10, loaded into the board as a dump so the read sees
    // exactly these bytes.
    QByteArray flash(d.flashBytes(), '\xFF');
    flash.replace(0x10, 6, "Hello\n");
    startBoard({QStringLiteral("--device"), QStringLiteral("CY8C22113"), QStringLiteral("--load"), boardDump(d, flash)});
    // -d also takes a device number; 5 has to be this 2 KB part for the last row to be 0x07F0.
    const CliResult r = cli({QStringLiteral("read"), QStringLiteral("-d"), QStringLiteral("5")});
    EXPECT_EQ(r.exit, 0);
    // Index 6 is the second dump row, after the five status lines and the 0x0000 row. The line
    // feed and the 0xFF bytes show as '.' in the character column.
    EXPECT_EQ(r.out.value(6), QStringLiteral("0x0010  48 65 6C 6C 6F 0A FF FF FF FF FF FF FF FF FF FF  Hello..........."));
    EXPECT_EQ(r.out.last().left(6), QStringLiteral("0x07F0"));
}

// -o is written only after a read that succeeded and gave real bytes; an
// old file of that name stays as it was otherwise.
TEST_F(CliActions, ReadOutputIsWholeOrNotAtAll)
{
    struct ReadCase {
        const char* name;
        QStringList boardArgs;
        int exit;
        const char* lastErr;
    };
    // A refused block, a page reply holding non-hex digits, and a chip of another ID. Each has to
    // leave the old output file untouched.
    const ReadCase cases[] = {
        {"block refused", L({"--reply", "4  7=ER"}), 1, nullptr},
        {"not hex from the board", L({"--reply", "40@3=0011zz3344556677"}), 1,
         "zendrik-cli: the board sent \"zz\" for the byte at 0x0082, which is not a hex byte; OUT not written"},
        {"another chip", L({"--device", "CY8C27143"}), 4, nullptr},
    };
    const QString out = path(QStringLiteral("keep.hex"));
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The old file is rewritten for every case, so each case proves on its own that nothing
        // replaced it.
        writeFile(QStringLiteral("keep.hex"), "old contents\n");
        startBoard(c.boardArgs);
        const CliResult r = cli({QStringLiteral("read"), QStringLiteral("-o"), out});
        EXPECT_EQ(r.exit, c.exit);
        if (c.lastErr) {
            // The message names the output path, so the placeholder OUT becomes the real path
            // before comparing.
            EXPECT_EQ(r.err.value(0), QString::fromLatin1(c.lastErr).replace(QLatin1String("OUT"), out));
        }
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("old contents\n"));
        // filter() matches substrings, so a leftover file whose name contains "keep.hex" would
        // raise the count above one.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral("keep.hex")).size(), 1)
            << "no temporary file may stay behind";
        board.stop();
    }
}

// ---------------------------------------------------------------------------

using CliUsage = CliFixture;

// Bad arguments and unreadable input: exit 2, a message, nothing sent.
TEST_F(CliUsage, BadArgumentsSendNothing)
{
    struct UsageCase {
        QStringList args;
        const char* message;
    };
    // A null message checks only that the text begins "zendrik-cli: bad protection".
    const UsageCase cases[] = {
        {L({"erase", "--bogus"}), "unknown option '--bogus'"},
        {L({"program"}), "program needs a HEX file"},
        {L({"verify"}), "verify needs a HEX file"},
        {L({"erase", "extra"}), "unexpected argument 'extra'"},
        {L({"flash"}), "unknown action 'flash'"},
        {L({"-d", "CY8C99999", "id"}), "unknown device 'CY8C99999' (see 'zendrik-cli devices')"},
        {L({"-d", "21", "id"}), "unknown device '21' (see 'zendrik-cli devices')"},
        {L({"-P", "5", "secure"}), nullptr},
        {L({"-P", "half", "secure"}), nullptr},
        {L({"-p", "COM9", "id"}), "bad port 'COM9': give a COM number 1 to 8 (3, COM3), a device path, auto or all"},
        {L({"erase", "-o", "x.hex"}), "-o belongs to the read action only"},
        {L({"-v", "-q", "id"}), "-v and -q cannot be used together"},
        {L({"-d"}), "option -d needs a value"},
        {L({"id", "-p", "COM1", "--port", "COM1"}), "the port COM1 is given twice"},
        {L({"read", "-o", "a.hex", "--output", "b.hex"}), "the output file is given twice"},
        {L({"read", "--output="}), "option --output needs a file name"},
        {L({"read", "--json"}), "read --json needs -o FILE: the records take standard output"},
        {L({"read", "--json", "-o", "-"}), "read --json needs -o FILE: the records take standard output"},
        {L({"id", "--report", "a.jsonl", "--report", "b.jsonl"}), "the report file is given twice"},
        {L({"program", "x.hex", "--serial-file="}), "option --serial-file needs a file name"},
        {L({"id", "-p", "auto", "-p", "COM1"}), "-p auto and -p all stand alone"},
        {L({"read", "-p", "COM1", "-p", "COM2"}), "read takes one board; give one -p"},
        {L({"erase", "--serial", "0x100", "--serial-file", "n.txt"}), "--serial belongs to the program action only"},
        {L({"program", "x.hex", "--serial", "0x100"}), "--serial ADDR and --serial-file FILE go together"},
        {L({"program", "-", "--loop"}), "--loop reads the file again for each chip; standard input cannot be read twice"},
        {L({"read", "--loop"}), "--loop belongs to the program, verify, erase, secure, checksum, id and reset actions only"},
        {L({"id", "--verify", "--no-verify"}), "--verify and --no-verify: give one, once"},
        {L({}), "no action given"},
        {L({"erase", "--verify"}), "--verify/--no-verify belongs to the program action only"},
        {L({"verify", "x.hex", "--no-verify"}), "--verify/--no-verify belongs to the program action only"},
        {L({"-P", "full", "erase"}), "-P belongs to the program and secure actions only"},
        {L({"-d", "CY8C27443", "reset"}), "-d belongs to the program, verify, read, erase, secure, checksum and id actions only"},
        {L({"-d", "CY8C27443", "firmware"}), "-d belongs to the program, verify, read, erase, secure, checksum and id actions only"},
        {L({"-p", "COM1", "devices"}),
         "-p belongs to the program, verify, read, erase, secure, checksum, id, reset and firmware actions only"},
        {L({"read", "-o", "x.hex", "-P", "full"}), "-P belongs to the program and secure actions only"},
        {L({"secure", "x.hex"}), "secure takes a HEX file only with -P file"},
        {L({"-P", "file", "secure"}), "secure with -P file needs the HEX file that holds the protection bytes"},
        {L({"program", "x.hex", "--fill", "F"}), "bad fill byte 'F': give two hex digits, e.g. FF"},
        {L({"program", "x.hex", "--fill", "0x"}), "bad fill byte '0x': give two hex digits, e.g. FF"},
        {L({"program", "x.hex", "--fill", "FF", "--fill", "00"}), "the fill byte is given twice"},
        {L({"read", "--fill", "FF"}), "--fill belongs to the program and verify actions only"},
        {L({"id", "--count", "3"}), "--count goes with --loop"},
        {L({"id", "--loop", "--count", "0"}), "bad count '0': give the number of rounds, 1 or more"},
        {L({"id", "--loop", "--count", "-1"}), "bad count '-1': give the number of rounds, 1 or more"},
        {L({"id", "--loop", "--count", "2", "--count", "3"}), "the count is given twice"},
        {L({"id", "--stop-on-failure"}), "--stop-on-failure goes with --loop"},
        {L({"read", "--stop-on-failure", "--loop"}), "--loop belongs to the program, verify, erase, secure, checksum, id and reset actions only"},
        {L({"id", "--json", "--tag", "lot"}), "bad tag 'lot': give KEY=VALUE, e.g. lot=A17"},
        {L({"id", "--json", "--tag", "=A17"}), "bad tag '=A17': give KEY=VALUE, e.g. lot=A17"},
        {L({"id", "--json", "--tag", "lot=1", "--tag", "lot=2"}), "the tag lot is given twice"},
        {L({"id", "--tag", "lot=1"}), "--tag goes with --report or --json: tags are copied into the records"},
        {L({"id", "@/nonexistent/args"}), "cannot read the arguments in /nonexistent/args: No such file or directory"},
        {L({"id", "@"}), "@ needs the name of a file of arguments"},
    };
    // One board for all cases; none of them may send it anything.
    startBoard();
    for (const UsageCase& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Cases that give their own -p run without the fixture's "-p <board>". Otherwise the extra
        // port would change which error is reported.
        const CliResult r = c.args.contains(QStringLiteral("-p"))
                                ? runCli(QStringList{QStringLiteral("--config"), configPath} + c.args)
                                : cli(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_TRUE(r.out.isEmpty());
        // Exactly two lines: the reason and the pointer to --help.
        ASSERT_EQ(r.err.size(), 2);
        if (c.message)
            EXPECT_EQ(r.err[0], QStringLiteral("zendrik-cli: ") + QLatin1String(c.message));
        else
            EXPECT_TRUE(r.err[0].startsWith(QLatin1String("zendrik-cli: bad protection")));
        EXPECT_EQ(r.err[1], QStringLiteral("Try 'zendrik-cli --help'."));
    }
    // Not even a probe reached the board across all the cases.
    EXPECT_TRUE(board.commands().isEmpty());
}

TEST_F(CliUsage, UnreadableInputStopsBeforeTheBoardIsTouched)
{
    // The cut lands 40 characters past the newline nearest the file's middle. That leaves a record
    // broken part-way through, which the reader reports as short at its line.
    QByteArray half = formatHexFile(patternImage(2048));
    half.truncate(half.indexOf('\n', half.size() / 2) + 40);
    const QString cut = writeFile(QStringLiteral("cut.hex"), half);
    struct InputCase {
        QStringList args;
        QStringList err;
    };
    // A missing input file, a cut file, and an output folder that does not exist. Each is found
    // before the port is opened, so each gives exit 2 with nothing on standard output.
    const InputCase cases[] = {
        {{QStringLiteral("program"), path(QStringLiteral("missing.hex"))},
         {QStringLiteral("Error to open file."), path(QStringLiteral("missing.hex")) + ": cannot open: No such file or directory"}},
        {{QStringLiteral("verify"), cut}, {QStringLiteral("Error to open file."), cut + ":18: short record"}},
        {{QStringLiteral("read"), QStringLiteral("-o"), path(QStringLiteral("no/such/folder/out.hex"))},
         {QStringLiteral("zendrik-cli: cannot write the output: the folder of ") + path(QStringLiteral("no/such/folder/out.hex")) +
          QStringLiteral(" does not exist")}},
    };
    startBoard();
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_EQ(r.err, c.err);
    }
    // A settings file named on the command line has to be there.
    const CliResult r = runCli({QStringLiteral("-p"), board.path(), QStringLiteral("--config"),
                                path(QStringLiteral("nope.jqx")), QStringLiteral("id")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, QStringList{path(QStringLiteral("nope.jqx")) + QStringLiteral(": cannot open: No such file or directory")});
    EXPECT_TRUE(board.commands().isEmpty());
}

TEST_F(CliUsage, NoPortAnywhereIsAUsageError)
{
    // SetUp wrote a settings file with built-in defaults and no port. Without -p the run has no
    // port, and the message names that file.
    const CliResult r = runCli({QStringLiteral("--config"), configPath, QStringLiteral("id")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: no port: give one with -p (") + configPath +
                                 QStringLiteral(" names none)")});
}

TEST_F(CliUsage, HelpAndVersion)
{
    const CliResult v = runCli({QStringLiteral("--version")});
    EXPECT_EQ(v.exit, 0);
    EXPECT_EQ(v.out, QStringList{QStringLiteral("zendrik-cli 2.1.0")});
    const CliResult h = runCli({QStringLiteral("-h")});
    EXPECT_EQ(h.exit, 0);
    EXPECT_TRUE(h.out.value(0).startsWith(QLatin1String("Usage: zendrik-cli [options] ACTION [FILE]")));
    // Three lines of the help text checked as spot samples: two exit status entries and one
    // option.
    for (const char* line : {"  3    the port cannot be opened or the board does not answer",
                             "  5    verify found a difference", "      --config FILE        take the defaults from FILE instead of the settings"})
        EXPECT_TRUE(h.out.contains(QString::fromLatin1(line))) << line;
}

// ---------------------------------------------------------------------------

using CliSettings = CliFixture;

// The settings file fills in port, device, protection and the verify tick;
// the command line overrides each.
TEST_F(CliSettings, StoredSettingsAreTheDefaults)
{
    const DeviceInfo& d = test::dev("CY8C22213");
    // COM 3, CY8C22213, protection 2 and verify after programming, all stored as defaults in the
    // settings file.
    ConfigValues v;
    v.comPort = 3;
    v.deviceIndex = *findDevice("CY8C22213");
    v.protectionIndex = 2;
    v.verifyAfterProgram = true;
    writeConfig(v);
    startBoard({QStringLiteral("--device"), QStringLiteral("CY8C22213")});
    const QByteArray image = patternImage(d.flashBytes(), 4);
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // COM3 is mapped to the board's pseudo-terminal through the environment, so the stored port
    // reaches the board.
    env.insert(QStringLiteral("ZENDRIK_COM3"), board.path());

    CliResult r = runCli({QStringLiteral("--config"), configPath, QStringLiteral("program"), file}, env);
    EXPECT_EQ(r.exit, 0);
    QStringList expected = quickDetect(d);
    expected << QStringLiteral("7\r") << programAll(d, image, true) << QStringLiteral("88 1\r");
    expected << quickDetect(d) << readAll(d) << QStringLiteral("88 1\r");
    // Protection 2 shows up in the protection lines as the pattern "AAAAAAAAAAAAAAAA".
    expected << protectionLines(d, QStringLiteral("AAAAAAAAAAAAAAAA")) << closing();
    EXPECT_EQ(sent(), expected);

    board.clearLog();
    // Each stored default is overridden: --no-verify drops the second detect and read-back, -P
    // none drops the protection lines, and -p COM3 names the port explicitly.
    r = runCli({QStringLiteral("--config"), configPath, QStringLiteral("program"), file, QStringLiteral("--no-verify"),
                QStringLiteral("-P"), QStringLiteral("none"), QStringLiteral("-p"), QStringLiteral("COM3")},
               env);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(sent(), quickDetect(d) + QStringList{QStringLiteral("7\r")} + programAll(d, image, true) +
                          QStringList{QStringLiteral("88 1\r")} + closing());
}

// The window's own file (found, not named with --config or
// $ZENDRIK_CONFIG) is taken as far as it reads, as the window takes it.
TEST_F(CliSettings, TheWindowsOwnFileThatStopsEarlyGivesWhatItHasAndDefaultsForTheRest)
{
    // Port and device read, the protection line unusable: CY8C21234 with
    // Un-Protection and no verify.
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("xdg/zendrik"))));
    // This file is found through XDG_CONFIG_HOME/zendrik/config.jqx. Its port and device lines
    // read, but the protection value 9 is unusable, so reading stops there.
    writeFile(QStringLiteral("xdg/zendrik/config.jqx"),
              "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\nDEVICE =  0\r\nPROTECTION = 9\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With ZENDRIK_CONFIG gone and no --config given, the search has to reach the XDG folder.
    env.remove(QStringLiteral("ZENDRIK_CONFIG"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("xdg")));
    startBoard({QStringLiteral("--device"), QStringLiteral("CY8C21234")});
    const CliResult r = runCli({QStringLiteral("-p"), board.path(), QStringLiteral("secure")}, env);
    EXPECT_EQ(r.exit, 0) << r.rawErr.toStdString();
    const DeviceInfo& d = test::dev("CY8C21234");
    // secure uses the full detection, then protection lines of all zeros, since Un-Protection was
    // taken as the default.
    EXPECT_EQ(sent(), fullDetect(d) + protectionLines(d, QStringLiteral("0000000000000000")) +
                          QStringList{QStringLiteral("88 1\r")} + closing());
}

// ---------------------------------------------------------------------------

using CliOutput = CliFixture;

TEST_F(CliOutput, QuietPrintsOnlyErrorsAndTheReasonForAFailure)
{
    startBoard();
    // A quiet run that succeeds prints nothing at all, on either stream.
    CliResult r = cli({QStringLiteral("-q"), QStringLiteral("erase")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_TRUE(r.rawOut.isEmpty());
    EXPECT_TRUE(r.rawErr.isEmpty());

    // The board holds the default chip with ID 000B, while CY8C27543 expects 000C. That gives exit
    // 4, the window's alert text, and the command line's reason line.
    r = cli({QStringLiteral("-q"), QStringLiteral("erase"), QStringLiteral("-d"), QStringLiteral("CY8C27543")});
    EXPECT_EQ(r.exit, 4);
    EXPECT_TRUE(r.rawOut.isEmpty());
    EXPECT_EQ(r.err, (QStringList{QStringLiteral("ID not match   [000B]"),
                                  QStringLiteral("zendrik-cli: expected 000C (CY8C27543), found 000B in the ZIF socket, "
                                                 "0000 on the board")}));
}

// A script takes a value from a quiet run as it stands.
TEST_F(CliOutput, QuietValuesStandAlone)
{
    startBoard({QStringLiteral("--firmware"), QStringLiteral("ZDK-VB 7.3")});
    // Checksum C000 is 16384 × 0xFF = 0x3FC000 masked to 16 bits.
    const std::pair<const char*, const char*> cases[] = {
        {"checksum", "C000"},  // 16 KB of erased flash
        {"id", "000B"},
        {"firmware", "ZDK-VB 7.3"},
    };
    for (const auto& [action, value] : cases) {
        SCOPED_TRACE(action);
        const CliResult r = cli({QStringLiteral("-q"), QLatin1String(action)});
        EXPECT_EQ(r.exit, 0);
        // Exactly the value and one newline, so a script can take standard output as it stands.
        EXPECT_EQ(r.rawOut, QByteArray(value) + '\n');
        EXPECT_TRUE(r.rawErr.isEmpty());
    }
}

TEST_F(CliOutput, VerboseTracesEveryCommandAndReply)
{
    startBoard();
    const CliResult r = cli({QStringLiteral("-v"), QStringLiteral("id")});
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, L({"Connect Ready.", "Detect ID .....", "ID : 000B in ZIF Socket"}));
    QStringList trace;
    // Trace lines mark sent bytes with "> " and received bytes with "< ", and show the carriage
    // return as the two characters \r.
    for (const QString& line : r.err)
        if (line.startsWith(QLatin1String("> ")) || line.startsWith(QLatin1String("< ")))
            trace << line;
    // Ten exchanges: three probes, "88 0", three ID reads, "88 1", then the two closing commands.
    EXPECT_EQ(trace, L({"> 90\\r", "< ZDK", "> 90\\r", "< ZDK", "> 90\\r", "< ZDK", "> 88 0\\r", "< OK", "> 0 3\\r",
                        "< 000B", "> 0 0\\r", "< 0000", "> 0 3\\r", "< 000B", "> 88 1\\r", "< OK", "> 79\\r", "< OK",
                        "> 80\\r", "< OK"}));
    // Outside the trace: the settings line and the port panel only.
    EXPECT_EQ(r.err.size() - trace.size(), 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("# port panel: COM 1 = ") + board.path()));
}

// The bar goes to a terminal only, redrawn in place and wiped before text.
TEST_F(CliOutput, ProgressBarOnATerminalOnly)
{
    // 2 KB of flash makes 32 blocks of 64 bytes, hence "32/32 blocks" on the finished bar.
    const DeviceInfo& d = test::dev("CY8C22113");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes())));
    startBoard({QStringLiteral("--device"), QStringLiteral("CY8C22113")});
    int exit = -1;
    QByteArray out;
    // Only standard error goes to the pseudo-terminal, so the bar is drawn there while standard
    // output stays a pipe.
    const QByteArray tty = runOnTerminal({QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                          QStringLiteral("-d"), QStringLiteral("CY8C22113"), QStringLiteral("--no-verify"),
                                          QStringLiteral("program"), file},
                                         &exit, &out);
    EXPECT_EQ(exit, 0);
    // Each redraw starts with '\r' to return to the start of the line; at 32 of 32 all 30 marks
    // are filled.
    EXPECT_TRUE(tty.contains("\r[##############################] 32/32 blocks")) << tty.toStdString();
    // ESC [ K clears to the end of the line, leaving no bar behind on the terminal.
    EXPECT_TRUE(tty.endsWith("\r\x1b[K")) << "the bar is wiped at the end";
    EXPECT_EQ(lines(out).last(), QStringLiteral("Program chip complete."));
}

TEST_F(CliOutput, DevicesAndPortsNeedNoBoard)
{
    startBoard();
    const CliResult devices = runCli({QStringLiteral("devices")});
    EXPECT_EQ(devices.exit, 0);
    // A header and 21 device rows; row i + 1 holds device number i, so index 14 is out[15].
    ASSERT_EQ(devices.out.size(), 22);
    EXPECT_EQ(devices.out[15], QStringLiteral("   14  CY8C27443  16 KB        2     256      1  Xres Mode         000B"));
    EXPECT_EQ(devices.out[18], QStringLiteral("   17  CY8C29466  32 KB        3     128      4  Xres Mode         002A"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZENDRIK_COM2"), board.path());
    env.insert(QStringLiteral("ZENDRIK_COM3"), path(QStringLiteral("not-a-port")));
    const CliResult ports = runCli({QStringLiteral("ports")}, env);
    EXPECT_EQ(ports.exit, 0);
    // A header and one row for each of COM1 to COM8.
    ASSERT_EQ(ports.out.size(), 9);
    EXPECT_TRUE(ports.out[2].startsWith(QStringLiteral("COM2  ") + board.path()));
    EXPECT_TRUE(ports.out[2].endsWith(QLatin1String("  present")));
    EXPECT_TRUE(ports.out[3].endsWith(QLatin1String("  not found")));
    // Listing the ports opened no conversation with the board.
    EXPECT_TRUE(board.commands().isEmpty());
}

// ---------------------------------------------------------------------------

using CliConnection = CliFixture;

TEST_F(CliConnection, NoPortOrNoBoardExitsThree)
{
    // A path with nothing behind it: both openings fail, then the handshake
    // finds no port and no board.
    const QString nothing = path(QStringLiteral("ttyNothing"));
    // Two opening attempts each print the window's "Can't to open port!!!". Then come alerts 0 and
    // 1, and the reason naming the path.
    CliResult r = runCli({QStringLiteral("-p"), nothing, QStringLiteral("--config"), configPath, QStringLiteral("erase")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.out, QStringList{QStringLiteral("Programmer not found!!!.")});
    EXPECT_EQ(r.err, (QStringList{QStringLiteral("Can't to open port!!!"), QStringLiteral("Can't to open port!!!")} +
                      alertLines(0) + alertLines(1) + QStringList{QStringLiteral("zendrik-cli: ") + nothing + ": no such device"}));

    // A board that never identifies itself: probes at both speeds, the
    // handshake times out, no chip command follows.
    startBoard({QStringLiteral("--silent"), QStringLiteral("90")});
    r = cli({QStringLiteral("erase")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.out, QStringList{QStringLiteral("Programmer not found!!!.")});
    EXPECT_EQ(r.err, alertLines(1) + QStringList{QStringLiteral("zendrik-cli: ") + board.path() + ": no board answered"});
    // Only the five identification probes went out; the board got no chip command.
    EXPECT_EQ(board.commands(), QStringList(5, QStringLiteral("90\r")));
}

// A port another program holds: refused as busy, named, exit 3.
TEST_F(CliConnection, APortHeldElsewhereIsNamedBusy)
{
    startBoard();
    RecordingFeedback fb;
    // An in-process session opens the port and keeps it open for the whole test, so the command
    // line finds it taken.
    Session holder{fb};
    holder.link.setPortPath(1, board.path());
    ASSERT_TRUE(chooseComPort(holder, 1).ok());
    const CliResult r = cli({QStringLiteral("erase")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err.last(), QStringLiteral("zendrik-cli: ") + board.path() + ": busy: held by another program");
}

// Ctrl-C in the middle of a long program: the exchange under way ends, nothing
// more goes out, the port is let go, and the next run works.
TEST_F(CliConnection, InterruptStopsAfterTheCurrentExchange)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray image = patternImage(d.flashBytes(), 6);
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(image));
    // --wire adds up the line time; the run has to go on long enough to be interrupted in the
    // middle.
    startBoard({QStringLiteral("--wire")});

    QProcess p;
    p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                              QStringLiteral("program"), file});
    ASSERT_TRUE(p.waitForStarted(5000));
    QDeadlineTimer deadline(20000);
    // The run has to be well into programming before the interrupt.
    while (board.commands().size() < 300 && !deadline.hasExpired())
        QThread::msleep(20);
    // Under 1500 commands the program is still far from done, so the interrupt really lands in the
    // middle.
    ASSERT_LT(board.commands().size(), 1500) << "the program ran too fast to be interrupted";
    // The process is stopped while the count settles, then SIGINT and SIGCONT are sent. The count
    // at that moment is the baseline.
    const qsizetype atSignal = signalAtCount(p.processId(), SIGINT, [&] { return board.commands().size(); });
    ASSERT_TRUE(p.waitForFinished(15000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    // 130 is 128 + SIGINT (2).
    EXPECT_EQ(p.exitCode(), 130);
    EXPECT_EQ(lines(p.readAllStandardError()), QStringList{QStringLiteral("zendrik-cli: interrupted")});
    // The completion line never comes; the last status is the one showing programming under way.
    EXPECT_EQ(lines(p.readAllStandardOutput()).last(), QStringLiteral("Program Chip....."));

    QThread::msleep(300);  // anything still on its way would be logged by now
    const QStringList got = sent();
    // got leaves out the three probes and atSignal counts them, so + 3 compares like with like. At
    // most two more commands may follow the signal.
    EXPECT_LE(got.size() + 3 - atSignal, 2) << "commands went out after the interrupt";
    QStringList whole = quickDetect(d);
    whole << QStringLiteral("7\r") << programAll(d, image, true);
    // What went out is a prefix of the normal stream, so no command was cut off or changed.
    EXPECT_EQ(got, whole.mid(0, got.size())) << "the stream is the program's, cut after a whole exchange";

    board.clearLog();
    const CliResult again = cli({QStringLiteral("id")});
    EXPECT_EQ(again.exit, 0);
    // The next run connects and identifies normally, so the port and the board were left usable.
    EXPECT_EQ(sent(), fullDetect(d) + QStringList{QStringLiteral("88 1\r")} + closing());
}

// SIGTERM and SIGHUP end a run as Ctrl-C does: the exchange under way ends,
// nothing more goes out, the port gets its settings back and is let go, and
// the status is 128 + the signal.
TEST_F(CliConnection, TerminationStopsAfterTheCurrentExchangeAndRestoresThePort)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QString file = writeFile(QStringLiteral("p.hex"), formatHexFile(patternImage(d.flashBytes(), 8)));
    for (const int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        startBoard({QStringLiteral("--wire")});
        // A speed the program never uses: what the line holds before the run.
        const int fd = ::open(board.path().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios before{};
        ASSERT_EQ(::tcgetattr(fd, &before), 0);
        ::cfsetispeed(&before, B9600);
        ::cfsetospeed(&before, B9600);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &before), 0);

        QProcess p;
        p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                  QStringLiteral("program"), file});
        ASSERT_TRUE(p.waitForStarted(5000));
        QDeadlineTimer deadline(20000);
        while (board.commands().size() < 100 && !deadline.hasExpired())
            QThread::msleep(20);
        const qsizetype atSignal = signalAtCount(p.processId(), sig, [&] { return board.commands().size(); });
        ASSERT_TRUE(p.waitForFinished(15000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        // 128 + the signal number: 143 for SIGTERM (15) and 129 for SIGHUP (1).
        EXPECT_EQ(p.exitCode(), 128 + sig);
        EXPECT_EQ(lines(p.readAllStandardError()),
                  QStringList{QStringLiteral("zendrik-cli: stopped by ") + (sig == SIGTERM ? "SIGTERM" : "SIGHUP")});
        QThread::msleep(300);
        // At most one command may go out after the signal.
        EXPECT_LE(board.commands().size() - atSignal, 1) << "commands went out after the signal";

        termios after{};
        ASSERT_EQ(::tcgetattr(fd, &after), 0);
        // 9600 is back on the line, so the program put the port's earlier settings back before it
        // exited.
        EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B9600)) << "the port's settings were not restored";
        ::close(fd);

        board.clearLog();
        // A run that succeeds right after shows that the port was released.
        EXPECT_EQ(cli({QStringLiteral("id")}).exit, 0);  // the port is free again
        // The board is stopped so the next signal's case starts a fresh one.
        board.stop();
    }
}

// A program killed while a reply was on its way (SIGKILL, a crash) leaves
// that reply to land in the next run's conversation; it must never be taken
// for the answer to a later command.
TEST_F(CliConnection, ALateReplyFromAKilledRunIsNeverTakenForALaterAnswer)
{
    // --late 7 delays the reply to the erase command "7\r", so the reply is still under way when
    // the process dies.
    startBoard({QStringLiteral("--late"), QStringLiteral("7")});
    QProcess killed;
    killed.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                                   QStringLiteral("erase")});
    ASSERT_TRUE(killed.waitForStarted(5000));
    QDeadlineTimer deadline(10000);
    while (!board.commands().contains(QStringLiteral("7\r")) && !deadline.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(board.commands().contains(QStringLiteral("7\r")));
    // waitForFinished below confirms the process is gone before the next run opens the port.
    killed.kill();  // SIGKILL: no handler runs
    ASSERT_TRUE(killed.waitForFinished(5000));

    // 16 KB of erased flash sum to C000; the late "OK" must not stand in for it.
    CliResult r = cli({QStringLiteral("-q"), QStringLiteral("checksum")});
    // The checksum has to be the real C000, not the "OK" left over from the killed erase.
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, QStringList{QStringLiteral("C000")});
    r = cli({QStringLiteral("-q"), QStringLiteral("id")});
    EXPECT_EQ(r.exit, 0);
    // The next answer is read correctly too, so no stale bytes remain.
    EXPECT_EQ(r.out, QStringList{QStringLiteral("000B")});
}

// --- files that are not what they seem -------------------------------------

using CliFiles = CliFixture;

// Refusals that need no board: each is exit 2, says what and where, and
// sends nothing.
TEST_F(CliFiles, RefusedInputsSayWhatAndWhereAndSendNothing)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    QByteArray cut = formatHexFile(patternImage(d.flashBytes()));
    // The end record is the last one and starts with ':'; cutting at the last ':' removes only it.
    cut.truncate(cut.lastIndexOf(':'));  // everything but the end record
    QByteArray badSum = formatHexFile(patternImage(d.flashBytes()));
    badSum[badSum.indexOf('\r') - 1] = badSum[badSum.indexOf('\r') - 1] == '0' ? '1' : '0';
    // 32 KB of data for a 16 KB part, so the file runs up to 0x7FFF.
    const QString big = writeFile(QStringLiteral("big.hex"), formatHexFile(patternImage(32768)));
    // Flash records only, so -P file finds no protection bytes in it.
    const QString noProtection = writeFile(QStringLiteral("flash.hex"), formatHexFile(patternImage(d.flashBytes())));
    struct Case {
        QStringList args;
        QStringList err;
    };
    const Case cases[] = {
        {{QStringLiteral("program"), writeFile(QStringLiteral("cut.hex"), cut)},
         {QStringLiteral("Error to open file."), path(QStringLiteral("cut.hex")) + ": no end record"}},
        {{QStringLiteral("verify"), writeFile(QStringLiteral("sum.hex"), badSum)},
         {QStringLiteral("Error to open file."), path(QStringLiteral("sum.hex")) + ":1: bad record checksum"}},
        {{QStringLiteral("program"), big},
         {QStringLiteral("File is larger than the device."), big + ": data up to 0x7FFF, CY8C27443 holds 16 KB"}},
        {{QStringLiteral("verify"), big},
         {QStringLiteral("File is larger than the device."), big + ": data up to 0x7FFF, CY8C27443 holds 16 KB"}},
        {{QStringLiteral("-P"), QStringLiteral("file"), QStringLiteral("program"), noProtection},
         {QStringLiteral("No protection data in the file."),
          noProtection + ": no protection byte 0 (protection bytes 0-63 are needed)"}},
        {{QStringLiteral("-P"), QStringLiteral("file"), QStringLiteral("secure"), noProtection},
         {QStringLiteral("No protection data in the file."),
          noProtection + ": no protection byte 0 (protection bytes 0-63 are needed)"}},
    };
    startBoard();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Each case starts from an empty log so the loop below judges only that run.
        board.clearLog();
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, c.err);
        // Nothing reaches the chip: at most the connection's identifications.
        for (const QString& cmd : board.commands())
            EXPECT_EQ(cmd, QStringLiteral("90\r"));
    }
    // A small file after a large one is judged by itself.
    const QString small = writeFile(QStringLiteral("small.hex"), hexFileFor(d, 3));
    // The earlier refusal of the large file leaves no trace on a later run.
    EXPECT_EQ(cli({QStringLiteral("program"), small}).exit, 0);
}

// Files with holes: nothing is erased or compared for a byte the file leaves
// out, unless --fill gives that byte on purpose.
QByteArray withoutRecords(QByteArray hex, const QList<int>& addresses)
{
    // Each block is one 64-byte data record (":40", a four-digit address, type 00). The search
    // runs on a lower-cased copy because QByteArray::number gives lower-case hex. The copy has the
    // same length, so the offset also holds in the original. Block 99 (0x18C0) is ":4018c000".
    for (int a : addresses) {
        const QByteArray start = ":40" + QByteArray::number(a, 16).rightJustified(4, '0') + "00";
        const qsizetype at = hex.toLower().indexOf(start);
        EXPECT_GE(at, 0) << a;
        // The whole record is removed, including its line ending.
        hex.remove(at, hex.indexOf('\n', at) + 1 - at);
    }
    return hex;
}

TEST_F(CliFiles, AFileWithHolesIsRefusedBeforeTheEraseUnlessFilledOnPurpose)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    // Block 99 and blocks 200–211 are removed. The message names the first hole and counts the
    // other 12.
    QList<int> gone{99 * 64};
    for (int b = 200; b < 212; ++b)
        gone << b * 64;
    const QString holes = writeFile(QStringLiteral("holes.hex"), withoutRecords(hexFileFor(d, 6), gone));
    // A file with only the end record: every one of the 256 blocks lacks data, reported as block 0
    // plus 255 more.
    const QString endOnly = writeFile(QStringLiteral("end.hex"), ":00000001FF\r\n");
    // What objcopy -I binary -O ihex makes of a 1,000-byte binary.
    const QByteArray small = patternImage(1000, 7);
    // 1000 bytes end at 0x3E7. Block 15 (0x3C0–0x3FF) is only partly covered, so the first hole
    // runs 0x3E8–0x3FF. Blocks 16–255 make 240 more.
    const QString fromBinary = writeFile(QStringLiteral("small.hex"), formatHexFile(small));
    const QString dash = QStringLiteral("\u2013");
    struct Case {
        QStringList args;
        QString file;
        QString range;
        QString more;
    };
    const Case cases[] = {
        {{QStringLiteral("program")}, holes, "0x18C0" + dash + "0x18FF (block 99)", "; 12 more blocks lack data"},
        {{QStringLiteral("verify")}, holes, "0x18C0" + dash + "0x18FF (block 99)", "; 12 more blocks lack data"},
        {{QStringLiteral("--no-verify"), QStringLiteral("program")}, endOnly, "0x0000" + dash + "0x003F (block 0)",
         "; 255 more blocks lack data"},
        {{QStringLiteral("program")}, fromBinary, "0x03E8" + dash + "0x03FF (block 15)", "; 240 more blocks lack data"},
    };
    // The chip holds another image beforehand, so an erase or a write would show in its flash
    // afterwards.
    startBoard({QStringLiteral("--load"), boardDump(d, patternImage(d.flashBytes(), 2))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString() + " " + c.file.toStdString());
        board.clearLog();
        const CliResult r = cli(c.args + QStringList{c.file});
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, (QStringList{"The file has no data for " + c.range + ".", c.file + ": no data for " + c.range + c.more}));
        // The last status line is the failure line of the action that was refused.
        EXPECT_EQ(r.out.value(r.out.size() - 1), c.args.contains(QStringLiteral("verify")) ? QStringLiteral("Verify chip fail !!!.")
                                                                                            : QStringLiteral("Program Chip Fail !!!"));
        for (const QString& cmd : board.commands())
            EXPECT_EQ(cmd, QStringLiteral("90\r"));  // only the connection: no ID check, no erase
    }
    board.stop();
    EXPECT_EQ(board.flash(), patternImage(d.flashBytes(), 2));  // the chip keeps its firmware

    // --fill gives the missing bytes on purpose: they are programmed and
    // compared like any other.
    startBoard();
    // --fill accepts lower-case hex. 0x3F supplies every byte the file leaves out.
    EXPECT_EQ(cli({QStringLiteral("--fill"), QStringLiteral("3f"), QStringLiteral("program"), fromBinary}).exit, 0);
    EXPECT_EQ(cli({QStringLiteral("--fill"), QStringLiteral("3F"), QStringLiteral("verify"), fromBinary}).exit, 0);
    // Filling with 00 no longer matches the 0x3F bytes on the chip, so verify reports a difference
    // with 5.
    EXPECT_EQ(cli({QStringLiteral("--fill"), QStringLiteral("00"), QStringLiteral("verify"), fromBinary}).exit, 5);
    board.stop();
    // The flash holds the 1000 file bytes and 15384 fill bytes.
    EXPECT_EQ(board.flash(), small + QByteArray(d.flashBytes() - 1000, '\x3f'));
}

TEST_F(CliFiles, OnABankedPartTheRefusalNamesBankAndBlock)
{
    const DeviceInfo& d = test::dev("CY8C29466");
    // 8192 + 3 × 64 = 8384 = 0x20C0, which the message places in bank 1, block 3.
    const QString holes = writeFile(QStringLiteral("holes.hex"), withoutRecords(hexFileFor(d, 6), {8192 + 3 * 64}));
    startBoard({QStringLiteral("--device"), QStringLiteral("CY8C29466")});
    const CliResult r = cli({QStringLiteral("-d"), QStringLiteral("CY8C29466"), QStringLiteral("program"), holes});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err.value(1), holes + QStringLiteral(": no data for 0x20C0\u20130x20FF (bank 1, block 3)"));
    // Nothing went out after the three probes: the refusal came before any chip command.
    EXPECT_EQ(sent(), QStringList{});
}

// "build | zendrik-cli program -": the HEX file comes from standard input,
// read once, before anything is sent.
TEST_F(CliFiles, ProgramFromStandardInput)
{
    const DeviceInfo& d = test::dev("CY8C27443");
    const QByteArray hex = hexFileFor(d, 4);
    startBoard();
    QProcess p;
    // With -P file and "-", protection bytes are read from standard input as well as the flash.
    p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                              QStringLiteral("-P"), QStringLiteral("file"), QStringLiteral("program"), QStringLiteral("-")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // The whole file is written and then the channel is closed. The end of input tells the program
    // the file is complete.
    p.write(hex);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    board.stop();
    EXPECT_EQ(board.flash(), patternImage(d.flashBytes(), 4));
    // The protection bytes start 0x40, 0x41, … as written by hexFileFor.
    EXPECT_EQ(board.protection().left(8), QByteArray::fromHex("4041424344454647"));

    // A cut stream is refused whole and names standard input "-".
    startBoard();
    QProcess q;
    q.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                              QStringLiteral("program"), QStringLiteral("-")});
    ASSERT_TRUE(q.waitForStarted(5000));
    // Half the stream and then end of input, so the file is cut part-way through.
    q.write(hex.left(hex.size() / 2));
    q.closeWriteChannel();
    ASSERT_TRUE(q.waitForFinished(20000));
    EXPECT_EQ(q.exitCode(), 2);
    const QStringList err = lines(q.readAllStandardError());
    ASSERT_EQ(err.size(), 2);
    EXPECT_EQ(err[0], QStringLiteral("Error to open file."));
    // Standard input is named "-" in the error, followed by its place in the input.
    EXPECT_TRUE(err[1].startsWith(QLatin1String("-:"))) << err[1].toStdString();
    EXPECT_TRUE(board.commands().isEmpty());
}

// A FIFO as the HEX file or as the settings file is refused at once, never
// waited on.
TEST_F(CliFiles, AFifoAsInputDoesNotHang)
{
    const QString fifo = path(QStringLiteral("pipe.hex"));
    // A FIFO with no writer: opening and reading it would block, so a hang would show up here.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    startBoard();
    QElapsedTimer t;
    t.start();
    CliResult r = cli({QStringLiteral("program"), fifo});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, (QStringList{QStringLiteral("Error to open file."), fifo + ": not a regular file"}));
    // The same FIFO given as the settings file is refused with exit 2 as well.
    r = runCli({QStringLiteral("-p"), board.path(), QStringLiteral("--config"), fifo, QStringLiteral("id")});
    EXPECT_EQ(r.exit, 2);
    // Both runs together finish well inside ten seconds, so neither waited on the FIFO.
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(board.commands().isEmpty());
}

// read -o: a FIFO and standard output are streamed into, a device node is
// refused before the chip is read and stays what it was.
TEST_F(CliFiles, ReadIntoSpecialFiles)
{
    const DeviceInfo& d = test::dev("CY8C22113");
    startBoard({QStringLiteral("--device"), QStringLiteral("CY8C22113")});
    const QStringList dev{QStringLiteral("-d"), QStringLiteral("CY8C22113")};

    // Standard output, by "-" and by name.
    for (const char* name : {"-", "/dev/stdout"}) {
        SCOPED_TRACE(name);
        // -q keeps status lines off standard output, so the HEX text is all it holds. The board is
        // fresh, so the chip reads as all 0xFF.
        const CliResult r = cli(QStringList{QStringLiteral("-q"), QStringLiteral("read"), QStringLiteral("-o"),
                                            QLatin1String(name)} + dev);
        EXPECT_EQ(r.exit, 0);
        EXPECT_EQ(r.rawOut, formatHexFile(QByteArray(d.flashBytes(), '\xFF')));
    }

    // A FIFO with a reader.
    const QString fifo = path(QStringLiteral("out.fifo"));
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QByteArray got;
    // A reader thread opens the FIFO and reads until the program closes it.
    QThread* reader = QThread::create([&] {
        QFile f(fifo);
        if (f.open(QIODevice::ReadOnly))
            got = f.readAll();
    });
    reader->start();
    QThread::msleep(100);
    EXPECT_EQ(cli(QStringList{QStringLiteral("read"), QStringLiteral("-o"), fifo} + dev).exit, 0);
    // Waits up to ten seconds for the reader to see end of file.
    reader->wait(10000);
    delete reader;
    EXPECT_EQ(got, formatHexFile(QByteArray(d.flashBytes(), '\xFF')));
    struct stat st {};
    ASSERT_EQ(::stat(fifo.toLocal8Bit().constData(), &st), 0);
    // The FIFO is still a FIFO: it was written into, not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A device node: refused before anything is sent, left as it was.
    const QString node = path(QStringLiteral("zero"));
    // A character device node in the test's folder, used as the output name.
    ASSERT_EQ(::mknod(node.toLocal8Bit().constData(), S_IFCHR | 0600, makedev(1, 5)), 0);
    board.clearLog();
    const CliResult r = cli(QStringList{QStringLiteral("read"), QStringLiteral("-o"), node} + dev);
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: cannot write the output: ") + node +
                                 QStringLiteral(" is a device or a socket, not a file")});
    // The refusal comes before the connection: the board got nothing, not even a probe.
    EXPECT_TRUE(board.commands().isEmpty());
    ASSERT_EQ(::stat(node.toLocal8Bit().constData(), &st), 0);
    // The node is still a character device after the refused run.
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A dump printed to a full disk is a failure, not a success with nothing
// written.
TEST_F(CliFiles, AFullStandardOutputIsExitTwo)
{
    startBoard({QStringLiteral("--device"), QStringLiteral("CY8C22113")});
    QProcess p;
    // Every write to /dev/full fails with "No space left on device", so printing the dump cannot
    // succeed.
    p.setStandardOutputFile(QStringLiteral("/dev/full"));
    p.start(cliExecutable(), {QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath,
                              QStringLiteral("-d"), QStringLiteral("CY8C22113"), QStringLiteral("read")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 2);
    // The failed write is reported with its system error text, and the run ends with 2.
    EXPECT_TRUE(lines(p.readAllStandardError()).contains(
        QStringLiteral("zendrik-cli: cannot write to standard output: No space left on device")));
}

}  // namespace
