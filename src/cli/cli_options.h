#pragma once

#include "cli/action_table.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace zendrik::cli {

// -p: either a COM number, mapped to a path exactly as the window maps its
// COM items, or a device path taken as it stands, or a port to be found.
struct PortChoice {
    enum class Find { No, First, All };
    int comNumber = 0;  // 1 … 8, or 0 when `path` is set or the port is to be found
    QString path;
    // auto: the first USB adapter whose board answers; all: every one.
    Find find = Find::No;

    bool operator==(const PortChoice&) const = default;
};

// How a serial number is written into the image.
struct SerialFormat {
    int bytes = 4;         // 2 or 4
    bool bigEndian = true;
};

struct CliOptions {
    Action action = Action::Devices;
    QString file;    // program, verify
    QString output;  // read -o; empty: hex dump on stdout
    std::vector<PortChoice> ports;  // -p, as often as given: one board each
    std::optional<int> device;      // row of the device table
    std::optional<int> protection;  // row of the protection list
    std::optional<bool> verify;
    QString configFile;  // empty: the window's settings file
    QString report;      // --report FILE: one JSON line per chip appended
    bool json = false;   // --json: the same records on standard output
    bool loop = false;   // --loop: the next chip, and the next, until the operator stops
    std::optional<int> count;     // --count N: with --loop, stop after N rounds
    bool stopOnFailure = false;   // --stop-on-failure: with --loop, stop at the first failed chip
    std::vector<std::pair<QString, QString>> tags;  // --tag KEY=VALUE, in the order given
    std::optional<int> serialAddress;  // --serial ADDR
    QString serialFile;                // --serial-file FILE
    SerialFormat serialFormat;
    std::optional<quint64> serialMax;  // --serial-max N: the last number to give
    bool serialOverwrite = false;      // --serial-overwrite: the number may replace code
    QString fill;  // --fill XX: two upper-case hex digits for every flash byte FILE leaves out; empty: none
    bool verbose = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct ParsedArguments {
    CliOptions options;
    QString error;  // empty when the arguments were good
};

// Strict: unknown options, a missing or surplus FILE, a value that names no
// device, protection or port, and an option given twice are all errors.
// Options may stand before or after the action; "--" ends them. An
// argument @FILE (before "--") stands for the arguments in FILE, one a line
// as written; blank lines and lines starting with # are skipped.
ParsedArguments parseArguments(const QStringList& args);

// The single values, for the parser and for reuse.
std::optional<int> parseDevice(const QString& text);
std::optional<int> parseProtection(const QString& text);
std::optional<PortChoice> parsePort(const QString& text);

}  // namespace zendrik::cli
