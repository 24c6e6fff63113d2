// Replays a board command log over a pseudo-terminal with plain POSIX calls:
// write one line, block in poll() until its reply line is in, next line.
// No Qt, no event loop: what it measures is the board and the kernel alone,
// so the program's own share is what the real link adds on top of it.
//
//   bench_raw_replay PTY LOG [BAUD]
//
// LOG is a zendrik-board --log file ("<baud> <escaped line>" per command).
// Prints the exchange count, the wall time and the median and 99th percentile
// of one exchange in microseconds, one "key value" per line.

#include "bench_stats.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

std::string unescape(const std::string& e)
{
    std::string out;
    for (std::size_t i = 0; i < e.size(); ++i) {
        if (e[i] != '\\' || i + 1 >= e.size()) {
            out += e[i];
            continue;
        }
        const char c = e[++i];
        if (c == 'r')
            out += '\r';
        else if (c == 'n')
            out += '\n';
        else if (c == 'x' && i + 2 < e.size()) {
            out += static_cast<char>(std::stoi(e.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

speed_t speedCode(int baud) { return baud == 57600 ? B57600 : B115200; }

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s PTY LOG [BAUD]\n", argv[0]);
        return 2;
    }
    const int baud = argc > 3 ? std::atoi(argv[3]) : 115200;
    std::ifstream log(argv[2]);
    if (!log) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);) {
        const auto sp = l.find(' ');
        if (sp != std::string::npos)
            lines.push_back(unescape(l.substr(sp + 1)));
    }

    const int fd = ::open(argv[1], O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], std::strerror(errno));
        return 2;
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, speedCode(baud));
    ::cfsetospeed(&tio, speedCode(baud));
    ::tcsetattr(fd, TCSANOW, &tio);
    ::tcflush(fd, TCIOFLUSH);

    using Clock = std::chrono::steady_clock;
    std::vector<double> micros;
    micros.reserve(lines.size());
    char buf[256];
    const auto begin = Clock::now();
    for (const std::string& line : lines) {
        const auto t0 = Clock::now();
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::perror("write");
                return 1;
            }
        }
        // A reply is complete when a read leaves CR as its last character.
        bool complete = false;
        while (!complete) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5100) <= 0) {
                std::fprintf(stderr, "no reply to line %zu\n", micros.size());
                return 1;
            }
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                complete = buf[n - 1] == '\r';
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
    ::close(fd);

    const zendrik::bench::Summary s = zendrik::bench::summarize(micros);
    std::printf("exchanges %zu\nwall %.6f\nmedian_us %.1f\np99_us %.1f\nmean_us %.1f\n", micros.size(), wall, s.median,
                s.p99, s.mean);
    return 0;
}
