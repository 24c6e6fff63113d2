/*
 * Copies a row of the device table into the DeviceState that the chip operations read, and finds a
 * row by its name.
 */
#include "devices/devices.h"

#include <algorithm>
#include <cctype>

namespace zendrik {

void Select_Device(DeviceState& s, int index)
{
    // An index out of range, such as a stored -1, changes only the ISP caption; every other field
    // keeps the earlier part's values.
    if (index < 0 || index >= static_cast<int>(kDevices.size())) {
        s.ispCaption = qs(kXresCaption);
        return;
    }
    const DeviceInfo& d = kDevices[static_cast<std::size_t>(index)];
    s.name = qs(d.name);
    s.Device_Family = d.family.code;
    s.family = d.family;
    s.Last_Block = d.lastBlock;
    s.memoryCaption = qs(d.memoryCaption);
    s.Socket_ID_Cmd = qs(d.socketIdCmd);
    s.Board_ID_Cmd = qs(d.boardIdCmd);
    s.Device_ID = qs(d.deviceId);
    // A row without a bank count keeps the Last_Bank of the part selected before.
    if (d.lastBank >= 0)
        s.Last_Bank = static_cast<std::uint8_t>(d.lastBank);
    s.ispCaption = qs(d.ispCaption);
}

std::optional<int> findDevice(std::string_view name)
{
    auto eq = [](std::string_view a, std::string_view b) {
        // Sizes are compared first, then each byte after toupper, so "cy8c27443" finds the row of
        // "CY8C27443".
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
