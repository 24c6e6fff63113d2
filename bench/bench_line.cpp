// Against the line: "zendrik-cli program --verify" of a whole image against
// zendrik-board --wire, which delivers every reply when a real 8N1 line would
// have. Reports the command's wall time, the board's modelled line time, their
// ratio, the CPU time and peak memory of the zendrik-cli process. The board's
// command log is then replayed by a plain POSIX client against a fresh board:
// its wall time is what the board and the kernel cost on their own, and the
// difference is the program's share.
//
//   bench_line [--repeat N] [DEVICE HEXFILE BAUD]...
//
// With --repeat every figure is the median over N runs of the case.
//
// Without cases: CY8C29466 (32 KB) and CY8C27443 (16 KB) demo images at 115200
// and 57600 baud.

#include "support/board_child.h"
#include "raw_line.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZENDRIK_SOURCE_DIR
#define ZENDRIK_SOURCE_DIR "."
#endif

using namespace zendrik;
using namespace zendrik::bench;

namespace {

using Clock = std::chrono::steady_clock;

struct Case {
    std::string device;
    std::string hexFile;
    int baud;
};

struct ChildRun {
    int status = -1;
    double wall = 0;
    double user = 0;
    double sys = 0;
    long maxRssKb = 0;
};

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

ChildRun runChild(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ChildRun run;
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (pid < 0)
        return run;
    rusage usage{};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    run.wall = std::chrono::duration<double>(Clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.user = seconds(usage.ru_utime);
    run.sys = seconds(usage.ru_stime);
    run.maxRssKb = usage.ru_maxrss;
    return run;
}

struct LogLine {
    int baud;
    std::string text;
};

std::vector<LogLine> readLog(const std::string& path)
{
    std::vector<LogLine> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) {
        const auto sp = l.find(' ');
        if (sp == std::string::npos)
            continue;
        std::string text;
        const std::string e = l.substr(sp + 1);
        for (std::size_t i = 0; i < e.size(); ++i) {
            if (e[i] != '\\' || i + 1 >= e.size()) {
                text += e[i];
                continue;
            }
            const char c = e[++i];
            if (c == 'r')
                text += '\r';
            else if (c == 'n')
                text += '\n';
            else if (c == 'x' && i + 2 < e.size()) {
                text += static_cast<char>(std::stoi(e.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else
                text += c;
        }
        out.push_back({std::atoi(l.c_str()), text});
    }
    return out;
}

// Sends the logged lines at their logged speeds. A line at a speed other than
// the board's (the program's probe at 115200 of a 57600 board) gets no reply;
// the client waits a moment for the board to take it before the speed
// changes under it, and that moment is left out of the wall time: the
// program's own probe waits are part of its share.
// Returns the wall time, or -1 when a reply did not come.
double replay(const std::string& path, const std::vector<LogLine>& lines, int boardBaud)
{
    RawLine raw;
    std::string error;
    if (!raw.open(path, boardBaud, error)) {
        std::fprintf(stderr, "bench_line: %s\n", error.c_str());
        return -1;
    }
    std::string reply;
    Clock::duration excluded{};
    const auto start = Clock::now();
    for (const LogLine& l : lines) {
        raw.setBaud(l.baud);
        if (!raw.write(l.text))
            return -1;
        if (l.baud != boardBaud) {
            const auto pause = Clock::now();
            if (raw.readReply(reply, 50)) {
                std::fprintf(stderr, "bench_line: the board answered a line at the wrong speed\n");
                return -1;
            }
            excluded += Clock::now() - pause;
        } else if (!raw.readReply(reply)) {
            std::fprintf(stderr, "bench_line: no reply in the replay\n");
            return -1;
        }
    }
    return std::chrono::duration<double>(Clock::now() - start - excluded).count();
}

struct Result {
    std::size_t exchanges = 0;
    double wire = 0;
    ChildRun cli;
    double raw = 0;
    double rawWire = 0;
};

bool runCase(const Case& c, const std::string& dir, Result& result)
{
    const std::string log = dir + "/board.log";
    const std::string config = dir + "/empty.jqx";
    std::ofstream(config).put('\n');

    BoardChild board;
    std::string error;
    const std::string baud = std::to_string(c.baud);
    if (!board.start({"--wire", "--speed", baud, "--device", c.device, "--log", log}, error)) {
        std::fprintf(stderr, "bench_line: %s\n", error.c_str());
        return false;
    }
    result.cli = runChild({binDir() + "/zendrik-cli", "--config", config, "-p", board.path(), "-d", c.device,
                           "--verify", "-q", "program", c.hexFile});
    result.wire = BoardChild::wireTime(board.stop());
    if (result.cli.status != 0 || result.wire <= 0) {
        std::fprintf(stderr, "bench_line: zendrik-cli program ended with status %d\n", result.cli.status);
        return false;
    }

    const std::vector<LogLine> lines = readLog(log);
    result.exchanges = lines.size();
    BoardChild fresh;
    if (!fresh.start({"--wire", "--speed", baud, "--device", c.device}, error)) {
        std::fprintf(stderr, "bench_line: %s\n", error.c_str());
        return false;
    }
    result.raw = replay(fresh.path(), lines, c.baud);
    result.rawWire = BoardChild::wireTime(fresh.stop());
    return result.raw > 0 && result.rawWire > 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// One case over its repeats: each figure is the median of the repeats, the
// single ratios follow for the record.
void report(const Case& c, const std::vector<Result>& runs)
{
    std::vector<double> wall, ratio, cpu, cpuPct, rss, raw, rawRatio, share;
    for (const Result& r : runs) {
        const double used = r.cli.user + r.cli.sys;
        wall.push_back(r.cli.wall);
        ratio.push_back(r.cli.wall / r.wire);
        cpu.push_back(used);
        cpuPct.push_back(100.0 * used / r.cli.wall);
        rss.push_back(static_cast<double>(r.cli.maxRssKb) / 1024.0);
        raw.push_back(r.raw);
        rawRatio.push_back(r.raw / r.rawWire);
        share.push_back(100.0 * (r.cli.wall - r.raw) / r.wire);
    }
    std::printf("case %s %d\n", c.device.c_str(), c.baud);
    std::printf("  runs %zu\n  exchanges %zu\n  wire_s %.3f\n", runs.size(), runs.front().exchanges,
                runs.front().wire);
    std::printf("  cli_wall_s %.3f\n  cli_ratio %.4f\n", median(wall), median(ratio));
    std::printf("  cli_cpu_s %.3f\n  cli_cpu_pct %.2f\n  cli_max_rss_mb %.1f\n", median(cpu), median(cpuPct),
                median(rss));
    std::printf("  raw_wall_s %.3f\n  raw_ratio %.4f\n  program_share_pct_of_wire %.2f\n", median(raw),
                median(rawRatio), median(share));
    std::printf("  each_run cli_ratio/raw_ratio");
    for (std::size_t i = 0; i < runs.size(); ++i)
        std::printf(" %.4f/%.4f", ratio[i], rawRatio[i]);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv)
{
    int repeat = 1;
    std::vector<Case> cases;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (i + 2 < argc) {
            cases.push_back({a, argv[i + 1], std::atoi(argv[i + 2])});
            i += 2;
        } else {
            std::fprintf(stderr, "usage: bench_line [--repeat N] [DEVICE HEXFILE BAUD]...\n");
            return 2;
        }
    }
    if (cases.empty()) {
        const std::string ex = ZENDRIK_SOURCE_DIR "/examples/";
        for (int baud : {115200, 57600}) {
            cases.push_back({"CY8C29466", ex + "demo-cy8c29466.hex", baud});
            cases.push_back({"CY8C27443", ex + "demo-cy8c27443.hex", baud});
        }
    }
    char dirTemplate[] = "/tmp/zendrik-bench-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (!dir) {
        std::perror("mkdtemp");
        return 1;
    }
    bool ok = true;
    for (const Case& c : cases) {
        // The program and the plain client take turns, so that a spell of
        // load on the machine does not fall on one of them only.
        std::vector<Result> runs(static_cast<std::size_t>(repeat));
        for (Result& r : runs)
            if (!(ok = runCase(c, dir, r)))
                break;
        if (!ok)
            break;
        report(c, runs);
    }
    std::remove((std::string(dir) + "/board.log").c_str());
    std::remove((std::string(dir) + "/empty.jqx").c_str());
    ::rmdir(dir);
    return ok ? 0 : 1;
}
