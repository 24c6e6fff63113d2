// Reply-line assembly on arbitrary reads. The input is a cut of received
// bytes into reads: the first byte picks a small pending-text limit, then
// each read is a length byte followed by that many bytes.
//
// Two assemblers take the same reads: one with the real limit, which no
// input here can reach and which must therefore match a plain model that
// keeps everything, and one with the small limit, which must hold no more
// than its limit and give exactly the model's line cut to its last
// limit - 1 characters: a line that overflowed is never a short reply.

#include "fuzz_check.h"
#include "link/line_assembler.h"

#include <cstddef>
#include <cstdint>

using namespace zendrik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype smallLimit = 1 + data[0] % 48;
    LineAssembler full;
    LineAssembler small(smallLimit);
    QString model;

    std::size_t pos = 1;
    while (pos < size) {
        const std::size_t want = data[pos++];
        const std::size_t len = want < size - pos ? want : size - pos;
        const QByteArrayView read(data + pos, static_cast<qsizetype>(len));
        pos += len;

        model += QString::fromLatin1(read);
        std::optional<QString> modelLine;
        if (!model.isEmpty() && model.back() == QLatin1Char('\r')) {
            modelLine = model.chopped(1);
            model.clear();
        }

        const auto fullLine = full.feed(read);
        FUZZ_CHECK(fullLine == modelLine);
        FUZZ_CHECK(full.buffer() == model);

        const auto smallLine = small.feed(read);
        FUZZ_CHECK(smallLine.has_value() == modelLine.has_value());
        FUZZ_CHECK(small.buffer().size() <= smallLimit);
        if (modelLine)
            FUZZ_CHECK(*smallLine == modelLine->right(smallLimit - 1));
        else
            FUZZ_CHECK(small.buffer() == model.right(smallLimit));
    }
    return 0;
}
