/*
 * Adapts the FrontEnd callbacks to Console output. Statuses go to standard output unless quiet,
 * and port-panel and loaded-file notes go to standard error only when verbose. Message boxes and
 * alerts go to standard error, and progress goes to this board's bar. Every line carries prefix_,
 * and once StopSignals reports a signal each callback drops its output.
 */
#include "cli/cli_feedback.h"

#include "cli/interrupt.h"

#include <QCoreApplication>

namespace zendrik::cli {

CliFeedback::CliFeedback(Console& console, bool quiet, bool verbose, QString prefix, int board)
    : con_(console), quiet_(quiet), verbose_(verbose), prefix_(std::move(prefix)), board_(board)
{
}

void CliFeedback::setStatus(const QString& text)
{
    if (silenced())
        return;
    // Recorded even when quiet_ suppresses the line, so a failing quiet run can still show it.
    lastStatus_ = text;
    if (!quiet_)
        con_.out(prefix_ + text);
}

void CliFeedback::setPortPanel(const QString& text)
{
    if (silenced() || !verbose_)
        return;
    QString line = prefix_ + QStringLiteral("# port panel:") + text;
    if (!portPath_.isEmpty())
        line += QStringLiteral(" = ") + portPath_;
    con_.err(line);
}

void CliFeedback::setProgress(float maximum, float value)
{
    if (!silenced())
        con_.progress(board_, maximum, value);
}

void CliFeedback::messageBox(const QString& text)
{
    if (!silenced())
        con_.err(prefix_ + text);
}

void CliFeedback::alert(int kind)
{
    if (silenced())
        return;
    // The alert dialog breaks its lines at each CR.
    const QStringList lines = alertText(kind).split(QLatin1Char('\r'));
    // Each CR-separated piece of the alert text becomes its own prefixed line.
    for (const QString& line : lines)
        con_.err(prefix_ + line);
}

bool CliFeedback::silenced() const { return StopSignals::received(); }

void CliFeedback::letEventsRun() { QCoreApplication::processEvents(); }

void CliFeedback::showLoadedFile(const QString& path, const QString& dateText, const QString&)
{
    if (verbose_ && !silenced())
        con_.err(prefix_ + QStringLiteral("# loaded ") + path + QStringLiteral(" (") + dateText + QLatin1Char(')'));
}

}  // namespace zendrik::cli
