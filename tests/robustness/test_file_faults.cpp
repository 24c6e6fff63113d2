// Files that are not what they should be: HEX files and settings files that
// are empty, binary, huge, cut short, have endless lines or are not files at
// all (a FIFO among them, which must not block). Each gives its one message
// and leaves the image and the settings as they were.

#include "image/hex_writer.h"
#include "operations/config_ops.h"
#include "operations/file_ops.h"
#include "operations/session.h"
#include "settings/settings_fixtures.h"
#include "support/recording_feedback.h"
#include "support/streams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// The same bytes on every run: a plain linear congruential generator.
QByteArray noise(qsizetype size, unsigned seed)
{
    QByteArray out(size, '\0');
    for (qsizetype i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        out[i] = static_cast<char>(seed >> 16);
    }
    return out;
}

QString write(const QTemporaryDir& dir, const char* name, const QByteArray& bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    EXPECT_TRUE(writeBytes(path, bytes));
    return path;
}

bool sameImage(const CodeImage& a, const CodeImage& b)
{
    return a.Code_Buffer == b.Code_Buffer && a.Secure_Buffer == b.Secure_Buffer && a.File_Checksum == b.File_Checksum;
}

QString fifo(const QTemporaryDir& dir, const char* name)
{
    const QString path = dir.filePath(QLatin1String(name));
    EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
}

// A read that blocks instead of refusing ends the test process (a failure
// for ctest) rather than hanging until ctest's own timeout.
class HangGuard {
public:
    HangGuard() { ::alarm(20); }
    ~HangGuard() { ::alarm(0); }
};

struct BadFile {
    const char* name;
    std::function<QString(const QTemporaryDir&)> make;  // returns the path to load
};

// --- HEX files -------------------------------------------------------------

class BadHexFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadHexFile, ShowsItsMessageAndLeavesImageAndLabelsAsTheyWere)
{
    QTemporaryDir dir;
    RecordingFeedback fb;
    Session s{fb};
    const QByteArray flash = patternImage(8192, 4);
    const QString good = write(dir, "good.hex", formatHexFile(flash, QByteArray(64, '\x11'), flashChecksum(flash)));
    ASSERT_TRUE(Load_Hex_File(s, good).ok());
    const auto before = std::make_unique<CodeImage>(s.image);
    fb.events.clear();

    const HangGuard guard;
    EXPECT_FALSE(Load_Hex_File(s, GetParam().make(dir)).ok());
    EXPECT_EQ(fb.events, QStringList{QStringLiteral("box:Error to open file.")});
    EXPECT_TRUE(sameImage(s.image, *before));
    EXPECT_EQ(fb.file, good);  // the labels still show the good file
}

