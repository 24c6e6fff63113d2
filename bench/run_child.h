#pragma once

// Runs programs as child processes and takes their wall time from fork to
// reaping, and their CPU time and peak memory from wait4(): every thread of
// a child counted, nothing of the benchmark's own. Also reads the times of
// zendrik-cli's summary table.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zendrik::bench {

struct ChildRun {
    int status = -1;  // exit status, 128 + signal when killed
    double wall = 0;  // seconds
    double user = 0;
    double sys = 0;
    long maxRssKb = 0;

    double cpu() const { return user + sys; }
};

inline double seconds(const timeval& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Starts every program of `all` at once and waits for them all. The wall
// time runs from the first fork until the last child is reaped; the CPU
// times and peak memory are summed over the children. The status is the
// highest of theirs. args[0] of each is the program's path; standard output
// goes to `outPath` when one is given (created or truncated), else where the
// benchmark's goes.
inline ChildRun runChildren(const std::vector<std::vector<std::string>>& all, const std::string& outPath = {})
{
    ChildRun run;
    const auto start = std::chrono::steady_clock::now();
    std::vector<pid_t> pids;
    for (const std::vector<std::string>& args : all) {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!outPath.empty()) {
                const int fd = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd < 0)
                    ::_exit(127);
                ::dup2(fd, STDOUT_FILENO);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid > 0)
            pids.push_back(pid);
    }
    run.status = pids.size() == all.size() ? 0 : 127;
    for (const pid_t pid : pids) {
        rusage usage{};
        int status = 0;
        ::wait4(pid, &status, 0, &usage);
        run.status = std::max(run.status, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        run.user += seconds(usage.ru_utime);
        run.sys += seconds(usage.ru_stime);
        run.maxRssKb += usage.ru_maxrss;
    }
    run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

inline ChildRun runChild(const std::vector<std::string>& args, const std::string& outPath = {})
{
    return runChildren({args}, outPath);
}

// The times of zendrik-cli's summary table in the file at `path` (its
// standard output): "PORT  ID  RESULT  SECONDS s", one line a board.
inline std::vector<double> summaryTimes(const std::string& path)
{
    std::vector<double> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (line.size() < 3 || line.compare(line.size() - 2, 2, " s") != 0)
            continue;
        const auto start = line.find_last_of(' ', line.size() - 3);
        if (start != std::string::npos)
            out.push_back(std::atof(line.c_str() + start + 1));
    }
    return out;
}

// The middle value; of an even count the mean of the two middle ones.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

}  // namespace zendrik::bench
