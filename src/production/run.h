#pragma once

#include "production/rounds.h"
#include "production/worker.h"

#include <QThread>

#include <memory>
#include <vector>

namespace zendrik {

class BoardEvents;
class StopToken;
struct RunFile;
struct RunPlan;

// A run on every board of a plan, each board in a thread of its own with its
// own session, connection and time-outs: the same command stream per board
// as a run on that board alone. The boards start at once and wait for the
// first round; the caller drives the rounds from its own thread.
class ProductionRun {
public:
    ProductionRun(std::shared_ptr<const RunPlan> plan, BoardEvents& events, const StopToken& stop);
    // Ends the run if the caller has not.
    ~ProductionRun();
    ProductionRun(const ProductionRun&) = delete;
    ProductionRun& operator=(const ProductionRun&) = delete;

    // One chip on every board, with `file` (null: the action takes none).
    // Returns when every board has finished it.
    void round(std::shared_ptr<const RunFile> file);
    // The same in two halves, for a caller whose thread must not block (a
    // window): start the round, then wait only once every board has sent
    // its result.
    void startRound(std::shared_ptr<const RunFile> file);
    void waitForRound();
    // A round refused before anything is sent: every board records its chip
    // as failed with `refusal`, naming `file`. Returns when all have.
    void refuseRound(std::shared_ptr<const RunFile> file, const Outcome& refusal);
    // The boards close their ports and their threads end.
    void finish();

    int boards() const { return static_cast<int>(workers_.size()); }
    // How board `board` did; valid after finish().
    const BoardTally& tally(int board) const { return workers_[static_cast<std::size_t>(board)]->tally(); }
    // True once a board's report lost a chip's record: the run must not go
    // on to the next chip. Read between rounds.
    bool recordLost() const;

private:
    Rounds rounds_;
    std::vector<std::unique_ptr<BoardWorker>> workers_;
    std::vector<std::unique_ptr<QThread>> threads_;
    bool finished_ = false;
};

}  // namespace zendrik
