#pragma once

#include "common/text_basics.h"

#include <QString>

namespace zendrik {

inline constexpr int kStandardLimit = 50;   // ticks: the wait ends at the 51st
inline constexpr int kProbeLimit = 2;

inline constexpr char kSettings115200[] = "115200,N,8,1";
inline constexpr char kSettings57600[] = "57600,N,8,1";

// Every command line the program sends, built in one place.
//
// Blanks: a number in a command is written by numText(), with a leading
// blank for 0 and above, so after a command word that ends in a blank it
// stands two blanks away: "9 " + bank 0 gives "9  0\r", "2 " + block 17 +
// " " + family 5 gives "2  17  5\r". The exceptions are the two commands that
// take a family digit as a bare character: the protection commit "8 0\r" and
// the checksum "6 3\r" have a single blank.
namespace command {

inline QString identify() { return QStringLiteral("90\r"); }
inline QString firmwareVersion() { return QStringLiteral("90 1\r"); }
// Opens every ID check; its reply is not examined.
inline QString beginIdCheck() { return QStringLiteral("88 0\r"); }
// Marks a successful operation; its reply is not examined.
inline QString markSuccess() { return QStringLiteral("88 1\r"); }
inline QString erase() { return QStringLiteral("7\r"); }
inline QString resetTarget() { return QStringLiteral("79\r"); }
inline QString endOperation() { return QStringLiteral("80\r"); }

inline QString selectBank(int bank) { return QStringLiteral("9 ") + numText(bank) + QLatin1Char('\r'); }
inline QString programBlock(int block, int family)
{
    return QStringLiteral("2 ") + numText(block) + QLatin1Char(' ') + numText(family) + QLatin1Char('\r');
}
inline QString readBlock(int block) { return QStringLiteral("4 ") + numText(block) + QLatin1Char('\r'); }

// A page line: the page command code ("20" … "27"), one blank, the data as
// it stands (normally 16 hex digits) and CR.
inline QString writePage(const QString& code, const QString& data)
{
    return code + QLatin1Char(' ') + data + QLatin1Char('\r');
}
// A page read: the code ("40" … "47") and CR.
inline QString readPage(const QString& code) { return code + QLatin1Char('\r'); }

// Single blank: the digit is a bare character, not a number text.
inline QString commitProtection(int digit) { return QStringLiteral("8 ") + QString::number(digit) + QLatin1Char('\r'); }
inline QString checksum(int family) { return QStringLiteral("6 ") + QString::number(family) + QLatin1Char('\r'); }

}  // namespace command

}  // namespace zendrik
