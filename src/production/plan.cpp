/*
 * Turns plan inputs into the targets and task a production run starts from. A COM number or an
 * outright path becomes a Target. A blocking search session with the pins applied lists the boards
 * found.
 */
#include "production/plan.h"

#include "link/ports.h"
#include "operations/chip_ops.h"
#include "operations/connection.h"
#include "operations/session.h"
#include "production/stop_token.h"

namespace zendrik {

ChipTask autoProgramTask()
{
    return ChipTask{.name = "program", .run = &autoProgram, .writesProtection = true, .verifies = true};
}

Target comTarget(int n, const PortMap& ports)
{
    return Target{QStringLiteral("COM%1").arg(n), n, ports.pathFor(n)};
}

// A path given outright carries COM number 0, so sessionCom() routes it through COM1.
Target pathTarget(const QString& path) { return Target{path, 0, path}; }

std::vector<Target> findTargets(FrontEnd& frontEnd, const std::map<int, QString>& pins, bool all, const StopToken& stop)
{
    Session finder(frontEnd, WaitMode::Blocking);
    finder.link.setStopRequest(&stop.flag());
    finder.link.ports().setPinned(pins);
    std::vector<Target> out;
    for (const int n : findBoards(finder, all))
        out.push_back(Target{QStringLiteral("COM%1").arg(n), n, finder.link.pathFor(n)});
    return out;
}

}  // namespace zendrik
