#pragma once

#include "operations/outcome.h"

#include <QString>

#include <functional>

namespace zendrik {

class Session;
struct CodeImage;
struct DeviceState;

// What a production line adds to Auto Program, chip by chip. The window
// sets none of it.
struct ChipHooks {
    // After the ID check (and a reload), before the erase: the last chance
    // to change the image, e.g. to write a serial number into it. A failure
    // stops the run before the erase.
    std::function<Outcome()> beforeErase;
    // After programming and the verify, before the protection: one Read
    // Checksum exchange, and the chip fails unless its checksum is the one
    // the image written adds up to (a serialised image no longer matches the
    // checksum its file declares).
    bool confirmChecksum = false;
};

// The 16-bit sum of the device's flash as the image holds it, four
// upper-case hex digits: what the board's checksum command answers for a
// chip programmed with the image.
QString imageChecksum(const CodeImage& image, const DeviceState& device);

// The board's firmware text: one "90 1" exchange, nothing shown. Empty when
// the board sent none.
QString readFirmwareText(Session& s);

}  // namespace zendrik
