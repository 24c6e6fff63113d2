#include "link/ports.h"

#include "link/link.h"

#include <QFile>
#include <QSerialPortInfo>

#include <sys/stat.h>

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
    if (path == QStringLiteral("/dev/ttyS%1").arg(n - 1))
        return listedByQt(path);
    return true;
}

}  // namespace zendrik
