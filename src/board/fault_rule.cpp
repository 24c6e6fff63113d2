/*
 * Matches command text against one fault rule and builds rules from option specs. parse peels the
 * spec from the right: first the reply text after the first '=', then an @N occurrence after the
 * last '@', then a trailing '*'. What remains is the literal pattern.
 */
#include "board/fault_rule.h"

#include "board/text_escape.h"

#include <charconv>

namespace zendrik {

bool FaultRule::matches(std::string_view command) const
{
    // Compares only the first pattern.size() characters: pattern "2 " hits "2 0 1" but not "2". An
    // empty prefix pattern hits every command.
    if (prefix)
        return command.substr(0, pattern.size()) == pattern;
    return command == pattern;
}

std::optional<FaultRule> FaultRule::parse(std::string_view spec, bool withReply, std::string& error)
{
    FaultRule rule;
    std::string_view pattern = spec;
    if (withReply) {
        const std::size_t eq = spec.find('=');
        if (eq == std::string_view::npos) {
            error = "expected PATTERN=TEXT, got '" + std::string(spec) + "'";
            return std::nullopt;
        }
        pattern = spec.substr(0, eq);
        auto text = unescapeText(spec.substr(eq + 1));
        if (!text) {
            error = "bad escape in reply text '" + std::string(spec.substr(eq + 1)) +
                    "' (use \\r, \\n, \\\\ or \\xNN)";
            return std::nullopt;
        }
        rule.reply = std::move(*text);
    }
    // Command lines never contain '@', so the last one starts the occurrence.
    if (const std::size_t at = pattern.rfind('@'); at != std::string_view::npos) {
        const std::string_view n = pattern.substr(at + 1);
        int value = 0;
        const auto [end, ec] = std::from_chars(n.data(), n.data() + n.size(), value);
        if (n.empty() || ec != std::errc() || end != n.data() + n.size() || value < 1) {
            error = "bad occurrence '@" + std::string(n) + "' in '" + std::string(spec) +
                    "' (expected @N with N 1 or more)";
            return std::nullopt;
        }
        rule.occurrence = value;
        pattern = pattern.substr(0, at);
    }
    if (!pattern.empty() && pattern.back() == '*') {
        rule.prefix = true;
        pattern.remove_suffix(1);
    }
    rule.pattern = std::string(pattern);
    return rule;
}

}  // namespace zendrik
