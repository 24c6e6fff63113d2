/*
 * Maps COM numbers onto serial device paths and describes what each leads to. PortMap resolves a
 * number from a path given outright, the environment or a pinned entry. Otherwise it hands COM1 to
 * COM8 the present ports that are left, listed once through the lister and cached until refresh or
 * setLister. Paths are compared after symlinks are followed, so a by-id name and its ttyUSB node
 * count as one device.
 */
#include "link/ports.h"

#include "link/link.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPortInfo>

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace zendrik {

namespace {

constexpr int kHighestCom = 8;

bool isCharacterDevice(const QString& path)
{
    struct stat st {};
    // stat, not lstat: a symlink to a port (as udev and the virtual board
    // make them) counts as the port.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The device a name leads to, so that two names of one device meet.
QString realPath(const QString& path)
{
    const QString real = QFileInfo(path).canonicalFilePath();
    // A path that does not exist cannot be made canonical and is kept as given, so it compares by
    // its text.
    return real.isEmpty() ? path : real;
}

QString environmentPath(int n)
{
    // For example, n 3 reads ZENDRIK_COM3. An unset or empty variable names nothing.
    const QByteArray value = qgetenv(QByteArray("ZENDRIK_COM") + QByteArray::number(n));
    return value.isEmpty() ? QString() : QString::fromLocal8Bit(value);
}

// USB adapters by their by-id names, then those without one, then the
// built-in UARTs; within each, natural order.
bool presentOrder(const SerialPortInfo& a, const SerialPortInfo& b)
{
    // Rank 0 is a USB adapter with a by-id name, 1 is one without, and 2 is anything else.
    auto rank = [](const SerialPortInfo& p) { return p.usb ? (p.byId.isEmpty() ? 1 : 0) : 2; };
    if (rank(a) != rank(b))
        return rank(a) < rank(b);
    if (rank(a) == 0)
        return naturalLess(a.byId, b.byId);
    return naturalLess(a.device, b.device);
}

}  // namespace

bool naturalLess(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs of digits compare as numbers. In "ttyUSB2" and "ttyUSB10" the letters match, then 2
        // < 10, so ttyUSB2 comes first. Equal values such as "07" and "7" count as equal, and the
        // comparison moves on.
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit())
                ++ei;
            while (ej < b.size() && b[ej].isDigit())
                ++ej;
            const qulonglong x = a.mid(i, ei - i).toULongLong();
            const qulonglong y = b.mid(j, ej - j).toULongLong();
            if (x != y)
                return x < y;
            i = ei;
            j = ej;
        } else {
            if (a[i] != b[j])
                return a[i] < b[j];
            ++i;
            ++j;
        }
    }
    // Once one string is used up, the one with fewer characters left is less, so a prefix sorts
    // first. Equal remainders give false, as a strict order needs.
    return a.size() - i < b.size() - j;
}

std::vector<SerialPortInfo> systemSerialPorts()
{
    // udev's stable names of USB adapters, by the device they lead to.
    std::map<QString, QString> byId;
    const QDir folder(QStringLiteral("/dev/serial/by-id"));
    for (const QFileInfo& link : folder.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot))
        byId[realPath(link.absoluteFilePath())] = link.absoluteFilePath();

    std::vector<SerialPortInfo> out;
    for (const QSerialPortInfo& q : QSerialPortInfo::availablePorts()) {
        SerialPortInfo p;
        p.device = q.systemLocation();
        if (const auto it = byId.find(realPath(p.device)); it != byId.end())
            p.byId = it->second;
        p.description = q.description();
        p.manufacturer = q.manufacturer();
        p.serialNumber = q.serialNumber();
        if (q.hasVendorIdentifier())
            p.vendorId = q.vendorIdentifier();
        if (q.hasProductIdentifier())
            p.productId = q.productIdentifier();
        const QString name = QFileInfo(p.device).fileName();
        p.usb = q.hasVendorIdentifier() || name.startsWith(QLatin1String("ttyUSB")) ||
                name.startsWith(QLatin1String("ttyACM"));
        out.push_back(std::move(p));
    }
    return out;
}

void PortMap::setLister(PortLister lister)
{
    lister_ = std::move(lister);
    // Dropping the cache makes the next present() ask the new lister.
    present_.reset();
}

void PortMap::setOverride(int n, const QString& path)
{
    if (path.isEmpty())
        overrides_.erase(n);
    else
        overrides_[n] = path;
}

void PortMap::refresh() { present_.reset(); }

