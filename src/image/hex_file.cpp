#include "image/hex_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <array>
#include <cstring>
#include <memory>

namespace zendrik {

namespace {

// The biggest PSoC1 image (32 KB of flash plus protection and checksum) is
// about 72 KB of text. Anything past 16 MiB cannot be one of ours, so it is
// refused before a single byte is read instead of being pulled into memory.
constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;

// Shortest line the flash section looks at, and the shortest one the
// protection section looks at; anything shorter is passed over unread.
constexpr int kMinDataPhaseLine = 10;
constexpr int kMinProtectionPhaseLine = 11;

// ':' + count, address (2 bytes), type and record checksum, as hex pairs.
constexpr int kRecordOverhead = 1 + 2 * (1 + 2 + 1 + 1);

// 0-based offset of the first data character (position 10 in 1-based terms).
constexpr int kDataOffset = 9;

constexpr std::array<signed char, 256> makeHexTable()
{
    std::array<signed char, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
    return t;
}
constexpr auto kHex = makeHexTable();

int hexValue(char c) { return kHex[static_cast<unsigned char>(c)]; }

// One line of the file, terminator excluded. Points into the file buffer.
struct Line {
    const char* p = nullptr;
    int len = 0;

    // The byte whose two hex characters start at offset `i`; only valid on a
    // line that passed isRecord().
    int byteAt(int i) const { return hexValue(p[i]) * 16 + hexValue(p[i + 1]); }
    int count() const { return byteAt(1); }
    int address() const { return byteAt(3) * 256 + byteAt(5); }
    int type() const { return byteAt(7); }
    // Positions 10-13 compared as text, as the area markers are.
    bool marks(const char (&text)[5]) const { return len >= kDataOffset + 4 && std::memcmp(p + kDataOffset, text, 4) == 0; }
};

// Splits the buffer at LF; a CR right before the LF belongs to the
// terminator. A final line without terminator still counts, but a
// terminator at the very end does not open an empty extra line.
class LineReader {
public:
    explicit LineReader(QByteArrayView data) : cur_(data.data()), end_(data.data() + data.size()) {}

    bool next(Line& line)
    {
        if (cur_ >= end_)
            return false;
        const char* lf = static_cast<const char*>(std::memchr(cur_, '\n', static_cast<std::size_t>(end_ - cur_)));
        const char* stop = lf ? lf : end_;
        line.p = cur_;
        line.len = static_cast<int>(stop - cur_);
        if (lf && line.len > 0 && line.p[line.len - 1] == '\r')
            --line.len;
        cur_ = lf ? lf + 1 : end_;
        return true;
    }

private:
    const char* cur_;
    const char* end_;
};

// A complete record: ':' and nothing but hex pairs, exactly as many data
// bytes as the count says, and a record checksum that brings the byte sum
// to zero. Anything the reader stores or steers by must pass this, so a
// truncated or damaged line can never land in the image.
bool isRecord(const Line& l)
{
    if (l.len < kRecordOverhead || l.p[0] != ':' || (l.len - 1) % 2 != 0)
        return false;
    unsigned sum = 0;
    for (int i = 1; i < l.len; i += 2) {
        const int hi = hexValue(l.p[i]);
        const int lo = hexValue(l.p[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        sum += static_cast<unsigned>(hi * 16 + lo);
    }
    return l.len == kRecordOverhead + 2 * l.count() && (sum & 0xFFu) == 0;
}

// Copies the record's data characters, as they stand, to buffer[address...].
// Fails, writing nothing, when the record would pass the end of the buffer.
template <std::size_t N>
bool storeData(const Line& l, std::array<ByteText, N>& buffer)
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

// Reads the whole file into memory, refusing anything that cannot be a HEX
// image by its size. The modification time is taken from the open file so
// that it belongs to the content that was read.
std::optional<QByteArray> readWhole(const QString& path, QDateTime& modified)
{
    if (path.isEmpty())
        return std::nullopt;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    modified = file.fileTime(QFileDevice::FileModificationTime);
    if (!file.isSequential() && file.size() > kMaxFileBytes)
        return std::nullopt;
    QByteArray data = file.isSequential() ? file.read(kMaxFileBytes + 1) : file.readAll();
    if (data.size() > kMaxFileBytes || file.error() != QFileDevice::NoError)
        return std::nullopt;
    return data;
}

// Parses `data` over `image` (which already holds the previous contents).
// A text without a single record is refused too: whoever picks an empty
// file or a file of notes has picked the wrong file.
bool parse(QByteArrayView data, CodeImage& image)
{
    LineReader reader(data);
    Line line;
    bool anyRecord = false;

    // Flash section: data records until the first record of any other
    // type. The 0x0010 record carries the first protection record with it.
    int type = 0;
    while (type == 0 && reader.next(line)) {
        if (line.len < kMinDataPhaseLine || line.p[0] != ':')
            continue;
        if (!isRecord(line))
            return false;
        anyRecord = true;
        type = line.type();
        if (type == 0 && !storeData(line, image.Code_Buffer))
            return false;
        if (type == 4 && line.marks("0010")) {
            Line first;
            if (!reader.next(first) || !isRecord(first) || !storeData(first, image.Secure_Buffer))
                return false;
        }
    }

    // Protection section: every remaining line long enough to be a record
    // is either the 0x0020 marker (its next line holds the chip checksum)
    // or a protection record; the end record stores nothing.
    while (reader.next(line)) {
        if (line.len < kMinProtectionPhaseLine)
            continue;
        if (!isRecord(line))
            return false;
        anyRecord = true;
        if (line.marks("0020")) {
            Line sum;
            // The checksum is the record's first two data bytes; a record
            // with fewer would hand over its own record checksum instead.
            if (!reader.next(sum) || !isRecord(sum) || sum.count() < 2)
                return false;
            image.File_Checksum = QString::fromLatin1(sum.p + kDataOffset, 4);
            continue;
        }
        if (!storeData(line, image.Secure_Buffer))
            return false;
    }
    return anyRecord;
}

}  // namespace

bool parseHexImage(QByteArrayView text, CodeImage& image)
{
    // A new file lands on top of what the image already holds, so the
    // staging copy starts from the current image; it replaces the image
    // only once the whole file has been taken.
    auto staging = std::make_unique<CodeImage>(image);
    if (!parse(text, *staging))
        return false;
    image = *staging;
    return true;
}

std::optional<LoadedFile> readHexFile(const QString& path, CodeImage& image)
{
    QDateTime modified;
    const auto data = readWhole(path, modified);
    if (!data)
        return std::nullopt;

    if (!parseHexImage(*data, image))
        return std::nullopt;

    LoadedFile loaded;
    loaded.path = path;
    loaded.dateText = QLocale::system().toString(modified, QLocale::ShortFormat);
    loaded.checksumCaption = QStringLiteral(": ") + image.File_Checksum.toUpper() + QStringLiteral("  , [Hex File]");
    return loaded;
}

QString fileDateText(const QString& path, bool* ok)
{
    const QFileInfo info(path);
    const bool found = !path.isEmpty() && info.exists();
    if (ok)
        *ok = found;
    if (!found)
        return {};
    return QLocale::system().toString(info.lastModified(), QLocale::ShortFormat);
}

}  // namespace zendrik
