// The HEX reader on arbitrary file text. Whatever the text, the reader must
// not crash, and the image must come out either exactly as it went in (the
// file was refused) or changed only in entries that now hold two hex
// characters, with a checksum of four (the file was taken).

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

template <std::size_t N>
void checkArea(const std::array<ByteText, N>& after, const std::array<ByteText, N>& before, bool taken)
{
    // Most inputs change nothing; the byte compare keeps the fuzzer fast.
    if (std::memcmp(after.data(), before.data(), sizeof(ByteText) * N) == 0)
        return;
    for (std::size_t i = 0; i < N; ++i) {
        if (after[i] == before[i])
            continue;
        FUZZ_CHECK(taken);
        FUZZ_CHECK(isHexPair(after[i]));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const CodeImage& before = startImage();
    auto image = std::make_unique<CodeImage>(before);
    const bool taken = parseHexImage(QByteArrayView(data, static_cast<qsizetype>(size)), *image);

    checkArea(image->Code_Buffer, before.Code_Buffer, taken);
    checkArea(image->Secure_Buffer, before.Secure_Buffer, taken);
    if (image->File_Checksum != before.File_Checksum) {
        FUZZ_CHECK(taken);
        FUZZ_CHECK(image->File_Checksum.size() == 4);
        for (QChar c : image->File_Checksum)
            FUZZ_CHECK(c.unicode() < 128 && isHex(static_cast<char>(c.unicode())));
    }
    return 0;
}
