#pragma once

#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace zendrik {

class Link;

// A serial port the system has, as its enumeration reports it.
struct SerialPortInfo {
    QString device;        // /dev/ttyUSB0
    QString byId;          // /dev/serial/by-id/usb-FTDI_…, empty when udev gave it no such name
    QString description;   // "FT232R USB UART"
    QString manufacturer;
    QString serialNumber;
    std::optional<quint16> vendorId;
    std::optional<quint16> productId;
    bool usb = false;      // a USB adapter (ttyUSB, ttyACM); otherwise a built-in UART

    // The name the program uses for it: the stable by-id name when there is one.
    QString path() const { return byId.isEmpty() ? device : byId; }
};

// The seam through which the list of present ports comes: the system's in
// the programs, a list of the test's own in the tests.
using PortLister = std::function<std::vector<SerialPortInfo>()>;

// The serial ports present: Qt's enumeration (which leaves out the ttyS
// nodes the kernel makes without a UART behind them), with the
// /dev/serial/by-id names udev gives USB adapters.
std::vector<SerialPortInfo> systemSerialPorts();

// What COM n names, in this order:
//   1. a path given outright (setOverride: a test, the command line's -p PATH);
//   2. $ZENDRIK_COMn;
//   3. an entry of the ports file (setPinned), read by the settings;
//   4. otherwise the COM numbers left take, in order, the ports present and
//      not named by 1 to 3: USB adapters first, in the order of their
//      /dev/serial/by-id names (those without one after them, in natural
//      order: ttyUSB2 before ttyUSB10), then the built-in UARTs.
// A COM number that none of these reaches names nothing (an empty path).
class PortMap {
public:
    enum class Source { Override, Environment, PortsFile, Present, None };

    explicit PortMap(PortLister lister = systemSerialPorts) : lister_(std::move(lister)) {}

    void setLister(PortLister lister);
    void setOverride(int n, const QString& path);
    void setPinned(std::map<int, QString> pins) { pinned_ = std::move(pins); }
    // Asks the system again which ports are present (the port scan does).
    void refresh();

    QString pathFor(int n) const { return resolve(n).path; }
    Source sourceFor(int n) const { return resolve(n).source; }
    // The present port COM n leads to, when it leads to one.
    std::optional<SerialPortInfo> infoFor(int n) const;
    const std::vector<SerialPortInfo>& present() const;

private:
    struct Resolved {
        QString path;
        Source source = Source::None;
    };
    Resolved resolve(int n) const;
    std::optional<QString> named(int n, Source* source) const;

    PortLister lister_;
    std::map<int, QString> overrides_;
    std::map<int, QString> pinned_;
    mutable std::optional<std::vector<SerialPortInfo>> present_;
};

// The COM numbers (1 to 8) that lead to a USB serial adapter present, in
// order: where -p auto and -p all look for boards.
std::vector<int> usbAdapterPorts(const PortMap& map);

// What the system knows of the adapter behind COM n: "FT232R USB UART,
// serial number A50285BI"; empty when nothing is known.
QString adapterText(const PortMap& ports, int n);

// What COM n leads to, for a menu item's tip: "COM-3: /dev/ttyUSB0 (FT232R
// USB UART, serial number A50285BI)", or "COM-3: no serial port".
QString portDescription(const PortMap& ports, int n);

// Natural order of device names: digits compare as numbers (ttyUSB2 before
// ttyUSB10).
bool naturalLess(const QString& a, const QString& b);

// True when COM n is there to be chosen. The device is never opened: opening
// a tty raises its modem lines, which can reset the board behind it. A port
// from the present list is there; a path named outright must exist as a
// character device.
bool Port_Exists(const Link& link, int n);
bool Port_Exists(const PortMap& map, int n);

}  // namespace zendrik
