#pragma once

// Small builders for HEX fixtures: records with correct checksums, whole
// files in a temporary folder, and image comparison.

#include "image/code_image.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace zendrik::test {

inline QString hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); }

// One record; `data` goes in as written (case kept), the rest upper case.
inline QString rec(int address, int type, const QString& data)
{
    const QByteArray bytes = QByteArray::fromHex(data.toLatin1());
    int sum = static_cast<int>(bytes.size()) + (address >> 8) + (address & 0xFF) + type;
    for (char b : bytes)
        sum += static_cast<unsigned char>(b);
    return QLatin1Char(':') + hex2(static_cast<int>(bytes.size())) + hex2(address >> 8) + hex2(address) + hex2(type) + data
           + hex2(-sum);
}
inline QString data(int address, const QString& bytes) { return rec(address, 0, bytes); }
inline QString upper(int u) { return rec(0, 4, QStringLiteral("%1").arg(u, 4, 16, QLatin1Char('0'))); }
inline QString endRecord() { return QStringLiteral(":00000001FF"); }

// n bytes of a pattern that is neither 00 nor FF, distinct per seed.
inline QString pattern(int n, int seed)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += hex2(0xC3 ^ (i * 7 + seed * 13));
    return s;
}

class FixtureDir {
public:
    QString write(const QString& name, const QStringList& lines, const char* eol = "\r\n")
    {
        QByteArray text;
        for (const QString& l : lines)
            text += l.toLatin1() + eol;
        return writeRaw(name, text);
    }
    QString writeRaw(const QString& name, const QByteArray& text)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        f.write(text);
        return path;
    }
    QString path(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

// An image whose every entry is set, so that any write shows.
inline void fillImage(CodeImage& image, char tag)
{
    for (std::size_t i = 0; i < image.Code_Buffer.size(); ++i)
        image.Code_Buffer[i] = ByteText(tag, "0123456789abcdef"[i % 16]);
    for (std::size_t i = 0; i < image.Secure_Buffer.size(); ++i)
        image.Secure_Buffer[i] = ByteText(tag, 'S');
    image.File_Checksum = QStringLiteral("%1%1%1%1").arg(QLatin1Char(tag));
}

inline bool sameImage(const CodeImage& a, const CodeImage& b)
{
    return a.Code_Buffer == b.Code_Buffer && a.Secure_Buffer == b.Secure_Buffer && a.File_Checksum == b.File_Checksum;
}

}  // namespace zendrik::test
