#pragma once

// Expected command streams as data, composed from small builders, shared by
// the operations tests and the command-line tests.

#include "devices/devices.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace zendrik::test {

inline QString num(long long n) { return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n); }

inline const DeviceInfo& dev(const char* name) { return kDevices[static_cast<std::size_t>(*findDevice(name))]; }

// Quick detection: "88 0", the socket query and, unless the chip sits in the
// socket, the board query.
inline QStringList quickDetect(const DeviceInfo& d, bool inSocket = true)
{
    QStringList out{QStringLiteral("88 0\r"), qs(d.socketIdCmd)};
    if (!inSocket)
        out << qs(d.boardIdCmd);
    return out;
}

// Full detection: socket, board, socket and, unless the socket matched, board.
inline QStringList fullDetect(const DeviceInfo& d, bool inSocket = true)
{
    QStringList out{QStringLiteral("88 0\r"), qs(d.socketIdCmd), qs(d.boardIdCmd), qs(d.socketIdCmd)};
    if (!inSocket)
        out << qs(d.boardIdCmd);
    return out;
}

inline QString bankSelect(int bank) { return QStringLiteral("9 ") + num(bank) + QLatin1Char('\r'); }

// The eight page lines and the program command of one block, from `flash`
// (the whole image as bytes, upper-case hex on the wire unless `lower`).
inline QStringList programBlock(const QByteArray& flash, int family, int block, int bank, bool lower = false)
{
    QStringList out;
    const int base = bank * 8192 + block * 64;
    for (int i = 0; i < 8; ++i) {
        QString hex = QString::fromLatin1(flash.mid(base + 8 * i, 8).toHex());
        out << QString::number(20 + i) + QLatin1Char(' ') + (lower ? hex : hex.toUpper()) + QLatin1Char('\r');
    }
    out << QStringLiteral("2 ") + num(block) + QLatin1Char(' ') + num(family) + QLatin1Char('\r');
    return out;
}

inline QStringList readBlock(int block)
{
    QStringList out{QStringLiteral("4 ") + num(block) + QLatin1Char('\r')};
    for (int i = 0; i < 8; ++i)
        out << QString::number(40 + i) + QLatin1Char('\r');
    return out;
}

// The command streams below are spelled out here rather than read from the
// device table's family fields, so that a wrong table entry cannot pass by
// being read on both sides. Only family code 3 selects banks.
inline bool selectsBanks(const DeviceInfo& d) { return d.family.code == 3; }

// The protection commit of each family code: families 0 and 5 share "8 0".
inline QString protectionCommit(const DeviceInfo& d)
{
    switch (d.family.code) {
    case 1: return QStringLiteral("8 1\r");
    case 2: return QStringLiteral("8 2\r");
    case 3: return QStringLiteral("8 3\r");
    default: return QStringLiteral("8 0\r");
    }
}

// Every block of the device in programming order, bank selects included.
inline QStringList programAll(const DeviceInfo& d, const QByteArray& flash, bool lower = false)
{
    QStringList out;
    for (int bank = 0; bank < d.banks(); ++bank) {
        if (selectsBanks(d))
            out << bankSelect(bank);
        for (int block = 0; block <= d.lastBlock; ++block)
            out << programBlock(flash, d.family.code, block, bank, lower);
    }
    return out;
}

inline QStringList readAll(const DeviceInfo& d)
{
    QStringList out;
    for (int bank = 0; bank < d.banks(); ++bank) {
        if (selectsBanks(d))
            out << bankSelect(bank);
        for (int block = 0; block <= d.lastBlock; ++block)
            out << readBlock(block);
    }
    return out;
}

inline QStringList closing() { return {QStringLiteral("79\r"), QStringLiteral("80\r")}; }

// Protection lines with the same data on every line, and their commits.
inline QStringList protectionLines(const DeviceInfo& d, const QString& data)
{
    QStringList out;
    if (!selectsBanks(d)) {
        for (int i = 0; i < 8; ++i)
            out << QString::number(20 + i) + QLatin1Char(' ') + data + QLatin1Char('\r');
        out << protectionCommit(d);
        return out;
    }
    for (int bank = 0; bank < 4; ++bank) {
        out << bankSelect(bank);
        for (int i = 0; i < 4; ++i)
            out << QString::number(20 + i) + QLatin1Char(' ') + data + QLatin1Char('\r');
        out << protectionCommit(d);
    }
    return out;
}

// A pattern image that is neither 00 nor FF anywhere a block could hide:
// every byte depends on its address.
inline QByteArray patternImage(int size, int seed = 0)
{
    QByteArray out(size, '\0');
    for (int a = 0; a < size; ++a)
        out[a] = static_cast<char>(0xCC ^ ((a * 7 + (a >> 8) * 13 + seed) & 0xFF));
    for (int a = 0; a < size; ++a)
        if (static_cast<unsigned char>(out[a]) == 0x00 || static_cast<unsigned char>(out[a]) == 0xFF)
            out[a] = 0x5A;
    return out;
}

}  // namespace zendrik::test
