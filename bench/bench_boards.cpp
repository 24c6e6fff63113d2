// Several boards at once: one zendrik-cli with a -p for each of K virtual
// boards on the modelled line (zendrik-board --wire), "program" (which
// verifies by default) of the same image on each, against the same command
// on one board alone. The boards run side by side, each on a line of its
// own, so the K-board run should take no longer than one board's, and the
// program should still mostly sleep.
//
// The control: the same with the plain client (bench_replay, one process
// per board) on the command stream the program sent, K at once against one
// alone. What K boards cost the machine (K board processes and K clients on
// its CPUs) shows there without the program.
//
//   bench_boards [--pairs N] [--control M] [--boards K] [DEVICE HEXFILE BAUD]
//
// Defaults: 3 pairs, 1 control pair, 4 boards, CY8C29466 with its 32 KB
// demo image at 115200 baud. Each pair is one run on one board and one on K
// boards, the order alternating from pair to pair, each run on fresh boards.
// Reports the wall time of the runs (fork to reaping), the CPU time of the
// zendrik-cli process (user + system, every thread, from wait4) and the
// boards' modelled line time; every figure is the median over the pairs
// (all_board_s: each board's time as the program's summary table gives it,
// in the last K-board run). Every board's command stream, in every run, must
// equal the first run's, byte for byte.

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

using namespace zendrik;
using namespace zendrik::bench;

namespace {

struct Run {
    ChildRun client;     // zendrik-cli, or the plain clients together
    double maxWire = 0;  // the longest line time of the boards
    std::vector<double> boardSeconds;  // each board's time in zendrik-cli's summary
};

enum class Client { Program, Plain };

class Runner {
public:
    Runner(std::string device, std::string hexFile, int baud, std::string dir)
        : device_(std::move(device)), hexFile_(std::move(hexFile)), baud_(baud), dir_(std::move(dir))
    {
        // The built-in defaults, no port: a settings file named with --config
        // must be whole.
        std::ofstream(dir_ + "/defaults.jqx", std::ios::binary)
            << "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\nDEVICE =  14\r\nPROTECTION =  0\r\n"
               "AUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n";
    }

    // Programs `count` fresh boards: with one zendrik-cli for them all, or
    // with one plain client each (after a run of the program, whose stream
    // they replay).
    bool run(Client client, int count, Run& out)
    {
        const char* who = client == Client::Program ? "zendrik-cli" : "bench_replay";
        std::vector<std::unique_ptr<BoardChild>> boards;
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
        }
        if (client == Client::Program) {
            std::vector<std::string> args{binDir() + "/zendrik-cli", "--config", dir_ + "/defaults.jqx"};
            for (const auto& b : boards)
                args.insert(args.end(), {"-p", b->path()});
            args.insert(args.end(), {"-d", device_, "-q", "program", hexFile_});
            // With several boards the program prints its summary table even
            // when quiet; it is not wanted between the results.
            out.client = runChild(args, dir_ + "/cli.out");
            out.boardSeconds = summaryTimes(dir_ + "/cli.out");
        } else {
            std::vector<std::vector<std::string>> all;
            for (const auto& b : boards)
                all.push_back({binDir() + "/bench_replay", streamPath(), b->path(), std::to_string(baud_)});
            out.client = runChildren(all);
        }
        out.maxWire = 0;
        bool linesOk = true;
        for (auto& b : boards) {
            const double wire = BoardChild::wireTime(b->stop());
            linesOk = linesOk && wire > 0;
            out.maxWire = std::max(out.maxWire, wire);
        }
        if (out.client.status != 0 || !linesOk) {
            std::fprintf(stderr, "bench_boards: %s on %d board(s) ended with status %d\n", who, count,
                         out.client.status);
            return false;
        }
        for (int i = 0; i < count; ++i) {
            const std::string stream = readWholeFile(logPath(i));
            if (stream_.empty()) {
                stream_ = stream;
                std::ofstream(streamPath(), std::ios::binary) << stream_;
            } else if (stream != stream_) {
                std::fprintf(stderr, "bench_boards: board %d of %d received another command stream from %s than the first run's\n",
                             i + 1, count, who);
                return false;
            }
        }
        return true;
    }

    // One pair: one board and `count` boards, in the given order.
    bool pair(Client client, int count, bool oneFirst, Run& one, Run& all)
    {
        return oneFirst ? run(client, 1, one) && run(client, count, all) : run(client, count, all) && run(client, 1, one);
    }

    void cleanUp(int count) const
    {
        for (int i = 0; i < count; ++i)
            std::remove(logPath(i).c_str());
        for (const char* f : {"/cli.out", "/defaults.jqx", "/stream.log"})
            std::remove((dir_ + f).c_str());
    }

private:
    std::string logPath(int i) const { return dir_ + "/board" + std::to_string(i) + ".log"; }
    std::string streamPath() const { return dir_ + "/stream.log"; }

