#pragma once

namespace zendrik::cli {

class Console;
struct CliOptions;

// The command line's front end for an action on boards: the plan from the
// options and the settings file, every check of an input or an output
// before the first command, the HEX file read once, the rounds of --loop
// with the operator's word between them, and the summary. Returns the exit
// status: 0 when every chip succeeded, else the highest status of those
// that failed.
int runBoards(Console& console, const CliOptions& options);

}  // namespace zendrik::cli
