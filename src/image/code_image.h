#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>

namespace zendrik {

// One byte of the image as text: empty, or the two characters exactly as the
// file or the board gave them (case kept). Three bytes instead of a QString
// keep the 32 KB image small and copies cheap.
class ByteText {
public:
    ByteText() = default;
    ByteText(char hi, char lo) : c_{hi, lo}, len_(2) {}

    static ByteText fromText(QStringView text)
    {
        ByteText b;
        b.len_ = static_cast<std::uint8_t>(text.size() < 2 ? text.size() : 2);
        for (int i = 0; i < b.len_; ++i)
            b.c_[i] = static_cast<char>(text[i].toLatin1());
        return b;
    }

    int size() const { return len_; }
    bool isEmpty() const { return len_ == 0; }
    char at(int i) const { return c_[i]; }
    QString text() const { return QString::fromLatin1(c_, len_); }
    void appendTo(QString& out) const
    {
        for (int i = 0; i < len_; ++i)
            out += QLatin1Char(c_[i]);
    }
    friend bool operator==(const ByteText& a, const ByteText& b)
    {
        return a.len_ == b.len_ && (a.len_ < 1 || a.c_[0] == b.c_[0]) && (a.len_ < 2 || a.c_[1] == b.c_[1]);
    }

private:
    char c_[2] = {0, 0};
    std::uint8_t len_ = 0;
};

inline constexpr int kCodeBufferSize = 32768;
inline constexpr int kSecureBufferSize = 128;
inline constexpr int kBlockBytes = 64;
inline constexpr int kBankBytes = 8192;

// The PC-side copy of what belongs in the chip. Nothing clears or fills it:
// a load overwrites what its records name, a chip read what it read.
struct CodeImage {
    std::array<ByteText, kCodeBufferSize> Code_Buffer{};
    std::array<ByteText, kSecureBufferSize> Secure_Buffer{};
    QString File_Checksum;
    // Which Code_Buffer entries hold data the image can vouch for: the bytes
    // the file loaded last wrote, and every block a chip read stored since.
    // A load starts it afresh, so what an earlier file left in the buffer
    // never stands in for a byte the new file lacks.
    std::bitset<kCodeBufferSize> hasData;
};

// The first stretch of flash that holds no data, for a refusal to name.
struct MissingData {
    int first = 0;       // flash address of the first byte without data
    int last = 0;        // last byte without data from there on, within the same block
    int moreBlocks = 0;  // further blocks that lack data too
};

// Looks at flash addresses 0 to bytes - 1; nullopt when every one has data.
std::optional<MissingData> findMissingData(const CodeImage& image, int bytes);

// Writes `fill` into every Code_Buffer entry without data, which then counts
// as having data.
void fillMissingData(CodeImage& image, ByteText fill);

// The first `size` bytes of the code buffer as bytes. Fails on the first
// entry that is not two hex digits (nothing a chip read should leave), with
// its address in `*badAddress`.
std::optional<QByteArray> imageBytes(const CodeImage& image, int size, int* badAddress = nullptr);

// Value of one hex digit; anything that is not exactly one hex digit gives 0.
int Hex_Digit(QStringView text);
int Hex_Digit(QChar c);
// Two digits; -1 for fewer than two characters, extra characters ignored.
int Hex_To_Byte(QStringView text);
// Four digits; -1 for fewer than four characters, extra characters ignored.
int Hex_To_Word(QStringView text);

inline int Hex_To_Byte(const ByteText& b)
{
    if (b.size() < 2)
        return -1;
    return Hex_Digit(QChar::fromLatin1(b.at(0))) * 16 + Hex_Digit(QChar::fromLatin1(b.at(1)));
}

}  // namespace zendrik
