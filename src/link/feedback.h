#pragma once

#include <QString>

namespace zendrik {

// What the link and the chip operations need from a front end (the window,
// the command line, a test). Operations never touch a widget; they talk to
// the user only through this.
class Feedback {
public:
    virtual ~Feedback() = default;

    virtual void setStatus(const QString& text) = 0;               // message panel
    virtual void setPortPanel(const QString& text) = 0;            // port panel
    virtual void setProgress(float maximum, float value) = 0;      // maximum first
    virtual void messageBox(const QString& text) = 0;              // modal, OK only
    virtual void alert(int kind) = 0;                              // 0 port not open, 1 board not found
    virtual void letEventsRun() = 0;                               // one pass of pending events
    virtual int protectionIndex() const = 0;                       // read when needed, even per line
    virtual bool autoReload() const = 0;
    virtual bool verifyAfterProgram() const = 0;
    virtual QString fileName() const = 0;
    // A HEX file was read whole: the three file labels take these texts.
    virtual void showLoadedFile(const QString& path, const QString& dateText, const QString& checksumCaption) = 0;
    // An operation starts (true) or ends (false): a window disables and
    // restores the controls that would start a second exchange.
    virtual void setBusy(bool busy) { (void)busy; }
};

}  // namespace zendrik
