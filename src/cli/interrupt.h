#pragma once

namespace zendrik {
class StopToken;
}

namespace zendrik::cli {

// Catches SIGINT, SIGTERM and SIGHUP for as long as it lives, each a stop
// request on `token` with the signal that asked for it: every link that
// watches the token sends nothing more once its current exchange has ended,
// and the run then closes its ports (their settings restored, their locks
// gone) and exits with 128 + signal. A signal that was ignored when the
// program started (nohup, a background job of a shell) stays ignored.
// One at a time.
class StopSignals {
public:
    explicit StopSignals(StopToken& token);
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

}  // namespace zendrik::cli
