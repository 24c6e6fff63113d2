#pragma once

#include "board/board_model.h"
#include "board/fault_rule.h"

#include <optional>
#include <string>
#include <vector>

namespace zendrik {

// Everything zendrik-board is told on its command line.
struct BoardOptions {
    // Line and timing.
    int speed = 115200;
    bool wire = false;
    int splitBytes = 0;  // 0 = write each reply whole
    bool extraLf = false;
    int delayMs = 0;
    // A USB adapter's latency timer: laid out under sysfsRoot for the
    // board's own terminal, holding latencyMs, when sysfsRoot is given.
    std::string sysfsRoot;
    int latencyMs = 16;

    // The chip.
    std::optional<int> device = kDefaultDeviceIndex;  // nullopt = no chip
    ChipPlace place = ChipPlace::Socket;
    std::string id;  // empty = the table's silicon ID
    std::optional<std::string> firmware;
    bool lowercase = false;
    bool babble = false;
    std::vector<FaultRule> faults;
    // Commands whose reply is held back until the next command arrives.
    std::vector<FaultRule> late;

    // Files.
    std::string logPath;
    std::string dumpPath;
    std::string loadPath;
    std::string linkPath;

    bool help = false;
    bool version = false;
};

struct ParsedOptions {
    BoardOptions options;
    std::string error;  // empty when the arguments were good
};

// Strict: an unknown option, a missing or bad value, or a single-valued
// option given twice is an error. Accepts "--opt VALUE" and "--opt=VALUE".
ParsedOptions parseBoardOptions(const std::vector<std::string>& args);

std::string boardHelpText();

}  // namespace zendrik
