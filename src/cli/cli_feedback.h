#pragma once

#include "cli/console.h"
#include "operations/frontend.h"

#include <QString>

namespace zendrik::cli {

// The command line's face towards the operations: message-panel texts become
// lines on standard output, message boxes and alerts lines on standard error,
// the progress bar a bar on a terminal. The HEX file is read once, before
// anything is sent, so it is never read again during a run.
class CliFeedback : public FrontEnd {
public:
    CliFeedback(Console& console, bool quiet, bool verbose);

    void setStatus(const QString& text) override;
    void setPortPanel(const QString& text) override;
    void setProgress(float maximum, float value) override;
    void messageBox(const QString& text) override;
    void alert(int kind) override;
    void letEventsRun() override;
    void showLoadedFile(const QString& path, const QString& dateText, const QString& checksumCaption) override;
    void setBusy(bool) override {}
    int protectionIndex() const override { return protection_; }
    bool autoReload() const override { return false; }
    bool verifyAfterProgram() const override { return verify_; }
    QString fileName() const override { return file_; }

    void setProtection(int index) { protection_ = index; }
    void setVerify(bool on) { verify_ = on; }
    void setFile(const QString& path) { file_ = path; }
    void setPortPath(const QString& path) { portPath_ = path; }

    // The message panel as the last status left it: what a quiet run still
    // owes the user when it fails.
    const QString& lastStatus() const { return lastStatus_; }

private:
    // After a stop signal the operation runs out with every command
    // dropped; what it would say about that is noise.
    bool silenced() const;

    Console& con_;
    bool quiet_;
    bool verbose_;
    int protection_ = 0;
    bool verify_ = false;
    QString file_;
    QString portPath_;
    QString lastStatus_;
};

}  // namespace zendrik::cli
