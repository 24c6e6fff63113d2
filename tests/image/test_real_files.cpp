// The reader on files it did not write: toolchain output from public PSoC1
// projects, the demo images in examples/, and files made by srec_cat.

#include "hex_fixtures.h"

#include "image/hex_file.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <memory>

namespace zendrik {
namespace {

using namespace test;

// Totals over a loaded image: the count of filled flash cells and their byte sum, and the count of
// filled protection cells and whether every one of them reads 0xFF.
struct ImageSums {
    int flashBytes = 0;
    unsigned sum = 0;
    int protectionBytes = 0;
    bool protectionAllFF = true;
};

// Walks both buffers and skips empty cells, so only bytes the file wrote are counted. The sum
// grows in an unsigned and is cut to 16 bits once at the end: 16384 bytes of 0xFF sum to 0x3FC000,
// which gives 0xC000.
ImageSums sums(const CodeImage& image)
{
    ImageSums s;
    for (const ByteText& e : image.Code_Buffer) {
        if (e.isEmpty())
            continue;
        ++s.flashBytes;
        s.sum += static_cast<unsigned>(Hex_To_Byte(e));
    }
    for (const ByteText& e : image.Secure_Buffer) {
        if (e.isEmpty())
            continue;
        ++s.protectionBytes;
        // Once a byte other than 0xFF is seen, the flag stays false for the rest of the walk.
        s.protectionAllFF = s.protectionAllFF && Hex_To_Byte(e) == 0xFF;
    }
    s.sum &= 0xFFFF;
    return s;
}

// One sample file, with the flash size it fills and the 16-bit byte sum its checksum record must
// state.
struct RealFile {
    const char* file;
    int flashBytes;
    unsigned checksum;
};

// Keeps the test names that ctest shows free of raw bytes.
void PrintTo(const RealFile& f, std::ostream* os) { *os << f.file; }

class RealWorldFile : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealWorldFile, LoadsWithItsDeclaredChecksum)
{
    // The path is joined at compile time from the samples folder macro and the sample's file name.
    const QString path = QStringLiteral(ZENDRIK_SAMPLES_DIR "/") + QString::fromLatin1(GetParam().file);
    // The real-world samples are optional, so a missing folder skips the test instead of failing
    // it.
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "sample folder not present: " << path.toStdString();

    auto image = std::make_unique<CodeImage>();
    const auto loaded = readHexFile(path, *image);

