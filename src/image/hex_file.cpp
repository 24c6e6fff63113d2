#include "image/hex_file.h"

#include "common/text_basics.h"

#include "files/input_file.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace zendrik {

namespace {

// ':' + count, address (2 bytes), type and record checksum, as hex pairs.
constexpr int kRecordOverhead = 1 + 2 * (1 + 2 + 1 + 1);

// 0-based offset of the first data character (position 10 in 1-based terms).
constexpr int kDataOffset = 9;


// One line of the file: terminator and trailing blanks and tabs excluded,
// so a blank line has length 0. Points into the file buffer.
struct Line {
    const char* p = nullptr;
    int len = 0;
    int number = 0;  // 1-based

    bool isBlank() const { return len == 0; }
    // The byte whose two hex characters start at offset `i`; only valid on a
    // line that passed recordFault().
    int byteAt(int i) const { return hexDigitValue(p[i]) * 16 + hexDigitValue(p[i + 1]); }
    int count() const { return byteAt(1); }
    int address() const { return byteAt(3) * 256 + byteAt(5); }
    int type() const { return byteAt(7); }
    // Positions 10-13 compared as text, as the area markers are.
    bool marks(const char (&text)[5]) const { return len >= kDataOffset + 4 && std::memcmp(p + kDataOffset, text, 4) == 0; }
};

// Splits the text into lines. CR CR LF, CR LF, LF and a lone CR each end
// one line (CR CR LF is what a text-mode write of CR LF leaves). A UTF-8
// byte-order mark at the very start is passed over. A final line without
// terminator still counts.
class LineReader {
public:
    explicit LineReader(QByteArrayView data) : cur_(data.data()), end_(data.data() + data.size())
    {
        if (data.size() >= 3 && std::memcmp(cur_, "\xEF\xBB\xBF", 3) == 0)
            cur_ += 3;
    }

    bool next(Line& line)
    {
        if (cur_ >= end_)
            return false;
        const char* stop = cur_;
        while (stop < end_ && *stop != '\r' && *stop != '\n')
            ++stop;
        line.p = cur_;
        line.len = static_cast<int>(stop - cur_);
        line.number = ++number_;
        while (line.len > 0 && (line.p[line.len - 1] == ' ' || line.p[line.len - 1] == '\t'))
            --line.len;

        cur_ = stop;
        const auto left = end_ - cur_;
        if (left >= 3 && std::memcmp(cur_, "\r\r\n", 3) == 0)
            cur_ += 3;
        else if (left >= 2 && std::memcmp(cur_, "\r\n", 2) == 0)
            cur_ += 2;
        else if (left >= 1)
            cur_ += 1;
        return true;
    }

    // The next line that is not blank.
    bool nextNonBlank(Line& line)
    {
        while (next(line))
            if (!line.isBlank())
                return true;
        return false;
    }

private:
    const char* cur_;
    const char* end_;
    int number_ = 0;
};

// What keeps a non-blank line from being a complete record, or nullptr when
// it is one: ':' and nothing but hex pairs, exactly as many data bytes as
// the count says, and a record checksum that brings the byte sum to zero.
const char* recordFault(const Line& l)
{
    if (l.p[0] != ':')
        return "not a record";
    for (int i = 1; i < l.len; ++i)
        if (hexDigitValue(l.p[i]) < 0)
            return "not hex";
    if (l.len < kRecordOverhead || l.len < kRecordOverhead + 2 * l.count())
        return "short record";
    if (l.len > kRecordOverhead + 2 * l.count())
        return "long record";
    unsigned sum = 0;
    for (int i = 1; i < l.len; i += 2)
        sum += static_cast<unsigned>(l.byteAt(i));
    if ((sum & 0xFFu) != 0)
        return "bad record checksum";
    return nullptr;
}

// "0x" and `digits` upper-case hex digits.
QString hexNumber(qint64 value, int digits)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

constexpr int kData = 0;
constexpr int kEndOfFileType = 1;
constexpr int kExtendedSegment = 2;
constexpr int kStartSegment = 3;
constexpr int kExtendedLinear = 4;
constexpr int kStartLinear = 5;

class Parser {
public:
    Parser(QByteArrayView data, CodeImage& image) : reader_(data), image_(image) {}

