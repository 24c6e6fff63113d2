#include "settings/config.h"
#include "settings_fixtures.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zendrik;
using namespace zendrik::test;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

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
    for (const Case& c : cases)
        EXPECT_EQ(lineValue(QString::fromLatin1(c.line)), c.value) << '"' << c.line << '"';
}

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

TEST(ConfigFile, LineEndings)
{
    EXPECT_EQ(splitLines("a\r\nb\r\n"), (QStringList{"a", "b"}));
    EXPECT_EQ(splitLines("a\nb\rc"), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(splitLines("a\r\n\r\nb"), (QStringList{"a", "", "b"}));
    EXPECT_EQ(splitLines("a\n\rb"), (QStringList{"a", "", "b"}));  // LF then CR: two endings
    EXPECT_TRUE(splitLines("").isEmpty());
}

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

TEST(ConfigFile, ReadConfigGivesOnlyWholeFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("config.jqx");
    EXPECT_FALSE(readConfig(path));  // missing
    EXPECT_FALSE(readConfigFile(path).opened);
    EXPECT_FALSE(readConfigFile(dir.path()).opened);  // a folder is not a file

    ASSERT_TRUE(writeBytes(path, "H\r\nC = 3\r\nD = 2\r\n"));
    EXPECT_FALSE(readConfig(path));
    ASSERT_TRUE(writeBytes(path, formatConfig({5, 7, 1, false, true})));
    EXPECT_EQ(readConfig(path), (ConfigValues{5, 7, 1, false, true}));
}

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
    EXPECT_FALSE(writeFileAtomically(notAFolder + "/config.jqx", "x"));
    EXPECT_EQ(readBytes(notAFolder), QByteArray("keep"));

    // The target is a folder.
    const QString folder = dir.filePath("config.jqx");
    ASSERT_TRUE(QDir(dir.path()).mkdir("config.jqx"));
    ASSERT_TRUE(writeBytes(folder + "/inside", "keep"));
    EXPECT_FALSE(writeFileAtomically(folder, "x"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(readBytes(folder + "/inside"), QByteArray("keep"));

    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"config.jqx", "plain"}));
}

}  // namespace
