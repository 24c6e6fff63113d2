#include "cli/interrupt.h"

#include "files/process_start.h"

#include <csignal>

namespace zendrik::cli {

namespace {

// Lock-free, so the handler may set it.
std::atomic<bool> g_stop{false};
volatile std::sig_atomic_t g_signal = 0;

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3] {};
bool g_installed[3] {};

void onStopSignal(int sig)
{
    if (g_signal == 0)
        g_signal = sig;
    g_stop.store(true);
}

static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

StopSignals::StopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        g_installed[i] = catchUnlessIgnored(kSignals[i], sa, &g_previous[i]);
}

StopSignals::~StopSignals()
{
    for (int i = 0; i < 3; ++i)
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
}

int StopSignals::signal() { return g_signal; }

const std::atomic<bool>& StopSignals::flag() { return g_stop; }

}  // namespace zendrik::cli
