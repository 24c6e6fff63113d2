#include "image/hex_file.h"

#include "image/hex_digit.h"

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

constexpr int kEndOfFileType = 1;

class Parser {
public:
    Parser(QByteArrayView data, CodeImage& image) : reader_(data), image_(image) {}

    // Parses the whole text over the image; nullopt when it was taken.
    std::optional<HexError> run()
    {
        Line line;
        // Flash section: data records until the first record of any other
        // type. The 0x0010 record carries the first protection record with it.
        for (;;) {
            if (!reader_.nextNonBlank(line))
                return noEnd();
            if (auto fault = checked(line))
                return fault;
            const int type = line.type();
            if (type == kEndOfFileType)
                return std::nullopt;
            if (type == 0) {
                if (!storeData(line, image_.Code_Buffer))
                    return outOfRange(line);
                if (line.count() > 0)
                    highestFlashAddress = std::max(highestFlashAddress, line.address() + line.count() - 1);
                continue;
            }
            if (type == 4 && line.marks("0010")) {
                Line first;
                if (!reader_.nextNonBlank(first))
                    return noEnd();
                if (auto fault = checked(first))
                    return fault;
                if (first.type() == kEndOfFileType)
                    return std::nullopt;
                if (!storeData(first, image_.Secure_Buffer))
                    return outOfRange(first);
            }
            break;
        }

        // Protection section: every further record is either the 0x0020
        // marker (its next record holds the chip checksum) or a protection
        // record, whatever its type, until the end record.
        for (;;) {
            if (!reader_.nextNonBlank(line))
                return noEnd();
            if (auto fault = checked(line))
                return fault;
            if (line.type() == kEndOfFileType)
                return std::nullopt;
            if (line.marks("0020")) {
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
            if (!storeData(line, image_.Secure_Buffer))
                return outOfRange(line);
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

    // Copies the record's data characters, as they stand, to
    // buffer[address...]. Fails, writing nothing, when the record would pass
    // the end of the buffer.
    template <std::size_t N>
    static bool storeData(const Line& l, std::array<ByteText, N>& buffer)
    {
        const int n = l.count();
        const int a = l.address();
        if (n > 0 && a + n > static_cast<int>(N))
            return false;
        const char* d = l.p + kDataOffset;
        for (int i = 0; i < n; ++i)
            buffer[static_cast<std::size_t>(a + i)] = ByteText(d[2 * i], d[2 * i + 1]);
        return true;
    }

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
