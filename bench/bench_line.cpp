// Against the line: "zendrik-cli program" (which verifies by default) of a
// whole image against zendrik-board --wire, which delivers every reply when
// a real 8N1 line would have. Reports the command's wall time, the board's
// modelled line time, their ratio, the CPU time and peak memory of the
// zendrik-cli process.
//
// The reference is the plain client, bench_replay: a process without Qt that
// sends the command stream the board logged, line by line, against a fresh
// board, keeping what the line protocol asks of every client (the input
// flushed on opening, the quiet line before each identification, the
// probe's time-out at a speed the board does not answer). Both are timed
// alike, as processes from fork to reaping, so the difference between them
// is what the program costs: its start, reading the file, its link and its
// operations. The replayed stream is logged too and must equal the
// program's, byte for byte.
//
//   bench_line [--repeat N] [--startup M] [DEVICE HEXFILE BAUD]...
//
// Each case runs N pairs (default 1) of the program and the plain client;
// the order within a pair alternates (program first, then plain client
// first), so that a drift of the machine's load falls on both alike. Every
// figure is the median over the pairs; the pairs follow for the record.
//
// Without cases: CY8C29466 (32 KB) and CY8C27443 (16 KB) demo images at 115200
// and 57600 baud.
//
// --startup M first runs M pairs of "zendrik-cli id" on the first case's
// device and speed ("case DEVICE BAUD id"): the connection's exchanges and
// waits, the ID check and little else, so what the program adds there is
// what a run costs once, whatever its length: starting, reading the
// settings, opening the port, ending.

#include "support/board_child.h"
#include "board_log.h"
#include "run_child.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace zendrik;
using namespace zendrik::bench;

namespace {

struct Case {
    std::string device;
    std::string hexFile;  // empty: "id", the connection and the ID check alone
    int baud;
    int pairs;
};

struct Pair {
    bool cliFirst = true;
    ChildRun cli;
    double wire = 0;  // the line time of the program's run
    ChildRun raw;
    double rawWire = 0;
};

class Runner {
public:
    Runner(const Case& c, std::string dir) : c_(c), dir_(std::move(dir))
    {
        // The built-in defaults, no port: a settings file named with --config
        // must be whole.
        std::ofstream(dir_ + "/defaults.jqx", std::ios::binary)
            << "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\nDEVICE =  14\r\nPROTECTION =  0\r\n"
               "AUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n";
    }

    std::size_t exchanges() const { return exchanges_; }

    // One run of the program; the first one's log is the stream to replay,
    // every later one must send the same.
    bool runCli(Pair& p)
    {
        const std::string log = dir_ + "/cli.log";
        BoardChild board;
        if (!startBoard(board, log))
            return false;
        std::vector<std::string> args{binDir() + "/zendrik-cli", "--config", dir_ + "/defaults.jqx", "-p", board.path(),
                                      "-d", c_.device, "-q"};
        if (c_.hexFile.empty())
            args.push_back("id");
        else
            args.insert(args.end(), {"program", c_.hexFile});
        // "id" prints the chip's ID on standard output.
        p.cli = runChild(args, dir_ + "/cli.out");
        p.wire = BoardChild::wireTime(board.stop());
        if (p.cli.status != 0 || p.wire <= 0) {
            std::fprintf(stderr, "bench_line: zendrik-cli %s ended with status %d\n",
                         c_.hexFile.empty() ? "id" : "program", p.cli.status);
            return false;
        }
        if (stream_.empty()) {
            stream_ = readWholeFile(log);
            exchanges_ = readBoardLog(log).size();
            std::rename(log.c_str(), streamPath().c_str());
            return true;
        }
        return sameStream(log, "zendrik-cli");
    }

    // One run of the plain client on the stream of the program's first run.
    bool runRaw(Pair& p)
    {
        const std::string log = dir_ + "/raw.log";
        BoardChild board;
        if (!startBoard(board, log))
            return false;
        p.raw = runChild({binDir() + "/bench_replay", streamPath(), board.path(), std::to_string(c_.baud)});
        p.rawWire = BoardChild::wireTime(board.stop());
        if (p.raw.status != 0 || p.rawWire <= 0) {
            std::fprintf(stderr, "bench_line: bench_replay ended with status %d\n", p.raw.status);
            return false;
        }
        return sameStream(log, "bench_replay");
    }

    void cleanUp() const
    {
        for (const char* f : {"/cli.log", "/raw.log", "/stream.log", "/defaults.jqx", "/cli.out"})
            std::remove((dir_ + f).c_str());
    }

private:
    std::string streamPath() const { return dir_ + "/stream.log"; }

