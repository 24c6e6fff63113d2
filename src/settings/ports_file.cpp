/*
 * Reads the ports file beside the settings file into a map from COM number to device path, plus a
 * "FILE:LINE: reason" entry for each skipped line. readPortsFile checks that the file exists and
 * reads it under a size cap. It then hands the bytes to parsePortsFile, which matches each line
 * against one pattern.
 */
#include "settings/ports_file.h"

#include "files/input_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace zendrik {

namespace {

// Passed to readRegularFile as the most bytes it reads. A failed read comes back as a single
// problem.
constexpr qint64 kMaxPortsFileBytes = 64 * 1024;

}  // namespace

PortsFile parsePortsFile(const QByteArray& text, const QString& file)
{
    // The path capture starts and ends on a non-blank, so blanks around it drop while inner blanks
    // stay: "com3 = /dev/tty S0 " gives 3 and "/dev/tty S0".
    static const QRegularExpression line(QStringLiteral("^\\s*COM([0-9]+)\\s*=\\s*(\\S(?:.*\\S)?)\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    PortsFile out;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString l = QString::fromLocal8Bit(lines[i]);
        // Splitting on '\n' alone leaves the '\r' of CRLF line ends, so a CRLF file parses like a
        // '\n' one.
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        const QString trimmed = l.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        auto problem = [&](const QString& why) {
            // i is 0-based, so i + 1 names the line as an editor counts it.
            out.problems << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(why);
        };
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch()) {
            problem(QStringLiteral("not COMn=PATH"));
            continue;
        }
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        // The pattern admits only digits, so this catches COM0, COM9 and numbers too long for int.
        // "COM03" passes as 3.
        if (!ok || n < 1 || n > 8) {
            problem(QStringLiteral("COM%1 is not one of COM1 to COM8").arg(m.captured(1)));
            continue;
        }
        // A repeated COM number keeps the path of its first line.
        if (out.pins.count(n)) {
            problem(QStringLiteral("COM%1 is pinned twice; the first one counts").arg(n));
            continue;
        }
        out.pins[n] = m.captured(2);
    }
    return out;
}

PortsFile readPortsFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    const InputBytes in = readRegularFile(path, kMaxPortsFileBytes);
    if (!in.ok()) {
        PortsFile out;
        out.problems << path + QStringLiteral(": ") + in.error;
        return out;
    }
    return parsePortsFile(in.bytes, path);
}

QString portsFilePath(const QString& settingsFile)
{
    return QFileInfo(settingsFile).absoluteDir().filePath(QLatin1String(kPortsFileName));
}

}  // namespace zendrik
