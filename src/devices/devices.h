#pragma once

#include "common/text_basics.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zendrik {

// How a family's protection bytes reach the chip. The writer loads them into
// the board's RAM page, eight bytes a page line, and commits the page with
// "8 " + `commit`. A banked family does that once per bank, after the bank
// select; the others once, without one.
struct ProtectionLayout {
    std::uint8_t commit;  // digit of the commit command
    int bytesPerBank;     // protection bytes one commit stores
    int banksWritten;     // commits the writer sends, whatever the part has

    constexpr int linesPerBank() const { return bytesPerBank / 8; }
};

// What a family code means to the board's commands. The code itself goes
// into the block program and checksum commands; the rest decides which
// commands a family gets.
struct Family {
    std::uint8_t code;
    bool banked;  // flash in banks of 128 blocks, chosen with the bank select
    ProtectionLayout protection;
    std::string_view series;  // the series the About box names for it; empty: not named there
};

// Every family, in the order the About box lists their series.
inline constexpr auto kFamilies = std::to_array<Family>({
    // code banked  protection: commit, bytes a bank, banks written   series
    {0, false, {0, 64, 1}, "CY8C22xxx"},
    {1, false, {1, 64, 1}, "CY8C24xxx"},
    {2, false, {2, 64, 1}, "CY8C27xxx"},
    // The protection writer of banked parts always writes four banks, also
    // on a part that has two.
    {3, true, {3, 32, 4}, "CY8C29xxx"},
    {5, false, {0, 64, 1}, ""},  // shares the commit of family 0
});

// The family of a code. Only used while the tables are built: a code that is
// not in kFamilies stops the compilation there.
consteval Family familyOf(int code)
{
    for (const Family& f : kFamilies)
        if (f.code == code)
            return f;
    throw "no family with this code";
}

// One row of the part database. A row with lastBank < 0 has no bank count of
// its own: selecting it leaves Last_Bank as it was (only banked parts read it).
struct DeviceInfo {
    std::string_view name;
    Family family;
    int lastBlock;            // highest block number within one bank
    int lastBank;             // highest bank number, or -1 when not a multi-bank part
    std::string_view memoryCaption;
    std::string_view socketIdCmd;
    std::string_view boardIdCmd;
    std::string_view ispCaption;
    std::string_view deviceId;  // silicon ID, four upper-case hex digits

    constexpr int banks() const { return lastBank < 0 ? 1 : lastBank + 1; }
    constexpr int blocksPerBank() const { return lastBlock + 1; }
    constexpr int flashBytes() const { return banks() * blocksPerBank() * 64; }
};

inline constexpr std::string_view kPowerCycleCaption = ": Power Cycle Mode";
inline constexpr std::string_view kXresCaption = ": Xres Mode";

// The supported parts, in list order: row number = list index.
inline constexpr auto kDevices = [] {
    constexpr std::string_view KB2 = ": 2 KB", KB4 = ": 4 KB", KB8 = ": 8 KB", KB16 = ": 16 KB", KB32 = ": 32 KB";
    constexpr std::string_view S1 = "0 1\r", S2 = "0 2\r", S3 = "0 3\r";
    constexpr std::string_view XRES = "0 0\r", PCYC = "0 4\r";
    constexpr std::string_view ISP_P = kPowerCycleCaption, ISP_X = kXresCaption;
    return std::to_array<DeviceInfo>({
        // name      family       last-block last-bank memory socket board isp id
        {"CY8C21234", familyOf(5), 127, -1, KB8, S2, PCYC, ISP_P, "0036"},
        {"CY8C21334", familyOf(5), 127, -1, KB8, S2, XRES, ISP_X, "0037"},
        {"CY8C21434", familyOf(5), 127, -1, KB8, S3, XRES, ISP_X, "0038"},
        {"CY8C21534", familyOf(5), 127, -1, KB8, S3, XRES, ISP_X, "0040"},
        {"CY8C21634", familyOf(5), 127, -1, KB8, S3, XRES, ISP_X, "0049"},
        {"CY8C22113", familyOf(0), 31, -1, KB2, S1, PCYC, ISP_P, "000F"},
        {"CY8C22213", familyOf(0), 31, -1, KB2, S2, XRES, ISP_X, "0010"},
        {"CY8C24123", familyOf(1), 63, -1, KB4, S1, PCYC, ISP_P, "0012"},
        {"CY8C24223", familyOf(1), 63, -1, KB4, S2, XRES, ISP_X, "0033"},
        {"CY8C24423", familyOf(1), 63, -1, KB4, S3, XRES, ISP_X, "0014"},
        {"CY8C24794", familyOf(3), 127, 1, KB16, S3, PCYC, ISP_P, "001B"},
        {"CY8C24894", familyOf(3), 127, 1, KB16, S3, XRES, ISP_X, "001F"},
        {"CY8C27143", familyOf(2), 255, -1, KB16, S1, PCYC, ISP_P, "0009"},
        {"CY8C27243", familyOf(2), 255, -1, KB16, S2, XRES, ISP_X, "000A"},
        {"CY8C27443", familyOf(2), 255, -1, KB16, S3, XRES, ISP_X, "000B"},
        {"CY8C27543", familyOf(2), 255, -1, KB16, S3, XRES, ISP_X, "000C"},
        {"CY8C27643", familyOf(2), 255, -1, KB16, S3, XRES, ISP_X, "000D"},
        {"CY8C29466", familyOf(3), 127, 3, KB32, S3, XRES, ISP_X, "002A"},
        {"CY8C29566", familyOf(3), 127, 3, KB32, S3, XRES, ISP_X, "002B"},
        {"CY8C29666", familyOf(3), 127, 3, KB32, S3, XRES, ISP_X, "002C"},
        {"CY8C29866", familyOf(3), 127, 3, KB32, S3, XRES, ISP_X, "002D"},
    });
}();