    bool startBoard(BoardChild& board, const std::string& log) const
    {
        std::remove(log.c_str());
        std::string error;
        if (board.start({"--wire", "--speed", std::to_string(c_.baud), "--device", c_.device, "--log", log}, error))
            return true;
        std::fprintf(stderr, "bench_line: %s\n", error.c_str());
        return false;
    }

    bool sameStream(const std::string& log, const char* who) const
    {
        if (readWholeFile(log) == stream_)
            return true;
        std::fprintf(stderr, "bench_line: %s sent another command stream than the program's first run\n", who);
        return false;
    }

    const Case& c_;
    std::string dir_;
    std::string stream_;
    std::size_t exchanges_ = 0;
};

void report(const Case& c, std::size_t exchanges, const std::vector<Pair>& pairs)
{
    std::vector<double> wall, ratio, cpu, cpuPct, rss, raw, rawRatio, rawCpu, share, over, diff;
    for (const Pair& p : pairs) {
        wall.push_back(p.cli.wall);
        ratio.push_back(p.cli.wall / p.wire);
        cpu.push_back(p.cli.cpu());
        cpuPct.push_back(100.0 * p.cli.cpu() / p.cli.wall);
        rss.push_back(static_cast<double>(p.cli.maxRssKb) / 1024.0);
        raw.push_back(p.raw.wall);
        rawRatio.push_back(p.raw.wall / p.rawWire);
        rawCpu.push_back(p.raw.cpu());
        share.push_back(100.0 * (p.cli.wall - p.raw.wall) / p.wire);
        over.push_back(100.0 * (p.cli.wall / p.raw.wall - 1.0));
        diff.push_back(p.cli.wall - p.raw.wall);
    }
    std::printf("case %s %d%s\n", c.device.c_str(), c.baud, c.hexFile.empty() ? " id" : "");
    std::printf("  pairs %zu\n  exchanges %zu\n  wire_s %.3f\n", pairs.size(), exchanges, pairs.front().wire);
    std::printf("  cli_wall_s %.3f\n  cli_ratio %.4f\n", median(wall), median(ratio));
    std::printf("  cli_cpu_s %.3f\n  cli_cpu_pct %.2f\n  cli_max_rss_mb %.1f\n", median(cpu), median(cpuPct),
                median(rss));
    std::printf("  raw_wall_s %.3f\n  raw_ratio %.4f\n  raw_cpu_s %.3f\n", median(raw), median(rawRatio),
                median(rawCpu));
    std::printf("  cli_minus_raw_s %.3f\n  cli_over_raw_pct %.2f\n  program_share_pct_of_wire %.2f\n", median(diff),
                median(over), median(share));
    std::printf("  each_pair order cli_s raw_s over_pct\n");
    for (std::size_t i = 0; i < pairs.size(); ++i)
        std::printf("    %s %.3f %.3f %.2f\n", pairs[i].cliFirst ? "cli-raw" : "raw-cli", wall[i], raw[i], over[i]);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 1;
    int startupPairs = 0;
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--startup" && i + 1 < argc)
            startupPairs = std::max(0, std::atoi(argv[++i]));
        else if (i + 2 < argc) {
            cases.push_back({a, argv[i + 1], std::atoi(argv[i + 2]), repeat});
            i += 2;
        } else {
            std::fprintf(stderr, "usage: bench_line [--repeat N] [--startup M] [DEVICE HEXFILE BAUD]...\n");
            return 2;
        }
    }
    if (cases.empty()) {
        const std::string ex = ZENDRIK_SOURCE_DIR "/examples/";
        for (int baud : {115200, 57600}) {
            cases.push_back({"CY8C29466", ex + "demo-cy8c29466.hex", baud, repeat});
            cases.push_back({"CY8C27443", ex + "demo-cy8c27443.hex", baud, repeat});
        }
    }
    // The start and the connection alone, on the first case's board.
    if (startupPairs > 0)
        cases.insert(cases.begin(), Case{cases.front().device, {}, cases.front().baud, startupPairs});
    char dirTemplate[] = "/tmp/zendrik-bench-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    bool ok = true;
    for (const Case& c : cases) {
        Runner runner(c, dir);
        std::vector<Pair> pairs(static_cast<std::size_t>(c.pairs));
        for (std::size_t i = 0; ok && i < pairs.size(); ++i) {
            Pair& p = pairs[i];
            p.cliFirst = i % 2 == 0;
            ok = p.cliFirst ? runner.runCli(p) && runner.runRaw(p) : runner.runRaw(p) && runner.runCli(p);
        }
        runner.cleanUp();
        if (!ok)
            break;
        report(c, runner.exchanges(), pairs);
    }
    ::rmdir(dir);
    return ok ? 0 : 1;
}
