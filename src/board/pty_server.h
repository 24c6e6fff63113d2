#pragma once

#include "board/board_model.h"
#include "board/board_options.h"

#include <chrono>
#include <deque>
#include <vector>
#include <string>

namespace zendrik {

// The line side of the virtual board: a pseudo-terminal whose slave end the
// program opens as its serial port. Splits what arrives into command lines,
// checks the speed the slave is set to, logs, asks the model, and writes the
// replies with the timing and faults of the options. Plain POSIX.
class PtyServer {
public:
    PtyServer(BoardModel& model, const BoardOptions& options);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Catches the stop signals, then opens the terminal pair, the log and the
    // link. On failure returns false with the reason in `error`.
    bool open(std::string& error);
    const std::string& slavePath() const { return slavePath_; }

    // Serves until SIGTERM, SIGINT or SIGHUP; then writes the dump, removes
    // the link and prints the wire time. Returns the exit status.
    int serve();

private:
    using Clock = std::chrono::steady_clock;
    struct Chunk {
        Clock::time_point due;
        std::string bytes;
    };

    void takeInput(const char* data, std::size_t size);
    void commandLine(const std::string& line);
    // Answers one command line; returns what its log entry adds (the
    // modelled adapter's timer).
    std::string answer(const std::string& line, int baud, Clock::time_point now);
    // Queues a reply; returns the timer it met (see --sysfs).
    std::string schedule(const std::string& bytes, Clock::time_point ready);
    bool layOutAdapter(std::string& error);
    int readTimer() const;
    void pump();
    int slaveBaud() const;
    double lineSeconds(std::size_t bytes, int baud) const;
    bool writeDump(std::string& error) const;
    void closeAll();

    BoardModel& model_;
    const BoardOptions& options_;
    int master_ = -1;
    int slave_ = -1;
    int log_ = -1;
    std::string slavePath_;
    std::string timerPath_;  // --sysfs: the modelled adapter's latency_timer
    bool linked_ = false;

    std::string pendingLine_;
    std::string heldReply_;  // --late: a reply waiting for the next command
    std::vector<FaultRule> lateRules_;
    std::deque<Chunk> scheduled_;
    std::string outgoing_;  // due, not yet taken by the terminal
    Clock::time_point busyUntil_{};
    double wireSeconds_ = 0;
};

}  // namespace zendrik
