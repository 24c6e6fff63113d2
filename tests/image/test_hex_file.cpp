#include "hex_fixtures.h"

#include "image/hex_file.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

namespace zendrik {
namespace {

using namespace test;

QString entry(const CodeImage& image, int i) { return image.Code_Buffer[static_cast<std::size_t>(i)].text(); }
QString secure(const CodeImage& image, int i) { return image.Secure_Buffer[static_cast<std::size_t>(i)].text(); }
QString bytesAt(const QString& hex, int i) { return hex.mid(2 * i, 2); }

class HexFile : public ::testing::Test {
protected:
    std::unique_ptr<CodeImage> imageStore = std::make_unique<CodeImage>();
    CodeImage& image = *imageStore;
    FixtureDir dir;
};

TEST_F(HexFile, FullLayoutFillsAllThreeAreasAndGivesTheLabels)
{
    const QString a = pattern(64, 1).toLower(), b = pattern(64, 2).toLower();
    const QString path = dir.write(QStringLiteral("full.hex"),
        {data(0x0000, a), data(0x0040, b), upper(0x0010), data(0x0000, QStringLiteral("ffffffff")),
         data(0x0004, QStringLiteral("00aa")), upper(0x0020), data(0x0000, QStringLiteral("51d1")), endRecord()});
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    const auto loaded = readHexFile(path, image);

    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->path, path);
    EXPECT_EQ(loaded->dateText, QLocale::system().toString(stamp, QLocale::ShortFormat));
    EXPECT_EQ(loaded->checksumCaption, QStringLiteral(": 51D1  , [Hex File]"));
    EXPECT_EQ(image.File_Checksum, QStringLiteral("51d1"));  // kept as written
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(entry(image, i), bytesAt(a, i)) << i;
        ASSERT_EQ(entry(image, 64 + i), bytesAt(b, i)) << i;
    }
    EXPECT_TRUE(image.Code_Buffer[128].isEmpty());
    EXPECT_EQ(secure(image, 0), QStringLiteral("ff"));
    EXPECT_EQ(secure(image, 3), QStringLiteral("ff"));
    EXPECT_EQ(secure(image, 4), QStringLiteral("00"));
    EXPECT_EQ(secure(image, 5), QStringLiteral("aa"));
    EXPECT_TRUE(image.Secure_Buffer[6].isEmpty());
}

TEST_F(HexFile, LfAndCrLfAndAMissingFinalTerminatorReadAlike)
{
    const QStringList lines{data(0, QStringLiteral("0102")), upper(0x0010), data(0, QStringLiteral("55")), upper(0x0020),
                            data(0, QStringLiteral("0003")), endRecord()};
    QByteArray bare = lines.join(QLatin1Char('\n')).toLatin1();
    for (const auto& [name, path] : {std::pair{"crlf", dir.write(QStringLiteral("crlf.hex"), lines, "\r\n")},
                                     std::pair{"lf", dir.write(QStringLiteral("lf.hex"), lines, "\n")},
                                     std::pair{"bare", dir.writeRaw(QStringLiteral("bare.hex"), bare)}}) {
        CodeImage fresh;
        const auto loaded = readHexFile(path, fresh);
        ASSERT_TRUE(loaded) << name;
        EXPECT_EQ(entry(fresh, 0), QStringLiteral("01")) << name;
        EXPECT_EQ(entry(fresh, 1), QStringLiteral("02")) << name;
        EXPECT_EQ(secure(fresh, 0), QStringLiteral("55")) << name;
        EXPECT_EQ(loaded->checksumCaption, QStringLiteral(": 0003  , [Hex File]")) << name;
    }
}

TEST_F(HexFile, ASecondFileOverlaysTheFirst)
{
    const QString a = pattern(0x1000, 3), b = pattern(0x800, 4);
    QStringList fileA, fileB;
    for (int at = 0; at < 0x1000; at += 64)
        fileA << data(at, a.mid(2 * at, 128));
    fileA << upper(0x0010) << data(0, QStringLiteral("11223344")) << upper(0x0020) << data(0, QStringLiteral("ABCD"))
          << endRecord();
    for (int at = 0; at < 0x800; at += 64)
        fileB << data(at, b.mid(2 * at, 128));
    fileB << endRecord();  // no protection and no checksum area

    ASSERT_TRUE(readHexFile(dir.write(QStringLiteral("a.hex"), fileA), image));
    const auto loaded = readHexFile(dir.write(QStringLiteral("b.hex"), fileB), image);

    ASSERT_TRUE(loaded);
    EXPECT_EQ(entry(image, 0x0000), bytesAt(b, 0));
    EXPECT_EQ(entry(image, 0x07FF), bytesAt(b, 0x7FF));
    EXPECT_EQ(entry(image, 0x0800), bytesAt(a, 0x800));
    EXPECT_EQ(entry(image, 0x0FFF), bytesAt(a, 0xFFF));
    EXPECT_EQ(secure(image, 3), QStringLiteral("44"));
    EXPECT_EQ(image.File_Checksum, QStringLiteral("ABCD"));
    EXPECT_EQ(loaded->checksumCaption, QStringLiteral(": ABCD  , [Hex File]"));
}

