#pragma once

#include "settings/number_text.h"

#include <QString>

namespace zendrik {

// The board's answer to "90\r". The virtual board answers the same text.
inline constexpr char kBoardIdent[] = "ZDK";

inline constexpr int kStandardLimit = 50;   // ticks: the wait ends at the 51st
inline constexpr int kProbeLimit = 2;

inline constexpr char kSettings115200[] = "115200,N,8,1";
inline constexpr char kSettings57600[] = "57600,N,8,1";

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
