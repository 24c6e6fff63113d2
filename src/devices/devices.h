#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zendrik {

// One row of the part database. A row with lastBank < 0 has no bank count of
// its own: selecting it leaves Last_Bank as it was (only family 3 reads it).
struct DeviceInfo {
    std::string_view name;
    std::uint8_t family;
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
    std::uint8_t Device_Family = 0;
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
