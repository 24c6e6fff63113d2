#include "board/pty_server.h"

#include "board/text_escape.h"
#include "files/process_start.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace zendrik {

namespace {

constexpr auto kSplitGap = std::chrono::milliseconds(20);
constexpr auto kAwakeStretch = std::chrono::microseconds(150);
// The most an FTDI chip sends in one USB packet (64 less its two status
// bytes): a reply that fits waits for the latency timer.
constexpr std::size_t kAdapterPacket = 62;

int stopPipe[2] = {-1, -1};

extern "C" void onStopSignal(int)
{
    const int saved = errno;
    const char c = 's';
    [[maybe_unused]] const ssize_t n = ::write(stopPipe[1], &c, 1);
    errno = saved;
}

struct SpeedName {
    speed_t code;
    int baud;
};

constexpr std::array<SpeedName, 19> kSpeeds = {{
    {B0, 0},         {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
    {B150, 150},     {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},
    {B1800, 1800},   {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},
    {B38400, 38400}, {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
}};

speed_t speedCode(int baud)
{
    for (const auto& s : kSpeeds)
        if (s.baud == baud)
            return s.code;
    return B115200;
}

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

void setCloseOnExec(int fd)
{
    ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

bool writeAll(int fd, const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

PtyServer::PtyServer(BoardModel& model, const BoardOptions& options)
    : model_(model), options_(options), lateRules_(options.late)
{
}

PtyServer::~PtyServer()
{
    closeAll();
}

void PtyServer::closeAll()
{
    if (linked_) {
        // Only remove the link if it is still ours.
        std::array<char, 4096> target{};
        const ssize_t n = ::readlink(options_.linkPath.c_str(), target.data(), target.size() - 1);
        if (n > 0 && std::string(target.data(), static_cast<std::size_t>(n)) == slavePath_)
            ::unlink(options_.linkPath.c_str());
        linked_ = false;
    }
    for (int* fd : {&master_, &slave_, &log_})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

bool PtyServer::open(std::string& error)
{
    // Catch the stop signals before anyone can know the terminal's name: a
    // SIGTERM right after the path is printed must still write the dump.
    if (::pipe(stopPipe) != 0) {
        error = errnoText("cannot make a pipe");
        return false;
    }
    for (int fd : stopPipe) {
        setCloseOnExec(fd);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    // One ignored at start (nohup) stays ignored.
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        catchUnlessIgnored(sig, sa);
    ::signal(SIGPIPE, SIG_IGN);

    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        error = errnoText("cannot create a pseudo-terminal");
        return false;
    }
    setCloseOnExec(master_);
    const char* name = ::ptsname(master_);
    if (!name) {
        error = errnoText("cannot name the pseudo-terminal");
        return false;
    }
    slavePath_ = name;

    // Holding the slave open keeps the master from seeing a hang-up while the
    // program has its port closed, and keeps the line settings alive between
    // the program's openings.
    slave_ = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) {
        error = errnoText("cannot open " + slavePath_);
        return false;
    }
    setCloseOnExec(slave_);
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) {
        error = errnoText("cannot read the settings of " + slavePath_);
        return false;
    }
    // Raw both ways: no echo back into the master, CR stays CR.
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, speedCode(options_.speed));
    ::cfsetospeed(&tio, speedCode(options_.speed));
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) {
        error = errnoText("cannot set " + slavePath_ + " to raw mode");
        return false;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    if (!options_.logPath.empty()) {
        log_ = ::open(options_.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (log_ < 0) {
            error = errnoText("cannot write the log " + options_.logPath);
            return false;
        }
    }

    if (!options_.linkPath.empty()) {
        struct stat st {};
        if (::lstat(options_.linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = options_.linkPath + " exists and is not a symbolic link; not replacing it";
                return false;
            }
            ::unlink(options_.linkPath.c_str());
        }
        if (::symlink(slavePath_.c_str(), options_.linkPath.c_str()) != 0) {
            error = errnoText("cannot make the link " + options_.linkPath);
            return false;
        }
        linked_ = true;
    }
    return layOutAdapter(error);
}

int PtyServer::slaveBaud() const
{
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0)
        return 0;
    const speed_t code = ::cfgetospeed(&tio);
    for (const auto& s : kSpeeds)
        if (s.code == code)
            return s.baud;
    return -1;
}

double PtyServer::lineSeconds(std::size_t bytes, int baud) const
{
    if (baud <= 0)
        baud = options_.speed;
    return static_cast<double>(bytes) * 10.0 / baud;
}

void PtyServer::takeInput(const char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        pendingLine_ += data[i];
        if (data[i] == '\r') {
            commandLine(pendingLine_);
            pendingLine_.clear();
        }
    }
}

void PtyServer::commandLine(const std::string& line)
{
    const auto now = Clock::now();
    const int baud = slaveBaud();
    const std::string note = answer(line, baud, now);
    // Written before the reply leaves (pump), so a reader of the log never
    // sees a reply whose command is not there yet.
    if (log_ >= 0)
        writeAll(log_, std::to_string(baud) + ' ' + escapeText(line) + note + '\n');
}

std::string PtyServer::answer(const std::string& line, int baud, Clock::time_point now)
{
    auto ready = now;
    if (options_.wire) {
        const double seconds = lineSeconds(line.size(), baud);
        wireSeconds_ += seconds;
        ready += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }
    // At any other speed a real board sees only garbage: it stays silent.
    if (baud != options_.speed)
        return {};
    const std::string_view command = std::string_view(line).substr(0, line.size() - 1);
    // A held reply goes out in front of the next command's own, which then
    // follows a moment later, as a separate read.
    if (!heldReply_.empty()) {
        (void)schedule(heldReply_, ready);
        heldReply_.clear();
        ready += kSplitGap;
    }
    bool hold = false;
    for (FaultRule& rule : lateRules_) {
        if (!rule.matches(command))
            continue;
        ++rule.seen;
        if (rule.occurrence == 0 || rule.occurrence == rule.seen)
            hold = true;
    }
    const auto reply = model_.handle(command);
    if (!reply)
        return {};
    std::string bytes = *reply + '\r';
    if (options_.extraLf)
        bytes += '\n';
    if (hold) {
        heldReply_ = bytes;
        return {};
    }
    return schedule(bytes, ready);
}

std::string PtyServer::schedule(const std::string& bytes, Clock::time_point ready)
{
    // The modelled adapter: a reply that fits one packet waits for the
    // latency timer, read afresh as the program may have changed it.
    std::string note;
    int heldMs = 0;
    if (!timerPath_.empty()) {
        // The driver takes 0 to 255.
        const int timer = std::clamp(readTimer(), 0, 255);
        if (bytes.size() <= kAdapterPacket) {
            heldMs = timer;
            note = " timer " + std::to_string(timer);
        } else {
            note = " timer " + std::to_string(timer) + ", not held";
        }
    }
    // Replies leave in order: one does not start before the previous ended.
    const auto start =
        std::max(ready + std::chrono::milliseconds(options_.delayMs) + std::chrono::milliseconds(heldMs), busyUntil_);
    const std::size_t piece = options_.splitBytes > 0 ? static_cast<std::size_t>(options_.splitBytes) : bytes.size();
    std::size_t sent = 0;
    int k = 0;
    auto due = start;
    while (sent < bytes.size()) {
        const std::size_t n = std::min(piece, bytes.size() - sent);
        sent += n;
        due = start + k * kSplitGap;
        if (options_.wire)
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(lineSeconds(sent, options_.speed)));
        scheduled_.push_back({due, bytes.substr(sent - n, n)});
        ++k;
    }
    busyUntil_ = due;
    if (options_.wire)
        wireSeconds_ += lineSeconds(bytes.size(), options_.speed);
    return note;
}

int PtyServer::readTimer() const
{
    const int fd = ::open(timerPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    return n > 0 ? std::atoi(text) : 0;
}

bool PtyServer::layOutAdapter(std::string& error)
{
    if (options_.sysfsRoot.empty())
        return true;
    // As the kernel names the terminal's class device: the last component
    // of its path (/dev/pts/3 gives 3).
    const std::string name = slavePath_.substr(slavePath_.rfind('/') + 1);
    std::string folder;
    for (const std::string part : {options_.sysfsRoot.c_str(), "class", "tty", name.c_str(), "device"}) {
        folder += folder.empty() ? part : '/' + part;
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            error = errnoText("cannot make " + folder);
            return false;
        }
    }
    timerPath_ = folder + "/latency_timer";
    const int fd = ::open(timerPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || !writeAll(fd, std::to_string(options_.latencyMs) + '\n')) {
        error = errnoText("cannot write " + timerPath_);
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

void PtyServer::pump()
{
    const auto now = Clock::now();
    while (!scheduled_.empty() && scheduled_.front().due <= now) {
        outgoing_ += scheduled_.front().bytes;
        scheduled_.pop_front();
    }
    while (!outgoing_.empty()) {
        const ssize_t n = ::write(master_, outgoing_.data(), outgoing_.size());
        if (n > 0)
            outgoing_.erase(0, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // full (nobody reads the port): poll says when it drains
    }
}

bool PtyServer::writeDump(std::string& error) const
{
    if (options_.dumpPath.empty())
        return true;
    const std::string temp = options_.dumpPath + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errnoText("cannot write the dump " + temp);
        return false;
    }
    const bool ok = writeAll(fd, model_.dump()) && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok || ::rename(temp.c_str(), options_.dumpPath.c_str()) != 0) {
        error = errnoText("cannot write the dump " + options_.dumpPath);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

int PtyServer::serve()
{
    // The default slack lets the kernel fire a timed wake up to 50 us late.
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    int status = 0;
    std::array<char, 4096> buffer{};
    for (;;) {
        pump();
        // Wake at the reply's due time to the microsecond: a timeout rounded
        // up to whole milliseconds would add half a millisecond to every
        // modelled exchange.
        timespec timeout{};
        timespec* until = nullptr;
        if (outgoing_.empty() && !scheduled_.empty()) {
            // A timed wake on a loaded machine comes tens of microseconds
            // late, which on a modelled line adds up over thousands of
            // exchanges. So the board sleeps until just before a reply is due
            // and waits out the last stretch awake.
            const auto due = scheduled_.front().due;
            if (options_.wire && due - Clock::now() <= kAwakeStretch) {
                while (Clock::now() < due) {
                }
                continue;
            }
            const auto wait = std::max(Clock::duration::zero(),
                                       due - Clock::now() - (options_.wire ? kAwakeStretch : Clock::duration::zero()));
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
            timeout.tv_nsec = static_cast<long>(ns % 1000000000);
            until = &timeout;
        }
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (outgoing_.empty() ? 0 : POLLOUT)), 0},
                         {stopPipe[0], POLLIN, 0}};
        const int ready = ::ppoll(fds, 2, until, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "zendrik-board: %s\n", errnoText("poll").c_str());
            status = 1;
            break;
        }
        if (fds[1].revents & POLLIN)
            break;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0)
                takeInput(buffer.data(), static_cast<std::size_t>(n));
            else if (n == 0)
                ::usleep(10000);
            else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                std::fprintf(stderr, "zendrik-board: %s\n", errnoText("read").c_str());
                status = 1;
                break;
            }
        } else if (fds[0].revents & (POLLERR | POLLNVAL)) {
            std::fprintf(stderr, "zendrik-board: the pseudo-terminal failed\n");
            status = 1;
            break;
        } else if (fds[0].revents & POLLHUP)
            ::usleep(10000);  // cannot happen while we hold the slave; never spin
    }

    std::string error;
    if (!writeDump(error)) {
        std::fprintf(stderr, "zendrik-board: %s\n", error.c_str());
        status = 1;
    }
    if (options_.wire) {
        std::printf("wire-time %.6f\n", wireSeconds_);
        std::fflush(stdout);
    }
    closeAll();
    return status;
}

}  // namespace zendrik
