/*
 * Prints the devices and ports listings: each builds its table as local-8-bit text and writes it
 * to standard output without opening any port. listPorts first reads the ports file beside the
 * chosen settings file, so pinned COM numbers show as the window maps them.
 */
#include "cli/listings.h"

#include "cli/cli_options.h"
#include "cli/console.h"
#include "devices/devices.h"
#include "link/low_latency.h"
#include "link/ports.h"
#include "production/statuses.h"
#include "settings/config.h"
#include "settings/ports_file.h"

#include <QCoreApplication>

#include <QString>
#include <QStringList>

#include <algorithm>

namespace zendrik::cli {

namespace {

// Drops one leading colon from a caption, then any surrounding blanks.
QString withoutColon(std::string_view caption)
{
    QString text = qs(caption);
    if (text.startsWith(QLatin1Char(':')))
        text.remove(0, 1);
    return text.trimmed();
}

}  // namespace

int listDevices(Console& con, const CliOptions&)
{
    con.outRaw(deviceTable());
    return kExitOk;
}

int listPorts(Console& con, const CliOptions& o)
{
    // The ports file beside the settings file pins COM numbers.
    const QString configFile = settingsFilePath(o.configFile, QCoreApplication::applicationDirPath());
    const PortsFile portsFile = readPortsFile(portsFilePath(configFile));
    // Problems in the ports file are printed but leave the exit status at success; the table uses
    // whatever pins were read.
    for (const QString& problem : portsFile.problems)
        con.err(problem);
    PortMap ports;
    ports.setPinned(portsFile.pins);
    con.outRaw(portTable(ports));
    return kExitOk;
}

QByteArray deviceTable()
{
    QString out = QStringLiteral("Index  Device     Memory  Family  Blocks  Banks  ISP mode          Silicon ID\n");
    for (std::size_t i = 0; i < kDevices.size(); ++i) {
        const DeviceInfo& d = kDevices[i];
        // A negative field width pads on the right, a positive one on the left, to match the
        // header's columns.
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
    // The path column is as wide as the longest path of COM1 to COM8, never narrower than the word
    // Path.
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
            // VID:PID needs both ids and prints each as four lowercase hex digits.
            if (info->vendorId && info->productId)
                about << QStringLiteral("%1:%2")
                             .arg(*info->vendorId, 4, 16, QLatin1Char('0'))
                             .arg(*info->productId, 4, 16, QLatin1Char('0'));
        }
        if (present) {
            // The latency timer is read only for a port that exists.
            if (const auto ms = latencyTimerOf(path))
                about << latencyTimerText(*ms);
        }
        if (!about.isEmpty())
            line = line.leftJustified(6 + static_cast<int>(width) + 2 + 9) + QStringLiteral("  ") +
                   about.join(QStringLiteral(", "));
        out += line + QLatin1Char('\n');
    }
    return out.toLocal8Bit();
}

}  // namespace zendrik::cli
