/*
 * Table-driven checks of the three hex text converters, plus a few calls on ByteText entries. The
 * table fixes their edge rules. A digit reads exactly one character and gives 0 otherwise. A byte
 * needs two characters and a word four, or the result is -1. Longer text is read only for its
 * leading characters, and a non-hex character counts as 0 inside a byte or a word.
 */
#include "image/code_image.h"

#include <gtest/gtest.h>

namespace zendrik {
namespace {

struct ConverterCase {
    // The order of these values must match the kinds table in converterCaseName, which is indexed
    // by them.
    enum Kind { Digit, Byte, Word } kind;
    const char* text;
    int expected;
};

class Converters : public ::testing::TestWithParam<ConverterCase> {};

// "Byte_7f", "Word_Empty": the converter and the text it is given.
std::string converterCaseName(const ::testing::TestParamInfo<ConverterCase>& info)
{
    // Indexed by ConverterCase::Kind, so it needs one name per enum value, in the same order.
    static const char* const kinds[] = {"Digit", "Byte", "Word"};
    const std::string text = info.param.text;
    // The text becomes part of the test name, so each table text must stay letters and digits only
    // and unique per converter; the empty text is named Empty.
    return std::string(kinds[info.param.kind]) + "_" + (text.empty() ? std::string("Empty") : text);
}

TEST_P(Converters, GiveTheValueOrMinusOne)
{
    const auto& c = GetParam();
    const QString text = QString::fromLatin1(c.text);
    // Worked case: Word "7fFe" gives 7*4096 + 15*256 + 15*16 + 14 = 32766, whatever the letter
    // case.
    const int got = c.kind == ConverterCase::Digit  ? Hex_Digit(QStringView(text))
                    : c.kind == ConverterCase::Byte ? Hex_To_Byte(QStringView(text))
                                                    : Hex_To_Word(QStringView(text));
    EXPECT_EQ(got, c.expected) << "\"" << c.text << "\"";
}

INSTANTIATE_TEST_SUITE_P(Table, Converters,
    ::testing::Values(
        ConverterCase{ConverterCase::Digit, "0", 0}, ConverterCase{ConverterCase::Digit, "9", 9},
        ConverterCase{ConverterCase::Digit, "A", 10}, ConverterCase{ConverterCase::Digit, "f", 15},
        ConverterCase{ConverterCase::Digit, "g", 0}, ConverterCase{ConverterCase::Digit, "", 0},
        ConverterCase{ConverterCase::Digit, "1A", 0},
        ConverterCase{ConverterCase::Byte, "", -1}, ConverterCase{ConverterCase::Byte, "7", -1},
        ConverterCase{ConverterCase::Byte, "7f", 127}, ConverterCase{ConverterCase::Byte, "FF", 255},
        ConverterCase{ConverterCase::Byte, "G1", 1}, ConverterCase{ConverterCase::Byte, "zz", 0},
        ConverterCase{ConverterCase::Byte, "0a99", 10},
        ConverterCase{ConverterCase::Word, "1FF", -1}, ConverterCase{ConverterCase::Word, "", -1},
        ConverterCase{ConverterCase::Word, "0010", 16}, ConverterCase{ConverterCase::Word, "ffff", 65535},
        ConverterCase{ConverterCase::Word, "7fFe", 32766}, ConverterCase{ConverterCase::Word, "12345", 0x1234},
        ConverterCase{ConverterCase::Word, "g001", 1}),
    converterCaseName);

TEST(ConvertersOnEntries, ByteTextParsesLikeItsText)
{
    // Entries behave like the texts "" and "7": too short, so -1.
    EXPECT_EQ(Hex_To_Byte(ByteText()), -1);
    EXPECT_EQ(Hex_To_Byte(ByteText::fromText(u"7")), -1);
    EXPECT_EQ(Hex_To_Byte(ByteText('4', '1')), 0x41);
    EXPECT_EQ(Hex_To_Byte(ByteText('0', 'a')), 10);
    EXPECT_EQ(Hex_To_Byte(ByteText('z', 'z')), 0);
}

}  // namespace
}  // namespace zendrik
