#pragma once

#include <QString>

namespace zendrik {

// The contract between the operations and a front end (the window, the
// command line, a test). The operations never touch a widget: what the user
// is shown goes through Display, what the front end is asked through
// Choices.

inline constexpr int kAlertPortNotOpen = 0;
inline constexpr int kAlertBoardNotFound = 1;

// The text of the alert dialog of `kind`, its lines joined by single CRs.
inline QString alertText(int kind)
{
    switch (kind) {
    case kAlertPortNotOpen:
        return QStringLiteral("Communication port did not open.\rPlease select the COMx to make a connection");
    case kAlertBoardNotFound:
        return QStringLiteral("The programmer board not found.\rPlease check the connection cable and\rselect the right COM port.");
    default:
        return {};
    }
}

// What the user is shown.
class Display {
public:
    virtual ~Display() = default;

    virtual void setStatus(const QString& text) = 0;               // message panel
    virtual void setPortPanel(const QString& text) = 0;            // port panel
    virtual void setProgress(float maximum, float value) = 0;      // maximum first
    virtual void messageBox(const QString& text) = 0;              // modal, OK only
    virtual void alert(int kind) = 0;                              // kAlertPortNotOpen, kAlertBoardNotFound
    // A HEX file was read whole: the three file labels take these texts.
    virtual void showLoadedFile(const QString& path, const QString& dateText, const QString& checksumCaption) = 0;
    // An operation starts (true) or ends (false): a window disables and
    // restores the controls that would start a second exchange.
    virtual void setBusy(bool busy) = 0;
    virtual void letEventsRun() = 0;                               // one pass of pending events
};

// What the front end is asked. An operation asks once, when it starts (see
// Session::runChoices): what the user changes while it runs counts from the
// next operation on.
class Choices {
public:
    virtual ~Choices() = default;

    virtual int protectionIndex() const = 0;  // row of the protection list, -1 for none
    virtual bool autoReload() const = 0;
    virtual bool verifyAfterProgram() const = 0;
    virtual QString fileName() const = 0;     // the file an auto program reloads
};

// A front end that answers both.
class FrontEnd : public Display, public Choices {};

}  // namespace zendrik
