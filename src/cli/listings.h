#pragma once

#include <QByteArray>

namespace zendrik {
class PortMap;
}

namespace zendrik::cli {

class Console;
struct CliOptions;

// The `devices` and `ports` actions: they print and never connect.
int listDevices(Console& console, const CliOptions& options);
int listPorts(Console& console, const CliOptions& options);

// The device table as the `devices` action prints it.
QByteArray deviceTable();
// COM1 … COM8 with the path each maps to, whether it is there, and for a
// USB adapter what the system knows of it.
QByteArray portTable(const PortMap& ports);

}  // namespace zendrik::cli
