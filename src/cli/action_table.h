#pragma once

#include "production/plan.h"

#include <QString>

#include <optional>
#include <span>

namespace zendrik::cli {

class Console;
struct CliOptions;

enum class Action { Program, Verify, Read, Erase, Secure, Checksum, Id, Reset, Firmware, Devices, Ports };

// The options that only some actions take, in the order they are checked.
enum class Option : unsigned { Output, Verify, Protection, Device, Port, Record, Loop, Serial, Fill };
inline constexpr unsigned bit(Option o) { return 1u << static_cast<unsigned>(o); }

// How an action takes FILE.
enum class FileUse {
    None,
    Required,
    // secure: only with -P file, where FILE holds the protection bytes.
    WithFileProtection,
};

// One action of the command line: its word, what each chip gets (for the
// actions that talk to boards) or what runs instead (for those that do
// not), the options it takes and how it takes FILE. This one table drives
// the option checks, the --help table and the dispatch.
struct ActionRow {
    const char* name;
    Action action;
    ChipTask task;                                        // task.run null: no board
    int (*local)(Console&, const CliOptions&) = nullptr;  // the work of an action without a board
    unsigned options = 0;                                 // bits of Option
    FileUse file = FileUse::None;

    bool takes(Option o) const { return (options & bit(o)) != 0; }
};

std::span<const ActionRow> actionRows();
const ActionRow* findAction(const QString& word);
const ActionRow& actionRow(Action action);

// The word that names `action` on the command line ("program").
QString actionName(Action action);

// What an option is called in the messages and the --help table.
QString optionName(Option option);
// The actions that take `option`, as the messages name them: "read action",
// "program and secure actions", "program, verify … and id actions".
QString actionsTaking(Option option);

// The --help table of which options each action takes.
QString optionTable();

}  // namespace zendrik::cli
