#pragma once

#include <atomic>

namespace zendrik::cli {

// Catches SIGINT, SIGTERM and SIGHUP for as long as it lives. The handler
// only records the signal; every link that shares flag() sends nothing more
// once its current exchange has ended, and the run then closes its ports
// (their settings restored, their locks gone) and exits with 128 + signal.
// A signal that was ignored when the program started (nohup, a background
// job of a shell) stays ignored.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    static bool received() { return flag().load(); }
    // The signal that arrived first, 0 for none.
    static int signal();
    static const std::atomic<bool>& flag();
};

}  // namespace zendrik::cli
