#include "settings/config.h"

#include "common/text_basics.h"
#include "devices/devices.h"
#include "files/input_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace zendrik {

namespace {

// The file is six short lines, under 200 bytes. A thousand times that is
// still read; anything bigger cannot be a settings file and is not pulled
// into memory (a link to a device or a huge file in its place).
constexpr qint64 kMaxConfigBytes = 1024 * 1024;

// The lines of the file that are read: the header and the five settings.
constexpr qsizetype kLinesRead = 1 + static_cast<qsizetype>(Setting::VerifyAfterProgram);

// Text lines hold no control characters but tab. A file with any other (a
// NUL above all) in the lines that are read is binary: its lines and
// numbers would be chance, so none of it is applied. Returns the index of
// the first such line and the character, or -1.
qsizetype firstBinaryLine(const QStringList& lines, ushort* character)
{
    for (qsizetype i = 0; i < lines.size() && i < kLinesRead; ++i)
        for (const QChar c : lines[i])
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F) {
                *character = c.unicode();
                return i;
            }
    return -1;
}

// What a line holds after its first "=" (all of it without one), as the
// reasons quote it.
QString valueText(const QString& line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return (eq < 0 ? line : line.mid(eq + 1)).trimmed();
}

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

bool isDropped(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// A port is taken only when the value is exactly one of the menu's numbers.
int portFromValue(double value)
{
    for (int n = 1; n <= 8; ++n)
        if (value == n)
            return n;
    return 0;
}

std::optional<int> indexInList(double value, std::size_t listSize)
{
    const auto index = toListIndex(value);
    if (!index || *index < -1 || *index >= static_cast<int>(listSize))
        return std::nullopt;
    return *index;
}

}  // namespace

