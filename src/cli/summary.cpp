/*
 * Prints the table that ends a run, one row per board in plan order. With --loop a row shows the
 * chips passed and failed and the last result, and a line follows with how many serial numbers
 * were used and their range. Without --loop a row shows the last chip's ID, result and time. All
 * lines are gathered first. They then go to the console's error stream under --json and to its
 * normal stream otherwise.
 */
#include "cli/summary.h"

#include "cli/cli_options.h"
#include "cli/console.h"
#include "production/plan.h"
#include "production/run.h"
#include "production/serial_counter.h"
#include "production/statuses.h"

#include <QStringList>

#include <algorithm>
#include <vector>

namespace zendrik::cli {

void printSummary(Console& con, const CliOptions& o, const RunPlan& plan, const ProductionRun& run)
{
    // Starts at 4, the length of "Port", so the column is never narrower than its heading; labels
    // of 3 and 12 characters give 12.
    qsizetype width = 4;
    for (const Target& t : plan.targets)
        width = std::max(width, t.label.size());
    QStringList out;
    if (o.loop) {
        // A negative field width pads on the right, which left-aligns the labels in one column.
        out << QStringLiteral("%1  %2  %3  %4").arg(QStringLiteral("Port"), -static_cast<int>(width))
                   .arg(QStringLiteral("Passed"))
                   .arg(QStringLiteral("Failed"))
                   .arg(QStringLiteral("Last result"));
        // Board b reads plan.targets[b], so the run must not count more boards than the plan has
        // targets.
        for (int b = 0; b < run.boards(); ++b) {
            const BoardTally& t = run.tally(b);
            out << QStringLiteral("%1  %2  %3  %4")
                       .arg(plan.targets[static_cast<std::size_t>(b)].label, -static_cast<int>(width))
                       .arg(t.passes, 6)
                       .arg(t.failures, 6)
                       .arg(outcomeName(t.last.outcome));
        }
    } else {
        out << QStringLiteral("%1  %2  %3  %4")
                   .arg(QStringLiteral("Port"), -static_cast<int>(width))
                   .arg(QStringLiteral("ID"), -4)
                   .arg(QStringLiteral("Result"), -14)
                   .arg(QStringLiteral("Time"));
        for (int b = 0; b < run.boards(); ++b) {
            const BoardTally& t = run.tally(b);
            // The time keeps one decimal: 12.34 seconds prints as "12.3 s".
            out << QStringLiteral("%1  %2  %3  %4 s")
                       .arg(plan.targets[static_cast<std::size_t>(b)].label, -static_cast<int>(width))
                       .arg(t.lastId, -4)
                       .arg(outcomeName(t.last.outcome), -14)
                       .arg(t.last.seconds, 0, 'f', 1);
        }
    }
    if (o.loop && plan.serial) {
        std::vector<quint64> used;
        for (int b = 0; b < run.boards(); ++b)
            used.insert(used.end(), run.tally(b).serials.begin(), run.tally(b).serials.end());
        if (used.empty()) {
            out << QStringLiteral("Serial numbers used: none");
        } else {
            // Only the lowest and highest are shown, so gaps are hidden: serials {7, 5, 9} print
            // "3 (5 to 9)".
            const auto [low, high] = std::minmax_element(used.begin(), used.end());
            out << QStringLiteral("Serial numbers used: %1 (%2 to %3)").arg(used.size()).arg(*low).arg(*high);
        }
    }
    // Added with or without --loop whenever the plan numbers chips, and skipped when the text
    // comes back empty.
    if (plan.serial)
        if (const QString left = serialNumbersLeftText(plan.serial->file, plan.serial->max); !left.isEmpty())
            out << left;
    for (const QString& line : out) {
        if (o.json)
            con.err(line);
        else
            con.out(line);
    }
}

}  // namespace zendrik::cli