INSTANTIATE_TEST_SUITE_P(Table, BadHexFile,
    ::testing::Values(
        BadFile{"Empty", [](const QTemporaryDir& d) { return write(d, "empty.hex", QByteArray()); }},
        BadFile{"NoRecordAtAll", [](const QTemporaryDir& d) { return write(d, "notes.hex", "\r\n; build notes\r\n\r\n"); }},
        BadFile{"Binary", [](const QTemporaryDir& d) { return write(d, "binary.hex", noise(64 * 1024, 7)); }},
        BadFile{"RecordsFarPast32K",
                [](const QTemporaryDir& d) {
                    // 64 KB of good records: everything from 0x8000 on has no
                    // place in the image.
                    return write(d, "huge.hex", formatHexFile(patternImage(65536 - 16, 5)));
                }},
        BadFile{"RecordLineOfThousandsOfCharacters",
                [](const QTemporaryDir& d) {
                    return write(d, "long.hex", ":10000000" + QByteArray(20000, 'A') + "\r\n:00000001FF\r\n");
                }},
        BadFile{"LongLineInTheProtectionSection",
                [](const QTemporaryDir& d) {
                    QByteArray text = formatHexFile(patternImage(64, 6), QByteArray(64, '\0'));
                    text.insert(text.lastIndexOf(':'), QByteArray(20000, 'x') + "\r\n");
                    return write(d, "prot.hex", text);
                }},
        BadFile{"NoteBeforeTheRecords",
                [](const QTemporaryDir& d) { return write(d, "noted.hex", QByteArray(50000, '#') + "\r\n" + formatHexFile(patternImage(4096, 9))); }},
        BadFile{"CutAtALineBoundary",
                [](const QTemporaryDir& d) {
                    // Half of another build, cut where a record ends: laid
                    // over the image it would mix two builds.
                    const QByteArray whole = formatHexFile(patternImage(8192, 12));
                    return write(d, "half.hex", whole.left(whole.indexOf('\n', whole.size() / 2) + 1));
                }},
        BadFile{"Folder", [](const QTemporaryDir& d) { return d.path(); }},
        BadFile{"Fifo", [](const QTemporaryDir& d) { return fifo(d, "fifo.hex"); }},
        BadFile{"LinkToAFifo",
                [](const QTemporaryDir& d) {
                    const QString path = d.filePath(QStringLiteral("link.hex"));
                    EXPECT_TRUE(QFile::link(fifo(d, "fifo.hex"), path));
                    return path;
                }},
        BadFile{"LinkToAnEndlessDevice",
                [](const QTemporaryDir& d) {
                    const QString path = d.filePath(QStringLiteral("zero.hex"));
                    EXPECT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
                    return path;
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongHexLines, BlankOnesAreSkippedAndTheFileLoads)
{
    // A line of nothing but blanks and tabs is a blank line however long.
    QTemporaryDir dir;
    RecordingFeedback fb;
    Session s{fb};
    const QByteArray flash = patternImage(4096, 9);
    QByteArray blank(50000, ' ');
    for (qsizetype i = 0; i < blank.size(); i += 7)
        blank[i] = '\t';
    const QString path = write(dir, "blank.hex", blank + "\r\n" + formatHexFile(flash));
    ASSERT_TRUE(Load_Hex_File(s, path).ok());
    for (int a = 0; a < flash.size(); ++a)
        ASSERT_EQ(Hex_To_Byte(s.image.Code_Buffer[static_cast<std::size_t>(a)]), static_cast<unsigned char>(flash[a]));
}

// --- settings files --------------------------------------------------------

const QByteArray kGoodConfig =
    "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  2\r\nDEVICE =  7\r\nPROTECTION =  3\r\n"
    "AUTO-RELOAD FILE = 0\r\nVERIFY AFTER PROGRAM = 1\r\n";

class BadConfigFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadConfigFile, ShowsItsMessageAndAppliesNothing)
{
    QTemporaryDir dir;
    RecordingFeedback fb;
    Session s{fb};
    Select_Device(s.device, kDefaultDeviceIndex);
    FakeConfigTarget target;
    const FakeConfigTarget start = target;

    const QString path = GetParam().make(dir);
    const HangGuard guard;
    EXPECT_FALSE(Load_Config(s, target, path).ok());
    EXPECT_EQ(fb.events, QStringList{QStringLiteral("box:Error to load config ") + path});
    EXPECT_TRUE(target.clicks.empty());  // no port was chosen
    EXPECT_EQ(target.device, start.device);
    EXPECT_EQ(target.protection, start.protection);
    EXPECT_EQ(target.reload, start.reload);
    EXPECT_EQ(target.verify, start.verify);
    EXPECT_EQ(s.device.Device_ID, QStringLiteral("000B"));
}

INSTANTIATE_TEST_SUITE_P(Table, BadConfigFile,
    ::testing::Values(
        BadFile{"Folder",
                [](const QTemporaryDir& d) {
                    QDir(d.path()).mkdir(QStringLiteral("config.jqx"));
                    return d.filePath(QStringLiteral("config.jqx"));
                }},
        BadFile{"Binary", [](const QTemporaryDir& d) { return write(d, "config.jqx", noise(4096, 3)); }},
        BadFile{"NulInAGoodFile",
                [](const QTemporaryDir& d) {
                    QByteArray text = kGoodConfig;
                    text.insert(text.indexOf("PROTECTION"), '\0');
                    return write(d, "config.jqx", text);
                }},
        BadFile{"FarTooBig",
                [](const QTemporaryDir& d) { return write(d, "config.jqx", kGoodConfig + QByteArray(2 * 1024 * 1024, ' ')); }},
        BadFile{"LinkToAnEndlessDevice",
                [](const QTemporaryDir& d) {
                    const QString path = d.filePath(QStringLiteral("config.jqx"));
                    QFile::link(QStringLiteral("/dev/zero"), path);
                    return path;
                }},
        BadFile{"Fifo", [](const QTemporaryDir& d) { return fifo(d, "config.jqx"); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConfigFileEnd, ADosEndOfFileByteAfterTheSixLinesLoads)
{
    // Only the six lines read are judged; what follows them is never looked at.
    QTemporaryDir dir;
    RecordingFeedback fb;
    Session s{fb};
    for (const QByteArray& after : {QByteArray("\x1A"), QByteArray("\x1A\0\x01junk\r\n"), noise(512, 5)}) {
        FakeConfigTarget target;
        EXPECT_TRUE(Load_Config(s, target, write(dir, "config.jqx", kGoodConfig + after)).ok());
        EXPECT_TRUE(fb.events.isEmpty()) << fb.events.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(target.clicks, std::vector<int>{2});
        EXPECT_EQ(target.device, 7);
        EXPECT_EQ(target.protection, 3);
        EXPECT_FALSE(target.reload);
        EXPECT_TRUE(target.verify);
    }
}

TEST(LongConfigLines, LoadLikeShortOnes)
{
    // Reading is positional and takes each line's leading number: very long
    // lines change nothing as long as the file stays a text file.
    QTemporaryDir dir;
    RecordingFeedback fb;
    Session s{fb};
    FakeConfigTarget target;
    const QByteArray text = "ZENDRIK PROGRAMMER CONFIGURATION FILE" + QByteArray(200000, '=') +
                            "\r\nCOM PORT =  0\r\nDEVICE =  7" + QByteArray(200000, 'x') +
                            "\r\nPROTECTION =" + QByteArray(100000, ' ') + "3\r\nAUTO-RELOAD FILE = 0\r\nVERIFY AFTER PROGRAM = 1\r\n";
    const QString path = write(dir, "config.jqx", text);
    EXPECT_TRUE(Load_Config(s, target, path).ok());
    EXPECT_TRUE(fb.events.isEmpty());
    EXPECT_EQ(target.device, 7);
    EXPECT_EQ(target.protection, 3);
    EXPECT_FALSE(target.reload);
    EXPECT_TRUE(target.verify);
}

}  // namespace
