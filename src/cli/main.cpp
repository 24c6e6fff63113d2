#include "cli/cli_run.h"
#include "files/process_start.h"
#include "version.h"

#include <QCoreApplication>

#include <csignal>

int main(int argc, char** argv)
{
    zendrik::settleProcessStart();
    // Output piped into a reader that quits early ("| head") must not kill
    // the program halfway through writing a chip; the writes just fail.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zendrik-cli"));
    QCoreApplication::setApplicationVersion(QLatin1String(zendrik::kVersion));
    return zendrik::cli::runCli(QCoreApplication::arguments().mid(1));
}