TEST_F(HexFile, WithoutAnyChecksumEverTheCaptionIsEmpty)
{
    const auto loaded = readHexFile(dir.write(QStringLiteral("plain.hex"), {data(0, QStringLiteral("C0")), endRecord()}), image);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->checksumCaption, QStringLiteral(":   , [Hex File]"));
}

TEST_F(HexFile, LinesOutsideTheLayoutAreSkippedInBothSections)
{
    const QString path = dir.write(QStringLiteral("noise.hex"),
        {QString(), QStringLiteral("; built by hand, not a record"), QStringLiteral(":0400"),  // data section noise
         data(0, QStringLiteral("0a0b")), QStringLiteral("   "), data(2, QStringLiteral("0c")),
         upper(0x0010), data(0, QStringLiteral("aa")),
         QString(), QStringLiteral("tail"), QStringLiteral(":00000001F"),  // protection section: under 11 characters
         data(1, QStringLiteral("bb")), upper(0x0020), data(0, QStringLiteral("1234")), endRecord(), QString(),
         QString()});

    ASSERT_TRUE(readHexFile(path, image));
    EXPECT_EQ(entry(image, 0), QStringLiteral("0a"));
    EXPECT_EQ(entry(image, 2), QStringLiteral("0c"));
    EXPECT_EQ(secure(image, 0), QStringLiteral("aa"));
    EXPECT_EQ(secure(image, 1), QStringLiteral("bb"));
    EXPECT_EQ(image.File_Checksum, QStringLiteral("1234"));
}

TEST_F(HexFile, AnyOtherRecordTypeEndsTheFlashSection)
{
    // After the start-address record every line is a protection record,
    // whatever its type says.
    const QString path = dir.write(QStringLiteral("types.hex"),
        {data(0, QStringLiteral("01")), rec(0, 5, QStringLiteral("00000000")), data(0x10, QStringLiteral("02")), endRecord()});
    ASSERT_TRUE(readHexFile(path, image));
    EXPECT_EQ(entry(image, 0), QStringLiteral("01"));
    EXPECT_TRUE(image.Code_Buffer[0x10].isEmpty());
    EXPECT_EQ(secure(image, 0x10), QStringLiteral("02"));
}

TEST_F(HexFile, AProtectionRecordStartingWith0020IsTakenForTheChecksumMarker)
{
    const QString path = dir.write(QStringLiteral("0020.hex"),
        {data(0, QStringLiteral("01")), upper(0x0010), data(0, QStringLiteral("ff")), data(1, QStringLiteral("0020ee")),
         data(0, QStringLiteral("beef")), endRecord()});
    ASSERT_TRUE(readHexFile(path, image));
    EXPECT_EQ(image.File_Checksum, QStringLiteral("beef"));
    EXPECT_TRUE(image.Secure_Buffer[1].isEmpty());
}

TEST_F(HexFile, ExtendedAddressZeroFirstSendsTheDataToTheProtectionBuffer)
{
    const QString path = dir.write(QStringLiteral("ela0.hex"),
        {upper(0x0000), data(0x0000, QStringLiteral("0102")), data(0x007E, QStringLiteral("0304")), endRecord()});
    ASSERT_TRUE(readHexFile(path, image));
    EXPECT_EQ(secure(image, 0), QStringLiteral("01"));
    EXPECT_EQ(secure(image, 127), QStringLiteral("04"));
    for (const ByteText& e : image.Code_Buffer)
        ASSERT_TRUE(e.isEmpty());

    // The first address of 128 or more stops the load: nothing is kept.
    auto other = std::make_unique<CodeImage>();
    EXPECT_FALSE(readHexFile(dir.write(QStringLiteral("ela0-far.hex"),
                                       {upper(0x0000), data(0x0000, QStringLiteral("0102")), data(0x0080, QStringLiteral("03"))}),
                             *other));
    EXPECT_TRUE(other->Secure_Buffer[0].isEmpty());
}

// Every file below fails somewhere after earlier records were good; the
// image must come out exactly as it went in.
struct BadFile {
    const char* name;
    QStringList lines;
};

class HexFileRefused : public ::testing::TestWithParam<BadFile> {};

TEST_P(HexFileRefused, LeavesTheImageUntouched)
{
    FixtureDir dir;
    auto image = std::make_unique<CodeImage>();
    fillImage(*image, 'k');
    const auto before = std::make_unique<CodeImage>(*image);

    const QStringList head{data(0, pattern(64, 9)), data(64, pattern(64, 10))};
    EXPECT_FALSE(readHexFile(dir.write(QStringLiteral("bad.hex"), head + GetParam().lines), *image));
    EXPECT_TRUE(sameImage(*image, *before));
}

QString corrupt(QString line, int pos, QChar c)
{
    line[pos] = c;
    return line;
}
// Changes the record checksum's last digit, leaving a well-shaped line.
QString badSum(const QString& line) { return corrupt(line, static_cast<int>(line.size()) - 1, line.back() == u'0' ? u'1' : u'0'); }

