#pragma once

#include <QString>

#include <optional>

namespace zendrik {

struct CodeImage;
struct DeviceState;

// A file that holds the next serial number to give, in decimal on one line.
// Each call takes one number and leaves the next in the file: under an
// exclusive lock on the sibling FILE.lock (never renamed, unlike FILE, which
// is rewritten whole through a temporary file), so no two chips ever get one
// number, whatever boards and processes share the file. FILE is resolved to
// its real path first and the lock taken beside that: a symlink to the
// counter locks the very lock its target does. A number taken is
// gone: a chip that then fails leaves a gap.
struct SerialTaken {
    std::optional<quint64> number;
    QString error;  // why none was taken: "FILE: …"
};

// `bytes` is the width the number is written with (2 or 4): a number that
// does not fit is refused and stays in the file, since its low bytes would
// repeat an earlier unit's.
// `max`, when given, is the last number there is: a number past it is
// refused and stays in the file.
SerialTaken takeSerialNumber(const QString& file, int bytes, std::optional<quint64> max = std::nullopt);

// The number the file gives next, or nullopt when it cannot be read as a
// counter.
std::optional<quint64> nextSerialNumber(const QString& file);

// How many numbers the file still holds up to `max` (0 once past it), or
// nullopt when the file cannot be read as a counter.
std::optional<quint64> serialNumbersLeft(const QString& file, quint64 max);

// "Serial numbers left: 7 (the last is 1099)" for a plan with a last
// number, else empty; "(FILE cannot be read)" in place of the count when it
// cannot be told.
QString serialNumbersLeftText(const QString& file, std::optional<quint64> max);

// The fillers a serial number may be written over: what a toolchain leaves
// in unused flash (FF, 00 and its own 30), and the fill byte of the run.
// Empty when the `bytes` bytes at `address` are all one of them (or not in
// the image at all), else why not, naming the bytes found: "the image has
// 12 34 56 78 at 0x0100, not one filler value (FF, 00, 30): a serial number
// there would overwrite code".
QString serialPlaceProblem(const CodeImage& image, int address, int bytes, const QString& fill);

// The serial-number settings as a user types them; nullopt for a text that
// is not one.
// A flash address: "0x3FFC" (hex) or "16380" (decimal).
std::optional<int> parseSerialAddress(const QString& text);
// "be32", "le32", "be16" or "le16": the width in bytes, high byte first or not.
struct SerialWidth {
    int bytes = 4;
    bool bigEndian = true;
};
std::optional<SerialWidth> parseSerialFormat(const QString& text);
// The last number to give: decimal, at most 19 digits.
std::optional<quint64> parseSerialMax(const QString& text);

// Why `bytes` bytes at flash `address` cannot hold a serial number on
// `device` ("4 bytes there pass the end of the CY8C27443's 16 KB of flash",
// "4 bytes there cross a block boundary"), empty when they can.
QString serialAddressProblem(const DeviceState& device, int address, int bytes);

// Writes `number` into the image at flash `address`, `bytes` (2 or 4) bytes
// long, high byte first unless `bigEndian` is false.
void writeSerialNumber(CodeImage& image, int address, quint64 number, int bytes, bool bigEndian);

}  // namespace zendrik
