#pragma once

#include <condition_variable>
#include "operations/outcome.h"

#include <memory>
#include <mutex>
#include <optional>

namespace zendrik {

struct RunFile;

// The rounds of a run: one chip per board in each. The front end starts a
// round with the file for it and waits until every board has finished it;
// each board waits for the next round or the end.
class Rounds {
public:
    // `file`: null when the action takes none.
    void start(std::shared_ptr<const RunFile> file);
    // A round whose chips are all refused with `refusal` before anything is
    // sent (the file went bad since the last round): each board records
    // its chip as failed. `file` names the file the records name.
    void refuse(std::shared_ptr<const RunFile> file, const Outcome& refusal);
    void waitUntilDone(int boards);
    void end();
    // A board: false when the run has ended; else the round's file.
    // `refusal`: set when the round is a refused one.
    bool next(int& seen, std::shared_ptr<const RunFile>& file, std::optional<Outcome>& refusal);
    void finished();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int round_ = 0;
    int done_ = 0;
    bool ended_ = false;
    std::shared_ptr<const RunFile> file_;
    std::optional<Outcome> refusal_;
};

}  // namespace zendrik
