// The USB adapter's latency timer, and what lowering it is worth:
// "zendrik-cli program" (with its verify) of a whole image against
// zendrik-board --wire three ways:
//
//   plain     the pseudo-terminal alone (no adapter);
//   step      through the modelled FTDI adapter (--sysfs, timer 16 ms), the
//             program lowering the timer as it does on a real adapter;
//   no-step   the same adapter with the step left out
//             (ZENDRIK_BENCH_KEEP_LATENCY=1, which only this benchmark sets).
//
// The board holds every short reply for the whole timer, the worst case of
// a free-running timer (a real reply waits 0 to N ms), so no-step is an
// upper bound. Reports each wall time, the modelled line time, the timer the
// replies met, and both adapter runs as factors of the plain run.
//
//   bench_adapter [DEVICE HEXFILE]     default: CY8C29466 and its demo image

#include "support/board_child.h"
#include "board_log.h"
#include "run_child.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace zendrik;
using namespace zendrik::bench;

namespace {

struct Run {
    ChildRun cli;
    double wire = 0;
    std::size_t exchanges = 0;
    std::map<std::string, std::size_t> timers;  // the timer noted in the log -> replies
};

// The log's " timer N" notes, counted.
std::map<std::string, std::size_t> timerNotes(const std::string& log)
{
    std::map<std::string, std::size_t> out;
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) {
        const auto at = l.rfind("\\r timer ");
        ++out[at == std::string::npos ? "-" : l.substr(at + 9)];
    }
    return out;
}

bool runOnce(const std::string& dir, const std::string& device, const std::string& hex, const std::string& mode,
             Run& run)
{
    const std::string log = dir + "/" + mode + ".log";
    const std::string sysfs = dir + "/sys-" + mode;
    std::vector<std::string> boardArgs{"--wire", "--device", device, "--log", log};
    if (mode != "plain") {
        ::mkdir(sysfs.c_str(), 0755);
        boardArgs.insert(boardArgs.end(), {"--sysfs", sysfs, "--latency-ms", "16"});
    }
    BoardChild board;
    std::string error;
    if (!board.start(boardArgs, error)) {
        std::fprintf(stderr, "bench_adapter: %s\n", error.c_str());
        return false;
    }
    ::setenv("ZENDRIK_SYSFS", sysfs.c_str(), 1);
    if (mode == "no-step")
        ::setenv("ZENDRIK_BENCH_KEEP_LATENCY", "1", 1);
    run.cli = runChild({binDir() + "/zendrik-cli", "--config", dir + "/defaults.jqx", "-p", board.path(), "-d", device,
                        "-q", "program", hex});
    ::unsetenv("ZENDRIK_BENCH_KEEP_LATENCY");
    ::unsetenv("ZENDRIK_SYSFS");
    run.wire = BoardChild::wireTime(board.stop());
    run.exchanges = readBoardLog(log).size();
    run.timers = timerNotes(log);
    if (run.cli.status != 0 || run.wire <= 0) {
        std::fprintf(stderr, "bench_adapter: zendrik-cli program (%s) ended with status %d\n", mode.c_str(),
                     run.cli.status);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string device = "CY8C29466";
    std::string hex = std::string(ZENDRIK_SOURCE_DIR) + "/examples/demo-cy8c29466.hex";
    if (argc == 3) {
        device = argv[1];
        hex = argv[2];
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: bench_adapter [DEVICE HEXFILE]\n");
        return 2;
    }
    char pattern[] = "/tmp/bench_adapter.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made)
        return 1;
    const std::string dir = made;
    std::ofstream(dir + "/defaults.jqx", std::ios::binary)
        << "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\nDEVICE =  14\r\nPROTECTION =  0\r\n"
           "AUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n";

    std::map<std::string, Run> runs;
    int status = 0;
    for (const std::string mode : {"plain", "step", "no-step"}) {
        Run r;
        if (!runOnce(dir, device, hex, mode, r)) {
            status = 1;
            break;
        }
        std::printf("case %s %s\n  exchanges %zu\n  wire_s %.3f\n  wall_s %.3f\n  ratio %.4f\n  cpu_s %.3f\n", mode.c_str(),
                    device.c_str(), r.exchanges, r.wire, r.cli.wall, r.cli.wall / r.wire, r.cli.cpu());
        std::printf("  timers");
        for (const auto& [timer, count] : r.timers)
            std::printf(" %s:%zu", timer.c_str(), count);
        std::printf("\n");
        std::fflush(stdout);
        runs[mode] = r;
    }
    if (status == 0) {
        const double plain = runs["plain"].cli.wall;
        std::printf("step_over_plain %.3f\nno_step_over_plain %.3f\nno_step_over_step %.3f\n", runs["step"].cli.wall / plain,
                    runs["no-step"].cli.wall / plain, runs["no-step"].cli.wall / runs["step"].cli.wall);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return status;
}
