#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <mutex>
#include <vector>

namespace zendrik::cli {

// Standard output and standard error, plus the progress bars that live on
// the last lines of standard error while blocks are moving: one per board.
// Every line that is printed first wipes the bars and draws them again
// after it, so text never lands in the middle of one. Safe to use from the
// threads of several boards at once.
class Console {
public:
    explicit Console(std::FILE* out = stdout, std::FILE* err = stderr);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Standard output is checked on every write: a run whose output was lost
    // (a full disk, a closed pipe) must not end as a success.
    void out(const QString& line);
    void err(const QString& line);
    // Text without a line end of its own (a hex dump, a table).
    void outRaw(const QByteArray& text);

    // Drawn only when standard error is a terminal and bars are enabled.
    void setBarEnabled(bool enabled);
    // One bar a board, each headed by its label; one board: no label.
    void setBoards(const QStringList& labels);
    // One finished block of `board`: `value` of `maximum`, both counted from
    // 0, as the operations report them. A value below the last one starts a
    // new run (the verify after programming) and restarts the rate.
    void progress(int board, double maximum, double value);
    // The board's run has ended: its bar goes.
    void endBar(int board);
    void clearBar();

    // The error of the first write to standard output that failed, 0 for none.
    int outError() const;

private:
    struct Bar {
        QString label;
        bool shown = false;
        double maximum = 0;
        double lastValue = -1;
        double firstValue = 0;
        QElapsedTimer runClock;
    };

    void write(std::FILE* f, const QByteArray& bytes);
    void wipeBars();
    void drawBars();
    QByteArray barText(const Bar& bar) const;

    mutable std::mutex mutex_;
    std::FILE* out_;
    std::FILE* err_;
    bool errIsTerminal_ = false;
    bool barEnabled_ = false;
    std::vector<Bar> bars_{1};
    int linesShown_ = 0;  // bar lines on the screen now
    QElapsedTimer drawClock_;
    int outError_ = 0;
};

}  // namespace zendrik::cli
