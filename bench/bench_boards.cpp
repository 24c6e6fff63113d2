// Several boards at once: one zendrik-cli with a -p for each of K virtual
// boards on the modelled line (zendrik-board --wire), "program" (which
// verifies by default) of the same image on each, against the same command
// on one board alone. The boards run side by side, each on a line of its
// own, so the K-board run should take no longer than one board's, and the
// program should still mostly sleep.
//
//   bench_boards [--pairs N] [--boards K] [DEVICE HEXFILE BAUD]
//
// Defaults: 3 pairs, 4 boards, CY8C29466 with its 32 KB demo image at
// 115200 baud. Each pair is one run on one board and one on K boards, the
// order alternating from pair to pair, each run on fresh boards. Reports the
// wall time of each zendrik-cli process (fork to reaping), its CPU time
// (user + system, every thread, from wait4) and the boards' modelled line
// time; every figure is the median over the pairs. Every board's command
// stream must equal the one-board run's, byte for byte.

#include "support/board_child.h"
#include "board_log.h"
#include "run_child.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef ZENDRIK_SOURCE_DIR
#define ZENDRIK_SOURCE_DIR "."
#endif

using namespace zendrik;
using namespace zendrik::bench;

namespace {

struct Run {
    ChildRun cli;
    double maxWire = 0;  // the longest line time of the boards
};

class Runner {
public:
    Runner(std::string device, std::string hexFile, int baud, std::string dir)
        : device_(std::move(device)), hexFile_(std::move(hexFile)), baud_(baud), dir_(std::move(dir))
    {
        std::ofstream(dir_ + "/empty.jqx").put('\n');
    }

    // Programs `count` fresh boards with one zendrik-cli.
    bool run(int count, Run& out)
    {
        std::vector<std::unique_ptr<BoardChild>> boards;
        std::vector<std::string> args{binDir() + "/zendrik-cli", "--config", dir_ + "/empty.jqx"};
        for (int i = 0; i < count; ++i) {
            boards.push_back(std::make_unique<BoardChild>());
            std::string error;
            std::remove(logPath(i).c_str());
            if (!boards.back()->start({"--wire", "--speed", std::to_string(baud_), "--device", device_, "--log",
                                       logPath(i)},
                                      error)) {
                std::fprintf(stderr, "bench_boards: %s\n", error.c_str());
                return false;
            }
            args.insert(args.end(), {"-p", boards.back()->path()});
        }
        args.insert(args.end(), {"-d", device_, "-q", "program", hexFile_});
        // With several boards the program prints its summary table even
        // when quiet; it is not wanted between the results.
        out.cli = runChild(args, dir_ + "/cli.out");
        out.maxWire = 0;
        bool linesOk = true;
        for (auto& b : boards) {
            const double wire = BoardChild::wireTime(b->stop());
            linesOk = linesOk && wire > 0;
            out.maxWire = std::max(out.maxWire, wire);
        }
        if (out.cli.status != 0 || !linesOk) {
            std::fprintf(stderr, "bench_boards: zendrik-cli program on %d board(s) ended with status %d\n", count,
                         out.cli.status);
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const std::string stream = readWholeFile(logPath(i));
            if (stream_.empty())
                stream_ = stream;
            else if (stream != stream_) {
                std::fprintf(stderr, "bench_boards: board %d of %d received another command stream than the first run\n",
                             i + 1, count);
                return false;
            }
        }
        return true;
    }

    void cleanUp(int count) const
    {
        for (int i = 0; i < count; ++i)
            std::remove(logPath(i).c_str());
        std::remove((dir_ + "/cli.out").c_str());
        std::remove((dir_ + "/empty.jqx").c_str());
    }

private:
    std::string logPath(int i) const { return dir_ + "/board" + std::to_string(i) + ".log"; }

    std::string device_;
    std::string hexFile_;
    int baud_;
    std::string dir_;
    std::string stream_;
};

}  // namespace

int main(int argc, char** argv)
{
    int pairs = 3;
    int count = 4;
    std::string device = "CY8C29466";
    std::string hexFile = ZENDRIK_SOURCE_DIR "/examples/demo-cy8c29466.hex";
    int baud = 115200;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc)
            pairs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--boards" && i + 1 < argc)
            count = std::max(2, std::atoi(argv[++i]));
        else
            rest.push_back(a);
    }
    if (rest.size() == 3) {
        device = rest[0];
        hexFile = rest[1];
        baud = std::atoi(rest[2].c_str());
    } else if (!rest.empty()) {
        std::fprintf(stderr, "usage: bench_boards [--pairs N] [--boards K] [DEVICE HEXFILE BAUD]\n");
        return 2;
    }

    char dirTemplate[] = "/tmp/zendrik-bench-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    Runner runner(device, hexFile, baud, dir);
    std::vector<Run> ones(static_cast<std::size_t>(pairs));
    std::vector<Run> alls(static_cast<std::size_t>(pairs));
    bool ok = true;
    for (std::size_t i = 0; ok && i < ones.size(); ++i)
        ok = i % 2 == 0 ? runner.run(1, ones[i]) && runner.run(count, alls[i])
                        : runner.run(count, alls[i]) && runner.run(1, ones[i]);
    runner.cleanUp(count);
    ::rmdir(dir);
    if (!ok)
        return 1;

    std::vector<double> oneWall, oneCpuPct, wire, allWall, allWire, allCpu, allCpuFrac, allOverOne, allOverWire,
        allRss;
    for (std::size_t i = 0; i < ones.size(); ++i) {
        const Run& one = ones[i];
        const Run& all = alls[i];
        oneWall.push_back(one.cli.wall);
        oneCpuPct.push_back(100.0 * one.cli.cpu() / one.cli.wall);
        wire.push_back(one.maxWire);
        allWall.push_back(all.cli.wall);
        allWire.push_back(all.maxWire);
        allCpu.push_back(all.cli.cpu());
        allCpuFrac.push_back(all.cli.cpu() / all.cli.wall);
        allOverOne.push_back(all.cli.wall / one.cli.wall);
        allOverWire.push_back(all.cli.wall / all.maxWire);
        allRss.push_back(static_cast<double>(all.cli.maxRssKb) / 1024.0);
    }
    std::printf("case %s %d\n", device.c_str(), baud);
    std::printf("  boards %d\n  pairs %d\n  wire_s %.3f\n", count, pairs, median(wire));
    std::printf("  one_wall_s %.3f\n  one_cpu_pct %.2f\n", median(oneWall), median(oneCpuPct));
    std::printf("  all_wall_s %.3f\n  all_slowest_wire_s %.3f\n  all_ratio_to_wire %.4f\n", median(allWall),
                median(allWire), median(allOverWire));
    std::printf("  all_over_one %.4f\n", median(allOverOne));
    std::printf("  all_cpu_s %.3f\n  all_cpu_per_wall %.4f\n  all_max_rss_mb %.1f\n", median(allCpu),
                median(allCpuFrac), median(allRss));
    std::printf("  each_pair order one_s all_s all_over_one all_cpu_s all_cpu_per_wall\n");
    for (std::size_t i = 0; i < ones.size(); ++i)
        std::printf("    %s %.3f %.3f %.4f %.3f %.4f\n", i % 2 == 0 ? "one-all" : "all-one", oneWall[i], allWall[i],
                    allOverOne[i], allCpu[i], allCpuFrac[i]);
    return 0;
}
