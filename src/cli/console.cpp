/*
 * Serializes terminal output under one mutex so board threads can write lines while per-board
 * progress bars stay at the bottom of standard error. Each write first wipes the bars, then writes
 * the line, then redraws them. Bars appear only when enabled and when standard error is a
 * terminal, and redraws are throttled. The first failed or short write to standard output is
 * remembered as an errno for the caller to check.
 */
#include "cli/console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace zendrik::cli {

namespace {

constexpr int kBarWidth = 30;
constexpr qint64 kRedrawMs = 100;  // at most ten redraws a second

}  // namespace

Console::Console(std::FILE* out, std::FILE* err)
    : out_(out), err_(err), errIsTerminal_(::isatty(::fileno(err)) == 1)
{
}

Console::~Console() { clearBar(); }

void Console::write(std::FILE* f, const QByteArray& bytes)
{
    errno = 0;
    const std::size_t written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), f);
    // Flushed at once so the two streams interleave in the order written when
    // they share a terminal or a file, and a reader sees progress live.
    const bool flushed = std::fflush(f) == 0;
    // Only standard-output failures are recorded, and only the first; if neither fwrite nor fflush
    // set errno, EIO is recorded instead.
    if (f == out_ && outError_ == 0 && (written != static_cast<std::size_t>(bytes.size()) || !flushed))
        outError_ = errno != 0 ? errno : EIO;
}

void Console::out(const QString& line)
{
    std::lock_guard lock(mutex_);
    wipeBars();
    write(out_, line.toLocal8Bit() + '\n');
    drawBars();
}

void Console::err(const QString& line)
{
    std::lock_guard lock(mutex_);
    wipeBars();
    write(err_, line.toLocal8Bit() + '\n');
    drawBars();
}

void Console::outRaw(const QByteArray& text)
{
    std::lock_guard lock(mutex_);
    wipeBars();
    write(out_, text);
    drawBars();
}

int Console::outError() const
{
    std::lock_guard lock(mutex_);
    return outError_;
}

void Console::setBarEnabled(bool enabled)
{
    std::lock_guard lock(mutex_);
    barEnabled_ = enabled && errIsTerminal_;
}

void Console::setBoards(const QStringList& labels)
{
    std::lock_guard lock(mutex_);
    wipeBars();
    // There is always at least one bar, so board 0 has a slot; labels are set only for more than
    // one board, so a lone bar has none.
    bars_.assign(static_cast<std::size_t>(std::max<qsizetype>(1, labels.size())), Bar{});
    if (labels.size() > 1)
        for (qsizetype i = 0; i < labels.size(); ++i)
            bars_[static_cast<std::size_t>(i)].label = labels[i];
}

void Console::endBar(int board)
{
    std::lock_guard lock(mutex_);
    // Unknown boards and hidden bars are ignored; setting lastValue to -1 makes the next progress
    // call restart the rate clock.
    if (board < 0 || board >= static_cast<int>(bars_.size()) || !bars_[static_cast<std::size_t>(board)].shown)
        return;
    wipeBars();
    bars_[static_cast<std::size_t>(board)].shown = false;
    bars_[static_cast<std::size_t>(board)].lastValue = -1;
    drawBars();
}

void Console::clearBar()
{
    std::lock_guard lock(mutex_);
    wipeBars();
    for (Bar& b : bars_)
        b.shown = false;
}

// Leaves the cursor at the start of the first bar line, the bars gone.
void Console::wipeBars()
{
    // With three bar lines, the current line is cleared, then twice the cursor moves up and
    // clears, ending at the start of the first bar line.
    if (linesShown_ == 0)
        return;
    QByteArray wipe = "\r\x1b[K";
    for (int i = 1; i < linesShown_; ++i)
        wipe += "\x1b[A\r\x1b[K";
    write(err_, wipe);
    linesShown_ = 0;
}

void Console::drawBars()
{
    std::vector<const Bar*> shown;
    for (const Bar& b : bars_)
        if (b.shown)
            shown.push_back(&b);
    if (shown.empty())
        return;
    QByteArray text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (i > 0)
            text += '\n';
        // Each bar line starts with CR and clears to its end, with no final newline, so the cursor
        // stays on the last bar line as wipeBars expects.
        text += '\r' + barText(*shown[i]) + "\x1b[K";
    }
    write(err_, text);
    linesShown_ = static_cast<int>(shown.size());
}

QByteArray Console::barText(const Bar& bar) const
{
    // Values are treated as zero-based block indices: maximum 99 gives a total of 100, value 49
    // gives 50 done, and filled = round(30 × 50 / 100) = 15.
    const double total = std::max(1.0, bar.maximum + 1);
    const double done = std::clamp(bar.lastValue + 1, 0.0, total);
    const int filled = static_cast<int>(std::lround(kBarWidth * done / total));
    const double seconds = static_cast<double>(bar.runClock.elapsed()) / 1000.0;
    QByteArray text;
    if (!bar.label.isEmpty())
        text += bar.label.toLocal8Bit() + ' ';
    text += '[';
    text += QByteArray(filled, '#');
    text += QByteArray(kBarWidth - filled, '.');
    text += "] ";
    text += QByteArray::number(static_cast<qint64>(done)) + '/' + QByteArray::number(static_cast<qint64>(total));
    text += " blocks";
    // Timed from the first finished block, so the rate counts the blocks after it.
    if (seconds > 0.05)
        text += "  " + QByteArray::number((bar.lastValue - bar.firstValue) / seconds, 'f', 1) + " blocks/s";
    return text;
}

void Console::progress(int board, double maximum, double value)
{
    std::lock_guard lock(mutex_);
    if (!barEnabled_ || board < 0 || board >= static_cast<int>(bars_.size()))
        return;
    Bar& bar = bars_[static_cast<std::size_t>(board)];
    // A value lower than the last one, or the first after a reset, means a new pass, so the rate
    // clock restarts from here.
    if (value < bar.lastValue || bar.lastValue < 0) {
        bar.runClock.start();
        bar.firstValue = value;
    }
    bar.lastValue = value;
    bar.maximum = maximum;
    const bool newBar = !bar.shown;
    bar.shown = true;
    const bool last = value >= maximum;
    // drawClock_ is shared by all boards: a redraw is skipped unless the bar is new, the value is
    // the last, or 100 ms have passed since any draw.
    if (!newBar && !last && drawClock_.isValid() && drawClock_.elapsed() < kRedrawMs)
        return;
    drawClock_.start();
    wipeBars();
    drawBars();
}

}  // namespace zendrik::cli
