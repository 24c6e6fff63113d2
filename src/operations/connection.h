#pragma once

#include "operations/outcome.h"

#include <QString>

namespace zendrik {

class Session;

// Connecting to the board: the COM menu, the port scan and the firmware
// check. The entry points (chooseComPort, Scan_Port, scanPortMenu,
// checkFirmware) take the one-exchange guard themselves and return
// Reason::Busy when another operation holds the link.

// The handler of the menu item of port n (COM-1 … COM-8): open at 115200
// (falling back to 57600), tick the item, show the port and run the
// identification handshake. Done when the board identified itself; NoPort
// when the port would not open (the detail says why); BoardSilent when it
// opened but no board answered. Choosing the ticked port again does nothing.
Outcome chooseComPort(Session& s, int n);

// Closes any open port and opens COM n with `settings`; on failure shows
// "Can't to open port!!!".
Outcome Open_Port(Session& s, const QString& settings, int n);

// One short identification probe.
enum class ProbeAnswer { Ident, Other };
ProbeAnswer Test_Respond_Speed(Session& s);

// Ticks COM-n alone (n = 0: none) and, for n > 0, shows it in the port panel.
void Active_Com_Menu(Session& s, int n);

// The identification handshake: "Connect Ready." or "Programmer not
// found!!!." with the board-not-found alert.
Outcome Connect_Programmer(Session& s);

// Help, "Check firmware version": the version text in the outcome's value.
// NoPort without a port, BoardSilent when the board did not identify itself
// or sent no version.
Outcome checkFirmware(Session& s);

// Finds which of COM1 … COM<highest> exist and enables only their items.
// Closes the open port and opens none. When no port is found every item is
// enabled (any may be tried by hand) and "Scan Port" is disabled for good.
Outcome Scan_Port(Session& s, int highest);

// COM, "Scan Port": the scan, then the port panel "Disconnect" and an empty
// message panel.
Outcome scanPortMenu(Session& s);

}  // namespace zendrik
