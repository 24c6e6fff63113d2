#pragma once

namespace zendrik {
// The settings file "config.jqx": format, parse, load and save.
}  // namespace zendrik
