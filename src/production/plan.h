#pragma once

#include "operations/outcome.h"

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zendrik {

class AppendFile;
class FrontEnd;
class OutputFile;
class PortMap;
class Session;
class StopToken;

// The operation each chip gets, and what its record tells of it.
struct ChipTask {
    const char* name = "";                 // the record's "action"
    Outcome (*run)(Session&) = nullptr;    // the entry point
    bool readsFlash = false;               // the flash read goes to the output or the front end
    bool writesProtection = false;         // the record names the protection
    bool verifies = false;                 // the record says whether a verify followed
    bool readsChecksum = false;            // the record keeps the chip's checksum
};

// Auto Program as a chip task: the ID check, erase, program, the verify
// and the protection the plan asks for.
ChipTask autoProgramTask();

// One board, resolved before any board starts.
struct Target {
    QString label;       // "COM3", or the path when no COM number was given
    int comNumber = 0;   // 0: `path` was given outright
    // The stable name the board is opened by: the /dev/serial/by-id name of
    // a USB adapter where there is one. Opening it follows it anew, so a
    // board reopened finds its adapter again wherever the kernel put it.
    // Empty when COM n names nothing; the board then says so.
    QString path;

    // The COM number the board's session uses: a path given outright goes
    // through COM1's item.
    int sessionCom() const { return comNumber == 0 ? 1 : comNumber; }
};

// COM n, resolved by `ports` as every session resolves it (a path given
// outright, the environment, ports.conf pins, then the ports present).
Target comTarget(int n, const PortMap& ports);
Target pathTarget(const QString& path);

// The USB adapters whose board answers with the board's ident, in COM order:
// the first one, or `all`. What the search shows goes to `frontEnd`.
std::vector<Target> findTargets(FrontEnd& frontEnd, const std::map<int, QString>& pins, bool all, const StopToken& stop);

// A serial number for each chip, from a counter file.
struct SerialPlan {
    int address = 0;
    QString file;
    int bytes = 4;
    bool bigEndian = true;
    std::optional<quint64> max;  // the last number there is
    // The number may go over bytes of the image that are not filler.
    bool overwrite = false;
    QString fill;  // the run's fill byte (two hex digits), empty for none
};

// Everything a run is: fixed before its boards start, shared read-only by
// them (as a shared_ptr<const RunPlan>) for as long as they run.
struct RunPlan {
    ChipTask task;
    int device = 0;
    int protection = 0;
    bool verify = true;
    std::map<int, QString> pins;  // ports.conf
    std::vector<Target> targets;
    std::optional<SerialPlan> serial;
    bool recording = false;  // a record for each chip
    // KEY=VALUE pairs every record carries as "tags" (operator, lot, work order).
    std::vector<std::pair<QString, QString>> tags;
    bool tracing = false;    // every command and reply as events
    // Where records are appended (thread-safe), null for none.
    AppendFile* report = nullptr;
    // A read's output, checked before the run, null for none: the flash then
    // goes to the front end. A read runs on one board only.
    OutputFile* output = nullptr;
};

}  // namespace zendrik
