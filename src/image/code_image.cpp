/*
 * Converts an image's hex text to values and bytes, and reports or fills the flash addresses that
 * hold no data. findMissingData() reads the hasData bits to name the first gap and count later
 * blocks with gaps; fillMissingData() closes every gap and sets all of hasData; imageBytes() turns
 * the buffer into bytes only when each entry is two hex digits.
 */
#include "image/code_image.h"

#include "common/text_basics.h"

#include <algorithm>

namespace zendrik {

int Hex_Digit(QChar c)
{
    const char16_t u = c.unicode();
    const int value = u < 0x80 ? hexDigitValue(static_cast<char>(u)) : -1;
    // Any character that is not a hex digit counts as 0 here, so callers never get -1 from a
    // single digit.
    return value < 0 ? 0 : value;
}

int Hex_Digit(QStringView text)
{
    return text.size() == 1 ? Hex_Digit(text[0]) : 0;
}

int Hex_To_Byte(QStringView text)
{
    if (text.size() < 2)
        return -1;
    return Hex_Digit(text[0]) * 16 + Hex_Digit(text[1]);
}

int Hex_To_Word(QStringView text)
{
    if (text.size() < 4)
        return -1;
    return Hex_Digit(text[0]) * 4096 + Hex_Digit(text[1]) * 256 + Hex_Digit(text[2]) * 16 + Hex_Digit(text[3]);
}

std::optional<MissingData> findMissingData(const CodeImage& image, int bytes)
{
    // A negative `bytes` gives an empty range and so nullopt; more than the buffer is cut to
    // 32768.
    const std::size_t end = static_cast<std::size_t>(std::clamp(bytes, 0, kCodeBufferSize));
    std::size_t a = 0;
    while (a < end && image.hasData.test(a))
        ++a;
    if (a == end)
        return std::nullopt;
    MissingData missing;
    missing.first = static_cast<int>(a);
    // With a gap at 70, the block runs 64 to 127, so `last` stops at 127 at most.
    const std::size_t blockEnd = std::min(end, (a / kBlockBytes + 1) * kBlockBytes);
    while (a + 1 < blockEnd && !image.hasData.test(a + 1))
        ++a;
    missing.last = static_cast<int>(a);
    // Each later block counts once at most; the break leaves it at its first missing byte.
    for (std::size_t block = blockEnd; block < end; block += kBlockBytes) {
        for (std::size_t i = block; i < std::min(end, block + kBlockBytes); ++i) {
            if (!image.hasData.test(i)) {
                ++missing.moreBlocks;
                break;
            }
        }
    }
    return missing;
}

void fillMissingData(CodeImage& image, ByteText fill)
{
    for (std::size_t i = 0; i < image.Code_Buffer.size(); ++i) {
        if (!image.hasData.test(i))
            image.Code_Buffer[i] = fill;
    }
    image.hasData.set();
}

std::optional<QByteArray> imageBytes(const CodeImage& image, int size, int* badAddress)
{
    auto isHex = [](char c) { return hexDigitValue(c) >= 0; };
    QByteArray out(size, '\0');
    for (int a = 0; a < size; ++a) {
        const ByteText& e = image.Code_Buffer[static_cast<std::size_t>(a)];
        // This checks the digits first, because Hex_To_Byte would read a non-hex character as 0.
        if (e.size() != 2 || !isHex(e.at(0)) || !isHex(e.at(1))) {
            if (badAddress)
                *badAddress = a;
            return std::nullopt;
        }
        out[a] = static_cast<char>(Hex_To_Byte(e));
    }
    return out;
}

}  // namespace zendrik
