#include "devices/devices.h"

#include <algorithm>
#include <cctype>

namespace zendrik {

namespace {
constexpr std::string_view KB2 = ": 2 KB", KB4 = ": 4 KB", KB8 = ": 8 KB", KB16 = ": 16 KB", KB32 = ": 32 KB";
constexpr std::string_view S1 = "0 1\r", S2 = "0 2\r", S3 = "0 3\r";
constexpr std::string_view XRES = "0 0\r", PCYC = "0 4\r";
constexpr std::string_view ISP_P = kPowerCycleCaption, ISP_X = kXresCaption;
}  // namespace

const std::array<DeviceInfo, kDeviceCount> kDevices = {{
    // name         family    last-block last-bank memory socket board  isp    id
    {"CY8C21234", kFamily5, 127, -1, KB8, S2, PCYC, ISP_P, "0036"},
    {"CY8C21334", kFamily5, 127, -1, KB8, S2, XRES, ISP_X, "0037"},
    {"CY8C21434", kFamily5, 127, -1, KB8, S3, XRES, ISP_X, "0038"},
    {"CY8C21534", kFamily5, 127, -1, KB8, S3, XRES, ISP_X, "0040"},
    {"CY8C21634", kFamily5, 127, -1, KB8, S3, XRES, ISP_X, "0049"},
    {"CY8C22113", kFamily0, 31, -1, KB2, S1, PCYC, ISP_P, "000F"},
    {"CY8C22213", kFamily0, 31, -1, KB2, S2, XRES, ISP_X, "0010"},
    {"CY8C24123", kFamily1, 63, -1, KB4, S1, PCYC, ISP_P, "0012"},
    {"CY8C24223", kFamily1, 63, -1, KB4, S2, XRES, ISP_X, "0033"},
    {"CY8C24423", kFamily1, 63, -1, KB4, S3, XRES, ISP_X, "0014"},
    {"CY8C24794", kFamily3, 127, 1, KB16, S3, PCYC, ISP_P, "001B"},
    {"CY8C24894", kFamily3, 127, 1, KB16, S3, XRES, ISP_X, "001F"},
    {"CY8C27143", kFamily2, 255, -1, KB16, S1, PCYC, ISP_P, "0009"},
    {"CY8C27243", kFamily2, 255, -1, KB16, S2, XRES, ISP_X, "000A"},
    {"CY8C27443", kFamily2, 255, -1, KB16, S3, XRES, ISP_X, "000B"},
    {"CY8C27543", kFamily2, 255, -1, KB16, S3, XRES, ISP_X, "000C"},
    {"CY8C27643", kFamily2, 255, -1, KB16, S3, XRES, ISP_X, "000D"},
    {"CY8C29466", kFamily3, 127, 3, KB32, S3, XRES, ISP_X, "002A"},
    {"CY8C29566", kFamily3, 127, 3, KB32, S3, XRES, ISP_X, "002B"},
    {"CY8C29666", kFamily3, 127, 3, KB32, S3, XRES, ISP_X, "002C"},
    {"CY8C29866", kFamily3, 127, 3, KB32, S3, XRES, ISP_X, "002D"},
}};

const std::array<ProtectionChoice, kProtectionCount> kProtections = {{
    {"Un-Protection", "0000000000000000", "none"},
    {"Factory Upgrade", "5555555555555555", "factory"},
    {"Field Upgrade", "AAAAAAAAAAAAAAAA", "field"},
    {"Full Protection", "FFFFFFFFFFFFFFFF", "full"},
    {"Protection from file [hex]", "", "file"},
}};

void Select_Device(DeviceState& s, int index)
{
    if (index < 0 || index >= static_cast<int>(kDevices.size())) {
        s.ispCaption = qs(kXresCaption);
        return;
    }
    const DeviceInfo& d = kDevices[static_cast<std::size_t>(index)];
    s.name = qs(d.name);
    s.Device_Family = d.family.code;
    s.banked = d.family.banked;
    s.protectionCommit = d.family.protectionCommit;
    s.Last_Block = d.lastBlock;
    s.memoryCaption = qs(d.memoryCaption);
    s.Socket_ID_Cmd = qs(d.socketIdCmd);
    s.Board_ID_Cmd = qs(d.boardIdCmd);
    s.Device_ID = qs(d.deviceId);
    if (d.lastBank >= 0)
        s.Last_Bank = static_cast<std::uint8_t>(d.lastBank);
    s.ispCaption = qs(d.ispCaption);
}

std::optional<int> findDevice(std::string_view name)
{
    auto eq = [](std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
               });
    };
    for (std::size_t i = 0; i < kDevices.size(); ++i)
        if (eq(kDevices[i].name, name))
            return static_cast<int>(i);
    return std::nullopt;
}

}  // namespace zendrik
