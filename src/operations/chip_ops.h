#pragma once

namespace zendrik {

class Session;

// How a chip operation ended, for front ends that report more than the
// status text (the command line's exit status). The window ignores it.
enum class Outcome {
    Done,            // the operation ran to its successful end
    Busy,            // another operation holds the link; nothing was done
    NoPort,          // no port open: the port-not-open alert was shown
    IdMismatch,      // the chip did not answer with the selected device's ID
    Failed,          // the chip or the board refused or did not answer
    VerifyMismatch,  // the chip was read whole but differs from the buffer
    FileError,       // the HEX file could not be (re)loaded
};

// Detection. Detect_Device leaves its result in Rx_Line (equal to Device_ID on
// success); Quick_Detect returns true when the operation must not go on.
void Detect_Device(Session& s);
bool Quick_Detect(Session& s);

// Block programming. Each returns true on failure.
bool Write_RAM_PAGE(Session& s, int block, int bank);
bool programBlock(Session& s, int block, int bank);
// Sends the bank select; a refusal shows "Set Bank Error!!" and goes on.
void selectBank(Session& s, int bank);

// Protection writers: Write_Secure_Lock leaves "Protection complete." or
// "Protection Error." and returns true on failure.
bool Write_Secure_Lock(Session& s);
bool Write_Secure_Lock_29(Session& s);

bool Read_Block(Session& s, int block, int bank);
// Verify_Block: true on failure; *differs tells a byte mismatch from a
// block that was not handed out.
bool Verify_Block(Session& s, int block, int bank, bool* differs = nullptr);
bool Verify_Code(Session& s);

// The handlers behind the buttons and the Action menu. Each takes the
// one-exchange-at-a-time guard itself and returns Outcome::Busy when another
// operation holds the link.
Outcome autoProgram(Session& s);       // "Auto Program"
Outcome readChip(Session& s);          // "READ"
Outcome verifyChip(Session& s);        // "VERIFY"
Outcome eraseChip(Session& s);         // Action, "Erase"
Outcome secureDevice(Session& s);      // Action, "Secure Device"
Outcome readChecksum(Session& s);      // Action, "Read Checksum"
Outcome readId(Session& s);            // Action, "Read ID"
Outcome resetTarget(Session& s);       // Action, "Reset"

}  // namespace zendrik