INSTANTIATE_TEST_SUITE_P(Table, HexFileRefused,
    ::testing::Values(
        BadFile{"DataPastTheBuffer", {data(0x7FFE, QStringLiteral("010203"))}},
        BadFile{"ProtectionPastTheBuffer", {upper(0x0010), data(0x7E, QStringLiteral("010203"))}},
        BadFile{"LaterProtectionPastTheBuffer", {upper(0x0010), data(0, QStringLiteral("01")), data(0x80, QStringLiteral("02"))}},
        BadFile{"ExtendedZeroThenAddress128", {upper(0x0000), data(0, QStringLiteral("01")), data(0x80, QStringLiteral("02"))}},
        BadFile{"MarkerAsLastLine0010", {upper(0x0010)}},
        BadFile{"MarkerAsLastLine0020", {upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020)}},
        BadFile{"TooShortAfter0010", {upper(0x0010), QStringLiteral(":4")}},
        BadFile{"BadRecordChecksumInFlash", {badSum(data(128, pattern(64, 11))), endRecord()}},
        BadFile{"ShortFlashRecord", {data(128, pattern(4, 12)).remove(11, 2), endRecord()}},
        BadFile{"LongFlashRecord", {data(128, pattern(4, 12)) + QStringLiteral("00"), endRecord()}},
        BadFile{"NonHexInFlashRecord", {corrupt(data(128, QStringLiteral("0102")), 10, u'g'), endRecord()}},
        BadFile{"TenCharacterColonLine", {QStringLiteral(":100000000"), endRecord()}},
        BadFile{"BadFirstProtectionRecord", {upper(0x0010), corrupt(data(0, QStringLiteral("ffff")), 12, u'e')}},
        BadFile{"BadLaterProtectionRecord", {upper(0x0010), data(0, QStringLiteral("ff")), data(1, QStringLiteral("ff")).chopped(1)}},
        BadFile{"BadChecksumRecord", {upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020), corrupt(data(0, QStringLiteral("1234")), 9, u'9')}},
        BadFile{"ChecksumRecordOfOneByte", {upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020), data(0, QStringLiteral("12")), endRecord()}},
        BadFile{"BadMarkerRecord", {corrupt(upper(0x0010), 13, u'3'), data(0, QStringLiteral("ff"))}},
        BadFile{"BadEndRecord", {upper(0x0010), data(0, QStringLiteral("ff")), QStringLiteral(":00000001FE")}},
        BadFile{"TextInTheProtectionSection", {upper(0x0010), data(0, QStringLiteral("ff")), QStringLiteral("end of the image")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HexFile, EveryIndexUpToTheLastIsAccepted)
{
    const QString path = dir.write(QStringLiteral("edges.hex"),
        {data(0x7FFC, QStringLiteral("01020304")), upper(0x0010), data(0x7C, QStringLiteral("05060708")), endRecord()});
    ASSERT_TRUE(readHexFile(path, image));
    EXPECT_EQ(entry(image, 32767), QStringLiteral("04"));
    EXPECT_EQ(secure(image, 127), QStringLiteral("08"));
}

TEST_F(HexFile, FilesThatCannotBeReadAreRefused)
{
    fillImage(image, 'q');
    const auto before = std::make_unique<CodeImage>(image);

    EXPECT_FALSE(readHexFile(QString(), image));
    EXPECT_FALSE(readHexFile(dir.path(QStringLiteral("missing.hex")), image));
    EXPECT_FALSE(readHexFile(dir.path(QString()), image));  // the folder itself

    // Far beyond any PSoC1 image: refused by its size alone.
    const QString huge = dir.writeRaw(QStringLiteral("huge.hex"), data(0, QStringLiteral("01")).toLatin1() + "\r\n");
    {
        QFile f(huge);
        ASSERT_TRUE(f.resize(16LL * 1024 * 1024 + 1));
    }
    EXPECT_FALSE(readHexFile(huge, image));
    EXPECT_TRUE(sameImage(image, *before));
}

TEST_F(HexFile, AFileWithoutRecordsIsRefused)
{
    // Whoever picks an empty file or a file of notes has the wrong file.
    fillImage(image, 'n');
    const auto before = std::make_unique<CodeImage>(image);
    EXPECT_FALSE(readHexFile(dir.write(QStringLiteral("notes.txt"), {QStringLiteral("just some notes")}), image));
    EXPECT_FALSE(readHexFile(dir.writeRaw(QStringLiteral("empty.hex"), QByteArray()), image));
    EXPECT_TRUE(sameImage(image, *before));
}

TEST(FileDate, GivesTheModificationTimeOrReportsItCannot)
{
    FixtureDir dir;
    const QString path = dir.write(QStringLiteral("d.hex"), {endRecord()});
    const QDateTime stamp(QDate(2019, 12, 31), QTime(23, 59, 0));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    bool ok = false;
    EXPECT_EQ(fileDateText(path, &ok), QLocale::system().toString(stamp, QLocale::ShortFormat));
    EXPECT_TRUE(ok);

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(fileDateText(path, &ok).isEmpty());
    EXPECT_FALSE(ok);
    EXPECT_FALSE((fileDateText(QString(), &ok), ok));
}

}  // namespace
}  // namespace zendrik
