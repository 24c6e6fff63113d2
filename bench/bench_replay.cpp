// The plain client as a process of its own: replays a command log of the
// virtual board (zendrik-board --log) against a board, line by line, each
// line waiting for its reply, with nothing but POSIX calls. Run it as the
// program is run, as a child whose wall time covers start to end, and the
// difference between the two is what the program costs over the least any
// client must do.
//
//   bench_replay LOG PORT BOARD_BAUD
//
// What the line protocol asks of any client is done here too, as the
// program does it:
// - the port's input is flushed when it is opened, and again when the
//   speed changes (the program closes the port and opens it anew);
// - before every identification ("90\r": the speed probes and the
//   handshake) input is dropped until the line has been quiet for 50 ms, at
//   most 300 ms, so that a late reply from an earlier conversation is never
//   taken for the answer;
// - a line sent at a speed other than BOARD_BAUD (the probe at 115200 of a
//   57600 board) gets no reply, and its wait ends where the program's probe
//   time-out ends it: at the third tick of a 100 ms clock that runs from
//   the client's start.
// Exit status 0 when every other line got its reply, 1 otherwise.

#include "board_log.h"
#include "raw_line.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace zendrik::bench;

namespace {

constexpr int kQuietMs = 50;
constexpr int kQuietMaxMs = 300;
constexpr auto kTick = std::chrono::milliseconds(100);
constexpr int kProbeTicks = 3;  // the probe's wait ends at its third tick

}  // namespace

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_replay LOG PORT BOARD_BAUD\n");
        return 2;
    }
    const std::vector<LogLine> lines = readBoardLog(argv[1]);
    const int boardBaud = std::atoi(argv[3]);
    if (lines.empty()) {
        std::fprintf(stderr, "bench_replay: %s holds no command\n", argv[1]);
        return 2;
    }
    RawLine raw;
    std::string error;
    if (!raw.open(argv[2], lines.front().baud, error)) {
        std::fprintf(stderr, "bench_replay: %s\n", error.c_str());
        return 1;
    }
    int baud = lines.front().baud;
    std::string reply;
    for (const LogLine& l : lines) {
        if (l.baud != baud) {
            raw.setBaud(l.baud);
            raw.flushInput();
            baud = l.baud;
        }
        if (l.text == "90\r")
            raw.dropUntilQuiet(kQuietMs, kQuietMaxMs);
        if (!raw.write(l.text)) {
            std::fprintf(stderr, "bench_replay: cannot write to %s\n", argv[2]);
            return 1;
        }
        if (l.baud != boardBaud) {
            const auto ticksSoFar = (Clock::now() - start) / kTick;
            if (raw.readReplyUntil(reply, start + (ticksSoFar + kProbeTicks) * kTick)) {
                std::fprintf(stderr, "bench_replay: the board answered a line at the wrong speed\n");
                return 1;
            }
        } else if (!raw.readReply(reply)) {
            std::fprintf(stderr, "bench_replay: no reply in the replay\n");
            return 1;
        }
    }
    return 0;
}
