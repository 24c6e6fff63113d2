#pragma once

namespace zendrik::cli {

class Console;
struct CliOptions;

// Runs the chip action of `options` on every board it names, each in a
// thread of its own with its own session, connection and time-outs: the
// same command stream per board as a run on that board alone. The HEX file
// is read once and shared. With --loop the action runs again chip after
// chip until the operator stops. Returns the exit status: 0 when every chip
// succeeded, else the highest status of those that failed.
int runBoards(Console& console, const CliOptions& options);

}  // namespace zendrik::cli
