#include "cli/prompt.h"

#include "cli/console.h"
#include "production/stop_token.h"

#include <QByteArray>

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zendrik::cli {

bool operatorWantsNext(Console& con, const StopToken& stop)
{
    con.err(QStringLiteral("Next chip: put it in and press Enter (q and Enter to stop)."));
    QByteArray line;
    for (;;) {
        if (stop.requested())
            return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0)
            return false;  // end of input
        if (c == '\n')
            break;
        line += c;
    }
    return line.trimmed().toLower() != "q";
}

}  // namespace zendrik::cli
