/*
 * Writes Intel HEX text in the layout the PSoC1 toolchain uses, and computes the flash checksum
 * that layout carries. record builds one line: count, address, type, data and a checksum byte,
 * then a colon, lower-case hex digits and CR LF. upperAddress wraps record as a type 4 (extended
 * linear address) line. formatHexFile walks the flash in 64-byte steps. Each time the upper 16
 * address bits change it emits an upperAddress line first. It then appends the optional protection
 * and checksum areas under upper addresses 0x0010 and 0x0020, and finishes with the type 1 end
 * record.
 */
#include "image/hex_writer.h"

#include <algorithm>

namespace zendrik {

namespace {

void record(QByteArray& out, int type, quint16 address, const char* data, int count)
{
    QByteArray bytes;
    bytes.reserve(4 + count);
    bytes.append(static_cast<char>(count));
    bytes.append(static_cast<char>(address >> 8));
    bytes.append(static_cast<char>(address & 0xFF));
    bytes.append(static_cast<char>(type));
    bytes.append(data, count);
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    // Two's complement of the byte sum, so that all bytes of the record add up to zero. For
    // example, an upper-address record 02 00 00 04 00 10 sums to 0x16, giving 0xEA. The outer mask
    // turns a low byte of 0 into 0 rather than 0x100.
    bytes.append(static_cast<char>((0x100 - (sum & 0xFF)) & 0xFF));
    out += ':';
    out += bytes.toHex();
    out += "\r\n";
}

void upperAddress(QByteArray& out, quint16 upper)
{
    const char data[2] = {static_cast<char>(upper >> 8), static_cast<char>(upper & 0xFF)};
    record(out, 4, 0, data, 2);
}

}  // namespace

QByteArray formatHexFile(const QByteArray& flash, const std::optional<QByteArray>& protection,
                         std::optional<quint16> checksum)
{
    QByteArray out;
    out.reserve(flash.size() * 2 + flash.size() / 64 * 13 + 1024);
    int upper = 0;
    for (qsizetype at = 0; at < flash.size(); at += 64) {
        // upper starts at 0, so no extended address line comes before the first 64 KB. At offset
        // 0x10000 one is written with upper 1.
        if ((at >> 16) != upper) {
            upper = static_cast<int>(at >> 16);
            upperAddress(out, static_cast<quint16>(upper));
        }
        const int count = static_cast<int>(std::min<qsizetype>(64, flash.size() - at));
        // Only the low 16 bits go in the record; the upper bits come from the last upperAddress
        // line.
        record(out, 0, static_cast<quint16>(at & 0xFFFF), flash.constData() + at, count);
    }
    if (protection) {
        upperAddress(out, 0x0010);
        for (qsizetype at = 0; at < protection->size(); at += 64) {
            const int count = static_cast<int>(std::min<qsizetype>(64, protection->size() - at));
            // Addresses here restart at 0, counted within the 0x0010 area.
            record(out, 0, static_cast<quint16>(at), protection->constData() + at, count);
        }
    }
    if (checksum) {
        upperAddress(out, 0x0020);
        const char data[2] = {static_cast<char>(*checksum >> 8), static_cast<char>(*checksum & 0xFF)};
        record(out, 0, 0, data, 2);
    }
    record(out, 1, 0, nullptr, 0);
    return out;
}

quint16 flashChecksum(const QByteArray& flash)
{
    unsigned sum = 0;
    for (char c : flash)
        sum += static_cast<unsigned char>(c);
    // Carries past 16 bits are dropped, so this is the byte sum modulo 65536.
    return static_cast<quint16>(sum & 0xFFFF);
}

}  // namespace zendrik