inline constexpr std::size_t kDeviceCount = kDevices.size();

// The row of a part, exactly as the table spells its name; -1 when none.
constexpr int deviceRow(std::string_view name)
{
    for (std::size_t i = 0; i < kDevices.size(); ++i)
        if (kDevices[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// The part the window, the virtual board and a missing setting start with.
inline constexpr int kDefaultDeviceIndex = deviceRow("CY8C27443");
static_assert(kDefaultDeviceIndex >= 0, "the default part is not in the device table");

// What the rest of the program relies on in every row: a banked family on
// exactly the rows with a bank count, at most four banks (the bank select
// reaches 0..3) of at most 128 blocks (progress counts 128 blocks a bank),
// protection written a whole page line at a time, and an ID of four
// upper-case hex digits.
constexpr bool rowIsSound(const DeviceInfo& d)
{
    const ProtectionLayout& p = d.family.protection;
    const bool banking = d.family.banked == (d.lastBank >= 0) && d.banks() <= 4
        && (!d.family.banked || d.blocksPerBank() <= 128);
    const bool protection = p.bytesPerBank > 0 && p.bytesPerBank % 8 == 0 && p.linesPerBank() <= 8
        && p.banksWritten >= (d.family.banked ? d.banks() : 1) && (d.family.banked || p.banksWritten == 1);
    bool id = d.deviceId.size() == 4;
    for (const char c : d.deviceId)
        id = id && hexDigitValue(c) >= 0 && !(c >= 'a' && c <= 'f');
    return banking && protection && id;
}
static_assert([] {
    for (const DeviceInfo& d : kDevices)
        if (!rowIsSound(d))
            return false;
    return true;
}(), "a row of the device table breaks a rule the operations rely on");

struct ProtectionChoice {
    std::string_view text;
    std::string_view pattern;  // 16 hex digits of every page line; empty for "from file"
    std::string_view shortName;
};

inline constexpr auto kProtections = std::to_array<ProtectionChoice>({
    {"Un-Protection", "0000000000000000", "none"},
    {"Factory Upgrade", "5555555555555555", "factory"},
    {"Field Upgrade", "AAAAAAAAAAAAAAAA", "field"},
    {"Full Protection", "FFFFFFFFFFFFFFFF", "full"},
    {"Protection from file [hex]", "", "file"},
});

inline constexpr std::size_t kProtectionCount = kProtections.size();

// The choice that takes the protection bytes from the loaded file: the one
// row without a pattern.
inline constexpr int kProtectionFromFile = [] {
    for (std::size_t i = 0; i < kProtections.size(); ++i)
        if (kProtections[i].pattern.empty())
            return static_cast<int>(i);
    return -1;
}();
static_assert(kProtectionFromFile >= 0, "no protection choice takes its bytes from the file");

// What selecting a device fixes for the chip operations, plus the two
// information captions the window shows.
struct DeviceState {
    QString name;                      // the part's name, for messages
    std::uint8_t Device_Family = 0;
    Family family = familyOf(0);       // what the family code means to the commands
    QString Device_ID;
    QString Socket_ID_Cmd;
    QString Board_ID_Cmd;
    std::uint8_t Last_Bank = 0;
    std::int32_t Last_Block = 0;
    QString memoryCaption = QStringLiteral(":");
    QString ispCaption = QStringLiteral(":");
};

// Flash banks the operations walk on the selected device: every bank of a
// banked part, bank 0 of any other.
inline int selectedBanks(const DeviceState& d) { return d.family.banked ? d.Last_Bank + 1 : 1; }

inline int flashBytes(const DeviceState& d) { return selectedBanks(d) * (d.Last_Block + 1) * 64; }

// Protection bytes the selected device keeps, as many as "Protection from
// file" must find in the file.
inline int protectionBytes(const DeviceState& d) { return selectedBanks(d) * d.family.protection.bytesPerBank; }

// Applies row `index`; an index outside the table changes only the ISP caption.
void Select_Device(DeviceState& state, int index);

// Finds a row by name (case-insensitive); nullopt when there is none.
std::optional<int> findDevice(std::string_view name);

inline QString qs(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace zendrik
