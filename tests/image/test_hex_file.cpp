/*
 * Exercises the HEX loader, readHexFile, parseHexImage and readHexStandardInput, on files whose
 * flash records fill Code_Buffer. An upper(0x0010) marker switches later records into
 * Secure_Buffer. An upper(0x0020) marker makes the next record's two bytes, as written, the
 * image's File_Checksum. The tests cover the accepted layouts and line-end forms, a second file
 * laid over the first, and the files a load must refuse. A refusal names the line and reason and
 * leaves the image exactly as it was. Unreadable paths, standard input and the date label are
 * covered too.
 */
#include "hex_fixtures.h"

#include "image/hex_file.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace zendrik {
namespace {

using namespace test;

// Each entry holds one byte as two hex characters, so these compare by text and keep the case as
// written.
QString entry(const CodeImage& image, int i) { return image.Code_Buffer[static_cast<std::size_t>(i)].text(); }
QString secure(const CodeImage& image, int i) { return image.Secure_Buffer[static_cast<std::size_t>(i)].text(); }
// Byte i of a pattern string starts at character 2 * i.
QString bytesAt(const QString& hex, int i) { return hex.mid(2 * i, 2); }

// Ends the test process (a failure for ctest) if a read blocks instead of
// refusing a file that is not a regular one.
class HangGuard {
public:
    // SIGALRM's default action ends the process, so a read that blocks fails the run after 20
    // seconds instead of hanging it.
    HangGuard() { ::alarm(20); }
    // Cancels the pending alarm once the guarded reads are done.
    ~HangGuard() { ::alarm(0); }
};

// Every test gets a fresh, empty image and its own temporary folder.
class HexFile : public ::testing::Test {
protected:
    std::unique_ptr<CodeImage> imageStore = std::make_unique<CodeImage>();
    // Bound to imageStore's object; declared after imageStore so that it is initialised from a
    // pointer that already exists.
    CodeImage& image = *imageStore;
    FixtureDir dir;
};

// One file with all three areas: two 64-byte flash records, four protection bytes, then the
// checksum record.
TEST_F(HexFile, FullLayoutFillsAllThreeAreasAndGivesTheLabels)
{
    // Lower case data shows that the reader keeps each entry's text as written.
    const QString a = pattern(64, 1).toLower(), b = pattern(64, 2).toLower();
    const QString path = dir.write(QStringLiteral("full.hex"),
        {data(0x0000, a), data(0x0040, b), upper(0x0010), data(0x0000, QStringLiteral("ffffffff")),
         data(0x0004, QStringLiteral("00aa")), upper(0x0020), data(0x0000, QStringLiteral("51d1")), endRecord()});
    // A fixed modification time, so that the expected date label can be built with dateLabelText.
    const QDateTime stamp(QDate(2021, 3, 4), QTime(5, 6, 7));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    const auto loaded = readHexFile(path, image);

    // On failure, prints the refusal as path, line and reason.
    ASSERT_TRUE(loaded) << loaded.error().text(path).toStdString();
    EXPECT_EQ(loaded->path, path);
    EXPECT_EQ(loaded->dateText, dateLabelText(stamp));
    // The caption shows the checksum in upper case, while File_Checksum keeps the written lower
    // case.
    EXPECT_EQ(loaded->checksumCaption, QStringLiteral(": 51D1  , [Hex File]"));
    // The second record starts at 0x40 and holds 64 bytes: 0x40 + 64 - 1 = 127.
    EXPECT_EQ(loaded->highestFlashAddress, 127);
    EXPECT_EQ(image.File_Checksum, QStringLiteral("51d1"));  // kept as written
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(entry(image, i), bytesAt(a, i)) << i;
        ASSERT_EQ(entry(image, 64 + i), bytesAt(b, i)) << i;
    }
    // Nothing was written past the flash data, and the image started empty.
    EXPECT_TRUE(image.Code_Buffer[128].isEmpty());
    EXPECT_EQ(secure(image, 0), QStringLiteral("ff"));
    EXPECT_EQ(secure(image, 3), QStringLiteral("ff"));
    // The record at 4 writes "00" and "aa" to protection bytes 4 and 5; bytes 0 to 3 come from the
    // record of four ff bytes.
    EXPECT_EQ(secure(image, 4), QStringLiteral("00"));
    EXPECT_EQ(secure(image, 5), QStringLiteral("aa"));
    EXPECT_TRUE(image.Secure_Buffer[6].isEmpty());
}

// --- form that is not corruption ---------------------------------------------

