/*
 * Routes SIGINT, SIGTERM and SIGHUP to a stop request on one token through a process-wide pointer,
 * for as long as a StopSignals object lives.
 */
#include "cli/interrupt.h"

#include "files/process_start.h"
#include "production/stop_token.h"

#include <atomic>
#include <csignal>

namespace zendrik::cli {

namespace {

// The token the handler stops: lock-free, so the handler may read it.
std::atomic<StopToken*> g_token{nullptr};
static_assert(std::atomic<StopToken*>::is_always_lock_free);

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3] {};
bool g_installed[3] {};

void onStopSignal(int sig)
{
    if (StopToken* token = g_token.load())
        token->request(sig);
}

}  // namespace

StopSignals::StopSignals(StopToken& token)
{
    // The token is published before any handler is installed, so a signal arriving at once finds
    // it.
    g_token.store(&token);
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        g_installed[i] = catchUnlessIgnored(kSignals[i], sa, &g_previous[i]);
}

StopSignals::~StopSignals()
{
    // Only signals this object actually caught get their previous action back; the token is
    // cleared last.
    for (int i = 0; i < 3; ++i)
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_token.store(nullptr);
}

}  // namespace zendrik::cli
