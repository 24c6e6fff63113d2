#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zendrik {

// One injected fault: commands matching `pattern` get no answer (silent) or
// the fixed `reply` instead of the board's own. The pattern is a whole
// command text without its CR; a trailing `*` makes it a prefix. With
// `occurrence` N > 0 only the N-th matching command is hit.
struct FaultRule {
    std::string pattern;
    bool prefix = false;
    int occurrence = 0;                // 0 = every matching command
    std::optional<std::string> reply;  // nullopt = stay silent
    int seen = 0;                      // matching commands so far

    bool matches(std::string_view command) const;

    // Parses "PATTERN[*][@N]" (silent) or "PATTERN[*][@N]=TEXT" (reply; TEXT
    // may use the escapes \r \n \\ \xNN). On a bad spec returns nullopt and
    // sets `error`.
    static std::optional<FaultRule> parse(std::string_view spec, bool withReply, std::string& error);
};

}  // namespace zendrik
