#pragma once

#include "operations/frontend.h"

#include <QString>

namespace zendrik {

class BoardEvents;
class StopToken;

// The operations' front end on a thread without a window: every text goes
// to BoardEvents as an event, nothing is ever shown here, and the choices
// are the run's, fixed before it starts. After a stop request the operation
// runs out with every command dropped; what it would say about that is
// dropped too.
class BoardDisplay : public FrontEnd {
public:
    // The answers to what the operations ask.
    struct Settings {
        int protection = 0;
        bool verify = false;
        QString file;
    };

    BoardDisplay(BoardEvents& events, int board, const StopToken& stop);
    BoardDisplay(BoardEvents& events, int board, const StopToken& stop, Settings settings);

    void setStatus(const QString& text) override;
    void setPortPanel(const QString& text) override;
    void setProgress(float maximum, float value) override;
    void messageBox(const QString& text) override;
    void alert(int kind) override;
    void letEventsRun() override;
    void showLoadedFile(const QString& path, const QString& dateText, const QString& checksumCaption) override;
    void setBusy(bool) override {}
    int protectionIndex() const override { return settings_.protection; }
    bool autoReload() const override { return false; }
    bool verifyAfterProgram() const override { return settings_.verify; }
    QString fileName() const override { return settings_.file; }

    // The file an auto program would reload: the round's file.
    void setFile(const QString& path) { settings_.file = path; }

    // The message panel as the last status left it: what a quiet front end
    // still owes the user when a chip fails.
    const QString& lastStatus() const { return lastStatus_; }

private:
    bool silenced() const;

    BoardEvents& events_;
    int board_;
    const StopToken& stop_;
    Settings settings_;
    QString lastStatus_;
};

}  // namespace zendrik