// One small whole file, every area present, in the form each case gives it.
const QStringList kFormLines{data(0, QStringLiteral("0102")), data(2, QStringLiteral("0304")), upper(0x0010),
                             data(0, QStringLiteral("55")),   upper(0x0020),                  data(0, QStringLiteral("0003")),
                             endRecord()};

// Each line of kFormLines, then afterRecord, then eol.
QByteArray joined(const char* eol, const QString& afterRecord = QString())
{
    QByteArray text;
    for (const QString& l : kFormLines)
        text += (l + afterRecord).toLatin1() + eol;
    return text;
}

// name becomes the test's name; text is the whole file as bytes.
struct FormVariant {
    const char* name;
    QByteArray text;
};

class HexFileForm : public ::testing::TestWithParam<FormVariant> {};

// Each form must load into the very image that the plain CR LF text gives.
TEST_P(HexFileForm, LoadsLikeThePlainFile)
{
    FixtureDir dir;
    auto expected = std::make_unique<CodeImage>();
    // The reference image, parsed from the plain CR LF form of the same lines.
    ASSERT_TRUE(parseHexImage(joined("\r\n"), *expected));

    auto image = std::make_unique<CodeImage>();
    const auto loaded = readHexFile(dir.writeRaw(QStringLiteral("form.hex"), GetParam().text), *image);

    ASSERT_TRUE(loaded) << loaded.error().text(QStringLiteral("form.hex")).toStdString();
    EXPECT_TRUE(sameImage(*image, *expected));
    // The last flash record puts two bytes at 2, so the highest flash entry is 3.
    EXPECT_EQ(loaded->highestFlashAddress, 3);
    EXPECT_EQ(loaded->checksumCaption, QStringLiteral(": 0003  , [Hex File]"));
}

// A blank line and a line of blanks and tabs first, then an empty line and a tab-only line after
// every record.
QByteArray withBlankLines()
{
    QByteArray text = "\r\n \t \r\n";
    for (const QString& l : kFormLines)
        text += l.toLatin1() + "\r\n\r\n\t\r\n";
    return text;
}

