#pragma once

#include <QString>

namespace zendrik {

// The board's answer to "90\r". The virtual board answers the same text.
inline constexpr char kBoardIdent[] = "ZDK";

inline constexpr int kStandardLimit = 50;   // ticks: the wait ends at the 51st
inline constexpr int kProbeLimit = 2;

inline constexpr char kSettings115200[] = "115200,N,8,1";
inline constexpr char kSettings57600[] = "57600,N,8,1";

// A number as it stands in a command line or the settings file: one leading
// blank for 0 and above, a minus sign below. After a text that ends in a blank
// it therefore stands two blanks away ("9 " + numText(0) == "9  0").
inline QString numText(long long n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

inline QString alertText(int kind)
{
    switch (kind) {
    case 0:
        return QStringLiteral("Communication port did not open.\rPlease select the COMx to make a connection");
    case 1:
        return QStringLiteral("The programmer board not found.\rPlease check the connection cable and\rselect the right COM port.");
    default:
        return {};
    }
}

}  // namespace zendrik
