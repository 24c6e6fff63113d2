#include "operations/session.h"

#include "operations/connection.h"

namespace zendrik {

namespace {

std::array<QString, 8> pageCodes(int first)
{
    std::array<QString, 8> codes;
    for (int i = 0; i < 8; ++i)
        codes[static_cast<std::size_t>(i)] = QString::number(first + i);
    return codes;
}

}  // namespace

Session::Session(Display& d, Choices& c, WaitMode mode)
    : display(d), choices(c), link(mode), Write_Page_Cmd(pageCodes(20)), Read_Page_Cmd(pageCodes(40))
{
    QObject::connect(&link, &Link::notOpen, &link, [this] {
        alertPortNotOpen();
    });
    // A port that went away is no longer the chosen one: without its tick
    // the user can choose it again once the board is back.
    QObject::connect(&link, &Link::portLost, &link, [this] {
        if (busy_)
            lostDuringOperation_ = true;
        Active_Com_Menu(*this, 0);
        display.setPortPanel(QStringLiteral("Disconnect"));
    });
}

void Session::alertPortNotOpen()
{
    if (!lostDuringOperation_ && !lossTold_)
        display.alert(kAlertPortNotOpen);
}

OperationGuard::OperationGuard(Session& s) : s_(s), acquired_(!s.busy_)
{
    if (!acquired_)
        return;
    s_.taken_ = RunChoices::from(s_.choices);
    s_.busy_ = true;
    s_.display.setBusy(true);
}

OperationGuard::~OperationGuard()
{
    if (!acquired_)
        return;
    s_.busy_ = false;
    s_.lostDuringOperation_ = false;
    s_.lossTold_ = false;
    s_.display.setBusy(false);
}

}  // namespace zendrik
