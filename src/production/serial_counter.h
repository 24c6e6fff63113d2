#pragma once

#include <QString>

#include <optional>

namespace zendrik {

struct CodeImage;

// A file that holds the next serial number to give, in decimal on one line.
// Each call takes one number and leaves the next in the file: under an
// exclusive lock on the sibling FILE.lock (never renamed, unlike FILE, which
// is rewritten whole through a temporary file), so no two chips ever get one
// number, whatever boards and processes share the file. A number taken is
// gone: a chip that then fails leaves a gap.
struct SerialTaken {
    std::optional<quint64> number;
    QString error;  // why none was taken: "FILE: …"
};

// `bytes` is the width the number is written with (2 or 4): a number that
// does not fit is refused and stays in the file, since its low bytes would
// repeat an earlier unit's.
SerialTaken takeSerialNumber(const QString& file, int bytes);

// Writes `number` into the image at flash `address`, `bytes` (2 or 4) bytes
// long, high byte first unless `bigEndian` is false.
void writeSerialNumber(CodeImage& image, int address, quint64 number, int bytes, bool bigEndian);

}  // namespace zendrik
