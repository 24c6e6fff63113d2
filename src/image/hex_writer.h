#pragma once

#include <QByteArray>

#include <optional>

namespace zendrik {

// An Intel HEX text in the PSoC1 toolchain's layout: 64-byte data records of
// `flash` from address 0 (extended linear address records where an address
// passes 64 KB), then, when given, the protection area (upper address
// 0x0010) and the checksum area (upper address 0x0020), then the end record.
// Lower-case digits, CR LF line ends.
QByteArray formatHexFile(const QByteArray& flash, const std::optional<QByteArray>& protection = std::nullopt,
                         std::optional<quint16> checksum = std::nullopt);

// The 16-bit sum of all bytes: the checksum record of a PSoC1 HEX file.
quint16 flashChecksum(const QByteArray& flash);

}  // namespace zendrik
