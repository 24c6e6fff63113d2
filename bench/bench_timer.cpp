// How late a timed sleep wakes up on this machine: the virtual board sleeps
// in ppoll() until each reply is due on its modelled line, so every exchange
// of a --wire run pays this once. Sleeps of the length of one page-line
// exchange at 115200 baud (about 2 ms), without timer slack, as the board
// does. Prints the median and 99th percentile of the overshoot in
// microseconds.

#include "bench_stats.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include <poll.h>
#include <sys/prctl.h>

int main()
{
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    using Clock = std::chrono::steady_clock;
    constexpr auto sleep = std::chrono::microseconds(1997);
    std::vector<double> late;
    for (int i = 0; i < 2000; ++i) {
        timespec t{0, std::chrono::duration_cast<std::chrono::nanoseconds>(sleep).count()};
        const auto start = Clock::now();
        ::ppoll(nullptr, 0, &t, nullptr);
        late.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start - sleep).count());
    }
    const auto s = zendrik::bench::summarize(late);
    std::printf("sleep_us %lld\nlate_median_us %.1f\nlate_p99_us %.1f\nlate_mean_us %.1f\n",
                static_cast<long long>(sleep.count()), s.median, s.p99, s.mean);
    return 0;
}