const std::vector<SerialPortInfo>& PortMap::present() const
{
    if (!present_) {
        std::vector<SerialPortInfo> list = lister_ ? lister_() : std::vector<SerialPortInfo>{};
        // stable_sort keeps the lister's order among ports that rank and compare equal.
        std::stable_sort(list.begin(), list.end(), presentOrder);
        present_ = std::move(list);
    }
    return *present_;
}

std::optional<QString> PortMap::named(int n, Source* source) const
{
    // source is written only when a name is found, and it must not be null. Callers start it at
    // None.
    if (const auto it = overrides_.find(n); it != overrides_.end()) {
        *source = Source::Override;
        return it->second;
    }
    if (const QString env = environmentPath(n); !env.isEmpty()) {
        *source = Source::Environment;
        return env;
    }
    if (const auto it = pinned_.find(n); it != pinned_.end()) {
        *source = Source::PortsFile;
        return it->second;
    }
    return std::nullopt;
}

PortMap::Resolved PortMap::resolve(int n) const
{
    Source source = Source::None;
    if (const auto path = named(n, &source))
        return {*path, source};
    // Only 1 to 8 take present ports. Any other number without a name gives an empty path with
    // Source::None.
    if (n < 1 || n > kHighestCom)
        return {};
    // The numbers nobody named take the present ports nobody named, in order.
    std::set<QString> taken;
    std::vector<int> free;
    for (int m = 1; m <= kHighestCom; ++m) {
        Source s = Source::None;
        if (const auto path = named(m, &s))
            taken.insert(realPath(*path));
        else
            free.push_back(m);
    }
    // Every override and pin is taken, even one for a number above 8, so its device is never
    // handed out a second time.
    for (const auto& [m, path] : overrides_)
        taken.insert(realPath(path));
    for (const auto& [m, path] : pinned_)
        taken.insert(realPath(path));
    std::size_t slot = 0;
    auto isTaken = [&](const SerialPortInfo& p) {
        return taken.count(realPath(p.device)) || (!p.byId.isEmpty() && taken.count(realPath(p.byId)));
    };
    // Walks the sorted ports and the free numbers side by side. For example, with COM1 pinned to
    // ttyUSB1 and ttyUSB0, ttyUSB1 and ttyS0 present, ttyUSB1 is skipped. COM2 gets ttyUSB0, COM3
    // gets ttyS0, and COM4 to COM8 get nothing.
    for (const SerialPortInfo& p : present()) {
        if (isTaken(p))
            continue;
        // When there are more present ports than free numbers, the rest get no COM number.
        if (slot >= free.size())
            break;
        if (free[slot] == n)
            return {p.path(), Source::Present};
        ++slot;
    }
    return {};
}

std::optional<SerialPortInfo> PortMap::infoFor(int n) const
{
    const QString path = pathFor(n);
    if (path.isEmpty())
        return std::nullopt;
    // The resolved path may be a by-id name or any link. Comparing canonical paths finds its
    // present entry either way, and a named path that is not present gives nullopt.
    const QString real = realPath(path);
    for (const SerialPortInfo& p : present())
        if (realPath(p.device) == real || (!p.byId.isEmpty() && realPath(p.byId) == real))
            return p;
    return std::nullopt;
}

std::vector<int> usbAdapterPorts(const PortMap& map)
{
    std::vector<int> out;
    for (int n = 1; n <= kHighestCom; ++n)
        if (const auto info = map.infoFor(n); info && info->usb)
            out.push_back(n);
    return out;
}

bool Port_Exists(const Link& link, int n) { return Port_Exists(link.ports(), n); }

bool Port_Exists(const PortMap& map, int n)
{
    // A port handed out from the present list counts without a stat. It is present by
    // construction.
    if (map.sourceFor(n) == PortMap::Source::Present)
        return true;
    const QString path = map.pathFor(n);
    return !path.isEmpty() && isCharacterDevice(path);
}

// What the COM item of port n leads to: the path, and what the system knows
// of the adapter behind it.
QString adapterText(const PortMap& ports, int n)
{
    const auto info = ports.infoFor(n);
    if (!info)
        return {};
    QStringList about;
    if (!info->description.isEmpty())
        about << info->description;
    if (!info->serialNumber.isEmpty())
        about << QStringLiteral("serial number ") + info->serialNumber;
    return about.join(QStringLiteral(", "));
}

QString portDescription(const PortMap& ports, int n)
{
    const QString path = ports.pathFor(n);
    if (path.isEmpty())
        return QStringLiteral("COM-%1: no serial port").arg(n);
    QString tip = QStringLiteral("COM-%1: %2").arg(n).arg(path);
    if (const QString about = adapterText(ports, n); !about.isEmpty())
        tip += QStringLiteral(" (") + about + QLatin1Char(')');
    return tip;
}

}  // namespace zendrik
