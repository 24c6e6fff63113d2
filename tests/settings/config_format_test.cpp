/*
 * Checks the settings file code: how one line's number is read, rounded to even and narrowed to a
 * 16-bit list index, how text is split into lines, the exact bytes formatConfig writes, and how
 * far parseConfig reads a damaged file. The last group drives writeFileAtomically against a real
 * temporary folder with plain files, links, device nodes, a socket, FIFOs, a pseudo-terminal and a
 * redirected standard output. Most tests are tables of cases. The round-trip test feeds
 * formatConfig straight into parseConfig, so the two must agree on field order. HangGuard turns
 * any call that blocks for good into a process failure.
 */
#include "settings/config.h"
#include "settings_fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Expected for exponents past the double range: the table wants 1e400 to read as infinity, while
// 1e-400 underflows to 0.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The table fixes lineValue's rules. Text after the first "=" is read as a decimal number, or the
// whole line if there is no "=". Blanks, tabs and line feeds are skipped wherever they stand,
// reading stops at the first other character, and no digit at all gives 0. Example: "X = 1 4"
// reads 1, skips the blank and reads 4, giving 14. "X = 2e+" stops before the e because no
// exponent digit follows, giving 2. "X = 0x10" reads the 0 and stops at the x.
TEST(ConfigNumber, ValueOfALine)
{
    struct Case {
        const char* line;
        double value;
    } const cases[] = {
        {"DEVICE = 14", 14},
        {"DEVICE =  14", 14},          // the file's own form: two blanks
        {"DEVICE=14", 14},
        {"DEVICE = -1", -1},
        {"DEVICE = 2.5", 2.5},
        {"AUTO-RELOAD FILE = yes", 0},
        {"ANY KEY = 14abc", 14},
        {"14", 14},                    // no "=": the whole line is the value
        {"DEVICE 14", 0},              // ... and then it starts with a letter
        {"X = 1e1", 10},
        {"X = 1E+2", 100},
        {"X = 1.5e-1", 0.15},
        {"X = 2e", 2},                 // an exponent letter without digits is not part of the number
        {"X = 2e+", 2},
        {"X =\t1\t4", 14},             // blanks, tabs and line feeds go wherever they stand
        {"X = 1 4", 14},
        {"X = - 3", -3},
        {"X = 1\n5", 15},
        {"X = +5", 5},
        {"X = .5", 0.5},
        {"X = 7.", 7},
        {"X = -", 0},
        {"X = .", 0},
        {"X = ", 0},
        {"X =", 0},
        {"", 0},
        {"A = 3 = 4", 3},              // only the first "=" separates
        {"X = 0x10", 0},
        {"X = 3,5", 3},
        {"X = 1e400", kInf},
        {"X = -1e400", -kInf},
        {"X = 1e-400", 0},
        {"X = 0003", 3},
    };
    // The line is printed between quotes so that a failing case shows its leading and trailing
    // blanks.
    for (const Case& c : cases)
        EXPECT_EQ(lineValue(QString::fromLatin1(c.line)), c.value) << '"' << c.line << '"';
}

// Ties go to the even neighbour on both signs: 2.5 gives 2 and -2.5 gives -2, while 20.5 gives 20.
// Other values go to the nearest integer, so 0.49999999, just under the tie, gives 0.
TEST(ConfigNumber, RoundsHalvesToEven)
{
    struct Case {
        double in, out;
    } const cases[] = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {-3.5, -4},
        {2.4, 2}, {2.6, 3}, {-2.6, -3}, {14, 14}, {20.5, 20}, {0.49999999, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roundHalfEven(c.in), c.out) << c.in;
}

