#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zendrik {

// What a family code means to the board's commands. The code itself goes
// into the block program and checksum commands; the rest decides which
// commands a family gets.
struct Family {
    std::uint8_t code;
    bool banked;                    // flash in banks of 128 blocks, chosen with the bank select
    std::uint8_t protectionCommit;  // digit of the command that commits the protection bytes
};

inline constexpr Family kFamily0{0, false, 0};
inline constexpr Family kFamily1{1, false, 1};
inline constexpr Family kFamily2{2, false, 2};
inline constexpr Family kFamily3{3, true, 3};
inline constexpr Family kFamily5{5, false, 0};  // shares the commit of family 0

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

    int banks() const { return lastBank < 0 ? 1 : lastBank + 1; }
    int blocksPerBank() const { return lastBlock + 1; }
    int flashBytes() const { return banks() * blocksPerBank() * 64; }
};

inline constexpr std::size_t kDeviceCount = 21;
inline constexpr int kDefaultDeviceIndex = 14;  // CY8C27443

// The 21 supported parts, in list order: row number = list index.
extern const std::array<DeviceInfo, kDeviceCount> kDevices;

struct ProtectionChoice {
    std::string_view text;
    std::string_view pattern;  // 16 hex digits of every page line; empty for "from file"
    std::string_view shortName;
};

inline constexpr std::size_t kProtectionCount = 5;
inline constexpr int kProtectionFromFile = 4;
extern const std::array<ProtectionChoice, kProtectionCount> kProtections;

inline constexpr std::string_view kPowerCycleCaption = ": Power Cycle Mode";
inline constexpr std::string_view kXresCaption = ": Xres Mode";

// What selecting a device fixes for the chip operations, plus the two
// information captions the window shows.
struct DeviceState {
    QString name;                      // the part's name, for messages
    std::uint8_t Device_Family = 0;
    bool banked = false;               // the family's flash is selected bank by bank
    std::uint8_t protectionCommit = 0; // the family's protection commit digit
    QString Device_ID;
    QString Socket_ID_Cmd;
    QString Board_ID_Cmd;
    std::uint8_t Last_Bank = 0;
    std::int32_t Last_Block = 0;
    QString memoryCaption = QStringLiteral(":");
    QString ispCaption = QStringLiteral(":");
};

// Applies row `index`; an index outside the table changes only the ISP caption.
void Select_Device(DeviceState& state, int index);

// Finds a row by name (case-insensitive); nullopt when there is none.
std::optional<int> findDevice(std::string_view name);

inline QString qs(std::string_view s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace zendrik
