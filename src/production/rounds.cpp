/*
 * Coordinates rounds between the front end and the board threads with one mutex and one condition
 * variable. start and refuse bump the round number and reset the finished count. Boards wait in
 * next() for a round newer than the one they saw, and finished() counts them back.
 */
#include "production/rounds.h"

namespace zendrik {

void Rounds::start(std::shared_ptr<const RunFile> file)
{
    std::lock_guard lock(mutex_);
    ++round_;
    done_ = 0;
    file_ = std::move(file);
    refusal_.reset();
    changed_.notify_all();
}

void Rounds::refuse(std::shared_ptr<const RunFile> file, const Outcome& refusal)
{
    std::lock_guard lock(mutex_);
    ++round_;
    done_ = 0;
    file_ = std::move(file);
    refusal_ = refusal;
    changed_.notify_all();
}

void Rounds::waitUntilDone(int boards)
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return done_ >= boards; });
}

void Rounds::end()
{
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool Rounds::next(int& seen, std::shared_ptr<const RunFile>& file, std::optional<Outcome>& refusal)
{
    std::unique_lock lock(mutex_);
    // A board wakes only for a round later than `seen` or for the end. The end wins even when a
    // new round is also pending.
    changed_.wait(lock, [&] { return ended_ || round_ > seen; });
    if (ended_)
        return false;
    seen = round_;
    file = file_;
    refusal = refusal_;
    return true;
}

void Rounds::finished()
{
    std::lock_guard lock(mutex_);
    ++done_;
    changed_.notify_all();
}

}  // namespace zendrik
