/*
 * Runs one BoardWorker per plan target, each on its own QThread, all sharing one Rounds. The round
 * methods drive Rounds from the caller's thread. finish() ends the rounds and waits for every
 * thread.
 */
#include "production/run.h"

#include "production/plan.h"

#include <algorithm>

namespace zendrik {

ProductionRun::ProductionRun(std::shared_ptr<const RunPlan> plan, BoardEvents& events, const StopToken& stop)
{
    for (std::size_t i = 0; i < plan->targets.size(); ++i)
        workers_.push_back(std::make_unique<BoardWorker>(plan, static_cast<int>(i), events, stop));
    for (const auto& w : workers_) {
        // The lambda holds a raw worker pointer. workers_ keeps the worker alive while the thread
        // runs, since finish() waits on every thread before members are destroyed.
        threads_.emplace_back(QThread::create([this, worker = w.get()] { worker->run(rounds_); }));
        threads_.back()->start();
    }
}

ProductionRun::~ProductionRun() { finish(); }

void ProductionRun::round(std::shared_ptr<const RunFile> file)
{
    startRound(std::move(file));
    waitForRound();
}

void ProductionRun::startRound(std::shared_ptr<const RunFile> file) { rounds_.start(std::move(file)); }

void ProductionRun::waitForRound() { rounds_.waitUntilDone(boards()); }

void ProductionRun::refuseRound(std::shared_ptr<const RunFile> file, const Outcome& refusal)
{
    rounds_.refuse(std::move(file), refusal);
    waitForRound();
}

bool ProductionRun::recordLost() const
{
    return std::any_of(workers_.begin(), workers_.end(), [](const auto& w) { return !w->tally().recordLost.isEmpty(); });
}

void ProductionRun::finish()
{
    // exchange makes any second call, including the destructor's, return at once.
    if (std::exchange(finished_, true))
        return;
    rounds_.end();
    for (const auto& t : threads_)
        t->wait();
}

}  // namespace zendrik
