#pragma once

// Runs zendrik-board as a child process, for the tests and the benchmarks
// alike: reads the terminal path from its first output line and, on stop,
// the rest of its output (the "wire-time SECONDS" line of --wire). Plain
// POSIX, so a benchmark's client without Qt can use it too.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ZENDRIK_BIN_DIR
#define ZENDRIK_BIN_DIR "."
#endif

namespace zendrik {

// Folder of the program's executables: $ZENDRIK_BIN when set.
inline std::string binDir()
{
    const char* env = std::getenv("ZENDRIK_BIN");
    return env && *env ? env : ZENDRIK_BIN_DIR;
}

class BoardChild {
public:
    BoardChild() = default;
    ~BoardChild() { stop(); }
    BoardChild(const BoardChild&) = delete;
    BoardChild& operator=(const BoardChild&) = delete;

    bool start(const std::vector<std::string>& args, std::string& error)
    {
        stop();
        path_.clear();
        text_.clear();
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            error = std::strerror(errno);
            return false;
        }
        const std::string exe = binDir() + "/zendrik-board";
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            // The board's one-line summary on standard error is not wanted
            // between the results.
            const int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0)
                ::dup2(null, STDERR_FILENO);
            ::execv(exe.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        if (pid_ < 0) {
            error = std::strerror(errno);
            return false;
        }
        // The first line is the terminal's path.
        while (text_.find('\n') == std::string::npos) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0 || !readSome()) {
                error = "zendrik-board did not start (" + exe + ")";
                stop();
                return false;
            }
        }
        path_ = text_.substr(0, text_.find('\n'));
        text_.erase(0, path_.size() + 1);
        return true;
    }

    const std::string& path() const { return path_; }

    // True until the board has ended (reaped here when it has).
    bool running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        pid_ = -1;
        return false;
    }

    // SIGTERM (or `signal`) and wait; returns what the board printed after its path.
    std::string stop(int signal = SIGTERM)
    {
        if (pid_ > 0)
            ::kill(pid_, signal);
        if (out_ >= 0) {
            while (readSome()) {
            }
            ::close(out_);
            out_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        return text_;
    }

    // The modelled line time printed on exit, or -1.
    static double wireTime(const std::string& text)
    {
        const auto at = text.find("wire-time ");
        return at == std::string::npos ? -1.0 : std::atof(text.c_str() + at + 10);
    }

private:
    bool readSome()
    {
        char buf[512];
        for (;;) {
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n > 0) {
                text_.append(buf, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return false;
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string path_;
    std::string text_;
};

}  // namespace zendrik