// The two texts after the end record show that nothing after it is read, not even a line shaped
// like a record or a 0x1A byte.
INSTANTIATE_TEST_SUITE_P(Table, HexFileForm,
    ::testing::Values(
        FormVariant{"CrLf", joined("\r\n")},
        FormVariant{"Lf", joined("\n")},
        FormVariant{"CrAlone", joined("\r")},
        FormVariant{"CrCrLf", joined("\r\r\n")},
        FormVariant{"NoFinalLineEnd", joined("\r\n").chopped(2)},
        FormVariant{"MixedLineEnds", kFormLines.mid(0, 3).join(QLatin1Char('\n')).toLatin1() + "\r\r\n" +
                                         kFormLines.mid(3, 2).join(QLatin1Char('\r')).toLatin1() + "\r\n" +
                                         kFormLines.mid(5).join(QStringLiteral("\r\n")).toLatin1()},
        FormVariant{"TrailingBlank", joined("\r\n", QStringLiteral(" "))},
        FormVariant{"TrailingTab", joined("\r\n", QStringLiteral("\t"))},
        FormVariant{"TrailingBlanksAndTabsBeforeLf", joined("\n", QStringLiteral(" \t  \t"))},
        FormVariant{"ByteOrderMark", "\xEF\xBB\xBF" + joined("\r\n")},
        FormVariant{"BlankLinesEverywhere", withBlankLines()},
        FormVariant{"TextAfterTheEndRecord", joined("\r\n") + "; notes\r\n:10000000FF\r\n\x1A"},
        FormVariant{"DosEndOfFileByteAfterTheEndRecord", joined("\r\n") + "\x1A"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- the overlay -------------------------------------------------------------

TEST_F(HexFile, ASecondFileOverlaysTheFirstAndReportsItsOwnHighestAddress)
{
    // A fills 0x4000 flash bytes and B only 0x800, so A's data past B's end stays visible.
    const QString a = pattern(0x4000, 3), b = pattern(0x800, 4);
    QStringList fileA, fileB;
    // 64 bytes per record, which is 128 hex characters of the pattern.
    for (int at = 0; at < 0x4000; at += 64)
        fileA << data(at, a.mid(2 * at, 128));
    fileA << upper(0x0010) << data(0, QStringLiteral("11223344")) << upper(0x0020) << data(0, QStringLiteral("ABCD"))
          << endRecord();
    for (int at = 0; at < 0x800; at += 64)
        fileB << data(at, b.mid(2 * at, 128));
    fileB << endRecord();  // no protection and no checksum area

    const auto first = readHexFile(dir.write(QStringLiteral("a.hex"), fileA), image);
    ASSERT_TRUE(first);
    // 0x4000 bytes from 0 end at index 0x3FFF.
    EXPECT_EQ(first->highestFlashAddress, 0x3FFF);
    const auto loaded = readHexFile(dir.write(QStringLiteral("b.hex"), fileB), image);

    ASSERT_TRUE(loaded);
    // The buffer still holds A's data up to 0x3FFF, but B itself ends at 0x7FF.
    EXPECT_EQ(loaded->highestFlashAddress, 0x7FF);
    EXPECT_EQ(entry(image, 0x0000), bytesAt(b, 0));
    EXPECT_EQ(entry(image, 0x07FF), bytesAt(b, 0x7FF));
    // B's last byte is 0x7FF, so from 0x800 on the entries are still A's.
    EXPECT_EQ(entry(image, 0x0800), bytesAt(a, 0x800));
    EXPECT_EQ(entry(image, 0x3FFF), bytesAt(a, 0x3FFF));
    // B has no protection area, so A's protection bytes 11 22 33 44 stay.
    EXPECT_EQ(secure(image, 3), QStringLiteral("44"));
    EXPECT_EQ(image.File_Checksum, QStringLiteral("ABCD"));
    // The caption follows the checksum the image holds, A's, since B gives none.
    EXPECT_EQ(loaded->checksumCaption, QStringLiteral(": ABCD  , [Hex File]"));
}

TEST_F(HexFile, WithoutAnyChecksumEverTheCaptionIsEmpty)
{
    // A fresh image with a file that has no checksum record.
    const auto loaded = readHexFile(dir.write(QStringLiteral("plain.hex"), {data(0, QStringLiteral("C0")), endRecord()}), image);
    ASSERT_TRUE(loaded);
    // The checksum slot is empty: ": " then nothing then "  ," gives a colon, three blanks and a
    // comma.
    EXPECT_EQ(loaded->checksumCaption, QStringLiteral(":   , [Hex File]"));
}

TEST_F(HexFile, BlankLinesAreSkippedInBothSectionsAndAroundTheMarkers)
{
    // Empty lines, blank-only lines and tab-only lines at the start, inside both sections, after
    // the markers and at the end.
    const QString path = dir.write(QStringLiteral("blank.hex"),
        {QString(), QStringLiteral("   "), data(0, QStringLiteral("0a0b")), QStringLiteral("\t"), data(2, QStringLiteral("0c")),
         upper(0x0010), QString(), data(0, QStringLiteral("aa")),
         QStringLiteral("  \t "), data(1, QStringLiteral("bb")), upper(0x0020), QString(), data(0, QStringLiteral("1234")),
         endRecord(), QString(), QString()});

    // The blank lines give no error and leave every data record in its place.
    ASSERT_TRUE(readHexFile(path, image));
    EXPECT_EQ(entry(image, 0), QStringLiteral("0a"));
    EXPECT_EQ(entry(image, 2), QStringLiteral("0c"));
    EXPECT_EQ(secure(image, 0), QStringLiteral("aa"));
    EXPECT_EQ(secure(image, 1), QStringLiteral("bb"));
    EXPECT_EQ(image.File_Checksum, QStringLiteral("1234"));
}

TEST_F(HexFile, AnyOtherRecordTypeEndsTheFlashSection)
{
    // After a record of an unknown type every record is a protection
    // record, whatever its type says.
    const QString path = dir.write(QStringLiteral("types.hex"),
        {data(0, QStringLiteral("01")), rec(0, 6, QStringLiteral("00")), data(0x10, QStringLiteral("02")), endRecord()});
    const auto loaded = readHexFile(path, image);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(entry(image, 0), QStringLiteral("01"));
    // The type-6 record ended the flash section, so the type-0 record at 0x10 went to the
    // protection bytes instead.
    EXPECT_TRUE(image.Code_Buffer[0x10].isEmpty());
    EXPECT_EQ(secure(image, 0x10), QStringLiteral("02"));
    // Only the record at 0 was read as flash.
    EXPECT_EQ(loaded->highestFlashAddress, 0);
}

TEST_F(HexFile, AddressRecordsOfGeneralToolsAreTakenForWhatTheyMean)
{
    // srec_cat and objcopy open with an extended address of 0 (linear or
    // segment) and may add start addresses; none of it moves the data.
    const QString path = dir.write(QStringLiteral("tools.hex"),
        {upper(0x0000), data(0x0000, QStringLiteral("0102")), rec(0, 2, QStringLiteral("0000")), data(0x0080, QStringLiteral("03")),
         rec(0, 5, QStringLiteral("00000000")), rec(0, 3, QStringLiteral("00000000")), data(0x0081, QStringLiteral("04")),
         upper(0x0010), rec(0, 5, QStringLiteral("00000100")), data(0, QStringLiteral("ff")), upper(0x0010),
         data(1, QStringLiteral("fe")), upper(0x0020), data(0, QStringLiteral("1234")), endRecord()});
    // The records of types 2, 3 and 5 are accepted in both sections, and so is a repeated 0x0010
    // marker.
    const auto loaded = readHexFile(path, image);
    ASSERT_TRUE(loaded) << loaded.error().text(path).toStdString();
    // The highest flash record is the one at 0x81, so the extended address of 0 moved nothing.
    EXPECT_EQ(loaded->highestFlashAddress, 0x81);
    EXPECT_EQ(entry(image, 0), QStringLiteral("01"));
    EXPECT_EQ(entry(image, 0x80), QStringLiteral("03"));
    EXPECT_EQ(entry(image, 0x81), QStringLiteral("04"));
    EXPECT_EQ(secure(image, 0), QStringLiteral("ff"));
    EXPECT_EQ(secure(image, 1), QStringLiteral("fe"));
    // The start address record of 0x100 did not shift the protection bytes.
    EXPECT_TRUE(image.Secure_Buffer[2].isEmpty());
    EXPECT_EQ(image.File_Checksum, QStringLiteral("1234"));
}

TEST_F(HexFile, OverlappingRecordsLoadWhenTheyAgreeInValue)
{
    // Byte 0 is written as "3f" and as "3F", and bytes 1 and 2 twice each; the protection byte
    // twice as "ff" and "FF".
    const QString path = dir.write(QStringLiteral("overlap.hex"),
        {data(0, QStringLiteral("3f4041")), data(1, QStringLiteral("4041")), data(0, QStringLiteral("3F")), upper(0x0010),
         data(0, QStringLiteral("ff")), data(0, QStringLiteral("FF")), endRecord()});
    const auto loaded = readHexFile(path, image);
    ASSERT_TRUE(loaded) << loaded.error().text(path).toStdString();
    // Compared by value, because either written case may be the one kept.
    EXPECT_EQ(Hex_To_Byte(image.Code_Buffer[0]), 0x3F);
    EXPECT_EQ(entry(image, 2), QStringLiteral("41"));
}

TEST_F(HexFile, TheImageKnowsWhichBytesTheFileLoadedLastWrote)
{
    // A byte an earlier file left in the buffer does not count for the next.
    ASSERT_TRUE(readHexFile(dir.write(QStringLiteral("a.hex"), {data(0, pattern(64, 1)), data(64, pattern(64, 2)), endRecord()}), image));
    // All 128 bytes up to the limit came from this file.
    EXPECT_FALSE(findMissingData(image, 128));
    // B writes 64 + 10 = 74 bytes, so bytes 74 to 127 are the ones it left unwritten.
    ASSERT_TRUE(readHexFile(dir.write(QStringLiteral("b.hex"), {data(0, pattern(64, 3)), data(64, pattern(10, 4)), endRecord()}), image));
    EXPECT_FALSE(image.Code_Buffer[100].isEmpty());  // still the earlier file's byte
    // Worked numbers with a limit of 4 blocks of 64 bytes. 74 lies in the block 64..127, so last
    // is 127, and the blocks 128..191 and 192..255 are the 2 more.
    const auto missing = findMissingData(image, 4 * 64);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->first, 74);
    EXPECT_EQ(missing->last, 127);
    EXPECT_EQ(missing->moreBlocks, 2);

    // A file of nothing but the end record holds no data at all.
    ASSERT_TRUE(readHexFile(dir.write(QStringLiteral("empty.hex"), {endRecord()}), image));
    // With nothing written, the first of the 64 blocks is reported and the other 63 are counted.
    const auto none = findMissingData(image, 64 * 64);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->first, 0);
    EXPECT_EQ(none->last, 63);
    EXPECT_EQ(none->moreBlocks, 63);

    // Gives every missing entry the text "cc", after which nothing is missing up to the whole
    // buffer.
    fillMissingData(image, ByteText('c', 'c'));
    EXPECT_FALSE(findMissingData(image, kCodeBufferSize));
    EXPECT_EQ(entry(image, 0), QStringLiteral("cc"));
}

TEST_F(HexFile, AProtectionRecordStartingWith0020IsTakenForTheChecksumMarker)
{
    // The record at 1 is an ordinary data record whose data begins with 0020. Yet it counts as the
    // marker, so the next record is taken as the checksum.
    const QString path = dir.write(QStringLiteral("0020.hex"),
        {data(0, QStringLiteral("01")), upper(0x0010), data(0, QStringLiteral("ff")), data(1, QStringLiteral("0020ee")),
         data(0, QStringLiteral("beef")), endRecord()});
    ASSERT_TRUE(readHexFile(path, image));
    EXPECT_EQ(image.File_Checksum, QStringLiteral("beef"));
    // The marker-like record wrote nothing to protection byte 1.
    EXPECT_TRUE(image.Secure_Buffer[1].isEmpty());
}

TEST_F(HexFile, EveryIndexUpToTheLastIsAccepted)
{
    // Four bytes ending exactly at flash index 0x7FFF and at protection index 127.
    const QString path = dir.write(QStringLiteral("edges.hex"),
        {data(0x7FFC, QStringLiteral("01020304")), upper(0x0010), data(0x7C, QStringLiteral("05060708")), endRecord()});
    const auto loaded = readHexFile(path, image);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->highestFlashAddress, 0x7FFF);
    EXPECT_EQ(entry(image, 32767), QStringLiteral("04"));
    EXPECT_EQ(secure(image, 127), QStringLiteral("08"));
}

