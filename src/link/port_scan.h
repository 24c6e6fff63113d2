#pragma once

namespace zendrik {

class Link;
struct PortMenu;

// True when COM n is there to be chosen. The device is never opened: opening
// a tty raises its modem lines, which can reset the board behind it. The
// node must exist as a character device; a default /dev/ttyS path must also
// be listed by Qt's port enumeration, which leaves out the ttyS nodes the
// kernel creates without a UART behind them.
bool Port_Exists(const Link& link, int n);

// Finds which of COM1 … COM<highest> exist and enables only their items.
// Closes the open port and opens none. When no port is found every item is
// enabled (any may be tried by hand) and "Scan Port" is disabled for good.
void Scan_Port(Link& link, PortMenu& menu, int highest);

// COM, "Scan Port".
void mnuCom_Scan_Port_Click(Link& link, PortMenu& menu);

}  // namespace zendrik
