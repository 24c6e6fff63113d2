#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zendrik {

// Makes raw line bytes printable on one log line: \r, \n and \\ stand for
// themselves, every other byte below 32 or above 126 becomes \xNN (two
// lower-case hex digits).
std::string escapeText(std::string_view raw);

// The reverse for texts given on the command line (\r, \n, \\, \xNN with
// either case of hex digit). Any other backslash sequence is refused, so a
// typo cannot silently turn into different bytes on the wire.
std::optional<std::string> unescapeText(std::string_view escaped);

}  // namespace zendrik