    // Parses the whole text over the image; nullopt when it was taken.
    std::optional<HexError> run()
    {
        Line line;
        // Flash section: data records until the protection marker or a
        // record of another type. Extended address records for base 0 (what
        // general tools write first) change nothing here, and start-address
        // records mean nothing to a chip.
        bool protectionMarker = false;
        for (;;) {
            if (!reader_.nextNonBlank(line))
                return noEnd();
            if (auto fault = checked(line))
                return fault;
            const int type = line.type();
            if (type == kEndOfFileType)
                return std::nullopt;
            if (type == kData) {
                if (auto fault = storeFlash(line))
                    return fault;
                continue;
            }
            if (isStartAddress(type))
                continue;
            if (isExtendedAddress(type)) {
                if (extendedBase(line) == 0)
                    continue;
                protectionMarker = type == kExtendedLinear && line.marks("0010");
                if (!protectionMarker && !(type == kExtendedLinear && line.marks("0020")))
                    return unsupportedBase(line);
            }
            break;
        }

        // Protection section: every further record is either the 0x0020
        // marker (its next record holds the chip checksum) or a protection
        // record, whatever its type, until the end record. The data record
        // right after the 0x0010 marker is a protection record whatever it
        // starts with.
        bool firstAfterMarker = protectionMarker;
        for (;;) {
            if (!reader_.nextNonBlank(line))
                return noEnd();
            if (auto fault = checked(line))
                return fault;
            const int type = line.type();
            if (type == kEndOfFileType)
                return std::nullopt;
            if (isStartAddress(type))
                continue;
            const bool mayMark = !(firstAfterMarker && type == kData);
            firstAfterMarker = false;
            if (mayMark && line.marks("0020")) {
                Line sum;
                if (!reader_.nextNonBlank(sum))
                    return HexError{line.number, QStringLiteral("missing checksum record after the 0020 marker")};
                if (auto fault = checked(sum))
                    return fault;
                // The checksum is the record's first two data bytes; a record
                // with fewer would hand over its own record checksum instead.
                if (sum.type() == kEndOfFileType || sum.count() < 2)
                    return HexError{sum.number, QStringLiteral("missing checksum record after the 0020 marker")};
                image_.File_Checksum = QString::fromLatin1(sum.p + kDataOffset, 4);
                continue;
            }
            if (isExtendedAddress(type)) {
                if (type == kExtendedLinear && line.marks("0010"))
                    continue;  // the area named again
                return unsupportedBase(line);
            }
            if (auto fault = storeProtection(line))
                return fault;
        }
    }

    int highestFlashAddress = -1;

private:
    static std::optional<HexError> checked(const Line& l)
    {
        if (const char* fault = recordFault(l))
            return HexError{l.number, QString::fromLatin1(fault)};
        return std::nullopt;
    }
    static HexError noEnd() { return HexError{0, QStringLiteral("no end record")}; }
    static HexError outOfRange(const Line& l) { return HexError{l.number, QStringLiteral("address out of range")}; }
    static HexError unsupportedBase(const Line& l)
    {
        const qint64 base = l.count() == 2 ? qint64{extendedBase(l)} << (l.type() == kExtendedLinear ? 16 : 4) : -1;
        if (base < 0)
            return HexError{l.number, QStringLiteral("unsupported extended address record")};
        return HexError{l.number, QStringLiteral("unsupported extended address ") + hexNumber(base, 8)};
    }

    static bool isStartAddress(int type) { return type == kStartSegment || type == kStartLinear; }
    static bool isExtendedAddress(int type) { return type == kExtendedSegment || type == kExtendedLinear; }
    // The value an extended address record carries; -1 when it is not the
    // two bytes such a record has.
    static int extendedBase(const Line& l) { return l.count() == 2 ? l.byteAt(kDataOffset) * 256 + l.byteAt(kDataOffset + 2) : -1; }

    std::optional<HexError> storeFlash(const Line& l)
    {
        if (auto fault = store(l, image_.Code_Buffer, codeWriter_, QString()))
            return fault;
        for (int i = 0; i < l.count(); ++i)
            image_.hasData.set(static_cast<std::size_t>(l.address() + i));
        if (l.count() > 0)
            highestFlashAddress = std::max(highestFlashAddress, l.address() + l.count() - 1);
        return std::nullopt;
    }

