#pragma once

namespace zendrik {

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
