#include "cli/console.h"

#include <unistd.h>

#include <cerrno>

#include <algorithm>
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
    if (f == out_ && outError_ == 0 && (written != static_cast<std::size_t>(bytes.size()) || !flushed))
        outError_ = errno != 0 ? errno : EIO;
}

void Console::out(const QString& line)
{
    clearBar();
    write(out_, line.toLocal8Bit() + '\n');
}

void Console::err(const QString& line)
{
    clearBar();
    write(err_, line.toLocal8Bit() + '\n');
}

void Console::outRaw(const QByteArray& text)
{
    clearBar();
    write(out_, text);
}

void Console::clearBar()
{
    if (!barShown_)
        return;
    write(err_, "\r\x1b[K");
    barShown_ = false;
}

void Console::progress(double maximum, double value)
{
    if (!barEnabled_)
        return;
    if (value < lastValue_ || lastValue_ < 0) {
        runClock_.start();
        firstValue_ = value;
    }
    lastValue_ = value;
    const bool last = value >= maximum;
    if (barShown_ && !last && drawClock_.isValid() && drawClock_.elapsed() < kRedrawMs)
        return;
    drawClock_.start();

    const double total = std::max(1.0, maximum + 1);
    const double done = std::clamp(value + 1, 0.0, total);
    const int filled = static_cast<int>(std::lround(kBarWidth * done / total));
    const double seconds = static_cast<double>(runClock_.elapsed()) / 1000.0;
    QByteArray bar = "\r[";
    bar += QByteArray(filled, '#');
    bar += QByteArray(kBarWidth - filled, '.');
    bar += "] ";
    bar += QByteArray::number(static_cast<qint64>(done)) + '/' + QByteArray::number(static_cast<qint64>(total));
    bar += " blocks";
    // Timed from the first finished block, so the rate counts the blocks after it.
    if (seconds > 0.05)
        bar += "  " + QByteArray::number((value - firstValue_) / seconds, 'f', 1) + " blocks/s";
    bar += "\x1b[K";
    write(err_, bar);
    barShown_ = true;
}

}  // namespace zendrik::cli
