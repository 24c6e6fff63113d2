/*
 * Parses the arguments and reports a usage error on standard error. Otherwise it prints help or
 * the version, or runs the action: locally when its row has a local handler, else on the boards. A
 * lost standard-output write then turns into a failure status.
 */
#include "cli/cli_run.h"

#include "cli/action_table.h"
#include "cli/board_run.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/help_text.h"
#include "files/system_text.h"
#include "production/statuses.h"
#include "version.h"

namespace zendrik::cli {

int runCli(const QStringList& args)
{
    Console con;
    const ParsedArguments parsed = parseArguments(args);
    if (!parsed.error.isEmpty()) {
        con.err(QStringLiteral("zendrik-cli: ") + parsed.error);
        con.err(QStringLiteral("Try 'zendrik-cli --help'."));
        return kExitUsage;
    }
    const CliOptions& o = parsed.options;
    int status = kExitOk;
    if (o.help) {
        con.outRaw(helpText().toLocal8Bit());
    } else if (o.version) {
        con.out(QStringLiteral("zendrik-cli ") + QLatin1String(kVersion));
    } else {
        const ActionRow& action = actionRow(o.action);
        status = action.local ? action.local(con, o) : runBoards(con, o);
    }
    // Output that was lost (a full disk, a closed pipe) fails the run, --help
    // and --version included.
    if (con.outError() != 0 && status != kExitUsage) {
        con.err(QStringLiteral("zendrik-cli: cannot write to standard output: ") + systemText(con.outError()));
        // A run that otherwise succeeded becomes a usage failure; a failure status already set is
        // kept.
        return status == kExitOk ? kExitUsage : status;
    }
    return status;
}

}  // namespace zendrik::cli
