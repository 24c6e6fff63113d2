#include "image/code_image.h"

namespace zendrik {

int Hex_Digit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return 0;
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
