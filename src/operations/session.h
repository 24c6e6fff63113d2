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
    // A port is being opened anew: a loss earlier in this operation no longer
    // silences the port-not-open alert.
    void forgetLostPort() { lostDuringOperation_ = false; }

private:
    friend class OperationGuard;

    bool busy_ = false;
    // The port went away in the middle of the operation under way: its
    // remaining commands end at once, without a port-not-open alert each.
    bool lostDuringOperation_ = false;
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
