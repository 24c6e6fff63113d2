#pragma once

// The few text rules that the link, the code image, the settings and the
// virtual board all share. Header only, and it includes nothing of ours, so
// every layer can read it without reaching sideways into another one.

#include <QString>

namespace zendrik {

// The board's answer to "90\r". The virtual board answers the same text.
inline constexpr char kBoardIdent[] = "ZDK";

// A number as it stands in a command line or the settings file: one leading
// blank for 0 and above, a minus sign below. After a text that ends in a blank
// it therefore stands two blanks away ("9 " + numText(0) == "9  0").
inline QString numText(long long n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

// The value of one hex digit of either case, or -1 for any other character.
// The one place that knows hex digits: the HEX reader, the code image's
// converters, the virtual board and the command line all read digits here.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

}  // namespace zendrik
