/*
 * Holds the one table of command-line actions and answers lookups on it: by word, by action, and
 * which actions take a given option. The same rows build the --help option table and the wording
 * that messages use for an option's actions. A new row or option bit therefore changes lookups,
 * help and messages together.
 */
#include "cli/action_table.h"

#include "cli/listings.h"
#include "operations/chip_ops.h"
#include "operations/connection.h"
#include "production/plan.h"

#include <QStringList>

#include <array>

namespace zendrik::cli {

namespace {

using O = Option;

// Chip actions take the board options plus -d. Reset and firmware take only the board ones, and
// devices and ports take none (0).
constexpr unsigned kBoard = bit(O::Port) | bit(O::Record);
constexpr unsigned kChip = kBoard | bit(O::Device);

// The columns of the --help table; --report/--json and --fill are told in
// words under it.
constexpr std::array kTableColumns = {O::Port, O::Device, O::Protection, O::Verify, O::Output, O::Loop, O::Serial};

// Row order is the --help order, and neighbouring rows with equal options and FileUse merge into
// one help line. Devices and ports set no run and give a local function instead.
const ActionRow kRows[] = {
    {"program", Action::Program, autoProgramTask(), nullptr,
     kChip | bit(O::Protection) | bit(O::Verify) | bit(O::Loop) | bit(O::Serial) | bit(O::Fill), FileUse::Required},
    {"verify", Action::Verify, {.name = "verify", .run = &verifyChip}, nullptr, kChip | bit(O::Loop) | bit(O::Fill), FileUse::Required},
    {"read", Action::Read, {.name = "read", .run = &readChip, .readsFlash = true}, nullptr, kChip | bit(O::Output), FileUse::None},
    {"erase", Action::Erase, {.name = "erase", .run = &eraseChip}, nullptr, kChip | bit(O::Loop), FileUse::None},
    {"secure", Action::Secure, {.name = "secure", .run = &secureDevice, .writesProtection = true}, nullptr,
     kChip | bit(O::Protection) | bit(O::Loop), FileUse::WithFileProtection},
    {"checksum", Action::Checksum, {.name = "checksum", .run = &readChecksum, .readsChecksum = true}, nullptr,
     kChip | bit(O::Loop), FileUse::None},
    {"id", Action::Id, {.name = "id", .run = &readId}, nullptr, kChip | bit(O::Loop), FileUse::None},
    {"reset", Action::Reset, {.name = "reset", .run = &resetTarget}, nullptr, kBoard | bit(O::Loop), FileUse::None},
    {"firmware", Action::Firmware, {.name = "firmware", .run = &checkFirmware}, nullptr, kBoard, FileUse::None},
    {"devices", Action::Devices, {.name = "devices"}, &listDevices, 0, FileUse::None},
    {"ports", Action::Ports, {.name = "ports"}, &listPorts, 0, FileUse::None},
};

}  // namespace

std::span<const ActionRow> actionRows() { return kRows; }

// Exact, case-sensitive match on the row's word; null for a word no row has.
const ActionRow* findAction(const QString& word)
{
    for (const ActionRow& row : kRows)
        if (word == QLatin1String(row.name))
            return &row;
    return nullptr;
}

// Every Action enumerator has a row here. The fallback to the first row (program) is reached only
// for a value outside them.
const ActionRow& actionRow(Action action)
{
    for (const ActionRow& row : kRows)
        if (row.action == action)
            return row;
    return kRows[0];
}

QString actionName(Action action) { return QLatin1String(actionRow(action).name); }

QString optionName(Option option)
{
    switch (option) {
    case O::Output: return QStringLiteral("-o");
    case O::Verify: return QStringLiteral("--verify/--no-verify");
    case O::Protection: return QStringLiteral("-P");
    case O::Device: return QStringLiteral("-d");
    case O::Port: return QStringLiteral("-p");
    case O::Record: return QStringLiteral("--report/--json");
    case O::Loop: return QStringLiteral("--loop");
    case O::Serial: return QStringLiteral("--serial");
    case O::Fill: return QStringLiteral("--fill");
    }
    // Reached only for a value outside the enumerators.
    return {};
}

QString actionsTaking(Option option)
{
    QStringList names;
    for (const ActionRow& row : kRows)
        if (row.takes(option))
            names << QLatin1String(row.name);
    // Protection is taken by program and secure, giving "program and secure actions". With three
    // or more names, all but the last are joined by commas.
    if (names.size() == 1)
        return names.front() + QStringLiteral(" action");
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.back() +
           QStringLiteral(" actions");
}

QString optionTable()
{
    // Action names are padded to 21 characters, and each column is as wide as its option's name
    // plus two, so the x marks sit under their headings.
    constexpr int kFirstColumn = 21;
    auto line = [](const QString& head, auto cell) {
        QString text = (QStringLiteral("  ") + head).leftJustified(kFirstColumn);
        for (const Option o : kTableColumns)
            text += cell(o).leftJustified(static_cast<int>(optionName(o).size()) + 2);
        // Trailing padding is cut, so each line ends at its last mark.
        while (text.endsWith(QLatin1Char(' ')))
            text.chop(1);
        return text + QLatin1Char('\n');
    };
    QString out = line(QStringLiteral("action"), [](Option o) { return optionName(o); });
    // Neighbouring actions that take the same options share a row.
    for (std::size_t i = 0; i < std::size(kRows);) {
        // i is advanced only by the inner while, which stops at the first row that differs.
        const ActionRow& first = kRows[i];
        QStringList names{QLatin1String(first.name)};
        // The whole option mask is compared, including Fill, which has no column. Checksum and id
        // share a line, as do devices and ports. Erase has the same options but gets its own line
        // because secure lies between.
        while (++i < std::size(kRows) && kRows[i].options == first.options && kRows[i].file == first.file)
            names << QLatin1String(kRows[i].name);
        out += line(names.join(QStringLiteral(", ")),
                    [&](Option o) { return first.takes(o) ? QStringLiteral("x") : QString(); });
    }
    return out;
}

}  // namespace zendrik::cli