    ASSERT_TRUE(loaded) << loaded.error().text(path).toStdString();
    // The highest address is the last filled one, so a 16384-byte image reports 0x3FFF.
    EXPECT_EQ(loaded->highestFlashAddress, GetParam().flashBytes - 1);
    const ImageSums s = sums(*image);
    EXPECT_EQ(s.flashBytes, GetParam().flashBytes);
    EXPECT_EQ(s.sum, GetParam().checksum);
    // The checksum read from the file must match the sum recomputed from the loaded bytes.
    EXPECT_EQ(Hex_To_Word(image->File_Checksum), static_cast<int>(GetParam().checksum));
    // There is one protection byte per 256-byte flash block: 64 for 16 KB and 128 for 32 KB.
    EXPECT_EQ(s.protectionBytes, GetParam().flashBytes / 256);
    EXPECT_TRUE(s.protectionAllFF);
    // For a checksum of 0x2B2E, the caption is ": 2B2E  , [Hex File]": four digits, zero-padded
    // and upper case.
    EXPECT_EQ(loaded->checksumCaption,
              QStringLiteral(": ") + QStringLiteral("%1").arg(GetParam().checksum, 4, 16, QLatin1Char('0')).toUpper()
                  + QStringLiteral("  , [Hex File]"));
}

TEST_P(RealWorldFile, NoCutOfItLoads)
{
    // Every cut before the end record is complete: at each line boundary
    // (the end record is missing) and in the middle of each line (a short
    // record). Each is refused with its reason and leaves the image as it
    // was, and the end record alone makes the file whole.
    const QString path = QStringLiteral(ZENDRIK_SAMPLES_DIR "/") + QString::fromLatin1(GetParam().file);
    if (!QFileInfo::exists(path))
        GTEST_SKIP() << "sample folder not present: " << path.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // The text is searched in upper case so that lower-case hex digits still match, and the last
    // match is the closing end record.
    const qsizetype endRecord = text.toUpper().lastIndexOf(":00000001FF");
    ASSERT_GT(endRecord, 0);

    auto image = std::make_unique<CodeImage>();
    // The image starts filled and a copy is kept, so the comparison after the loop can show
    // whether any refused cut wrote to it.
    fillImage(*image, 'c');
    const auto before = std::make_unique<CodeImage>(*image);
    int cuts = 0;
    int line = 1;
    bool afterChecksumMarker = false;
    // The loop visits every line start up to and including the end record's line. The line count
    // is 1-based, to match the parser's messages.
    for (qsizetype start = 0; start <= endRecord; ++line) {
        const qsizetype lineEnd = text.indexOf('\n', start);
        // Every line up to the end record must end in LF, and no line may be empty.
        ASSERT_GT(lineEnd, start);
        const auto atBoundary = parseHexImage(QByteArrayView(text).first(start), *image);
        ASSERT_FALSE(atBoundary) << "cut before line " << line;
        // Right after the 0020 marker line, the parser reports the missing checksum record at the
        // marker's own line, which is line - 1.
        EXPECT_EQ(atBoundary.error().text(QStringLiteral("f")),
                  afterChecksumMarker ? QStringLiteral("f:%1: missing checksum record after the 0020 marker").arg(line - 1)
                                      : QStringLiteral("f: no end record"));
        // This is set only after the boundary check, so it describes the line just passed and
        // applies to the next iteration's boundary cut.
        afterChecksumMarker = text.mid(start, 15) == ":020000040020da";
        // The cut falls halfway along the line. For a line from 100 to its LF at 143, the text
        // ends at 121, inside the record.
        const auto inside = parseHexImage(QByteArrayView(text).first(start + (lineEnd - start) / 2), *image);
        ASSERT_FALSE(inside) << "cut inside line " << line;
        EXPECT_EQ(inside.error().text(QStringLiteral("f")), QStringLiteral("f:%1: short record").arg(line));
        cuts += 2;
        start = lineEnd + 1;
    }
    EXPECT_TRUE(sameImage(*image, *before));
    // Two cuts per line, so more than 520 cuts means each sample has over 260 lines before its end
    // record.
    EXPECT_GT(cuts, 2 * 260);
    // ":00000001FF" is 11 characters long, so this prefix ends right after the end record, with no
    // line ending, and must still load.
    EXPECT_TRUE(parseHexImage(QByteArrayView(text).first(endRecord + 11), *image));
}

// The name generator keeps the text before the first underscore, giving "yishii", "kbumsik" and
// "shokai".
INSTANTIATE_TEST_SUITE_P(Samples, RealWorldFile,
    ::testing::Values(RealFile{"yishii_PSoC1_USBUART_printf_sample_usb_uart_um.hex", 16384, 0x2B2E},
                      RealFile{"kbumsik_PSOC-1-Projects_Lab3B.hex", 16384, 0x51D1},
                      RealFile{"shokai_i2c-uart-cy8c29466_i2c_master.hex", 32768, 0xBFF1}),
    [](const auto& info) { return std::string(info.param.file).substr(0, std::string(info.param.file).find('_')); });

TEST(DemoFiles, LoadWholeWithTheirChecksumAndProtectionPattern)
{
    for (const auto& [file, flashBytes] : {std::pair{"demo-cy8c27443.hex", 16384}, std::pair{"demo-cy8c29466.hex", 32768}}) {
        auto image = std::make_unique<CodeImage>();
        ASSERT_TRUE(readHexFile(QStringLiteral(ZENDRIK_SOURCE_DIR "/examples/") + QLatin1String(file), *image)) << file;
        const ImageSums s = sums(*image);
        EXPECT_EQ(s.flashBytes, flashBytes) << file;
        // The examples carry no fixed checksum, so the file's checksum record is checked against
        // the sum recomputed from the loaded bytes.
        EXPECT_EQ(static_cast<int>(s.sum), Hex_To_Word(image->File_Checksum)) << file;
        EXPECT_EQ(s.protectionBytes, flashBytes / 256) << file;
        EXPECT_EQ(image->Secure_Buffer[1].text(), QStringLiteral("55")) << file;
        // Each block opens with its own address in text.
        QString label;
        // Reads the 16 bytes at 0x1FC0 as Latin-1 characters.
        for (int i = 0; i < 16; ++i)
            label += QChar(Hex_To_Byte(image->Code_Buffer[static_cast<std::size_t>(0x1FC0 + i)]));
        EXPECT_EQ(label, QStringLiteral("Zendrik @0x1FC0 ")) << file;
    }
}

// srec_cat lays out the same areas from its own options: protection bytes
// at 0x100000, the 16-bit byte sum at 0x200000, in 16-byte records with
// upper-case digits and LF line ends.
class SrecCatFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
        // GTEST_SKIP in SetUp skips the test body as well.
        if (srecCat.isEmpty())
            GTEST_SKIP() << "srec_cat not installed (Debian package srecord; scripts/setup.sh installs it)";
    }

    // Runs srec_cat over a 2 KB flash pattern; returns the output path.
    QString make(const QString& name, const QStringList& extraOptions)
    {
        const QString out = dir.path(name);
        // The parentheses group the generated flash so the checksum filter covers only those
        // bytes. The range 0 to 0x800 is end-exclusive, giving 2048 bytes.
        QStringList args{QStringLiteral("("), QStringLiteral("-generate"), QStringLiteral("0"), QStringLiteral("0x800"),
                         QStringLiteral("-repeat-data")};
        for (int v : kFlashPattern)
            args << QString::number(v);
        // A two-byte big-endian sum goes to 0x200000, then eight protection bytes at 0x100000
        // alternating 0xAA and 0x55. The options in extraOptions come last.
        args << QStringLiteral(")") << QStringLiteral("-Checksum_Positive_Big_Endian") << QStringLiteral("0x200000")
             << QStringLiteral("2") << QStringLiteral("1") << QStringLiteral("-generate") << QStringLiteral("0x100000")
             << QStringLiteral("0x100008") << QStringLiteral("-repeat-data") << QStringLiteral("0xaa")
             << QStringLiteral("0x55") << QStringLiteral("-o") << out << QStringLiteral("-intel")
             << QStringLiteral("-output-block-size") << QStringLiteral("16") << QStringLiteral("-disable=exec-start-address")
             << extraOptions;
        QProcess p;
        p.start(srecCat, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        // On a failed run, the test output shows srec_cat's stderr.
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return out;
    }

    // Seven values do not divide 0x800, so the last repeat stops after 0x12 0x34 0x5A 0xC3.
    static constexpr int kFlashPattern[] = {0x12, 0x34, 0x5A, 0xC3, 0x00, 0xFF, 0x7E};
    QString srecCat;
    FixtureDir dir;
};