// --- corruption ----------------------------------------------------------------

// Every file below is refused at the line and for the reason given, after
// earlier records were good; the image must come out exactly as it went in.
struct BadFile {
    // Becomes the test's name.
    const char* name;
    QByteArray tail;  // appended to two good flash records (lines 1 and 2), CR LF line ends
    // The line reported in the error. 0 is used where the error belongs to the whole file, not to
    // one line.
    int line;
    const char* reason;
};

class HexFileRefused : public ::testing::TestWithParam<BadFile> {};

// The image is filled so that any write, even a partial one before the refusal, would show.
TEST_P(HexFileRefused, NamesLineAndReasonAndLeavesTheImageUntouched)
{
    FixtureDir dir;
    auto image = std::make_unique<CodeImage>();
    fillImage(*image, 'k');
    const auto before = std::make_unique<CodeImage>(*image);

    const QByteArray head = (data(0, pattern(64, 9)) + QStringLiteral("\r\n") + data(64, pattern(64, 10)) + QStringLiteral("\r\n")).toLatin1();
    const auto loaded = readHexFile(dir.writeRaw(QStringLiteral("bad.hex"), head + GetParam().tail), *image);

    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().line, GetParam().line);
    EXPECT_EQ(loaded.error().reason, QLatin1String(GetParam().reason));
    EXPECT_TRUE(sameImage(*image, *before));
}

