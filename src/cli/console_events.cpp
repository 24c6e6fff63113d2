/*
 * Turns each board's events into console text: status texts go to standard output unless quiet,
 * while messages, alerts, the -v trace and failure reasons go to standard error, each headed by
 * the board's prefix. Lines only -v shows start with "# ". started stores each board's port path,
 * which portPanel later appends; the -v heading also needs setPlan called first. A chip's result
 * is written in a fixed order: outcome or failure reason, then the read dump or its error, then a
 * report-file error, then the JSON record.
 */
#include "cli/console_events.h"

#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/dump_text.h"
#include "devices/devices.h"
#include "link/low_latency.h"
#include "operations/frontend.h"
#include "production/plan.h"
#include "production/statuses.h"

namespace zendrik::cli {

// A FileError outcome already carries its own text in detail and is returned unprefixed; any other
// gets the cause behind "zendrik-cli: ", and an empty cause gives an empty string, which callers
// skip.
QString failureText(const QString& cause, const Outcome& o)
{
    if (o.reason == Reason::FileError)
        return o.detail;
    return cause.isEmpty() ? QString() : QStringLiteral("zendrik-cli: ") + cause;
}

ConsoleEvents::ConsoleEvents(Console& console, const CliOptions& options, bool quiet, bool verbose, QStringList prefixes)
    : con_(console), options_(options), quiet_(quiet), verbose_(verbose), prefixes_(std::move(prefixes)),
      portPaths_(static_cast<std::size_t>(std::max<qsizetype>(1, prefixes_.size())))
{
}

// QStringList::value gives an empty string for an index it does not hold, so with no prefixes
// every line goes out bare.
QString ConsoleEvents::prefix(int board) const { return prefixes_.value(board); }

void ConsoleEvents::err(int board, const QString& line) { con_.err(prefix(board) + line); }

void ConsoleEvents::started(int board, int comNumber, const QString& path)
{
    portPaths_[static_cast<std::size_t>(board)] = path;
    // The path above is stored even when this heading is skipped, since portPanel may still show
    // it.
    if (!verbose_ || !plan_)
        return;
    const DeviceInfo& d = kDevices[static_cast<std::size_t>(plan_->device)];
    err(board, QStringLiteral("# device %1, protection \"%2\", verify after program %3, COM%4 = %5")
                   .arg(qs(d.name), qs(kProtections[static_cast<std::size_t>(plan_->protection)].text),
                        plan_->verify ? QStringLiteral("on") : QStringLiteral("off"), QString::number(comNumber), path));
}

void ConsoleEvents::status(int board, const QString& text)
{
    if (!quiet_)
        con_.out(prefix(board) + text);
}

void ConsoleEvents::portPanel(int board, const QString& text)
{
    if (!verbose_)
        return;
    QString line = prefix(board) + QStringLiteral("# port panel:") + text;
    // The path is appended only once started has stored one for this board; before that the panel
    // text stands alone.
    if (const QString& path = portPaths_[static_cast<std::size_t>(board)]; !path.isEmpty())
        line += QStringLiteral(" = ") + path;
    con_.err(line);
}

void ConsoleEvents::progress(int board, float maximum, float value) { con_.progress(board, maximum, value); }

void ConsoleEvents::message(int board, const QString& text) { err(board, text); }

// With -v the timer as found and as left; whenever it stays above what is
// worth telling, what that costs and how to fix it.
void ConsoleEvents::adapterLatency(int board, const QString& path, std::optional<int> before, std::optional<int> now)
{
    // Both readings are needed: equal ones print one timer text, different ones the timer as found
    // and the milliseconds now set, e.g. before 16 and now 1 give the text for 16 then ", 1 ms
    // while the port is open".
    if (verbose_ && before && now) {
        err(board, *before == *now ? QStringLiteral("# %1: %2").arg(path, latencyTimerText(*now))
                                   : QStringLiteral("# %1: %2, %3 ms while the port is open")
                                         .arg(path, latencyTimerText(*before))
                                         .arg(*now));
    }
    // Printed with or without -v, whenever the timer now in force is above kLatencyWorthTelling.
    if (now && *now > kLatencyWorthTelling)
        err(board, QStringLiteral("zendrik-cli: ") + latencyWarning(path, *now));
}

void ConsoleEvents::alert(int board, int kind)
{
    // The alert dialog breaks its lines at each CR.
    const QStringList lines = alertText(kind).split(QLatin1Char('\r'));
    for (const QString& line : lines)
        err(board, line);
}

void ConsoleEvents::loadedFile(int board, const QString& path, const QString& dateText, const QString&)
{
    if (verbose_)
        err(board, QStringLiteral("# loaded ") + path + QStringLiteral(" (") + dateText + QLatin1Char(')'));
}

void ConsoleEvents::sent(int board, const QByteArray& bytes) { err(board, QStringLiteral("> ") + traceText(bytes)); }

void ConsoleEvents::received(int board, const QString& line)
{
    // The reply is turned to Latin-1 bytes so traceText escapes it byte by byte like a sent
    // command; characters outside Latin-1 become '?'.
    err(board, QStringLiteral("< ") + traceText(line.toLatin1()));
}

void ConsoleEvents::result(int board, const ChipResult& r)
{
    reportOutcome(board, r);
    reportRead(board, r);
    if (!r.reportError.isEmpty())
        err(board, QStringLiteral("zendrik-cli: cannot append to the report: ") + r.reportError);
    if (options_.json && !r.record.isEmpty())
        con_.outRaw(r.record);
    con_.endBar(board);
}

void ConsoleEvents::reportOutcome(int board, const ChipResult& r)
{
    const CliOptions& o = options_;
    // On success the only output is the read value, and only under -q for checksum, id and
    // firmware, so a script gets that value alone on standard output.
    if (exitFor(r.outcome) == kExitOk) {
        // Quiet runs print what was asked for, alone, for a script to take.
        if (o.quiet && !r.outcome.value.isEmpty() &&
            (o.action == Action::Checksum || o.action == Action::Id || o.action == Action::Firmware))
            con_.out(prefix(board) + r.outcome.value);
        return;
    }
    if (r.stopped)
        return;
    // Quiet runs still owe the user the reason for a failure.
    if ((o.quiet || o.json) && !r.lastStatus.isEmpty())
        err(board, r.lastStatus);
    if (const QString line = failureText(r.cause, r.outcome); !line.isEmpty())
        err(board, line);
}

// At most one case is reported, checked in this order: a reply byte that is not hex, which
// withholds both dump and file; a flash image, dumped to standard output; an error writing the
// output file.
void ConsoleEvents::reportRead(int board, const ChipResult& r)
{
    const CliOptions& o = options_;
    if (r.badByte) {
        // The address is padded to four uppercase hex digits, e.g. 0x3a prints as 0x003A.
        err(board, QStringLiteral("zendrik-cli: the board sent \"%1\" for the byte at 0x%2, which is not a hex byte; %3")
                       .arg(r.badByte->text, QStringLiteral("%1").arg(r.badByte->address, 4, 16, QLatin1Char('0')).toUpper(),
                            o.output.isEmpty() ? QStringLiteral("no dump printed")
                                               : QStringLiteral("%1 not written").arg(o.output)));
    } else if (r.flash) {
        con_.outRaw(hexDump(*r.flash));
    } else if (!r.outputError.isEmpty()) {
        err(board, QStringLiteral("zendrik-cli: cannot write %1: %2; nothing was written").arg(o.output, r.outputError));
    }
}

}  // namespace zendrik::cli
