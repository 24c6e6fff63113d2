#pragma once

#include <atomic>

namespace zendrik {

// A request to stop, owned by whoever starts the work (a front end, a test)
// and shared with every link of it. Once requested, each link sends nothing
// more after its current exchange and the boards let their ports go.
// request() only stores to lock-free atomics, so a signal handler may call it.
class StopToken {
public:
    // `signal`: the signal that asked for the stop, 0 for none; the first
    // one given is kept.
    void request(int signal = 0) noexcept
    {
        int none = 0;
        if (signal != 0)
            signal_.compare_exchange_strong(none, signal);
        flag_.store(true);
    }
    bool requested() const noexcept { return flag_.load(); }
    int signal() const noexcept { return signal_.load(); }
    // What a link watches between exchanges.
    const std::atomic<bool>& flag() const noexcept { return flag_; }

private:
    static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
    std::atomic<bool> flag_{false};
    std::atomic<int> signal_{0};
};

}  // namespace zendrik
