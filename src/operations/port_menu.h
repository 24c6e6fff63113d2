#pragma once

#include <array>
#include <cstddef>

namespace zendrik {

// State of the COM menu: the tick and enabled flag of COM-1 … COM-8 and
// whether "Scan Port" may still be used. The window mirrors it into its menu.
struct PortMenu {
    std::array<bool, 8> ticked{};
    std::array<bool, 8> enabled{true, true, true, true, true, true, true, true};
    bool scanEnabled = true;

    bool isTicked(int n) const { return n >= 1 && n <= 8 && ticked[static_cast<std::size_t>(n - 1)]; }
    bool isEnabled(int n) const { return n >= 1 && n <= 8 && enabled[static_cast<std::size_t>(n - 1)]; }
};

}  // namespace zendrik
