#pragma once

#include <QString>

namespace zendrik {

// A number as it stands in a command line or the settings file: one leading
// blank for 0 and above, a minus sign below. After a text that ends in a blank
// it therefore stands two blanks away ("9 " + numText(0) == "9  0").
inline QString numText(long long n)
{
    return n < 0 ? QString::number(n) : QLatin1Char(' ') + QString::number(n);
}

}  // namespace zendrik
