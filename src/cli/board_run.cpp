#include "cli/board_run.h"

#include "cli/action_table.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/console_events.h"
#include "cli/interrupt.h"
#include "cli/prompt.h"
#include "cli/run_settings.h"
#include "cli/summary.h"
#include "devices/devices.h"
#include "files/output_file.h"
#include "link/ports.h"
#include "production/board_display.h"
#include "production/plan.h"
#include "production/run.h"
#include "production/run_file.h"
#include "production/serial_counter.h"
#include "production/statuses.h"
#include "production/stop_token.h"
#include "settings/config.h"
#include "settings/ports_file.h"

#include <QCoreApplication>

#include <algorithm>
#include <csignal>
#include <memory>

namespace zendrik::cli {

namespace {

const char* signalName(int sig)
{
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// Reads the HEX file (or standard input) once, showing what the reading
// shows; a refused file is reported here.
// `tellRefusal` false: the caller reports a refused file itself.
RunFileLoad loadFile(Console& con, const CliOptions& o, int device, const StopToken& stop, bool tellRefusal = true)
{
    ConsoleEvents events(con, o, o.quiet || o.json, o.verbose);
    BoardDisplay display(events, 0, stop);
    RunFileLoad loaded = loadRunFile(display, o.file, device, o.fill, stop);
    if (tellRefusal && !loaded.outcome.ok() && !stop.requested()) {
        if (const QString line = failureText(failureCause(loaded.device, loaded.outcome), loaded.outcome);
            !line.isEmpty())
            con.err(line);
    }
    return loaded;
}

// A --serial address must lie in the device's flash, within one block.
QString serialAddressProblem(const CliOptions& o, int deviceIndex)
{
    DeviceState device;
    Select_Device(device, deviceIndex);
    const QString problem = zendrik::serialAddressProblem(device, *o.serialAddress, o.serialFormat.bytes);
    if (problem.isEmpty())
        return {};
    return QStringLiteral("--serial 0x%1: ").arg(*o.serialAddress, 4, 16, QLatin1Char('0')) + problem;
}

}  // namespace

int runBoards(Console& con, const CliOptions& o)
{
    auto usage = [&](const QString& message) {
        con.err(QStringLiteral("zendrik-cli: ") + message);
        return kExitUsage;
    };

    // The settings file the window uses, unless --config names another; the
    // ports file beside it pins COM numbers.
    const QString configFile = settingsFilePath(o.configFile, QCoreApplication::applicationDirPath());
    const PortsFile portsFile = readPortsFile(portsFilePath(configFile));
    for (const QString& problem : portsFile.problems)
        con.err(problem);

    const ConfigReading cfg = readConfigFile(configFile);
    // The window's own file may well be missing or cut, and is taken as far
    // as it reads, as the window takes it. A file named on purpose (--config,
    // $ZENDRIK_CONFIG) is used whole or not at all: a script whose file
    // stores Full Protection must never program with the defaults instead.
    if (!namedSettingsFile(o.configFile).isEmpty()) {
        if (const QString fault = cfg.faultText(configFile); !fault.isEmpty()) {
            con.err(fault);
            return kExitUsage;
        }
    }
    const RunSettings settings = mergeSettings(o, cfg);
    if (settings.ports.empty())
        return usage(QStringLiteral("no port: give one with -p (%1 names none)").arg(configFile));

    auto plan = std::make_shared<RunPlan>();
    plan->task = actionRow(o.action).task;
    plan->device = settings.device;
    plan->protection = settings.protection;
    plan->verify = settings.verify;
    plan->pins = portsFile.pins;
    plan->tracing = o.verbose;
    plan->tags = o.tags;

    OutputFile output;
    if (!o.output.isEmpty()) {
        if (const QString problem = output.prepare(o.output); !problem.isEmpty())
            return usage(QStringLiteral("cannot write the output: ") + problem);
        plan->output = &output;
    }
    if (o.serialAddress) {
        if (const QString problem = serialAddressProblem(o, settings.device); !problem.isEmpty())
            return usage(problem);
        plan->serial = SerialPlan{*o.serialAddress, o.serialFile,  o.serialFormat.bytes, o.serialFormat.bigEndian,
                                  o.serialMax,      o.serialOverwrite, o.fill};
    }
    AppendFile report;
    plan->recording = !o.report.isEmpty() || o.json;
    if (!o.report.isEmpty()) {
        if (const QString why = report.open(o.report); !why.isEmpty())
            return usage(QStringLiteral("cannot append to the report %1: %2").arg(o.report, why));
        plan->report = &report;
    }

    StopToken stop;
    StopSignals stopSignals(stop);
    auto interrupted = [&] {
        con.clearBar();
        const int sig = stop.signal();
        con.err(sig == SIGINT ? QStringLiteral("zendrik-cli: interrupted")
                              : QStringLiteral("zendrik-cli: stopped by %1").arg(QLatin1String(signalName(sig))));
        return stoppedStatus(sig);
    };

    // The file is read once, before anything is sent; "-" is standard input.
    std::shared_ptr<const RunFile> file;
    if (!o.file.isEmpty()) {
        RunFileLoad loaded = loadFile(con, o, settings.device, stop);
        if (stop.requested())
            return interrupted();
        if (!loaded.outcome.ok())
            return exitFor(loaded.outcome);
        file = std::move(loaded.file);
    }
    // A serial number goes over filler only, unless asked otherwise.
    if (plan->serial && file && !o.serialOverwrite) {
        if (const QString problem = serialPlaceProblem(file->image, *o.serialAddress, o.serialFormat.bytes, o.fill);
            !problem.isEmpty())
            return usage(QStringLiteral("--serial 0x%1: %2: %3 (--serial-overwrite allows it)")
                             .arg(QStringLiteral("%1").arg(*o.serialAddress, 4, 16, QLatin1Char('0')).toUpper(), o.file, problem));
    }

    // The boards: as named, or found among the USB adapters. Each is
    // resolved to the name it is opened by before any of them starts.
    PortMap ports;
    ports.setPinned(plan->pins);
    for (const PortChoice& p : settings.ports) {
        if (p.find == PortChoice::Find::No) {
            plan->targets.push_back(p.comNumber ? comTarget(p.comNumber, ports) : pathTarget(p.path));
            continue;
        }
        ConsoleEvents quietEvents(con, o, true, false);
        BoardDisplay display(quietEvents, 0, stop);
        const std::vector<Target> found = findTargets(display, plan->pins, p.find == PortChoice::Find::All, stop);
        if (stop.requested())
            return interrupted();
        const QString option = p.find == PortChoice::Find::All ? QStringLiteral("all") : QStringLiteral("auto");
        if (found.empty()) {
            con.err(usbAdapterPorts(ports).empty()
                        ? QStringLiteral("zendrik-cli: -p %1: no USB serial adapter found").arg(option)
                        : QStringLiteral("zendrik-cli: -p %1: no USB adapter answers with the board's ident").arg(option));
            return kExitNoBoard;
        }
        for (const Target& t : found) {
            con.err(QStringLiteral("zendrik-cli: -p %1: the board answers on COM%2 (%3)")
                        .arg(option)
                        .arg(t.comNumber)
                        .arg(t.path));
            plan->targets.push_back(t);
        }
    }

    const bool several = plan->targets.size() > 1;
    QStringList labels;
    QStringList prefixes;
    for (const Target& t : plan->targets) {
        labels << QStringLiteral("[%1]").arg(t.label);
        prefixes << (several ? QStringLiteral("[%1] ").arg(t.label) : QString());
    }
    con.setBoards(labels);
    con.setBarEnabled(!o.quiet && !o.json);

    ConsoleEvents events(con, o, o.quiet || o.json, o.verbose, prefixes);
    events.setPlan(plan.get());
    ProductionRun run(plan, events, stop);
    int status = kExitOk;
    int chips = 0;
    auto roundFailed = [&] {
        for (int b = 0; b < run.boards(); ++b)
            if (run.tally(b).last.status != kExitOk)
                return true;
        return false;
    };
    for (;;) {
        run.round(file);
        ++chips;
        if (stop.requested() || !o.loop || run.recordLost())
            break;
        if (o.count && chips >= *o.count)
            break;
        if (o.stopOnFailure && roundFailed()) {
            con.err(QStringLiteral("zendrik-cli: --stop-on-failure: a chip failed; the loop ends here"));
            break;
        }
        if (plan->serial)
            if (const QString left = serialNumbersLeftText(plan->serial->file, plan->serial->max); !left.isEmpty())
                con.err(left);
        if (!operatorWantsNext(con, stop))
            break;
        // A file that changed since it was read is read again for the next
        // chip. One that no longer reads is reported by every board, with a
        // record, and ends the loop before anything is sent.
        if (file && fileChanged(*file)) {
            RunFileLoad reloaded = loadFile(con, o, settings.device, stop, false);
            if (stop.requested())
                break;
            if (!reloaded.outcome.ok()) {
                auto refused = std::make_shared<RunFile>();
                refused->path = file->path;
                run.refuseRound(refused, reloaded.outcome);
                break;
            }
            file = std::move(reloaded.file);
        }
    }
    run.finish();

    // Threads have ended: the tallies are final.
    const bool summary = several || (o.loop && chips > 0);
    if (stop.requested()) {
        const int stopped = interrupted();
        if (summary)
            printSummary(con, o, *plan, run);
        return stopped;
    }
    for (int b = 0; b < run.boards(); ++b)
        status = std::max(status, run.tally(b).worstStatus);
    if (summary)
        printSummary(con, o, *plan, run);
    return status;
}

}  // namespace zendrik::cli
