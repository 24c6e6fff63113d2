// The virtual board's logic, driven line by line without a terminal.

#include "board/board_model.h"
#include "common/text_basics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zendrik {
namespace {

// Turns a device name into the table row the BoardModel constructor takes. The lookup ignores
// case, as DumpAndLoadRoundTrip shows with "cy8c24794", and the tests pass only names the table
// holds.
int row(const char* name)
{
    return *findDevice(name);
}

// The model returns no value when it sends no reply at all. That case becomes "<silent>" so every
// reply compares as a string, and FaultsActBeforeTheChip can tell silence apart from an empty
// reply.
std::string reply(BoardModel& b, std::string_view command)
{
    return b.handle(command).value_or("<silent>");
}

// Eight page lines whose bytes are `seed`, seed+1, ... so every byte of a
// block differs from its neighbours and from the erased value.
std::vector<std::string> pattern(int seed)
{
    // Eight lines of eight bytes make 64 bytes, the size of one flash block, so loadPage fills the
    // whole page a block command programs.
    std::vector<std::string> lines;
    static const char* digits = "0123456789ABCDEF";
    for (int i = 0; i < 8; ++i) {
        std::string data;
        for (int j = 0; j < 8; ++j) {
            const int v = (seed + i * 8 + j) & 0xFF;
            // The high nibble comes first, in upper-case digits, which is the form page reads
            // return unless setLowercase is on.
            data += digits[v >> 4];
            data += digits[v & 15];
        }
        lines.push_back(data);
    }
    return lines;
}

void loadPage(BoardModel& b, const std::vector<std::string>& lines)
{
    // "2<i> <16 hex digits>" fills page line i. Because ASSERT_EQ sits in a void helper, a failure
    // ends only the helper, and the calling test goes on.
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(reply(b, "2" + std::to_string(i) + " " + lines[static_cast<std::size_t>(i)]), "OK") << i;
}

std::vector<std::string> readPage(BoardModel& b)
{
    std::vector<std::string> lines;
    // "4<i>" returns page line i as the board holds it. This is the page as last loaded or read,
    // not flash itself.
    for (int i = 0; i < 8; ++i)
        lines.push_back(reply(b, "4" + std::to_string(i)));
    return lines;
}

std::string num(int n)
{
    // The leading space makes "9 " + num(3) into "9  3", the two-space form the tables use.
    return " " + std::to_string(n);
}

TEST(BoardModel, RepliesPerCommand)
{
    struct Case {
        const char* command;
        const char* expected;
    };
    const Case cases[] = {
        {"90", kBoardIdent},
        {"90 1", "ZDK-VB 1.0"},
        {"90 2", "ER"},
        {"88 0", "OK"},
        {"88 1", "OK"},
        {"88 2", "ER"},
        {"79", "OK"},
        {"80", "OK"},
        {"9  0", "OK"},
        {"9  3", "OK"},
        {"9  4", "ER"},
        {"9 -1", "ER"},
        {"9", "ER"},
        {"9  0", "OK"},  // back to the one bank this chip has
        {"20 0123456789abcdef", "OK"},
        {"27 0123456789ABCDEF", "OK"},
        {"20 0123456789ABCDE", "ER"},
        {"20 0123456789ABCDEF0", "ER"},
        {"20 0123456789ABCDEG", "ER"},
        {"20 ", "ER"},
        {"20", "ER"},
        {"28 0123456789ABCDEF", "ER"},
        {"48", "ER"},
        {"40 1", "ER"},
        {"2  0  2", "OK"},
        {"2  0  5", "ER"},
        {"2  0", "ER"},
        {"2  -1  2", "ER"},
        {"2  256  2", "ER"},
        {"2  x  2", "ER"},
        {"4  255", "OK"},
        {"4  256", "ER"},
        {"8  2", "OK"},
        {"8  0", "ER"},
        {"8  3", "ER"},
        {"6  3", "ER"},
        {"6", "ER"},
        {"7", "OK"},
        {"0 5", "ER"},
        {"0", "ER"},
        {"", "ER"},
        {"91", "ER"},
        {"\n90", "ER"},
    };
    // This chip has family number 2 and a single bank of 256 blocks. So block 255 is its last, and
    // "2 … 2", "6  2" and "8  2" succeed only with 2 as the family argument.
    BoardModel b;  // CY8C27443 in the socket
    for (const Case& c : cases)
        EXPECT_EQ(reply(b, c.command), c.expected) << "command '" << c.command << "'";
}

TEST(BoardModel, IdDependsOnPathAndTableCommand)
{
    struct Case {
        const char* device;
        ChipPlace place;
        const char* command;
        const char* expected;
    };
    const auto S = ChipPlace::Socket, B = ChipPlace::Board;
    // "0 N" reads the ID along path N. Only the path that fits both the chip and its place answers
    // with the chip's ID; every other path reads 0000. For example, CY8C27443 answers on path 3 in
    // the socket but on path 0 on the board.
    const Case cases[] = {
        {"CY8C27443", S, "0 3", "000B"},  {"CY8C27443", S, "0 1", "0000"}, {"CY8C27443", S, "0 2", "0000"},
        {"CY8C27443", S, "0 0", "0000"},  {"CY8C27443", B, "0 0", "000B"}, {"CY8C27443", B, "0 3", "0000"},
        {"CY8C27443", B, "0 4", "0000"},  {"CY8C21234", S, "0 2", "0036"}, {"CY8C21234", B, "0 4", "0036"},
        {"CY8C21234", B, "0 0", "0000"},  {"CY8C22113", S, "0 1", "000F"}, {"CY8C21634", S, "0  3", "0049"},
        {"CY8C24794", B, "0 4", "001B"},  {"CY8C29866", B, "0 0", "002D"},
    };
    for (const Case& c : cases) {
        BoardModel b(row(c.device), c.place);
        EXPECT_EQ(reply(b, c.command), c.expected) << c.device << " '" << c.command << "'";
    }

    BoardModel lower(row("CY8C27443"));
    // The override text is sent as given, lower case included, and still only on the chip's own
    // path.
    lower.setIdOverride("000b");
    EXPECT_EQ(reply(lower, "0 3"), "000b");
    EXPECT_EQ(reply(lower, "0 0"), "0000");
}

TEST(BoardModel, NoChipAnswersNobodyAndRefusesChipCommands)
{
    // With the socket empty, every ID path reads 0000 and chip commands are refused. Page lines,
    // "90" and "79" still work, because they act on the board, not on a chip.
    BoardModel b(std::nullopt);
    for (const char* id : {"0 0", "0 1", "0 2", "0 3", "0 4"})
        EXPECT_EQ(reply(b, id), "0000") << id;
    for (const char* chip : {"7", "9  0", "2  0  2", "4  0", "8  2", "6  2"})
        EXPECT_EQ(reply(b, chip), "ER") << chip;
    EXPECT_EQ(reply(b, "20 0123456789ABCDEF"), "OK");
    EXPECT_EQ(reply(b, "40"), "0123456789ABCDEF");
    EXPECT_EQ(reply(b, "90"), kBoardIdent);
    EXPECT_EQ(reply(b, "79"), "OK");
    EXPECT_EQ(b.dump(), "device none\n");
}

TEST(BoardModel, GeometryPerFamily)
{
    struct Case {
        const char* device;
        int family, banks, blocks, protectionBanks, protectionBytes;
    };
    const Case cases[] = {
        {"CY8C22113", 0, 1, 32, 1, 64}, {"CY8C24423", 1, 1, 64, 1, 64},  {"CY8C27143", 2, 1, 256, 1, 64},
        {"CY8C24794", 3, 2, 128, 2, 32}, {"CY8C29466", 3, 4, 128, 4, 32}, {"CY8C21434", 5, 1, 128, 1, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        BoardModel b(row(c.device));
        EXPECT_EQ(b.flash().size(), static_cast<std::size_t>(c.banks * c.blocks * 64));
        ASSERT_EQ(b.protection().size(), static_cast<std::size_t>(c.protectionBanks));
        EXPECT_EQ(b.protection()[0].size(), static_cast<std::size_t>(c.protectionBytes));
        const std::string fam = num(c.family);
        // Every bank number 0 to 3 can be selected, but only banks the chip has accept program and
        // read. The block index equal to the block count is refused in every bank. Flash size is
        // banks × blocks × 64, so CY8C24794 holds 2 × 128 × 64 = 16384 bytes.
        for (int bank = 0; bank < 4; ++bank) {
            ASSERT_EQ(reply(b, "9 " + num(bank)), "OK");
            const bool exists = bank < c.banks;
            EXPECT_EQ(reply(b, "2 " + num(c.blocks - 1) + " " + fam), exists ? "OK" : "ER") << bank;
            EXPECT_EQ(reply(b, "4 " + num(c.blocks - 1)), exists ? "OK" : "ER") << bank;
            EXPECT_EQ(reply(b, "2 " + num(c.blocks) + " " + fam), "ER") << bank;
            EXPECT_EQ(reply(b, "4 " + num(c.blocks)), "ER") << bank;
        }
        ASSERT_EQ(reply(b, "9  0"), "OK");
        // The tables use family numbers 0, 1, 2, 3 and 5, and a block program naming any family
        // but the chip's own is refused.
        for (int wrong : {0, 1, 2, 3, 5})
            if (wrong != c.family) {
                EXPECT_EQ(reply(b, "2  0 " + num(wrong)), "ER") << wrong;
            }
    }
}

TEST(BoardModel, PageProgramReadRoundTrip)
{
    // This chip has four banks of 128 blocks, 8192 bytes each, so bank b block k starts at b ×
    // 8192 + k × 64.
    BoardModel b(row("CY8C29466"));
    ASSERT_EQ(reply(b, "9  3"), "OK");
    loadPage(b, pattern(0x31));
    ASSERT_EQ(reply(b, "2  127  3"), "OK");
    ASSERT_EQ(reply(b, "9  1"), "OK");
    loadPage(b, pattern(0x90));
    ASSERT_EQ(reply(b, "2  5  3"), "OK");

    // Bank 3 block 127 sits at the very end of the flash, bank 1 block 5 at 8192 + 320.
    EXPECT_EQ(b.flash()[3 * 8192 + 127 * 64], 0x31);
    // The last byte of the block is seed + 63, which is 0x70.
    EXPECT_EQ(b.flash()[32767], (0x31 + 63) & 0xFF);
    // Byte 7 of a block loaded from pattern(0x90) is 0x90 + 7.
    EXPECT_EQ(b.flash()[8192 + 5 * 64 + 7], 0x97);
    EXPECT_EQ(b.flash()[5 * 64], 0xFF) << "bank 0 untouched";

    ASSERT_EQ(reply(b, "4  6"), "OK");  // an erased block clears the page
    EXPECT_EQ(readPage(b), std::vector<std::string>(8, "FFFFFFFFFFFFFFFF"));
    ASSERT_EQ(reply(b, "9  3"), "OK");
    ASSERT_EQ(reply(b, "4  127"), "OK");
    EXPECT_EQ(readPage(b), pattern(0x31));
    ASSERT_EQ(reply(b, "9  1"), "OK");
    ASSERT_EQ(reply(b, "4  5"), "OK");
    EXPECT_EQ(readPage(b), pattern(0x90));

    // A rejected page line stores nothing.
    EXPECT_EQ(reply(b, "21 00000000000000"), "ER");
    EXPECT_EQ(reply(b, "41"), pattern(0x90)[1]);
}

TEST(BoardModel, LowerCaseInAndOut)
{
    BoardModel b;
    ASSERT_EQ(reply(b, "20 abcdef0123456789"), "OK");
    EXPECT_EQ(reply(b, "40"), "ABCDEF0123456789");
    // Input hex is taken in either case and kept as bytes. This switch changes only how page lines
    // are printed.
    b.setLowercase(true);
    EXPECT_EQ(reply(b, "40"), "abcdef0123456789");
    EXPECT_EQ(reply(b, "6  2"), "C000") << "only page reads turn lower-case";
}

TEST(BoardModel, ProtectionPerFamily)
{
    struct Case {
        const char* device;
        const char* commit;
    };
    const Case cases[] = {
        {"CY8C22213", "8  0"}, {"CY8C21334", "8  0"}, {"CY8C24123", "8  1"}, {"CY8C27643", "8  2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        BoardModel b(row(c.device));
        // The page holds 0x40 to 0x7F, and a commit copies its 64 bytes into protection bank 0, so
        // byte k becomes 0x40 + k.
        loadPage(b, pattern(0x40));
        for (const char* other : {"8  0", "8  1", "8  2", "8  3", "8  5"})
            if (std::string(other) != c.commit) {
                EXPECT_EQ(reply(b, other), "ER") << other;
            }
        // Protection starts as all 0x00, unlike flash, which starts erased at 0xFF.
        EXPECT_EQ(b.protection()[0], std::vector<std::uint8_t>(64, 0x00)) << "a refused commit stores nothing";
        EXPECT_EQ(reply(b, c.commit), "OK");
        for (int k = 0; k < 64; ++k)
            EXPECT_EQ(b.protection()[0][static_cast<std::size_t>(k)], 0x40 + k);
    }
}

TEST(BoardModel, ProtectionPerBankAndTheTwoBankRule)
{
    for (const char* device : {"CY8C24794", "CY8C29466"}) {
        SCOPED_TRACE(device);
        BoardModel b(row(device));
        // What the program's protection writer sends: four banks, four lines each.
        for (int bank = 0; bank < 4; ++bank) {
            ASSERT_EQ(reply(b, "9 " + num(bank)), "OK");
            for (int line = 0; line < 4; ++line)
                ASSERT_EQ(reply(b, "2" + std::to_string(line) + " " + std::string(16, "05AF"[bank])), "OK");
            // On these multi-bank chips the commit names family 3 and writes the selected bank.
            // Commits for banks the chip lacks are accepted, yet the protection list keeps one
            // entry per real bank.
            EXPECT_EQ(reply(b, "8  3"), "OK");
        }
        EXPECT_EQ(reply(b, "8  0"), "ER");
        const auto& p = b.protection();
        ASSERT_EQ(static_cast<int>(p.size()), b.device()->banks());
        const std::uint8_t expected[4] = {0x00, 0x55, 0xAA, 0xFF};
        for (std::size_t bank = 0; bank < p.size(); ++bank)
            EXPECT_EQ(p[bank], std::vector<std::uint8_t>(32, expected[bank])) << bank;
    }
}

TEST(BoardModel, EmptyProtectionLinesForBanksTheChipLacks)
{
    // "Protection from file" on a two-bank chip: the file has 64 protection
    // bytes, so banks 2 and 3 go out with empty page lines.
    struct Case {
        const char* device;
        int bank;
        const char* expected;
    };
    const Case cases[] = {{"CY8C24794", 1, "ER"}, {"CY8C24794", 2, "OK"}, {"CY8C24894", 3, "OK"},
                          {"CY8C29466", 3, "ER"}, {"CY8C27443", 0, "ER"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " bank " + std::to_string(c.bank));
        BoardModel b(row(c.device));
        ASSERT_EQ(reply(b, "9 " + num(c.bank)), "OK");
        loadPage(b, pattern(7));
        // Each line is malformed: empty data, a missing space, too few digits, or a non-hex digit.
        // On a bank the chip lacks they are answered OK but store nothing. On a real bank they are
        // refused.
        for (const char* line : {"20 ", "21", "22 0123", "23 0123456789ABCDEZ"})
            EXPECT_EQ(reply(b, line), c.expected) << line;
        EXPECT_EQ(readPage(b), pattern(7)) << "nothing stored";
    }
}

TEST(BoardModel, EraseAndChecksum)
{
    BoardModel b;  // 16 KB
    EXPECT_EQ(reply(b, "6  2"), "C000");  // 16384 x FF = 0x3FC000
    loadPage(b, std::vector<std::string>(8, "0000000000000000"));
    ASSERT_EQ(reply(b, "20 0102030400000000"), "OK");
    ASSERT_EQ(reply(b, "2  0  2"), "OK");
    // One block of zeros except 1+2+3+4: 0xC000 - 64 * 0xFF + 10.
    EXPECT_EQ(reply(b, "6  2"), "804A");
    // The commit takes the page into protection, and the page's first byte is still 0x01.
    ASSERT_EQ(reply(b, "8  2"), "OK");
    EXPECT_EQ(b.protection()[0][0], 0x01);

    // A full erase sets flash back to 0xFF and protection back to 0x00.
    ASSERT_EQ(reply(b, "7"), "OK");
    EXPECT_EQ(reply(b, "6  2"), "C000");
    EXPECT_EQ(b.protection()[0], std::vector<std::uint8_t>(64, 0x00));

    // A four-bank chip sums every bank.
    BoardModel big(row("CY8C29466"));
    // Every bank counts toward the sum, and only its low 16 bits are sent.
    EXPECT_EQ(reply(big, "6  3"), "8000");  // 32768 x FF = 0x7F8000
    ASSERT_EQ(reply(big, "9  3"), "OK");
    loadPage(big, std::vector<std::string>(8, "FFFFFFFFFFFFFFFF"));
    ASSERT_EQ(reply(big, "20 FEFFFFFFFFFFFFFF"), "OK");
    ASSERT_EQ(reply(big, "2  127  3"), "OK");
    // One FE among the FF bytes lowers the sum by one: 0x7F8000 − 1 = 0x7F7FFF, sent as 7FFF.
    EXPECT_EQ(reply(big, "6  3"), "7FFF");
    // This chip's family is 3, so a checksum that names family 2 is refused.
    EXPECT_EQ(reply(big, "6  2"), "ER");
}

TEST(BoardModel, FaultsActBeforeTheChip)
{
    std::string error;
    BoardModel b;
    // Without a reply part the rule silences the command, and the command is also not carried out.
    // The rules after it give the reply after "=". "@2" applies only to the second match, "*"
    // matches by prefix, and an escape such as \r becomes the real character.
    b.addFault(*FaultRule::parse("7", false, error));
    b.addFault(*FaultRule::parse("90@2=XX", true, error));
    b.addFault(*FaultRule::parse("4 *=ER", true, error));
    b.addFault(*FaultRule::parse("40=A\\rB", true, error));
    b.addFault(*FaultRule::parse("41=", true, error));

    loadPage(b, pattern(1));
    ASSERT_EQ(reply(b, "2  0  2"), "OK");
    EXPECT_EQ(reply(b, "7"), "<silent>");
    EXPECT_EQ(b.flash()[0], 1) << "a silent erase erased nothing";
    EXPECT_EQ(reply(b, "90"), "ZDK");
    EXPECT_EQ(reply(b, "90"), "XX");
    EXPECT_EQ(reply(b, "90"), "ZDK");
    EXPECT_EQ(reply(b, "4  1"), "ER");
    EXPECT_EQ(reply(b, "42"), pattern(1)[2]) << "the faulty block read did not load the page";
    EXPECT_EQ(reply(b, "40"), "A\rB");
    // An empty reply is still a reply, unlike the silenced erase.
    EXPECT_EQ(reply(b, "41"), "");
}

TEST(BoardModel, BabbleOnlyOnTheFirstIdentification)
{
    BoardModel b;
    b.setBabble(true);
    EXPECT_EQ(reply(b, "90 1"), "ZDK-VB 1.0");
    // The babble text comes only before the first plain "90" reply. The earlier "90 1" neither
    // receives it nor uses it up.
    EXPECT_EQ(reply(b, "90"), std::string(BoardModel::kBabble) + kBoardIdent);
    EXPECT_EQ(reply(b, "90"), kBoardIdent);
}

TEST(BoardModel, DumpAndLoadRoundTrip)
{
    BoardModel a(row("CY8C24794"));
    ASSERT_EQ(reply(a, "9  1"), "OK");
    loadPage(a, pattern(0x22));
    ASSERT_EQ(reply(a, "2  3  3"), "OK");
    ASSERT_EQ(reply(a, "8  3"), "OK");
    const std::string text = a.dump();

    // The dump holds one "device" line, then a "flash" line per block with a five-digit hex offset
    // and its bytes. Erased blocks are written too, such as block 0. The chip ends at 2 × 128 × 64
    // = 0x4000, so the last flash line is 03FC0. Bank 1's commit appears as "protection 1", and no
    // bank 2 exists.
    EXPECT_EQ(text.rfind("device CY8C24794\nflash 00000 FFFF", 0), 0u);
    EXPECT_NE(text.find("\nflash 020C0 22232425"), std::string::npos) << "bank 1 block 3 at 0x2000 + 3 * 64";
    EXPECT_NE(text.find("\nflash 03FC0 "), std::string::npos);
    EXPECT_EQ(text.find("\nflash 04000 "), std::string::npos);
    EXPECT_NE(text.find("\nprotection 1 22232425"), std::string::npos);
    EXPECT_EQ(text.find("\nprotection 2"), std::string::npos);

    BoardModel b(row("cy8c24794"));
    std::string error;
    ASSERT_TRUE(b.load(text, error)) << error;
    EXPECT_EQ(b.flash(), a.flash());
    EXPECT_EQ(b.protection(), a.protection());
    // Loading reproduces the same text, so nothing is lost on the way through.
    EXPECT_EQ(b.dump(), text);
}

TEST(BoardModel, BadDumpIsRefusedWhole)
{
    const std::string good = "device CY8C22113\nflash 00040 " + std::string(128, 'A') + "\n";
    struct Case {
        const char* why;
        std::string text;
    };
    // A one-bank CY8C22113 holds 32 × 64 = 0x800 bytes. A flash line needs a block-aligned offset
    // and 128 hex digits. Protection needs bank 0 with 64 bytes, so 64 digits is too short.
    const Case cases[] = {
        {"other device", "device CY8C22213\n"},
        {"no device line", "flash 00000 " + std::string(128, '0') + "\n"},
        {"beyond the chip", good + "flash 00800 " + std::string(128, '0') + "\n"},
        {"not a block start", good + "flash 00041 " + std::string(128, '0') + "\n"},
        {"short data", good + "flash 00000 " + std::string(126, '0') + "\n"},
        {"not hex", good + "flash 00000 " + std::string(127, '0') + "G\n"},
        {"protection bank", good + "protection 1 " + std::string(128, '0') + "\n"},
        {"protection size", good + "protection 0 " + std::string(64, '0') + "\n"},
        {"unknown key", good + "ram 0 00\n"},
    };
    for (const Case& c : cases) {
        BoardModel b(row("CY8C22113"));
        std::string error;
        EXPECT_FALSE(b.load(c.text, error)) << c.why;
        EXPECT_FALSE(error.empty()) << c.why;
        // Most cases begin with the valid "good" lines, so the whole text is checked before any of
        // it is stored.
        EXPECT_EQ(b.flash(), std::vector<std::uint8_t>(2048, 0xFF)) << c.why << ": nothing half-loaded";
    }
    BoardModel b(row("CY8C22113"));
    std::string error;
    ASSERT_TRUE(b.load(good, error)) << error;
    EXPECT_EQ(b.flash()[64], 0xAA);
    EXPECT_EQ(b.flash()[63], 0xFF) << "blocks the dump leaves out stay erased";
    EXPECT_FALSE(BoardModel(std::nullopt).load(good, error));
}

}  // namespace
}  // namespace zendrik
