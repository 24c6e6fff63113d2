#pragma once

#include <QString>

#include <array>

namespace zendrik {

class Link;

// State of the COM menu: the tick and enabled flag of COM-1 … COM-8 and
// whether "Scan Port" may still be used. The window mirrors it into its menu.
struct PortMenu {
    std::array<bool, 8> ticked{};
    std::array<bool, 8> enabled{true, true, true, true, true, true, true, true};
    bool scanEnabled = true;

    bool isTicked(int n) const { return n >= 1 && n <= 8 && ticked[static_cast<std::size_t>(n - 1)]; }
    bool isEnabled(int n) const { return n >= 1 && n <= 8 && enabled[static_cast<std::size_t>(n - 1)]; }
};

// The handler of the menu item of port n: open at 115200 (falling back to
// 57600), tick the item, show the port and run the identification handshake.
void chooseComPort(Link& link, PortMenu& menu, int n);

bool Test_Respond_Speed(Link& link);
void Active_Com_Menu(Link& link, PortMenu& menu, int n);
void Connect_Programmer(Link& link);
// Help, "Check firmware version".
void checkFirmware(Link& link);

}  // namespace zendrik
