#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdio>

namespace zendrik::cli {

// Standard output and standard error, plus the progress bar that lives on
// the last line of standard error while blocks are moving. Every line that
// is printed first wipes the bar, so text never lands in the middle of it.
class Console {
public:
    explicit Console(std::FILE* out = stdout, std::FILE* err = stderr);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void out(const QString& line);
    void err(const QString& line);
    // Text without a line end of its own (a hex dump, a table).
    void outRaw(const QByteArray& text);

    // Drawn only when standard error is a terminal and bars are enabled.
    void setBarEnabled(bool enabled) { barEnabled_ = enabled && errIsTerminal_; }
    // One finished block: `value` of `maximum`, both counted from 0, as the
    // operations report them. A value below the last one starts a new run
    // (the verify after programming) and restarts the rate.
    void progress(double maximum, double value);
    void clearBar();

private:
    void write(std::FILE* f, const QByteArray& bytes);

    std::FILE* out_;
    std::FILE* err_;
    bool errIsTerminal_ = false;
    bool barEnabled_ = false;
    bool barShown_ = false;
    double lastValue_ = -1;
    double firstValue_ = 0;
    QElapsedTimer runClock_;
    QElapsedTimer drawClock_;
};

}  // namespace zendrik::cli