    std::optional<HexError> storeProtection(const Line& l)
    {
        return store(l, image_.Secure_Buffer, secureWriter_, QStringLiteral("protection byte "));
    }

    // Copies the record's data characters, as they stand, to
    // buffer[address...]. Refuses a record that would pass the end of the
    // buffer, or that gives a byte an earlier record of this file set to
    // another value (the same value in another case is no conflict).
    template <std::size_t N>
    static std::optional<HexError> store(const Line& l, std::array<ByteText, N>& buffer, std::vector<int>& writer,
                                         const QString& where)
    {
        const int n = l.count();
        const int a = l.address();
        if (n > 0 && a + n > static_cast<int>(N))
            return outOfRange(l);
        const char* d = l.p + kDataOffset;
        for (int i = 0; i < n; ++i) {
            const auto at = static_cast<std::size_t>(a + i);
            const ByteText byte(d[2 * i], d[2 * i + 1]);
            if (writer[at] != 0 && Hex_To_Byte(buffer[at]) != Hex_To_Byte(byte)) {
                return HexError{l.number, QStringLiteral("overlaps line %1 with other data at %2%3")
                                              .arg(writer[at])
                                              .arg(where, hexNumber(a + i, 4))};
            }
            buffer[at] = byte;
            writer[at] = l.number;
        }
        return std::nullopt;
    }

    // The line of this file that last wrote each entry; 0 for none.
    std::vector<int> codeWriter_ = std::vector<int>(kCodeBufferSize);
    std::vector<int> secureWriter_ = std::vector<int>(kSecureBufferSize);
    LineReader reader_;
    CodeImage& image_;
};

HexResult<LoadedFile> load(const QByteArray& text, const QString& path, const QString& dateText, CodeImage& image)
{
    const auto parsed = parseHexImage(text, image);
    if (!parsed)
        return parsed.error();
    LoadedFile loaded;
    loaded.path = path;
    loaded.dateText = dateText;
    loaded.checksumCaption = QStringLiteral(": ") + image.File_Checksum.toUpper() + QStringLiteral("  , [Hex File]");
    loaded.highestFlashAddress = parsed->highestFlashAddress;
    loaded.sha256 = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    return loaded;
}

// The locale's time format with seconds (its long form) without the time
// zone: unquoted runs of 't' go, with the brackets some locales put around
// them and the blanks left over.
QString timeWithSecondsFormat(const QLocale& locale)
{
    const QString full = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : full) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (!quoted && c == QLatin1Char('t'))
            continue;
        out += c;
    }
    out.remove(QStringLiteral("()"));
    out.remove(QStringLiteral("[]"));
    return out.simplified();
}

}  // namespace

QString HexError::text(const QString& file) const
{
    if (line > 0)
        return file + QLatin1Char(':') + QString::number(line) + QStringLiteral(": ") + reason;
    return file + QStringLiteral(": ") + reason;
}

HexResult<HexSummary> parseHexImage(QByteArrayView text, CodeImage& image)
{
    // A new file lands on top of what the image already holds, so the
    // staging copy starts from the current image; it replaces the image
    // only once the whole file has been taken.
    auto staging = std::make_unique<CodeImage>(image);
    staging->hasData.reset();
    Parser parser(text, *staging);
    if (auto fault = parser.run())
        return *fault;
    image = *staging;
    return HexSummary{parser.highestFlashAddress};
}

HexResult<LoadedFile> readHexFile(const QString& path, CodeImage& image)
{
    const InputBytes in = readRegularFile(path, kMaxHexFileBytes);
    if (!in.ok())
        return HexError{0, in.error};
    return load(in.bytes, path, dateLabelText(in.modified), image);
}

HexResult<LoadedFile> readHexStandardInput(CodeImage& image, const std::atomic<bool>* stop)
{
    const InputBytes in = readStandardInput(kMaxHexFileBytes, stop);
    if (!in.ok())
        return HexError{0, in.error};
    return load(in.bytes, QStringLiteral("-"), QString(), image);
}

QString dateLabelText(const QDateTime& when)
{
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(when.time(), timeWithSecondsFormat(locale));
}

QString fileDateText(const QString& path, bool* ok)
{
    const QFileInfo info(path);
    const bool found = !path.isEmpty() && info.exists();
    if (ok)
        *ok = found;
    if (!found)
        return {};
    return dateLabelText(info.lastModified());
}

}  // namespace zendrik