// Replaces the character at pos with c.
QString corrupt(QString line, int pos, QChar c)
{
    line[pos] = c;
    return line;
}
// Changes the record checksum's last digit, leaving a well-shaped line.
QString badSum(const QString& line) { return corrupt(line, static_cast<int>(line.size()) - 1, line.back() == u'0' ? u'1' : u'0'); }

// The lines as a file text with CR LF line ends.
QByteArray lines(const QStringList& l) { return (l.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1(); }

// A 16-byte record at 128: 11 characters of header and 32 of data, then the 2-character checksum.
const QString kRecord = data(128, pattern(16, 12));

INSTANTIATE_TEST_SUITE_P(Table, HexFileRefused,
    ::testing::Values(
        // Cut files.
        BadFile{"CutAtALineBoundary", lines({data(128, pattern(64, 11))}), 0, "no end record"},
        BadFile{"CutAfterTheChecksumArea",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020), data(0, QStringLiteral("1234"))}), 0,
                "no end record"},
        BadFile{"CutInsideARecord", kRecord.left(20).toLatin1(), 3, "short record"},
        BadFile{"CutInsideARecordLeavingFewCharacters", QByteArray(":10"), 3, "short record"},
        BadFile{"CutInsideTheEndRecord", QByteArray(":000000"), 3, "short record"},
        BadFile{"MarkerAsLastLine0010", lines({upper(0x0010)}), 0, "no end record"},
        BadFile{"MarkerAsLastLine0020", lines({upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020)}), 5,
                "missing checksum record after the 0020 marker"},
        // Damaged records.
        BadFile{"FlippedColon", lines({corrupt(kRecord, 0, u';'), endRecord()}), 3, "not a record"},
        BadFile{"ByteOrderMarkInTheMiddle", "\xEF\xBB\xBF" + lines({kRecord, endRecord()}), 3, "not a record"},
        BadFile{"LeadingBlank", lines({QLatin1Char(' ') + kRecord, endRecord()}), 3, "not a record"},
        BadFile{"NoteBeforeTheEnd", lines({QStringLiteral("; built by hand"), endRecord()}), 3, "not a record"},
        BadFile{"TextInTheProtectionSection",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), QStringLiteral("end of the image"), endRecord()}), 5,
                "not a record"},
        BadFile{"BadRecordChecksumInFlash", lines({badSum(data(128, pattern(64, 11))), endRecord()}), 3, "bad record checksum"},
        BadFile{"ShortFlashRecord", lines({data(128, pattern(4, 12)).remove(11, 2), endRecord()}), 3, "short record"},
        BadFile{"LongFlashRecord", lines({data(128, pattern(4, 12)) + QStringLiteral("00"), endRecord()}), 3, "long record"},
        BadFile{"NonHexInFlashRecord", lines({corrupt(data(128, QStringLiteral("0102")), 10, u'g'), endRecord()}), 3, "not hex"},
        BadFile{"TextAfterARecord", lines({kRecord + QStringLiteral(" ; reset vector"), endRecord()}), 3, "not hex"},
        BadFile{"TenCharacterColonLine", lines({QStringLiteral(":100000000"), endRecord()}), 3, "short record"},
        BadFile{"TooShortAfter0010", lines({upper(0x0010), QStringLiteral(":4"), endRecord()}), 4, "short record"},
        BadFile{"BadFirstProtectionRecord",
                lines({upper(0x0010), corrupt(data(0, QStringLiteral("ffff")), 12, u'e'), endRecord()}), 4, "bad record checksum"},
        BadFile{"BadLaterProtectionRecord",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), data(1, QStringLiteral("ff")).chopped(1), endRecord()}), 5,
                "short record"},
        BadFile{"BadChecksumRecord",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020),
                       corrupt(data(0, QStringLiteral("1234")), 9, u'9'), endRecord()}),
                6, "bad record checksum"},
        BadFile{"ChecksumRecordOfOneByte",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020), data(0, QStringLiteral("12")), endRecord()}), 6,
                "missing checksum record after the 0020 marker"},
        BadFile{"EndRecordInPlaceOfTheChecksumRecord",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0020), endRecord()}), 6,
                "missing checksum record after the 0020 marker"},
        BadFile{"BadMarkerRecord", lines({corrupt(upper(0x0010), 13, u'3'), data(0, QStringLiteral("ff")), endRecord()}), 3,
                "bad record checksum"},
        BadFile{"BadEndRecord", lines({upper(0x0010), data(0, QStringLiteral("ff")), QStringLiteral(":00000001FE")}), 5,
                "bad record checksum"},
        // Records that do not fit the buffers.
        BadFile{"DataPastTheBuffer", lines({data(0x7FFE, QStringLiteral("010203")), endRecord()}), 3, "address out of range"},
        BadFile{"ProtectionPastTheBuffer", lines({upper(0x0010), data(0x7E, QStringLiteral("010203")), endRecord()}), 4,
                "address out of range"},
        BadFile{"LaterProtectionPastTheBuffer",
                lines({upper(0x0010), data(0, QStringLiteral("01")), data(0x80, QStringLiteral("02")), endRecord()}), 5,
                "address out of range"},
        // Extended addresses other than 0 and the two area markers.
        BadFile{"ExtendedLinearAddressOne", lines({upper(0x0001), data(0, QStringLiteral("01")), endRecord()}), 3,
                "unsupported extended address 0x00010000"},
        BadFile{"ExtendedSegmentAddress", lines({rec(0, 2, QStringLiteral("1000")), data(0, QStringLiteral("01")), endRecord()}), 3,
                "unsupported extended address 0x00010000"},
        BadFile{"UnknownAreaMarker", lines({upper(0x0030), data(0, QStringLiteral("01")), endRecord()}), 3,
                "unsupported extended address 0x00300000"},
        BadFile{"ExtendedZeroInTheProtectionArea",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), upper(0x0000), data(1, QStringLiteral("ff")), endRecord()}), 5,
                "unsupported extended address 0x00000000"},
        BadFile{"ExtendedSegmentRightAfterTheProtectionMarker",
                lines({upper(0x0010), rec(0, 2, QStringLiteral("0001")), endRecord()}), 4, "unsupported extended address 0x00000010"},
        // Two records of one file that give one byte different values.
        BadFile{"OverlapWithOtherData", lines({data(0x3E, QStringLiteral("0000")), endRecord()}), 3,
                "overlaps line 1 with other data at 0x003E"},
        BadFile{"OverlappingProtectionBytes",
                lines({upper(0x0010), data(0, QStringLiteral("ff")), data(0, QStringLiteral("fe")), endRecord()}), 5,
                "overlaps line 4 with other data at protection byte 0x0000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HexFileLines, CountEveryKindOfLineEnd)
{
    // Line numbers follow the line ends the reader accepts: CR CR LF, CR LF,
    // LF and CR each end one line, a byte-order mark does not make one.
    const QByteArray text = "\xEF\xBB\xBF" + data(0, QStringLiteral("01")).toLatin1() + "\r\r\n" +
                            data(1, QStringLiteral("02")).toLatin1() + "\r" + data(2, QStringLiteral("03")).toLatin1() + "\n" +
                            "\r\n" + badSum(data(3, QStringLiteral("04"))).toLatin1() + "\r\n" + endRecord().toLatin1();
    auto image = std::make_unique<CodeImage>();
    const auto parsed = parseHexImage(text, *image);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().line, 5);
    EXPECT_EQ(parsed.error().reason, QStringLiteral("bad record checksum"));
}

