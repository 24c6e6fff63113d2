/*
 * Opens, probes and scans the board's serial ports for the COM menu, working on the Session's
 * link, port-menu flags and display. The entry points take an OperationGuard before touching the
 * link and return Busy when it is already held. scan and answersIdent take no guard, so their
 * callers must hold it. A port is tried at 115200 first and then at 57600, with answersIdent
 * deciding whether a board replied, and Connect_Programmer makes the final handshake that sets the
 * status text and raises the alert.
 */
#include "operations/connection.h"

#include "link/ports.h"
#include "link/protocol.h"
#include "operations/session.h"

#include <exception>

namespace zendrik {

namespace {

// The highest COM number the menu has a tick and an enabled flag for.
constexpr int kHighestPort = 8;

Outcome busy() { return Outcome::failure(Reason::Busy); }

bool isIdent(const QString& reply) { return reply == QLatin1String(kBoardIdent); }

// The scan without the guard, for the two entry points that hold it.
Outcome scan(Session& s, int highest)
{
    try {
        s.link.ports().refresh();  // adapters come and go
        Active_Com_Menu(s, 0);
        // Every item starts disabled and only ports found below are enabled again, so a port that
        // vanished since the last scan stays greyed out.
        s.ports.enabled.fill(false);
        // Closes when a COM number is recorded or the serial port is open, so either state is
        // cleared before probing.
        if (s.link.Com_Port != 0 || s.link.serialPort().isOpen())
            s.link.closePort();
        bool found = false;
        for (int n = 1; n <= highest; ++n) {
            if (!Port_Exists(s.link, n))
                continue;
            found = true;
            // Ports above kHighestPort still count as found, so the fallback below does not fire,
            // but they have no item to enable. With highest 10 and only COM9 present, every item
            // stays disabled.
            if (n <= kHighestPort)
                s.ports.enabled[static_cast<std::size_t>(n - 1)] = true;
        }
        // With no port at all, every item is enabled so any can be tried by hand, and scanning is
        // switched off; nothing in this file switches it back on.
        if (!found) {
            s.ports.enabled.fill(true);
            s.ports.scanEnabled = false;
        }
    } catch (const std::exception& e) {
        // Any std::exception from the refresh or the probes ends the scan here, and the menu
        // changes made before it stay.
        s.display.messageBox(QStringLiteral("Error during process scan port."));
        return Outcome::failure(Reason::Failed, QString::fromLocal8Bit(e.what()));
    }
    return Outcome::done();
}

// Two probes on a freshly opened port: the first takes along anything left
// over from before, the second tells whether the board's ident answers.
bool answersIdent(Session& s)
{
    (void)Test_Respond_Speed(s);
    // The first probe's reply is ignored because it may carry input left over from before.
    return Test_Respond_Speed(s) == ProbeAnswer::Ident;
}

}  // namespace

Outcome chooseComPort(Session& s, int n)
{
    // The ticked port returns Done at once, without taking the guard or touching the port.
    if (s.ports.isTicked(n))
        return Outcome::done();
    OperationGuard guard(s);
    if (!guard)
        return busy();
    Outcome opened = Open_Port(s, QString::fromLatin1(kSettings115200), n);
    bool confirmed = false;
    if (opened.ok())
        confirmed = answersIdent(s);
    if (!confirmed) {
        opened = Open_Port(s, QString::fromLatin1(kSettings57600), n);
        if (opened.ok())
            (void)answersIdent(s);  // the handshake below decides
    }
    // The item is ticked and the handshake is run whatever the opens gave. When the last open
    // failed, its NoPort outcome is returned instead of the handshake's.
    Active_Com_Menu(s, n);
    Outcome connected = Connect_Programmer(s);
    if (!opened.ok())
        return opened;
    // The handshake's detail is replaced by the port's path followed by ": no board answered".
    if (!connected.ok())
        connected.detail = s.link.pathFor(n) + QStringLiteral(": no board answered");
    return connected;
}

Outcome Open_Port(Session& s, const QString& settings, int n)
{
    // Opening anew clears any remembered loss, so a later port-not-open alert is shown again.
    s.forgetLostPort();
    // A non-empty result from openPort means failure. An empty path means COM n maps to no device,
    // so the detail says that instead of giving the system error.
    if (const auto failure = s.link.openPort(n, settings)) {
        s.display.messageBox(QStringLiteral("Can't to open port!!!"));
        const QString path = s.link.pathFor(n);
        return Outcome::failure(Reason::NoPort, path.isEmpty() ? QStringLiteral("COM%1 names no serial port").arg(n)
                                                               : path + QStringLiteral(": ") + failure->text);
    }
    return Outcome::done();
}

ProbeAnswer Test_Respond_Speed(Session& s)
{
    // Stale input is dropped first so an earlier reply is not taken as this probe's answer.
    s.link.dropStaleInput();
    return isIdent(s.link.Send_Command_1(command::identify(), kProbeLimit)) ? ProbeAnswer::Ident : ProbeAnswer::Other;
}

void Active_Com_Menu(Session& s, int n)
{
    // All ticks are cleared, then n is ticked only within 1 … kHighestPort. The panel still shows
    // any positive n, even one above 8.
    s.ports.ticked.fill(false);
    if (n >= 1 && n <= kHighestPort)
        s.ports.ticked[static_cast<std::size_t>(n - 1)] = true;
    if (n > 0)
        s.display.setPortPanel(QStringLiteral(" COM") + numText(n));
}

Outcome Connect_Programmer(Session& s)
{
    s.link.dropStaleInput();
    if (isIdent(s.link.Send_Command(command::identify()))) {
        s.display.setStatus(QStringLiteral("Connect Ready."));
        return Outcome::done();
    }
    s.display.setStatus(QStringLiteral("Programmer not found!!!."));
    s.display.alert(kAlertBoardNotFound);
    return Outcome::failure(Reason::BoardSilent);
}

Outcome checkFirmware(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    // Com_Port 0 means no port is open. The alert is still subject to the Session's suppression
    // after a lost port.
    if (s.link.Com_Port == 0) {
        s.alertPortNotOpen();
        return Outcome::failure(Reason::NoPort);
    }
    const QString noVersion = QStringLiteral("the board sent no firmware version");
    // The version is asked for only after the board has identified itself. An empty version gives
    // the same BoardSilent detail.
    if (!isIdent(s.link.Send_Command(command::identify())))
        return Outcome::failure(Reason::BoardSilent, noVersion);
    const QString version = s.link.Send_Command(command::firmwareVersion());
    if (version.isEmpty())
        return Outcome::failure(Reason::BoardSilent, noVersion);
    s.display.setStatus(QStringLiteral("Firmware Version : ") + version);
    return Outcome::done(version);
}

std::vector<int> findBoards(Session& s, bool all)
{
    std::vector<int> found;
    // Without the guard the result is empty, the same as when no board is found.
    OperationGuard guard(s);
    if (!guard)
        return found;
    s.link.ports().refresh();
    for (const int n : usbAdapterPorts(s.link.ports())) {
        for (const char* settings : {kSettings115200, kSettings57600}) {
            // A port that will not open at 115200 is not tried at 57600. Each probed port is
            // closed again, so findBoards leaves no port open.
            if (s.link.openPort(n, QString::fromLatin1(settings)))
                break;  // it does not open at all
            const bool answers = answersIdent(s);
            s.link.closePort();
            if (answers) {
                found.push_back(n);
                break;
            }
        }
        // With all false, the search stops at the first board found.
        if (!found.empty() && !all)
            break;
    }
    return found;
}

Outcome Scan_Port(Session& s, int highest)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    return scan(s, highest);
}

Outcome scanPortMenu(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    Outcome result = scan(s, kHighestPort);
    // The port is forgotten whether or not the scan succeeded.
    s.link.Com_Port = 0;
    s.display.setPortPanel(QStringLiteral("Disconnect"));
    s.display.setStatus(QString());
    return result;
}

}  // namespace zendrik