// Without options srec_cat opens with an extended address record for 0 and
// may add a start address; neither moves the data.
TEST_F(SrecCatFile, LoadsFlashProtectionAndChecksum)
{
    // The three runs use the optional address record, no options, and an execution start address
    // of 0x100.
    const QStringList variants[] = {{QStringLiteral("-enable=optional-address")},
                                    {},
                                    {QStringLiteral("-enable=exec-start-address"), QStringLiteral("-execution-start-address"),
                                     QStringLiteral("0x100")}};
    for (const QStringList& options : variants) {
        SCOPED_TRACE(options.join(QLatin1Char(' ')).toStdString());
        const QString path = make(QStringLiteral("srec.hex"), options);
        // Only the run with no options checks its first line: the extended address record for 0.
        if (options.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            ASSERT_EQ(f.readLine().trimmed(), QByteArray(":020000040000FA"));
        }
        auto image = std::make_unique<CodeImage>();
        const auto loaded = readHexFile(path, *image);

        ASSERT_TRUE(loaded) << loaded.error().text(path).toStdString();
        unsigned sum = 0;
        for (int i = 0; i < 0x800; ++i) {
            const int v = kFlashPattern[i % 7];
            sum += static_cast<unsigned>(v);
            ASSERT_EQ(image->Code_Buffer[static_cast<std::size_t>(i)].text(), hex2(v)) << i;
        }
        // Nothing is loaded past the generated range.
        EXPECT_TRUE(image->Code_Buffer[0x800].isEmpty());
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(image->Secure_Buffer[static_cast<std::size_t>(i)].text(), i % 2 ? QStringLiteral("55") : QStringLiteral("AA"));
        EXPECT_TRUE(image->Secure_Buffer[8].isEmpty());
        // Seven pattern bytes sum to 736. 292 full repeats give 214912, and the last four bytes
        // add 355, for 215267 = 0x348E3. Masked to 16 bits, that shows as "48E3".
        EXPECT_EQ(image->File_Checksum, QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper());
    }
}

}  // namespace
}  // namespace zendrik
