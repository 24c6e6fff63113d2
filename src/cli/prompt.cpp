/*
 * Waits on standard input for the operator's answer between chips, while watching a stop token so
 * that a signal also ends the wait.
 */
#include "cli/prompt.h"

#include "cli/console.h"
#include "production/stop_token.h"

#include <QByteArray>

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace zendrik::cli {

namespace {

enum class Answer { Next, Stop, Other };

Answer answerOf(const QByteArray& line)
{
    // Blanks and case are ignored, so "  Q " stops and a line of only spaces counts as Enter.
    const QByteArray word = line.trimmed().toLower();
    if (word.isEmpty())
        return Answer::Next;
    if (word == "q" || word == "quit" || word == "exit")
        return Answer::Stop;
    return Answer::Other;
}

}  // namespace

bool operatorWantsNext(Console& con, const StopToken& stop)
{
    con.err(QStringLiteral("Next chip: put it in and press Enter (q and Enter to stop)."));
    QByteArray line;
    for (;;) {
        if (stop.requested())
            return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // A 100 ms poll bounds how long a stop request goes unnoticed; an interrupted poll just
        // loops and checks the token again.
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char c = 0;
        // One byte a read, so nothing past the answer's line end is taken from standard input.
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // A half-typed line at end of input is dropped and counts as stop.
        if (n <= 0)
            return false;  // end of input
        if (c != '\n') {
            line += c;
            continue;
        }
        switch (answerOf(line)) {
        case Answer::Next: return true;
        case Answer::Stop: return false;
        case Answer::Other:
            // A stray key must neither program a chip nor end the shift.
            con.err(QStringLiteral("zendrik-cli: '%1' is not an answer: Enter runs the next chip; q, quit or exit stops.")
                        .arg(QString::fromLocal8Bit(line.trimmed())));
            line.clear();
            break;
        }
    }
}

}  // namespace zendrik::cli