TEST(HexErrorText, NamesFileLineAndReason)
{
    EXPECT_EQ((HexError{12, QStringLiteral("bad record checksum")}.text(QStringLiteral("build/app.hex"))),
              QStringLiteral("build/app.hex:12: bad record checksum"));
    EXPECT_EQ((HexError{0, QStringLiteral("no end record")}.text(QStringLiteral("app.hex"))), QStringLiteral("app.hex: no end record"));
    EXPECT_EQ((HexError{3, QStringLiteral("not hex")}.text(QStringLiteral("-"))), QStringLiteral("-:3: not hex"));
}

// --- files that cannot be read -------------------------------------------------

TEST_F(HexFile, FilesThatCannotBeReadAreRefusedWithTheirReason)
{
    // Filled so that any write during a refused read would show.
    fillImage(image, 'q');
    const auto before = std::make_unique<CodeImage>(image);
    const QString good = dir.write(QStringLiteral("good.hex"), {data(0, QStringLiteral("01")), endRecord()});

    const QString fifo = dir.path(QStringLiteral("fifo.hex"));
    // A FIFO with no writer: opening or reading it could block, which the guard below catches.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToDevice = dir.path(QStringLiteral("zero.hex"));
    // A symbolic link to a device whose reads never end.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), linkToDevice));
    const QString linkToFifo = dir.path(QStringLiteral("to-fifo.hex"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    // Far beyond any PSoC1 image: refused by its size alone.
    const QString huge = dir.writeRaw(QStringLiteral("huge.hex"), data(0, QStringLiteral("01")).toLatin1() + "\r\n");
    // One byte over the size limit.
    ASSERT_TRUE(QFile(huge).resize(kMaxHexFileBytes + 1));

    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {QString(), "cannot open: No such file or directory"},
        {dir.path(QStringLiteral("missing.hex")), "cannot open: No such file or directory"},
        {good + QStringLiteral("/inside.hex"), "cannot open: Not a directory"},
        {dir.path(QString()), "not a regular file"},  // the folder itself
        {fifo, "not a regular file"},
        {linkToFifo, "not a regular file"},
        {linkToDevice, "not a regular file"},
        {QStringLiteral("/dev/null"), "not a regular file"},
        {huge, "file too large"},
    };
    // Covers every read below, the FIFO and the device among them.
    const HangGuard guard;
    for (const auto& c : cases) {
        const auto loaded = readHexFile(c.path, image);
        ASSERT_FALSE(loaded) << c.path.toStdString();
        // All these refusals concern the whole file, so no line is named.
        EXPECT_EQ(loaded.error().line, 0) << c.path.toStdString();
        EXPECT_EQ(loaded.error().reason, QLatin1String(c.reason)) << c.path.toStdString();
    }
    EXPECT_TRUE(sameImage(image, *before));
    // The refusal must leave the FIFO in place, neither opened for writing nor replaced by a file.
    EXPECT_TRUE(QFileInfo(fifo).exists() && !QFileInfo(fifo).isFile());  // still the FIFO
}

TEST_F(HexFile, AFileWithoutRecordsIsRefused)
{
    // Whoever picks an empty file or a file of notes has the wrong file.
    fillImage(image, 'n');
    const auto before = std::make_unique<CodeImage>(image);
    const auto notes = readHexFile(dir.write(QStringLiteral("notes.txt"), {QString(), QStringLiteral("just some notes")}), image);
    ASSERT_FALSE(notes);
    EXPECT_EQ(notes.error().line, 2);
    EXPECT_EQ(notes.error().reason, QStringLiteral("not a record"));
    const auto empty = readHexFile(dir.writeRaw(QStringLiteral("empty.hex"), QByteArray()), image);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().line, 0);
    // With no lines at all, the only reason left is the missing end record.
    EXPECT_EQ(empty.error().reason, QStringLiteral("no end record"));
    EXPECT_TRUE(sameImage(image, *before));
}

