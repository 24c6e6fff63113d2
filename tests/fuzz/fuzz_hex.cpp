// The HEX reader on arbitrary file text. Whatever the text, the reader must
// not crash, and the image must come out either exactly as it went in (the
// file was refused, with a reason and a line that exists) or changed only
// in entries that now hold two hex characters, with a checksum of four (the
// file was taken). A taken file reports the highest flash entry it wrote,
// and whether a text is taken, and why not, never depends on what the image
// held before.

#include "fuzz_check.h"
#include "image/hex_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace zendrik;

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool isHexPair(const ByteText& b) { return b.size() == 2 && isHex(b.at(0)) && isHex(b.at(1)); }

// The image before the load: entries a file can never write (not hex), and
// some left empty, so that every change shows.
const CodeImage& startImage()
{
    static const std::unique_ptr<CodeImage> image = [] {
        auto img = std::make_unique<CodeImage>();
        for (std::size_t i = 0; i < img->Code_Buffer.size(); i += 2)
            img->Code_Buffer[i] = ByteText('k', static_cast<char>('a' + i % 7));
        for (std::size_t i = 0; i < img->Secure_Buffer.size(); i += 3)
            img->Secure_Buffer[i] = ByteText('s', 's');
        img->File_Checksum = QStringLiteral("kkkk");
        return img;
    }();
    return *image;
}

// Checks the changed entries; returns the highest changed index, or -1.
template <std::size_t N>
int checkArea(const std::array<ByteText, N>& after, const std::array<ByteText, N>& before, bool taken)
{
    // Most inputs change nothing; the byte compare keeps the fuzzer fast.
    if (std::memcmp(after.data(), before.data(), sizeof(ByteText) * N) == 0)
        return -1;
    int highest = -1;
    for (std::size_t i = 0; i < N; ++i) {
        if (after[i] == before[i])
            continue;
        FUZZ_CHECK(taken);
        FUZZ_CHECK(isHexPair(after[i]));
        highest = static_cast<int>(i);
    }
    return highest;
}

// More than the number of lines the text can have, whatever its line ends.
int lineBound(const std::uint8_t* data, std::size_t size)
{
    int n = 1;
    for (std::size_t i = 0; i < size; ++i)
        n += data[i] == '\n' || data[i] == '\r';
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CodeImage& before = startImage();
    auto image = std::make_unique<CodeImage>(before);
    const QByteArrayView text(data, static_cast<qsizetype>(size));
    const auto result = parseHexImage(text, *image);
    const bool taken = result.has_value();

    if (taken) {
        FUZZ_CHECK(result->highestFlashAddress >= -1 && result->highestFlashAddress < kCodeBufferSize);
    } else {
        FUZZ_CHECK(!result.error().reason.isEmpty());
        FUZZ_CHECK(result.error().line >= 0 && result.error().line <= lineBound(data, size));
    }
    const int highestChanged = checkArea(image->Code_Buffer, before.Code_Buffer, taken);
    if (taken)
        FUZZ_CHECK(highestChanged <= result->highestFlashAddress);
    checkArea(image->Secure_Buffer, before.Secure_Buffer, taken);
    if (image->File_Checksum != before.File_Checksum) {
        FUZZ_CHECK(taken);
        FUZZ_CHECK(image->File_Checksum.size() == 4);
        for (QChar c : image->File_Checksum)
            FUZZ_CHECK(c.unicode() < 128 && isHex(static_cast<char>(c.unicode())));
    }

    // The same text over an empty image: taken or refused alike, for the
    // same reason on the same line, and the same highest flash entry.
    auto empty = std::make_unique<CodeImage>();
    const auto again = parseHexImage(text, *empty);
    FUZZ_CHECK(again.has_value() == taken);
    if (taken) {
        FUZZ_CHECK(again->highestFlashAddress == result->highestFlashAddress);
    } else {
        FUZZ_CHECK(again.error().line == result.error().line);
        FUZZ_CHECK(again.error().reason == result.error().reason);
    }
    return 0;
}
