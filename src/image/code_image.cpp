#include "image/code_image.h"

#include "image/hex_digit.h"

namespace zendrik {

int Hex_Digit(QChar c)
{
    const char16_t u = c.unicode();
    const int value = u < 0x80 ? hexDigitValue(static_cast<char>(u)) : -1;
    return value < 0 ? 0 : value;
}

int Hex_Digit(QStringView text)
{
    return text.size() == 1 ? Hex_Digit(text[0]) : 0;
}

int Hex_To_Byte(QStringView text)
{
    if (text.size() < 2)
        return -1;
    return Hex_Digit(text[0]) * 16 + Hex_Digit(text[1]);
}

int Hex_To_Word(QStringView text)
{
    if (text.size() < 4)
        return -1;
    return Hex_Digit(text[0]) * 4096 + Hex_Digit(text[1]) * 256 + Hex_Digit(text[2]) * 16 + Hex_Digit(text[3]);
}

}  // namespace zendrik
