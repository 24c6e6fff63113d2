#include "files/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace zendrik {

namespace {

constexpr int kLastSignal = 31;  // the standard signals; real-time ones are never caught here

bool g_settled = false;
std::array<bool, 3> g_closed{};
std::array<bool, kLastSignal + 1> g_ignored{};

bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

bool ignoredNow(int sig)
{
    struct sigaction now {};
    return ::sigaction(sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void settleProcessStart()
{
    // In order: every lower number is open by then, so open() hands out
    // exactly the one being filled.
    for (int fd = 0; fd <= 2; ++fd) {
        if (isOpen(fd))
            continue;
        g_closed[static_cast<std::size_t>(fd)] = true;
        [[maybe_unused]] const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
    for (int sig = 1; sig <= kLastSignal; ++sig)
        g_ignored[static_cast<std::size_t>(sig)] = ignoredNow(sig);
    g_settled = true;
}

bool wasClosedAtStart(int fd) { return fd >= 0 && fd <= 2 && g_closed[static_cast<std::size_t>(fd)]; }

bool ignoredAtStart(int sig)
{
    if (!g_settled || sig < 1 || sig > kLastSignal)
        return ignoredNow(sig);
    return g_ignored[static_cast<std::size_t>(sig)];
}

bool catchUnlessIgnored(int sig, const struct sigaction& action, struct sigaction* previous)
{
    if (ignoredAtStart(sig))
        return false;
    return ::sigaction(sig, &action, previous) == 0;
}

}  // namespace zendrik
