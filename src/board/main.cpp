/*
 * The board's entry point. It parses the arguments and answers --help or --version, or builds a
 * BoardModel from the options and optionally loads a dump into it. It then hands the model and
 * options to PtyServer, prints the terminal path and a summary, and returns serve's status. Bad
 * arguments, unwritable help text and unreadable or bad dumps give 2; a terminal that cannot be
 * set up gives 1.
 */
#include "board/board_model.h"
#include "board/board_options.h"
#include "board/pty_server.h"
#include "files/process_start.h"
#include "version.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace zendrik;

namespace {

// Always returns 2, so callers can return its result straight from main.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "zendrik-board: %s\nTry 'zendrik-board --help'.\n", message.c_str());
    return 2;
}

// --help and --version: text that cannot be written (a full disk, a closed
// pipe) is a usage failure, not a success.
int printText(const std::string& text)
{
    // Cleared so that a failure which sets no errno is reported as EIO instead of a stale error.
    errno = 0;
    const bool written = std::fputs(text.c_str(), stdout) >= 0;
    // The flush is checked too, since buffered text may fail only when it is actually written out.
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
        const int why = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "zendrik-board: cannot write to standard output: %s\n", std::strerror(why));
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Before the stop pipe and the terminal are made: neither may take the
    // number of a closed standard descriptor.
    settleProcessStart();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParsedOptions parsed = parseBoardOptions(args);
    if (!parsed.error.empty())
        return usageError(parsed.error);
    const BoardOptions& o = parsed.options;
    if (o.help)
        return printText(boardHelpText());
    if (o.version)
        return printText(std::string("zendrik-board ") + kVersion + "\n");

    BoardModel model(o.device, o.place);
    model.setIdOverride(o.id);
    if (o.firmware)
        model.setFirmware(*o.firmware);
    model.setLowercase(o.lowercase);
    model.setBabble(o.babble);
    // Only the fault rules are copied into the model. The late rules stay in the options, where
    // PtyServer takes them.
    for (const FaultRule& rule : o.faults)
        model.addFault(rule);

    // The dump is read whole and applied before the terminal exists. A missing, unreadable or
    // refused file ends the program with nothing opened.
    if (!o.loadPath.empty()) {
        std::ifstream in(o.loadPath, std::ios::binary);
        if (!in)
            return usageError("cannot read the dump " + o.loadPath);
        std::ostringstream text;
        text << in.rdbuf();
        // bad() catches a read error partway through, which the stream's earlier open check cannot
        // see.
        if (in.bad())
            return usageError("cannot read the dump " + o.loadPath);
        std::string why;
        if (!model.load(text.str(), why))
            return usageError("bad dump " + o.loadPath + ": " + why);
    }

    PtyServer server(model, o);
    std::string error;
    if (!server.open(error)) {
        std::fprintf(stderr, "zendrik-board: %s\n", error.c_str());
        return 1;
    }
    // The path goes alone on the first line of standard output and is flushed at once, so a parent
    // reading that line can open the port. The summary goes to standard error.
    std::printf("%s\n", server.slavePath().c_str());
    std::fflush(stdout);
    const DeviceInfo* d = model.device();
    std::fprintf(stderr, "zendrik-board: %s%s at %d baud on %s\n", d ? std::string(d->name).c_str() : "no chip",
                 d ? (o.place == ChipPlace::Socket ? " in the socket" : " on the target board") : "", o.speed,
                 server.slavePath().c_str());
    return server.serve();
}
