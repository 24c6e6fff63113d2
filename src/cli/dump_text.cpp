/*
 * Formats bytes for the console: hexDump lays them out in rows for the read action, traceText
 * escapes a command or reply for the -v trace.
 */
#include "cli/dump_text.h"

namespace zendrik::cli {

QByteArray hexDump(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() / 16 * 76);
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        // The row offset has at least four uppercase hex digits, so the 17th byte starts a row
        // "0x0010 "; offsets past 0xFFFF simply grow longer.
        out += "0x" + QByteArray::number(row, 16).toUpper().rightJustified(4, '0') + ' ';
        QByteArray chars;
        for (qsizetype i = row; i < row + 16; ++i) {
            if (i < bytes.size()) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                out += ' ' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
                chars += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
            } else {
                // A short last row gets three spaces a missing byte so its character column lines
                // up; e.g. "A\x01" gives "41 01", 42 spaces, then "  A.".
                out += "   ";
            }
        }
        out += "  " + chars + '\n';
    }
    return out;
}

QString traceText(const QByteArray& bytes)
{
    QString out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Other control and non-ASCII bytes come out as two lowercase hex digits, e.g. 0x1B as
        // \x1b.
        if (c == '\r')
            out += QLatin1String("\\r");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c < 32 || c > 126)
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(static_cast<char>(c));
    }
    return out;
}

}  // namespace zendrik::cli
