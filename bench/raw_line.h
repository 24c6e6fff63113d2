#pragma once

// A serial client in plain POSIX for the benchmarks: opens a terminal raw at
// a given speed, writes one line and blocks in poll() until a read leaves CR
// as the last character received. No Qt and no event loop, so timing it
// gives the board's and the kernel's share of an exchange alone.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zendrik::bench {

class RawLine {
public:
    RawLine() = default;
    ~RawLine() { close(); }
    RawLine(const RawLine&) = delete;
    RawLine& operator=(const RawLine&) = delete;

    bool open(const std::string& path, int baud, std::string& error)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return false;
        }
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        ::tcsetattr(fd_, TCSANOW, &tio);
        if (!setBaud(baud)) {
            error = "cannot set the speed of " + path;
            return false;
        }
        ::tcflush(fd_, TCIOFLUSH);
        return true;
    }

    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool setBaud(int baud)
    {
        if (baud == baud_)
            return true;
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0)
            return false;
        const speed_t code = baud == 57600 ? B57600 : B115200;
        ::cfsetispeed(&tio, code);
        ::cfsetospeed(&tio, code);
        if (::tcsetattr(fd_, TCSANOW, &tio) != 0)
            return false;
        baud_ = baud;
        return true;
    }

    bool write(const std::string& line)
    {
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            } else if (n < 0 && errno != EINTR)
                return false;
        }
        return true;
    }

    // Throws away whatever the terminal holds for reading.
    void flushInput() { ::tcflush(fd_, TCIFLUSH); }

    // Reads and throws away until nothing has come for `quietMs`, at most
    // `maxMs` in all, then flushes the input.
    void dropUntilQuiet(int quietMs, int maxMs)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(maxMs);
        auto quietEnd = Clock::now() + std::chrono::milliseconds(quietMs);
        char buf[256];
        for (;;) {
            const auto until = std::min(end, quietEnd);
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) > 0 && ::read(fd_, buf, sizeof buf) > 0)
                quietEnd = Clock::now() + std::chrono::milliseconds(quietMs);
        }
        flushInput();
    }

    // Waits up to `timeoutMs` for a reply line; returns false on time-out.
    bool readReply(std::string& reply, int timeoutMs = 5100)
    {
        return readReplyUntil(reply, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
    }

    // The same with a deadline.
    bool readReplyUntil(std::string& reply, std::chrono::steady_clock::time_point deadline)
    {
        reply.clear();
        char buf[256];
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd p{fd_, POLLIN, 0};
            const int ready = left <= 0 ? 0 : ::poll(&p, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                reply.append(buf, static_cast<std::size_t>(n));
                if (reply.back() == '\r') {
                    reply.pop_back();
                    return true;
                }
            }
        }
    }

private:
    int fd_ = -1;
    int baud_ = 0;
};

}  // namespace zendrik::bench
