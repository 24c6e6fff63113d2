#pragma once

namespace zendrik {

class Link;

// True when COM n is there to be chosen. The device is never opened: opening
// a tty raises its modem lines, which can reset the board behind it. The
// node must exist as a character device; a default /dev/ttyS path must also
// be listed by Qt's port enumeration, which leaves out the ttyS nodes the
// kernel creates without a UART behind them.
bool Port_Exists(const Link& link, int n);

}  // namespace zendrik
