#pragma once

#include "production/board_events.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace zendrik {
struct RunPlan;
}

namespace zendrik::cli {

class Console;
struct CliOptions;

// A line for standard error about a failed outcome whose cause (see
// failureCause) is `cause`: a file's fault reads "FILE:LINE: reason", as a
// compiler's does; the others "zendrik-cli: …". Empty when there is nothing
// to add.
QString failureText(const QString& cause, const Outcome& outcome);

// The command line's face towards the boards: message-panel texts become
// lines on standard output, message boxes and alerts lines on standard
// error, the progress bar a bar on a terminal, and a chip's result the lines
// that report it. The console locks, so the boards' threads print here
// directly.
class ConsoleEvents : public BoardEvents {
public:
    // `quiet`: status texts are not printed (-q, --json). `prefixes` head
    // every line of a board ("[COM3] ") when several share the console.
    ConsoleEvents(Console& console, const CliOptions& options, bool quiet, bool verbose, QStringList prefixes = {});

    // The run the boards work on, for the -v heading of each board.
    void setPlan(const RunPlan* plan) { plan_ = plan; }

    void started(int board, int comNumber, const QString& path) override;
    void adapterLatency(int board, const QString& path, std::optional<int> before, std::optional<int> now) override;
    void status(int board, const QString& text) override;
    void portPanel(int board, const QString& text) override;
    void progress(int board, float maximum, float value) override;
    void message(int board, const QString& text) override;
    void alert(int board, int kind) override;
    void loadedFile(int board, const QString& path, const QString& dateText, const QString& checksumCaption) override;
    void sent(int board, const QByteArray& bytes) override;
    void received(int board, const QString& line) override;
    void result(int board, const ChipResult& result) override;

private:
    void err(int board, const QString& line);
    QString prefix(int board) const;
    void reportOutcome(int board, const ChipResult& r);
    void reportRead(int board, const ChipResult& r);

    Console& con_;
    const CliOptions& options_;
    bool quiet_;
    bool verbose_;
    QStringList prefixes_;
    const RunPlan* plan_ = nullptr;
    // The path each board's port panel names; each board's thread writes
    // only its own entry, before it shows anything.
    std::vector<QString> portPaths_;
};

}  // namespace zendrik::cli