double leadingNumber(QStringView text)
{
    QString s;
    s.reserve(text.size());
    for (QChar c : text)
        if (!isDropped(c))
            s += c;

    qsizetype i = 0;
    QString number;
    if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        if (s[i] == QLatin1Char('-'))
            number += QLatin1Char('-');
        ++i;
    }
    qsizetype digits = 0;
    while (i < s.size() && isDigit(s[i])) {
        number += s[i++];
        ++digits;
    }
    if (i < s.size() && s[i] == QLatin1Char('.')) {
        number += s[i++];
        while (i < s.size() && isDigit(s[i])) {
            number += s[i++];
            ++digits;
        }
    }
    if (digits == 0)
        return 0.0;
    // The exponent counts only when at least one digit follows its letter
    // (and sign); "14e" is 14.
    if (i < s.size() && (s[i] == QLatin1Char('e') || s[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        QString exponent = QStringLiteral("e");
        if (j < s.size() && (s[j] == QLatin1Char('+') || s[j] == QLatin1Char('-')))
            exponent += s[j++];
        const qsizetype firstDigit = j;
        while (j < s.size() && isDigit(s[j]))
            exponent += s[j++];
        if (j > firstDigit)
            number += exponent;
    }
    // The C locale keeps the decimal point a dot whatever the user's locale;
    // out-of-range results come back as an infinity or zero, as wanted.
    return QLocale::c().toDouble(number);
}

double lineValue(QStringView line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    return leadingNumber(eq < 0 ? line : line.mid(eq + 1));
}

double roundHalfEven(double value)
{
    if (!std::isfinite(value))
        return value;
    const double lower = std::floor(value);
    const double diff = value - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1.0;
    return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
}

std::optional<std::int16_t> toListIndex(double value)
{
    const double r = roundHalfEven(value);
    if (!std::isfinite(r) || r < std::numeric_limits<std::int16_t>::min() ||
        r > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(r);
}

QStringList splitLines(const QByteArray& text)
{
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines << QString::fromLatin1(text.mid(start, i - start));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < text.size())
        lines << QString::fromLatin1(text.mid(start));
    return lines;
}

ConfigReading parseConfig(const QByteArray& text)
{
    ConfigReading r;
    r.opened = true;
    const QStringList lines = splitLines(text);
    ushort character = 0;
    if (const qsizetype binary = firstBinaryLine(lines, &character); binary >= 0) {
        r.faultLine = static_cast<int>(binary) + 1;
        r.fault = QStringLiteral("control character 0x%1: not a text file")
                      .arg(QString::number(character, 16).rightJustified(2, QLatin1Char('0')).toUpper());
        return r;
    }
    // The header must be there too, so a missing line is always the first
    // one the file lacks.
    if (lines.size() < kLinesRead) {
        r.faultLine = static_cast<int>(lines.size()) + 1;
        r.fault = QStringLiteral("missing line (the file has %1 of the %2)").arg(lines.size()).arg(kLinesRead);
    }
    auto value = [&](Setting setting) -> std::optional<double> {
        const auto line = static_cast<qsizetype>(setting);  // 0-based: the header is line 0
        if (lines.size() <= line)
            return std::nullopt;
        return lineValue(lines[line]);
    };
    auto read = [&](Setting setting) { r.settingsRead = static_cast<int>(setting); };
    auto notInList = [&](Setting setting, const char* what, std::size_t listSize) {
        const auto line = static_cast<qsizetype>(setting);
        r.faultLine = static_cast<int>(line) + 1;
        r.fault = QStringLiteral("%1 %2 is not in the list (-1 to %3)")
                      .arg(QLatin1String(what), valueText(lines[line]))
                      .arg(listSize - 1);
    };

    const auto port = value(Setting::Port);
    if (!port)
        return r;
    r.values.comPort = portFromValue(*port);
    read(Setting::Port);

    const auto deviceValue = value(Setting::Device);
    if (!deviceValue)
        return r;
    const auto device = indexInList(*deviceValue, kDeviceCount);
    if (!device) {
        notInList(Setting::Device, "device", kDeviceCount);
        return r;
    }
    r.values.deviceIndex = *device;
    read(Setting::Device);

    const auto protectionValue = value(Setting::Protection);
    if (!protectionValue)
        return r;
    const auto protection = indexInList(*protectionValue, kProtectionCount);
    if (!protection) {
        notInList(Setting::Protection, "protection", kProtectionCount);
        return r;
    }
    r.values.protectionIndex = *protection;
    read(Setting::Protection);

    const auto reload = value(Setting::AutoReload);
    if (!reload)
        return r;
    r.values.autoReload = *reload != 0.0;
    read(Setting::AutoReload);

    const auto verify = value(Setting::VerifyAfterProgram);
    if (!verify)
        return r;
    r.values.verifyAfterProgram = *verify != 0.0;
    read(Setting::VerifyAfterProgram);
    return r;
}

QByteArray formatConfig(const ConfigValues& v)
{
    const QString text = QLatin1String(kConfigHeader) + QLatin1String("\r\n") +
                         QStringLiteral("COM PORT = ") + numText(v.comPort) + QLatin1String("\r\n") +
                         QStringLiteral("DEVICE = ") + numText(v.deviceIndex) + QLatin1String("\r\n") +
                         QStringLiteral("PROTECTION = ") + numText(v.protectionIndex) + QLatin1String("\r\n") +
                         QStringLiteral("AUTO-RELOAD FILE = ") + (v.autoReload ? u'1' : u'0') + QLatin1String("\r\n") +
                         QStringLiteral("VERIFY AFTER PROGRAM = ") + (v.verifyAfterProgram ? u'1' : u'0') +
                         QLatin1String("\r\n");
    return text.toLatin1();
}

ConfigReading readConfigFile(const QString& path)
{
    const InputBytes in = readRegularFile(path, kMaxConfigBytes);
    if (!in.ok()) {
        ConfigReading r;
        r.error = in.error;
        return r;
    }
    return parseConfig(in.bytes);
}

QString ConfigReading::faultText(const QString& path) const
{
    if (!opened)
        return path + QStringLiteral(": ") + error;
    if (complete())
        return {};
    return path + QLatin1Char(':') + QString::number(faultLine) + QStringLiteral(": ") + fault;
}

std::optional<ConfigValues> readConfig(const QString& path)
{
    const ConfigReading r = readConfigFile(path);
    if (!r.complete())
        return std::nullopt;
    return r.values;
}

QString userSettingsPath()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/zendrik/") + QLatin1String(kConfigFileName);
}

QString namedSettingsFile(const QString& commandLineFile)
{
    if (!commandLineFile.isEmpty())
        return commandLineFile;
    return qEnvironmentVariable("ZENDRIK_CONFIG");
}

QString settingsFilePath(const QString& commandLineFile, const QString& programDir)
{
    if (const QString named = namedSettingsFile(commandLineFile); !named.isEmpty())
        return named;
    const QString beside = QDir(programDir).filePath(QLatin1String(kConfigFileName));
    if (QFileInfo::exists(beside))
        return beside;
    return userSettingsPath();
}

}  // namespace zendrik
