#pragma once

#include "devices/devices.h"
#include "image/code_image.h"
#include "link/link.h"
#include "operations/frontend.h"
#include "operations/port_menu.h"
#include "operations/chip_hooks.h"

#include <QString>

#include <array>
#include <optional>

namespace zendrik {

// The HEX file loaded last, as far as the image cannot tell: a file lands on
// top of what the image held.
struct LastFile {
    QString path;                  // "-" for standard input
    int highestFlashAddress = -1;  // -1: the file held no flash data
    QByteArray sha256;             // of the bytes read, in hex
};

// The front end's choices as one operation takes them.
struct RunChoices {
    int protectionIndex = 0;
    bool autoReload = false;
    bool verifyAfterProgram = false;
    QString fileName;

    static RunChoices from(const Choices& c)
    {
        return {c.protectionIndex(), c.autoReload(), c.verifyAfterProgram(), c.fileName()};
    }
};

// Everything one front end works on: the link, the selected device, the code
// image, the COM menu state and the page-command tables. Complete once
// constructed; nothing here is shared with another session, so each thread
// may run one.
class Session {
public:
    Session(Display& display, Choices& choices, WaitMode mode = WaitMode::EventLoop);
    explicit Session(FrontEnd& frontEnd, WaitMode mode = WaitMode::EventLoop) : Session(frontEnd, frontEnd, mode) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Display& display;
    Choices& choices;
    Link link;
    DeviceState device;
    CodeImage image;
    PortMenu ports;
    std::optional<LastFile> lastFile;
    ChipHooks hooks;
    // Page-command codes: Write_Page_Cmd "20" … "27", Read_Page_Cmd "40" … "47".
    const std::array<QString, 8> Write_Page_Cmd;
    const std::array<QString, 8> Read_Page_Cmd;

    // True while an operation holds the link (see OperationGuard).
    bool busy() const { return busy_; }
    // The choices of the operation under way, taken when it started: a
    // protection picked or a tick changed while its lines go out changes
    // nothing in them. Outside an operation, the choices as they stand.
    RunChoices runChoices() const { return busy_ ? taken_ : RunChoices::from(choices); }
    // A port is being opened anew: a loss earlier in this operation no longer
    // silences the port-not-open alert.
    void forgetLostPort()
    {
        lostDuringOperation_ = false;
        lossTold_ = false;
    }
    // The front end has told the user that the port went away: the next
    // operation, which finds no port, shows no port-not-open alert on top.
    void portLossTold() { lossTold_ = true; }
    // The port-not-open alert, unless the user already knows why there is
    // no port.
    void alertPortNotOpen();

private:
    friend class OperationGuard;

    bool busy_ = false;
    RunChoices taken_;
    // The port went away in the middle of the operation under way: its
    // remaining commands end at once, without a port-not-open alert each.
    bool lostDuringOperation_ = false;
    bool lossTold_ = false;
};

// Held by every entry point that talks to the board. While one is held, a
// second entry point gets an unacquired guard and returns at once; the front
// end is told so it can disable (and later restore) the controls that start
// exchanges.
class OperationGuard {
public:
    explicit OperationGuard(Session& s);
    ~OperationGuard();
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;

    explicit operator bool() const { return acquired_; }

private:
    Session& s_;
    bool acquired_;
};

}  // namespace zendrik
