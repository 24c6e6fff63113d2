#include "cli/cli_run.h"

#include "cli/boards.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "common/text_basics.h"
#include "devices/devices.h"
#include "link/low_latency.h"
#include "link/ports.h"
#include "version.h"


#include <algorithm>
#include <cstring>

namespace zendrik::cli {

namespace {

QString withoutColon(std::string_view caption)
{
    QString text = qs(caption);
    if (text.startsWith(QLatin1Char(':')))
        text.remove(0, 1);
    return text.trimmed();
}

}  // namespace

int runCli(const QStringList& args)
{
    Console con;
    const ParsedArguments parsed = parseArguments(args);
    if (!parsed.error.isEmpty()) {
        con.err(QStringLiteral("zendrik-cli: ") + parsed.error);
        con.err(QStringLiteral("Try 'zendrik-cli --help'."));
        return kExitUsage;
    }
    const CliOptions& o = parsed.options;
    int status = kExitOk;
    if (o.help)
        con.outRaw(helpText().toLocal8Bit());
    else if (o.version)
        con.out(QStringLiteral("zendrik-cli ") + QLatin1String(kVersion));
    else
        status = runBoards(con, o);
    // Output that was lost (a full disk, a closed pipe) fails the run, --help
    // and --version included.
    if (con.outError() != 0 && status != kExitUsage) {
        con.err(QStringLiteral("zendrik-cli: cannot write to standard output: ") +
                QString::fromLocal8Bit(std::strerror(con.outError())));
        return status == kExitOk ? kExitUsage : status;
    }
    return status;
}

QByteArray deviceTable()
{
    QString out = QStringLiteral("Index  Device     Memory  Family  Blocks  Banks  ISP mode          Silicon ID\n");
    for (std::size_t i = 0; i < kDevices.size(); ++i) {
        const DeviceInfo& d = kDevices[i];
        out += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                   .arg(static_cast<int>(i), 5)
                   .arg(qs(d.name), -9)
                   .arg(withoutColon(d.memoryCaption), -6)
                   .arg(static_cast<int>(d.family.code), 6)
                   .arg(d.blocksPerBank(), 6)
                   .arg(d.banks(), 5)
                   .arg(withoutColon(d.ispCaption), -16)
                   .arg(qs(d.deviceId));
    }
    return out.toLocal8Bit();
}

QByteArray portTable(const PortMap& ports)
{
    qsizetype width = 4;
    for (int n = 1; n <= 8; ++n)
        width = std::max(width, ports.pathFor(n).size());
    QString out = QStringLiteral("Port  %1  State      Adapter\n").arg(QStringLiteral("Path"), static_cast<int>(-width));
    for (int n = 1; n <= 8; ++n) {
        const QString path = ports.pathFor(n);
        const bool present = Port_Exists(ports, n);
        QString line = QStringLiteral("COM%1  %2  %3")
                           .arg(n)
                           .arg(path.isEmpty() ? QStringLiteral("-") : path, static_cast<int>(-width))
                           .arg(present ? QStringLiteral("present") : QStringLiteral("not found"));
        // What the system knows of a USB adapter: description, maker,
        // serial number, VID:PID, and its latency timer.
        QStringList about;
        if (const auto info = ports.infoFor(n); info && info->usb) {
            for (const QString& text : {info->description, info->manufacturer})
                if (!text.isEmpty())
                    about << text;
            if (!info->serialNumber.isEmpty())
                about << QStringLiteral("serial ") + info->serialNumber;
            if (info->vendorId && info->productId)
                about << QStringLiteral("%1:%2")
                             .arg(*info->vendorId, 4, 16, QLatin1Char('0'))
                             .arg(*info->productId, 4, 16, QLatin1Char('0'));
        }
        if (present) {
            if (const QString latency = portLatencyColumn(path); !latency.isEmpty())
                about << latency;
        }
        if (!about.isEmpty())
            line = line.leftJustified(6 + static_cast<int>(width) + 2 + 9) + QStringLiteral("  ") +
                   about.join(QStringLiteral(", "));
        out += line + QLatin1Char('\n');
    }
    return out.toLocal8Bit();
}

QString portLatencyColumn(const QString& path)
{
    const auto ms = latencyTimerOf(path);
    return ms ? latencyTimerText(*ms) : QString();
}

QStringList latencyLines(const LowLatency& latency, const QString& path, bool verbose)
{
    QStringList lines;
    const auto before = latency.timerBefore();
    const auto now = latency.timerNow();
    if (verbose && before && now) {
        lines << (*before == *now ? QStringLiteral("# %1: %2").arg(path, latencyTimerText(*now))
                                  : QStringLiteral("# %1: %2, %3 ms while the port is open")
                                        .arg(path, latencyTimerText(*before))
                                        .arg(*now));
    }
    if (now && *now > kLatencyWorthTelling)
        lines << QStringLiteral("zendrik-cli: ") + latencyWarning(path, *now);
    return lines;
}

std::optional<QByteArray> imageBytes(const CodeImage& image, int size, int* badAddress)
{
    auto isHex = [](char c) { return hexDigitValue(c) >= 0; };
    QByteArray out(size, '\0');
    for (int a = 0; a < size; ++a) {
        const ByteText& e = image.Code_Buffer[static_cast<std::size_t>(a)];
        if (e.size() != 2 || !isHex(e.at(0)) || !isHex(e.at(1))) {
            if (badAddress)
                *badAddress = a;
            return std::nullopt;
        }
        out[a] = static_cast<char>(Hex_To_Byte(e));
    }
    return out;
}

QByteArray hexDump(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() / 16 * 76);
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        out += "0x" + QByteArray::number(row, 16).toUpper().rightJustified(4, '0') + ' ';
        QByteArray chars;
        for (qsizetype i = row; i < row + 16; ++i) {
            if (i < bytes.size()) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                out += ' ' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
                chars += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
            } else {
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