    std::string device_;
    std::string hexFile_;
    int baud_;
    std::string dir_;
    std::string stream_;
};

struct Pairs {
    std::vector<Run> ones;
    std::vector<Run> alls;
    explicit Pairs(int n) : ones(static_cast<std::size_t>(n)), alls(static_cast<std::size_t>(n)) {}
};

// The median over the pairs of what `f` takes from one pair.
template <typename F>
double over(const Pairs& p, F f)
{
    std::vector<double> v;
    for (std::size_t i = 0; i < p.ones.size(); ++i)
        v.push_back(f(p.ones[i], p.alls[i]));
    return median(v);
}

}  // namespace

int main(int argc, char** argv)
{
    int pairCount = 3;
    int controlCount = 1;
    int count = 4;
    std::string device = "CY8C29466";
    std::string hexFile = ZENDRIK_SOURCE_DIR "/examples/demo-cy8c29466.hex";
    int baud = 115200;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc)
            pairCount = std::max(1, std::atoi(argv[++i]));
        else if (a == "--control" && i + 1 < argc)
            controlCount = std::max(0, std::atoi(argv[++i]));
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
        std::fprintf(stderr, "usage: bench_boards [--pairs N] [--control M] [--boards K] [DEVICE HEXFILE BAUD]\n");
        return 2;
    }

    char dirTemplate[] = "/tmp/zendrik-bench-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    Runner runner(device, hexFile, baud, dir);
    Pairs cli(pairCount);
    Pairs plain(controlCount);
    bool ok = true;
    for (std::size_t i = 0; ok && i < cli.ones.size(); ++i)
        ok = runner.pair(Client::Program, count, i % 2 == 0, cli.ones[i], cli.alls[i]);
    for (std::size_t i = 0; ok && i < plain.ones.size(); ++i)
        ok = runner.pair(Client::Plain, count, i % 2 == 0, plain.ones[i], plain.alls[i]);
    runner.cleanUp(count);
    ::rmdir(dir);
    if (!ok)
        return 1;

    std::printf("case %s %d\n", device.c_str(), baud);
    std::printf("  boards %d\n  pairs %d\n  wire_s %.3f\n", count, pairCount,
                over(cli, [](const Run& one, const Run&) { return one.maxWire; }));
    std::printf("  one_wall_s %.3f\n  one_cpu_pct %.2f\n",
                over(cli, [](const Run& one, const Run&) { return one.client.wall; }),
                over(cli, [](const Run& one, const Run&) { return 100.0 * one.client.cpu() / one.client.wall; }));
    std::printf("  all_wall_s %.3f\n  all_slowest_wire_s %.3f\n  all_ratio_to_wire %.4f\n",
                over(cli, [](const Run&, const Run& all) { return all.client.wall; }),
                over(cli, [](const Run&, const Run& all) { return all.maxWire; }),
                over(cli, [](const Run&, const Run& all) { return all.client.wall / all.maxWire; }));
    std::printf("  all_over_one %.4f\n", over(cli, [](const Run& one, const Run& all) {
                    return all.client.wall / one.client.wall;
                }));
    std::printf("  all_cpu_s %.3f\n  all_cpu_per_wall %.4f\n  all_max_rss_mb %.1f\n",
                over(cli, [](const Run&, const Run& all) { return all.client.cpu(); }),
                over(cli, [](const Run&, const Run& all) { return all.client.cpu() / all.client.wall; }),
                over(cli, [](const Run&, const Run& all) { return static_cast<double>(all.client.maxRssKb) / 1024.0; }));
    std::printf("  each_pair order one_s all_s all_over_one all_cpu_s all_cpu_per_wall\n");
    for (std::size_t i = 0; i < cli.ones.size(); ++i) {
        const ChildRun& one = cli.ones[i].client;
        const ChildRun& all = cli.alls[i].client;
        std::printf("    %s %.3f %.3f %.4f %.3f %.4f\n", i % 2 == 0 ? "one-all" : "all-one", one.wall, all.wall,
                    all.wall / one.wall, all.cpu(), all.cpu() / all.wall);
    }
    std::printf("  all_board_s");
    for (const double t : cli.alls.back().boardSeconds)
        std::printf(" %.1f", t);
    std::printf("\n");
    if (controlCount > 0) {
        std::printf("  control_pairs %d\n", controlCount);
        std::printf("  plain_one_wall_s %.3f\n  plain_all_wall_s %.3f\n  plain_all_over_one %.4f\n",
                    over(plain, [](const Run& one, const Run&) { return one.client.wall; }),
                    over(plain, [](const Run&, const Run& all) { return all.client.wall; }),
                    over(plain, [](const Run& one, const Run& all) { return all.client.wall / one.client.wall; }));
        std::printf("  plain_all_cpu_s %.3f\n",
                    over(plain, [](const Run&, const Run& all) { return all.client.cpu(); }));
    }
    return 0;
}
