// Reply-line assembly without a port: the reads as they come in, the lines
// that complete, and the bound on text that never ends.

#include "link/line_assembler.h"
#include "support/qt_printers.h"

#include <QList>

#include <gtest/gtest.h>

using namespace zendrik;

namespace {

struct Case {
    const char* name;
    qsizetype limit;
    QList<QByteArray> reads;
    QStringList lines;  // every line completed, in order
    QString pending;    // left in the buffer at the end
};

class Assembly : public ::testing::TestWithParam<Case> {};

TEST_P(Assembly, LinesAndWhatIsLeft)
{
    const Case& c = GetParam();
    LineAssembler a(c.limit);
    QStringList lines;
    for (const QByteArray& r : c.reads) {
        if (auto line = a.feed(r))
            lines << *line;
        EXPECT_LE(a.buffer().size(), c.limit);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(a.buffer(), c.pending);
}

INSTANTIATE_TEST_SUITE_P(Table, Assembly,
    ::testing::Values(
        Case{"OneRead", 64, {"OK\r"}, {"OK"}, ""},
        Case{"TwoReads", 64, {"Z", "DK\r"}, {"ZDK"}, ""},
        Case{"TwoLinesInOneReadAreOne", 64, {"AB\rCD\r"}, {"AB\rCD"}, ""},
        Case{"CarriageReturnAloneIsAnEmptyLine", 64, {"\r", "OK\r"}, {"", "OK"}, ""},
        Case{"LineFeedAfterTheCarriageReturnKeepsItOpen", 64, {"OK\r\n", "ZDK\r"}, {"OK\r\nZDK"}, ""},
        Case{"EmptyReadChangesNothing", 64, {"OK", "", "\r"}, {"OK"}, ""},
        Case{"EightBitBytesAreLatin1", 64, {QByteArray("\0\xff" "OK\r", 5)}, {QString::fromLatin1("\0\xffOK", 4)}, ""},
        // Just at the limit nothing is dropped.
        Case{"FillsToTheLimit", 8, {"1234", "567\r"}, {"1234567"}, ""},
        // Past it the oldest text goes: what completes is noise cut to
        // limit - 1 characters, never the short reply at its end.
        Case{"OverflowKeepsTheNewest", 8, {"abcdefgh", "ij"}, {}, "cdefghij"},
        Case{"LineAfterOverflowIsNoShortReply", 8, {"abcdefgh", "OK\r"}, {"defghOK"}, ""},
        Case{"OneHugeRead", 4, {"0123456789\r"}, {"789"}, ""},
        Case{"WholeAgainAfterTheNoisyLine", 8, {"abcdefghij\r", "OK\r"}, {"defghij", "OK"}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
