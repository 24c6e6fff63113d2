/*
 * Marks which COM items of the port menu lead to a device, without opening any, by testing each
 * numbered path. Scan_Port disables every item, closes any open port, then enables those found.
 * The click handler scans COM1 to COM8 and leaves the program shown as disconnected.
 */
#include "link/port_scan.h"

#include "link/connection.h"
#include "link/feedback.h"
#include "link/link.h"

#include <QFile>
#include <QSerialPortInfo>

#include <sys/stat.h>

#include <exception>

namespace zendrik {

namespace {

bool isCharacterDevice(const QString& path)
{
    struct stat st {};
    // stat, not lstat: a symlink to a port (as udev and the virtual board
    // make them) counts as the port.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool listedByQt(const QString& path)
{
    const auto ports = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo& info : ports)
        if (info.systemLocation() == path)
            return true;
    return false;
}

}  // namespace

bool Port_Exists(const Link& link, int n)
{
    const QString path = link.pathFor(n);
    if (!isCharacterDevice(path))
        return false;
    // When COM n's path is the default /dev/ttyS(n-1), for example COM1 at /dev/ttyS0, the node
    // must also be in Qt's list. Any other path needs only the character device.
    if (path == QStringLiteral("/dev/ttyS%1").arg(n - 1))
        return listedByQt(path);
    return true;
}

void Scan_Port(Link& link, PortMenu& menu, int highest)
{
    try {
        Active_Com_Menu(link, menu, 0);
        menu.enabled.fill(false);
        if (link.Com_Port != 0 || link.serialPort().isOpen())
            link.closePort();
        bool found = false;
        for (int n = 1; n <= highest; ++n) {
            if (!Port_Exists(link, n))
                continue;
            found = true;
            // Only COM1 to COM8 have an item, at index n - 1. A higher port found still counts as
            // found but enables nothing.
            if (n <= 8)
                menu.enabled[static_cast<std::size_t>(n - 1)] = true;
        }
        if (!found) {
            menu.enabled.fill(true);
            menu.scanEnabled = false;
        }
    } catch (const std::exception&) {
        if (link.feedback())
            link.feedback()->messageBox(QStringLiteral("Error during process scan port."));
    }
}

void mnuCom_Scan_Port_Click(Link& link, PortMenu& menu)
{
    Scan_Port(link, menu, 8);
    link.Com_Port = 0;
    if (Feedback* fb = link.feedback()) {
        fb->setPortPanel(QStringLiteral("Disconnect"));
        fb->setStatus(QString());
    }
}

}  // namespace zendrik
