#include "ui/session_end.h"

#include "files/process_start.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace zendrik {

namespace {

constexpr std::array<int, 2> kSignals{SIGTERM, SIGHUP};

// Written by the handler, read by the notifier. Both ends are non-blocking:
// a handler must never wait, and a burst of signals that fills the pipe
// loses nothing that matters (one byte is enough to end the session).
int g_pipe[2] = {-1, -1};
std::array<bool, 2> g_installed{};
std::array<struct sigaction, 2> g_previous{};

void onEndSignal(int sig)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(sig);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

EndSignals::EndSignals(QObject* parent) : QObject(parent)
{
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &EndSignals::readPipe);

    struct sigaction sa {};
    sa.sa_handler = onEndSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        g_installed[i] = catchUnlessIgnored(kSignals[i], sa, &g_previous[i]);
}

EndSignals::~EndSignals()
{
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        if (g_installed[i])
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
    delete notifier_;
    for (int& fd : g_pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

bool EndSignals::catches(int sig) const
{
    for (std::size_t i = 0; i < kSignals.size(); ++i)
        if (kSignals[i] == sig)
            return g_installed[i];
    return false;
}

void EndSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0)
        for (ssize_t i = 0; i < n; ++i)
            emit received(bytes[i]);
}

}  // namespace zendrik