// --- standard input --------------------------------------------------------------

// Binds standard input to `path` while it lives.
class StandardInputFrom {
public:
    explicit StandardInputFrom(const QString& path)
        : saved_(::dup(STDIN_FILENO)), fd_(::open(QFile::encodeName(path).constData(), O_RDONLY))
    {
        // Usable only when the old standard input was saved, the file opened and standard input
        // replaced.
        ok_ = saved_ >= 0 && fd_ >= 0 && ::dup2(fd_, STDIN_FILENO) == STDIN_FILENO;
    }
    // Puts the saved standard input back, then closes both descriptors.
    ~StandardInputFrom()
    {
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::close(fd_);
    }
    // Copies would close the same descriptors twice and restore standard input twice.
    StandardInputFrom(const StandardInputFrom&) = delete;
    StandardInputFrom& operator=(const StandardInputFrom&) = delete;
    bool ok() const { return ok_; }

private:
    // The original standard input, to be restored.
    int saved_;
    // The opened file, bound to standard input while this object lives.
    int fd_;
    bool ok_ = false;
};

TEST_F(HexFile, StandardInputLoadsLikeAFileAndIsNamedDash)
{
    const QString path = dir.write(QStringLiteral("in.hex"),
        {data(0x100, QStringLiteral("a1a2")), upper(0x0010), data(0, QStringLiteral("55")), upper(0x0020),
         data(0, QStringLiteral("0143")), endRecord()});
    {
        const StandardInputFrom in(path);
        ASSERT_TRUE(in.ok());
        // Standard input must be bound before this call, as in the scope above.
        const auto loaded = readHexStandardInput(image);
        ASSERT_TRUE(loaded) << loaded.error().text(QStringLiteral("-")).toStdString();
        EXPECT_EQ(loaded->path, QStringLiteral("-"));
        // Standard input has no file time, so there is no date label.
        EXPECT_TRUE(loaded->dateText.isEmpty());
        EXPECT_EQ(loaded->checksumCaption, QStringLiteral(": 0143  , [Hex File]"));
        // The record at 0x100 holds two bytes, so the highest flash entry is 0x101.
        EXPECT_EQ(loaded->highestFlashAddress, 0x101);
        EXPECT_EQ(entry(image, 0x101), QStringLiteral("a2"));
    }

    // Cut short or too long: refused, nothing taken.
    const auto before = std::make_unique<CodeImage>(image);
    // No end record, so this text must be refused.
    const QString cut = dir.write(QStringLiteral("cut.hex"), {data(0x100, QStringLiteral("b1b2"))});
    {
        const StandardInputFrom in(cut);
        ASSERT_TRUE(in.ok());
        const auto loaded = readHexStandardInput(image);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text(QStringLiteral("-")), QStringLiteral("-: no end record"));
    }
    // Empty, then grown past the limit.
    const QString huge = dir.writeRaw(QStringLiteral("huge.hex"), QByteArray());
    ASSERT_TRUE(QFile(huge).resize(kMaxHexFileBytes + 1));
    {
        const StandardInputFrom in(huge);
        ASSERT_TRUE(in.ok());
        const auto loaded = readHexStandardInput(image);
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().text(QStringLiteral("-")), QStringLiteral("-: file too large"));
    }
    // Both refusals left the image as the first load made it.
    EXPECT_TRUE(sameImage(image, *before));
}

// --- the date label ----------------------------------------------------------------

TEST(FileDate, GivesTheModificationTimeWithSecondsOrReportsItCannot)
{
    FixtureDir dir;
    const QString path = dir.write(QStringLiteral("d.hex"), {endRecord()});
    const QDateTime stamp(QDate(2019, 12, 31), QTime(23, 59, 7));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    bool ok = false;
    // The out-parameter reports whether the file's time could be read.
    EXPECT_EQ(fileDateText(path, &ok), dateLabelText(stamp));
    EXPECT_TRUE(ok);
    // Two saves within one minute must look different, whatever the locale.
    EXPECT_NE(dateLabelText(stamp), dateLabelText(stamp.addSecs(1)));

    ASSERT_TRUE(QFile::remove(path));
    // A file that is gone gives an empty text and ok false.
    EXPECT_TRUE(fileDateText(path, &ok).isEmpty());
    EXPECT_FALSE(ok);
    // The comma operator makes the call first, then tests the ok it set: an empty path also fails.
    EXPECT_FALSE((fileDateText(QString(), &ok), ok));
}

}  // namespace
}  // namespace zendrik