TEST(ConfigNumber, ListIndexMustFitSixteenBits)
{
    struct Case {
        double in;
        std::optional<std::int16_t> out;
    } const cases[] = {
        {14, 14},
        {-1, -1},
        {32767.4, 32767},
        {32767.5, std::nullopt},  // rounds to 32768
        {-32768.5, -32768},       // rounds to the even -32768
        {-32769, std::nullopt},
        {70000, std::nullopt},
        {1e10, std::nullopt},
        {kInf, std::nullopt},
        {std::nan(""), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toListIndex(c.in), c.out) << c.in;
}

// CR LF counts as one ending, and a lone CR or LF as one each. A trailing ending adds no empty
// last line, and empty input gives no lines at all.
TEST(ConfigFile, LineEndings)
{
    EXPECT_EQ(splitLines("a\r\nb\r\n"), (QStringList{"a", "b"}));
    EXPECT_EQ(splitLines("a\nb\rc"), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(splitLines("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(splitLines("a\n\rb"), (QStringList{"a", "", "b"}));  // LF then CR: two endings
    EXPECT_TRUE(splitLines("").isEmpty());
}

// Each number gets a leading blank in place of a sign, so a non-negative value shows two blanks
// after "=" and -1 shows one. The two flags are written as 1 or 0 after a single blank. Every line
// ends in CR LF.
TEST(ConfigFile, FormatIsExact)
{
    ConfigValues v;
    v.comPort = 3;
    v.deviceIndex = 14;
    v.protectionIndex = 0;
    v.autoReload = true;
    v.verifyAfterProgram = false;
    EXPECT_EQ(formatConfig(v), QByteArray("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\n"
                                          "COM PORT =  3\r\n"
                                          "DEVICE =  14\r\n"
                                          "PROTECTION =  0\r\n"
                                          "AUTO-RELOAD FILE = 1\r\n"
                                          "VERIFY AFTER PROGRAM = 0\r\n"));

    // The aggregate order is comPort, deviceIndex, protectionIndex, autoReload,
    // verifyAfterProgram, as the field assignments above confirm.
    v = {0, -1, -1, false, true};
    EXPECT_EQ(formatConfig(v), QByteArray("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\n"
                                          "COM PORT =  0\r\n"
                                          "DEVICE = -1\r\n"
                                          "PROTECTION = -1\r\n"
                                          "AUTO-RELOAD FILE = 0\r\n"
                                          "VERIFY AFTER PROGRAM = 1\r\n"));
}

TEST(ConfigFile, RoundTrip)
{
    const ConfigValues cases[] = {
        {3, 14, 0, true, false}, {0, -1, -1, false, true}, {8, 20, 4, true, true}, {1, 0, 3, false, false}};
    for (const ConfigValues& v : cases) {
        const ConfigReading r = parseConfig(formatConfig(v));
        EXPECT_TRUE(r.complete());
        EXPECT_EQ(r.values, v) << formatConfig(v).toStdString();
    }
}

TEST(ConfigFile, ReadsAsFarAsTheFileIsGood)
{
    const char* good = "H\r\nCOM PORT =  3\r\nDEVICE =  14\r\nPROTECTION =  2\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 1\r\n";
    struct Case {
        const char* name;
        QByteArray text;
        int settingsRead;
        ConfigValues values;  // only the first settingsRead fields are compared
    } const cases[] = {
        {"whole file", good, 5, {3, 14, 2, true, true}},
        {"no header check, keys misspelt", "anything\r\nPROT = 3\r\nDEV=14\r\nX = 2\r\nY = 1\r\nZ = 1", 5, {3, 14, 2, true, true}},
        {"LF endings", "H\nC = 3\nD = 14\nP = 2\nA = 1\nV = 1\n", 5, {3, 14, 2, true, true}},
        {"extra lines ignored", QByteArray(good) + "junk\r\n", 5, {3, 14, 2, true, true}},
        {"DOS end-of-file byte after line 6", QByteArray(good) + "\x1A", 5, {3, 14, 2, true, true}},
        {"control bytes after line 6", QByteArray(good) + QByteArray("\0\x01\x7F\r\n\x1A", 6), 5, {3, 14, 2, true, true}},
        {"control byte in line 6", QByteArray("H\r\nC = 3\r\nD = 14\r\nP = 2\r\nA = 1\r\nV = 1\x1A\r\n"), 0, {}},
        {"NUL in the header", QByteArray("H\0\r\nC = 3\r\nD = 14\r\nP = 2\r\nA = 1\r\nV = 1\r\n", 40), 0, {}},
        {"tab in a line read", "H\r\nC =\t3\r\nD = 14\r\nP = 2\r\nA = 1\r\nV = 1\r\n", 5, {3, 14, 2, true, true}},
        {"port 0", "H\r\nC = 0\r\nD = 1\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 5, {0, 1, 0, false, false}},
        {"port 2.5 is no port", "H\r\nC = 2.5\r\nD = 1\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 5, {0, 1, 0, false, false}},
        {"port 9 is no port", "H\r\nC = 9\r\nD = 1\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 5, {0, 1, 0, false, false}},
        {"port 3.0 is port 3", "H\r\nC = 3.0\r\nD = 1\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 5, {3, 1, 0, false, false}},
        {"device -1", "H\r\nC = 0\r\nD = -1\r\nP = -1\r\nA = 0\r\nV = 0\r\n", 5, {0, -1, -1, false, false}},
        {"device 20.5 rounds to 20", "H\r\nC = 0\r\nD = 20.5\r\nP = 3.5\r\nA = 0\r\nV = 0\r\n", 5, {0, 20, 4, false, false}},
        {"ticks: 2 and yes", "H\r\nC = 0\r\nD = 1\r\nP = 0\r\nA = 2\r\nV = yes\r\n", 5, {0, 1, 0, true, false}},
        {"device 25 outside the list", "H\r\nC = 3\r\nD = 25\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 1, {3}},
        {"device 21 outside the list", "H\r\nC = 3\r\nD = 21\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 1, {3}},
        {"device -2 outside the list", "H\r\nC = 3\r\nD = -2\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 1, {3}},
        {"device too big for 16 bits", "H\r\nC = 3\r\nD = 70000\r\nP = 0\r\nA = 0\r\nV = 0\r\n", 1, {3}},
        {"protection 5 outside the list", "H\r\nC = 3\r\nD = 2\r\nP = 5\r\nA = 0\r\nV = 0\r\n", 2, {3, 2}},
        {"cut after line 3", "H\r\nC = 3\r\nD = 2\r\n", 2, {3, 2}},
        {"cut inside line 6", "H\r\nC = 3\r\nD = 2\r\nP = 1\r\nA = 0\r\nV = 1", 5, {3, 2, 1, false, true}},
        {"header only", "H\r\n", 0, {}},
        {"empty", "", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConfigReading r = parseConfig(c.text);
        EXPECT_EQ(r.settingsRead, c.settingsRead);
        // Settings past the failing line are not compared.
        ConfigValues expected = r.values;
        const int n = c.settingsRead;
        if (n >= 1)
            expected.comPort = c.values.comPort;
        if (n >= 2)
            expected.deviceIndex = c.values.deviceIndex;
        if (n >= 3)
            expected.protectionIndex = c.values.protectionIndex;
        if (n >= 4)
            expected.autoReload = c.values.autoReload;
        if (n >= 5)
            expected.verifyAfterProgram = c.values.verifyAfterProgram;
        EXPECT_EQ(r.values, expected);
    }
}

// Ends the test process (a failure for ctest) if a call blocks for good.
class HangGuard {
public:
    // When SIGALRM arrives unhandled the process ends, so a blocked open or write fails the test
    // run after 20 seconds. The destructor cancels the alarm. A process has only one alarm, so a
    // second guard would reset the first's timer.
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

// On failure this records a non-fatal failure naming the path and returns an all-zero stat, so the
// caller's comparisons still run.
struct stat statOf(const QString& path)
{
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// readConfig gives values only for a file that is read completely, while readConfigFile explains
// why nothing could be read.
TEST(ConfigFile, ReadConfigGivesOnlyWholeFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.jqx");
    EXPECT_FALSE(readConfig(path));  // missing
    EXPECT_FALSE(readConfigFile(path).opened);
    EXPECT_EQ(readConfigFile(path).error, "cannot open: No such file or directory");
    EXPECT_FALSE(readConfigFile(dir.path()).opened);  // a folder is not a file
    EXPECT_EQ(readConfigFile(dir.path()).error, "not a regular file");
    const QString fifo = dir.filePath("fifo.jqx");
    // A FIFO with no writer behind it must be refused by its type rather than opened and read. The
    // guard below catches a read that waits forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    {
        const HangGuard guard;
        EXPECT_EQ(readConfigFile(fifo).error, "not a regular file");
    }

    // Only two of the five settings are present, so readConfig gives nothing even though the file
    // opens.
    ASSERT_TRUE(writeBytes(path, "H\r\nC = 3\r\nD = 2\r\n"));
    EXPECT_FALSE(readConfig(path));
    ASSERT_TRUE(writeBytes(path, formatConfig({5, 7, 1, false, true})));
    EXPECT_EQ(readConfig(path), (ConfigValues{5, 7, 1, false, true}));
}

// The old contents are longer than the new ones, so any leftover tail would show. The listing
// includes hidden files, so a leftover temporary file would show as well.
TEST(AtomicWrite, ReplacesWholeAndLeavesNoTemporaryFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.jqx");
    ASSERT_TRUE(writeBytes(path, "old contents that are longer than the new ones\r\n"));
    ASSERT_TRUE(writeFileAtomically(path, "new\r\n"));
    EXPECT_EQ(readBytes(path), QByteArray("new\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"config.jqx"});
}

TEST(AtomicWrite, FailuresTouchNothing)
{
    QTemporaryDir dir;
    // The folder does not exist.
    EXPECT_FALSE(writeFileAtomically(dir.filePath("missing/config.jqx"), "x"));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));

    // The folder is a plain file.
    const QString notAFolder = dir.filePath("plain");
    ASSERT_TRUE(writeBytes(notAFolder, "keep"));
    EXPECT_EQ(writeFileAtomically(notAFolder + "/config.jqx", "x").error, "cannot open: Not a directory");
    EXPECT_EQ(readBytes(notAFolder), QByteArray("keep"));

    // The target is a folder.
    const QString folder = dir.filePath("config.jqx");
    ASSERT_TRUE(QDir(dir.path()).mkdir("config.jqx"));
    ASSERT_TRUE(writeBytes(folder + "/inside", "keep"));
    EXPECT_EQ(writeFileAtomically(folder, "x").error, "is a folder");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(readBytes(folder + "/inside"), QByteArray("keep"));

    // This final listing proves that none of the three failures left a temporary file or folder
    // behind.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"config.jqx", "plain"}));
}

// The write goes through the link: the link stays a link pointing at the same target, and only the
// target's bytes change.
TEST(AtomicWrite, ALinkToAFileKeepsTheLinkAndReplacesTheFile)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("real.jqx");
    const QString link = dir.filePath("config.jqx");
    ASSERT_TRUE(writeBytes(target, "old\r\n"));
    ASSERT_TRUE(QFile::link(target, link));
    ASSERT_TRUE(writeFileAtomically(link, "new\r\n"));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
    EXPECT_EQ(readBytes(target), QByteArray("new\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden), (QStringList{"config.jqx", "real.jqx"}));
}

// Targets that are not regular files: each is refused for its reason and is
// the same special file afterwards, never a regular file put in its place.
TEST(AtomicWrite, SpecialTargetsAreRefusedAndStaySpecial)
{
    QTemporaryDir dir;
    const QString node = dir.filePath("zero-node");
    // Creating a character device node needs root, so the assertion message says so when it fails.
    ASSERT_EQ(::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0600, makedev(1, 5)), 0) << "mknod needs root";
    const QString toFull = dir.filePath("to-full");
    ASSERT_TRUE(QFile::link("/dev/full", toFull));
    const QString toZero = dir.filePath("to-zero");
    ASSERT_TRUE(QFile::link("/dev/zero", toZero));
    const QString socketPath = dir.filePath("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf keeps the path within sun_path and terminates it; bind then creates the socket file
    // at that path.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", QFile::encodeName(socketPath).constData());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    const QString lonelyFifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(lonelyFifo).constData(), 0600), 0);

    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {node, "cannot write to a device"},
        {toFull, "cannot write to a device"},
        {toZero, "cannot write to a device"},
        {"/dev/null", "cannot write to a device"},
        {socketPath, "cannot write to a socket"},
        {lonelyFifo, "no reader on the FIFO"},  // refused at once, not waited on
    };
    // The lonely FIFO has no reader, so an open that waited for one would hang. The guard turns
    // such a wait into a failure.
    const HangGuard guard;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Mode, inode and device number are compared before and after. A file renamed into place
        // would change the inode, and a regular file would change the mode.
        const struct stat before = statOf(c.path);
        EXPECT_EQ(writeFileAtomically(c.path, formatConfig({})).error, c.reason);
        const struct stat after = statOf(c.path);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    EXPECT_TRUE(QFileInfo(toFull).isSymLink());
    EXPECT_TRUE(S_ISCHR(statOf("/dev/full").st_mode));
    ::close(sock);
}

TEST(AtomicWrite, AFifoWithAReaderIsWrittenIntoAndStaysAFifo)
{
    QTemporaryDir dir;
    const QString fifo = dir.filePath("out.hex");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The read end is opened without blocking first, so this open does not wait for a writer and
    // the writer's own open finds a reader.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // More than a pipe holds, so the writer has to wait for the reader.
    QByteArray bytes(300 * 1024, '\0');
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>('A' + i % 26);

    const HangGuard guard;
    // The result starts as a failure, so a writer thread that never assigns it fails the check.
    WriteResult result{"not run"};
    // The writer runs on its own thread because it blocks whenever the pipe is full, until this
    // loop drains it.
    std::thread writer([&] { result = writeFileAtomically(fifo, bytes); });
    QByteArray got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char chunk[65536];
    // Reads do not block: an empty pipe returns no bytes, and the loop sleeps 1 ms and tries again
    // until every byte has come through or 10 seconds pass.
    while (got.size() < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::read(reader, chunk, sizeof chunk);
        if (n > 0)
            got.append(chunk, n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    writer.join();
    ::close(reader);
    EXPECT_TRUE(result) << result.error.toStdString();
    EXPECT_EQ(got, bytes);
    EXPECT_TRUE(S_ISFIFO(statOf(fifo).st_mode));
}

TEST(AtomicWrite, ATerminalIsWrittenInto)
{
    // Creates a pseudo-terminal pair; the slave's name is the path handed to writeFileAtomically.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const QString slave = QString::fromLocal8Bit(::ptsname(master));
    // Raw, so the bytes arrive as written.
    const int hold = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    termios t{};
    ::tcgetattr(hold, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(hold, TCSANOW, &t);

    const HangGuard guard;
    const QByteArray bytes = ":00000001FF\r\n";
    const WriteResult result = writeFileAtomically(slave, bytes);
    EXPECT_TRUE(result) << result.error.toStdString();
    QByteArray got(64, '\0');
    // One read of up to 64 bytes is enough for the 13-byte record; a failed read counts as zero
    // bytes.
    const ssize_t n = ::read(master, got.data(), static_cast<size_t>(got.size()));
    EXPECT_EQ(got.left(n > 0 ? n : 0), bytes);
    EXPECT_TRUE(S_ISCHR(statOf(slave).st_mode));
    ::close(hold);
    ::close(master);
}

// Binds standard output to `fd` while it lives.
class StandardOutputTo {
public:
    explicit StandardOutputTo(int fd)
    {
        // Flushing first sends anything already buffered to the old target, not to fd; the dup
        // keeps the original descriptor for the destructor.
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ok_ = saved_ >= 0 && ::dup2(fd, STDOUT_FILENO) == STDOUT_FILENO;
    }
    ~StandardOutputTo()
    {
        // The flush sends output buffered while bound into fd before the original descriptor is
        // restored.
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    // Copying is deleted because two copies would restore and close the same saved descriptor
    // twice.
    StandardOutputTo(const StandardOutputTo&) = delete;
    StandardOutputTo& operator=(const StandardOutputTo&) = delete;
    bool ok() const { return ok_; }

private:
    int saved_ = -1;
    bool ok_ = false;
};

TEST(AtomicWrite, StandardOutputIsWrittenDirectlyAndAFullOneIsAnError)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("captured");
    ASSERT_TRUE(writeBytes(file, "before|"));
    const ino_t inode = statOf(file).st_ino;
    // With O_APPEND each write through standard output lands at the end. The inode check below
    // then shows the file was appended to, not replaced.
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    {
        const StandardOutputTo out(fd);
        ASSERT_TRUE(out.ok());
        EXPECT_TRUE(writeFileAtomically("-", "dash|"));
        // The names of standard output write through it too: the file it is
        // bound to is appended to, not replaced.
        EXPECT_TRUE(writeFileAtomically("/dev/stdout", "dev-stdout|"));
        EXPECT_TRUE(writeFileAtomically("/proc/self/fd/1", "proc"));
    }
    ::close(fd);
    EXPECT_EQ(readBytes(file), QByteArray("before|dash|dev-stdout|proc"));
    EXPECT_EQ(statOf(file).st_ino, inode);

    const int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    {
        const StandardOutputTo out(full);
        ASSERT_TRUE(out.ok());
        // Writes to /dev/full fail with ENOSPC; the expected error text is the system's message
        // after "cannot write: ".
        EXPECT_EQ(writeFileAtomically("-", "x").error, "cannot write: No space left on device");
        EXPECT_EQ(writeFileAtomically("/dev/stdout", "x").error, "cannot write: No space left on device");
    }
    ::close(full);
    EXPECT_TRUE(S_ISCHR(statOf("/dev/full").st_mode));
}

}  // namespace
