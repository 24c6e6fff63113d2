#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zendrik::cli {

// Catches SIGINT for as long as it lives. The handler only raises a flag and
// writes one byte into a pipe; the event loop (which runs inside every wait
// for a board reply) sees the pipe and calls `onInterrupt` on the main
// thread, where it is safe to touch the link.
class InterruptWatch {
public:
    explicit InterruptWatch(std::function<void()> onInterrupt);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // True once SIGINT arrived, also before the event loop had a chance to
    // deliver it (a file being read, a port being opened).
    static bool requested();

private:
    std::unique_ptr<QSocketNotifier> notifier_;
    std::function<void()> onInterrupt_;
};

}  // namespace zendrik::cli
