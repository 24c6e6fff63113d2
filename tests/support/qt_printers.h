#pragma once

// Readable GoogleTest output for Qt strings and lists (control characters
// escaped, so "\r" shows as \r).

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <ostream>
#include <string>

inline std::string zendrikEscaped(const QByteArray& bytes)
{
    std::string out;
    for (char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (u < 32 || u > 126) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", u);
            out += buf;
        } else
            out += c;
    }
    return out;
}

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << zendrikEscaped(s.toUtf8()) << '"'; }
inline void PrintTo(const QByteArray& s, std::ostream* os)
{
    *os << "bytes(" << s.size() << ") \"" << zendrikEscaped(s.left(200)) << (s.size() > 200 ? "…" : "") << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os)
{
    // Long streams: the head and the tail are where the difference shows.
    *os << "[" << l.size() << "]{";
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (l.size() > 40 && i == 20) {
            *os << ", …";
            i = l.size() - 20;
        }
        *os << (i ? ", " : "") << '"' << zendrikEscaped(l[i].toUtf8()) << '"';
    }
    *os << "}";
}
