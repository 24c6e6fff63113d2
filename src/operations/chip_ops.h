#pragma once

#include "operations/outcome.h"

namespace zendrik {

class Session;

// --- Steps, used by the operations below --------------------------------

// Full detection (the Action menu): socket, board, socket and, unless the
// socket matched, board again. Done when the chip answered with the selected
// device's ID; IdMismatch with the replies otherwise. With no port open it
// shows the port-not-open alert and sends nothing; when the last reply of an
// earlier exchange was the device's ID, the outcome says so (earlierMatch)
// and the caller goes on as if the chip had matched.
Outcome Detect_Device(Session& s);
// Short detection (Auto Program, Read, Verify): socket, then board. Done,
// NoPort or IdMismatch.
Outcome Quick_Detect(Session& s);

// Block programming: Done, or Failed when the board refused a line or the
// program command.
Outcome Write_RAM_PAGE(Session& s, int block, int bank);
Outcome programBlock(Session& s, int block, int bank);
// Sends the bank select; a refusal shows "Set Bank Error!!". Failed when the
// part has that bank (whatever came next would land in another bank); a bank
// the part lacks is only warned about.
Outcome selectBank(Session& s, int bank);

// Protection writers: Write_Secure_Lock leaves "Protection complete." or
// "Protection Error."; Failed when a line or a commit was refused.
Outcome Write_Secure_Lock(Session& s);
Outcome Write_Secure_Lock_29(Session& s);

// Block reads: Done, or Failed when the block was not handed out whole.
// Verify_Block also gives VerifyDiffers with the first differing byte.
Outcome Read_Block(Session& s, int block, int bank);
Outcome Verify_Block(Session& s, int block, int bank);
// The whole verify with its texts: Done, NoPort, IdMismatch, Failed or
// VerifyDiffers.
Outcome Verify_Code(Session& s);

// --- Entry points --------------------------------------------------------
// The handlers behind the buttons and the Action menu. Each takes the
// one-exchange guard itself and returns Reason::Busy when another operation
// holds the link.

Outcome autoProgram(Session& s);   // "Auto Program"
Outcome readChip(Session& s);      // "READ"
Outcome verifyChip(Session& s);    // "VERIFY"
Outcome eraseChip(Session& s);     // Action, "Erase"
Outcome secureDevice(Session& s);  // Action, "Secure Device"
Outcome readChecksum(Session& s);  // Action, "Read Checksum": the reply in the value
Outcome readId(Session& s);        // Action, "Read ID": the ID in the value
Outcome resetTarget(Session& s);   // Action, "Reset"

}  // namespace zendrik
