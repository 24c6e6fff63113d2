/*
 * Turns raw line bytes into a one-line printable text and back. escapeText writes backslash
 * sequences for CR, LF, backslash and any byte outside 32 to 126; unescapeText reads those same
 * sequences and returns nothing for any other.
 */
#include "board/text_escape.h"

#include "common/text_basics.h"

namespace zendrik {

std::string escapeText(std::string_view raw)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size());
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 32 || c > 126) {
            out += "\\x";
            // High nibble, then low nibble: byte 0x1b becomes \x1b and byte 200 becomes \xc8.
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        } else
            out += ch;
    }
    return out;
}

std::optional<std::string> unescapeText(std::string_view e)
{
    std::string out;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] != '\\') {
            out += e[i];
            continue;
        }
        // A lone backslash at the very end is refused.
        if (i + 1 >= e.size())
            return std::nullopt;
        const char c = e[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == '\\')
            out += '\\';
        else if (c == 'x' && i + 2 < e.size() && hexDigitValue(e[i + 1]) >= 0 && hexDigitValue(e[i + 2]) >= 0) {
            // Reached only when hexDigitValue accepts both characters after x, so a short "\x4" at
            // the end is refused. i += 2 plus the loop's ++i moves past them.
            out += static_cast<char>(hexDigitValue(e[i + 1]) * 16 + hexDigitValue(e[i + 2]));
            i += 2;
        } else
            return std::nullopt;
    }
    return out;
}

}  // namespace zendrik
