#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace zendrik {

struct RunFile;

// The rounds of a run: one chip per board in each. The front end starts a
// round with the file for it and waits until every board has finished it;
// each board waits for the next round or the end.
class Rounds {
public:
    // `file`: null when the action takes none.
    void start(std::shared_ptr<const RunFile> file);
    void waitUntilDone(int boards);
    void end();
    // A board: false when the run has ended; else the round's file.
    bool next(int& seen, std::shared_ptr<const RunFile>& file);
    void finished();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int round_ = 0;
    int done_ = 0;
    bool ended_ = false;
    std::shared_ptr<const RunFile> file_;
};

}  // namespace zendrik
