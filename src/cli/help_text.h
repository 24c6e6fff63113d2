#pragma once

#include <QString>

namespace zendrik::cli {

// The --help text; its table of which options each action takes comes from
// the action table.
QString helpText();

}  // namespace zendrik::cli
