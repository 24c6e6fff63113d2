/*
 * Handles the COM port menu and the board identification exchange. chooseComPort holds the
 * operation guard, opens port n at 115200 and probes it. Each probe sends "90\r" and expects the
 * board's identity. When 115200 is not confirmed it reopens at 57600, then ticks the menu item and
 * runs the handshake, which reports the outcome. checkFirmware asks the identified board for its
 * version.
 */
#include "link/connection.h"

#include "link/feedback.h"
#include "link/guard.h"
#include "link/link.h"
#include "link/protocol.h"

namespace zendrik {

void chooseComPort(Link& link, PortMenu& menu, int n)
{
    // Choosing the port that is already ticked does nothing.
    if (menu.isTicked(n))
        return;
    OperationGuard guard(link);
    if (!guard)
        return;
    bool confirmed = false;
    if (link.Open_Port(QString::fromLatin1(kSettings115200), n)) {
        Test_Respond_Speed(link);  // takes along anything left over from before
        confirmed = Test_Respond_Speed(link);
    }
    // The 57600 probes' answers are not checked; Connect_Programmer's handshake decides what the
    // user is told.
    if (!confirmed && link.Open_Port(QString::fromLatin1(kSettings57600), n)) {
        Test_Respond_Speed(link);
        Test_Respond_Speed(link);
    }
    // The item is ticked even when neither speed answered.
    Active_Com_Menu(link, menu, n);
    Connect_Programmer(link);
}

bool Test_Respond_Speed(Link& link)
{
    return link.Send_Command_1(QStringLiteral("90\r"), kProbeLimit) == QLatin1String(kBoardIdent);
}

void Active_Com_Menu(Link& link, PortMenu& menu, int n)
{
    menu.ticked.fill(false);
    // A port number outside 1 to 8 leaves every item unticked.
    if (n >= 1 && n <= 8)
        menu.ticked[static_cast<std::size_t>(n - 1)] = true;
    if (n > 0 && link.feedback())
        link.feedback()->setPortPanel(QStringLiteral(" COM") + numText(n));
}

void Connect_Programmer(Link& link)
{
    Feedback* fb = link.feedback();
    if (link.Send_Command(QStringLiteral("90\r")) == QLatin1String(kBoardIdent)) {
        if (fb)
            fb->setStatus(QStringLiteral("Connect Ready."));
    } else if (fb) {
        fb->setStatus(QStringLiteral("Programmer not found!!!."));
        fb->alert(1);
    }
}

void checkFirmware(Link& link)
{
    OperationGuard guard(link);
    if (!guard)
        return;
    Feedback* fb = link.feedback();
    // With no open port, alert kind 0 tells the user so, and nothing is sent.
    if (link.Com_Port == 0) {
        if (fb)
            fb->alert(0);
        return;
    }
    if (link.Send_Command(QStringLiteral("90\r")) != QLatin1String(kBoardIdent))
        return;
    const QString version = link.Send_Command(QStringLiteral("90 1\r"));
    // An empty reply, as after a time-out, leaves the status unchanged.
    if (!version.isEmpty() && fb)
        fb->setStatus(QStringLiteral("Firmware Version : ") + version);
}

}  // namespace zendrik
