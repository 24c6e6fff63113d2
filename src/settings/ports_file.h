#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

namespace zendrik {

// "ports.conf", beside the settings file: pins COM numbers to devices, for
// users with several adapters.
//
//   # the programmer on the bench
//   COM3=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
//
// One "COMn=PATH" a line (n from 1 to 8, blanks around either side
// allowed); blank lines and lines starting with "#" are ignored.
inline constexpr char kPortsFileName[] = "ports.conf";

struct PortsFile {
    std::map<int, QString> pins;  // COM number to path
    QStringList problems;         // "FILE:LINE: reason" for every line skipped
};

// The lines of `text`, with `file` naming the file in the problems.
PortsFile parsePortsFile(const QByteArray& text, const QString& file);

// Reads the file at `path`; a file that is not there pins nothing and is no
// problem.
PortsFile readPortsFile(const QString& path);

// The ports file that goes with the settings file at `settingsFile`.
QString portsFilePath(const QString& settingsFile);

}  // namespace zendrik
