#pragma once

#include <QStringList>

namespace zendrik::cli {

// The whole program: parses `args` (without the program name), runs the
// action and returns the exit status.
int runCli(const QStringList& args);

}  // namespace zendrik::cli
