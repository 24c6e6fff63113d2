// The board's command line, its fault patterns and its log escaping.

#include "board/board_options.h"
#include "board/text_escape.h"

#include <gtest/gtest.h>

namespace zendrik {
namespace {

TEST(BoardOptions, DefaultsAndValues)
{
    // The argument list leaves out the program's name. A success leaves error empty.
    const auto d = parseBoardOptions({});
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.options.speed, 115200);
    EXPECT_EQ(d.options.device, kDefaultDeviceIndex);
    EXPECT_EQ(d.options.place, ChipPlace::Socket);

    // Options take their value either after a space or after "=". "--firmware=" gives an empty
    // firmware that is still present. "--reply" splits at the first "=", so "4 *@2=A=B" becomes
    // prefix pattern "4 ", occurrence 2 and reply "A=B". Fault rules keep their command-line
    // order.
    const auto p = parseBoardOptions({"--speed", "57600", "--device=cy8c29466", "--where", "board", "--id", "000b",
                                      "--firmware=", "--split", "3", "--delay", "0", "--wire", "--extra-lf",
                                      "--silent", "7", "--reply", "4 *@2=A=B", "--reply=90=ZZ"});
    ASSERT_EQ(p.error, "");
    const BoardOptions& o = p.options;
    EXPECT_EQ(o.speed, 57600);
    EXPECT_EQ(o.device, findDevice("CY8C29466"));
    EXPECT_EQ(o.place, ChipPlace::Board);
    EXPECT_EQ(o.id, "000b");
    EXPECT_EQ(o.firmware, std::optional<std::string>(""));
    EXPECT_EQ(o.splitBytes, 3);
    EXPECT_TRUE(o.wire && o.extraLf);
    ASSERT_EQ(o.faults.size(), 3u);
    EXPECT_FALSE(o.faults[0].reply.has_value());
    EXPECT_EQ(o.faults[1].pattern, "4 ");
    EXPECT_TRUE(o.faults[1].prefix);
    EXPECT_EQ(o.faults[1].occurrence, 2);
    EXPECT_EQ(o.faults[1].reply, std::optional<std::string>("A=B"));
    EXPECT_EQ(o.faults[2].pattern, "90");

    EXPECT_EQ(d.options.latencyMs, 16);
    // --latency-ms is accepted only together with --sysfs. There 256 and 1.5 are refused, while 0
    // is taken.
    const auto adapter = parseBoardOptions({"--sysfs", "/tmp/sys", "--latency-ms=0"});
    ASSERT_EQ(adapter.error, "");
    EXPECT_EQ(adapter.options.sysfsRoot, "/tmp/sys");
    EXPECT_EQ(adapter.options.latencyMs, 0);

    EXPECT_FALSE(parseBoardOptions({"--device", "None"}).options.device.has_value());
    EXPECT_TRUE(parseBoardOptions({"--version"}).options.version);
}

TEST(BoardOptions, BadArgumentsAreRefused)
{
    // Each case is refused, and the reasons differ. They include an unsupported speed, a missing
    // value, a repeated option even with the same value, a value given to a flag, occurrence 0, a
    // reply with no "=", an unknown escape, an empty path, and a bare word.
    const std::vector<std::vector<std::string>> cases = {
        {"--speed", "9600"},  {"--speed"},           {"--device", "CY8C9999"}, {"--where", "table"},
        {"--id", "00B"},      {"--id", "00BG"},      {"--split", "0"},         {"--split", "x"},
        {"--delay", "-1"},    {"--silent", "90@0"},  {"--silent", "90@x"},     {"--reply", "90"},
        {"--reply", "90=\\q"}, {"--wire=1"},          {"--bogus"},              {"speed"},
        {"--log", ""},        {"--sysfs", ""},       {"--latency-ms", "16"},   {"--sysfs", "r", "--latency-ms", "256"},
        {"--sysfs", "r", "--latency-ms", "1.5"},      {"--wire", "--wire"},  {"--version=1"},  {"--speed", "57600", "--speed", "57600"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args)
            joined += a + ' ';
        EXPECT_NE(parseBoardOptions(args).error, "") << joined;
    }
}

TEST(FaultRule, Matching)
{
    struct Case {
        const char* spec;
        const char* command;
        bool matches;
    };
    // Without a trailing "*" a pattern must equal the whole command, so "90" misses "90 1". The
    // "@N" part is not part of the pattern.
    const Case cases[] = {
        {"90", "90", true},      {"90", "90 1", false}, {"90*", "90 1", true}, {"2 *", "2  5  2", true},
        {"2 *", "20 00", false}, {"*", "", true},       {"4  5@3", "4  5", true}, {"", "", true},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto rule = FaultRule::parse(c.spec, false, error);
        ASSERT_TRUE(rule) << c.spec << ": " << error;
        EXPECT_EQ(rule->matches(c.command), c.matches) << c.spec << " vs '" << c.command << "'";
    }
}

TEST(TextEscape, BothWays)
{
    const std::string raw = std::string("A \x01\x7f\xfe\\\n\r", 8);
    // Backslash, newline and carriage return get short escapes. Other bytes outside printable
    // ASCII, 0x7F included, become \x with two lower-case digits. The space stays as it is.
    EXPECT_EQ(escapeText(raw), "A \\x01\\x7f\\xfe\\\\\\n\\r");
    EXPECT_EQ(unescapeText(escapeText(raw)), raw);
    EXPECT_EQ(unescapeText("\\x0D\\x0a"), std::string("\r\n"));
    // Unescaping takes hex digits in either case. It refuses a lone backslash, a single hex digit,
    // non-hex digits, and escapes it does not know, such as \t.
    for (const char* bad : {"\\", "\\x4", "\\xZZ", "\\t"})
        EXPECT_FALSE(unescapeText(bad).has_value()) << bad;
}

}  // namespace
}  // namespace zendrik
