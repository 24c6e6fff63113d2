#pragma once

#include "cli/cli_options.h"

#include <vector>

namespace zendrik {
struct ConfigReading;
}

namespace zendrik::cli {

// What a run works with once the options and the settings file are merged.
struct RunSettings {
    std::vector<PortChoice> ports;
    int device = 0;
    int protection = 0;
    bool verify = true;
};

// The settings file only fills in the port, the device and the protection
// that the command line left open. The window's own file is taken as far
// as it reads cleanly, like the window takes it (a named one is whole by
// now); a stored "no selection" (-1) falls back to the built-in default.
RunSettings mergeSettings(const CliOptions& options, const ConfigReading& settings);

}  // namespace zendrik::cli
