#pragma once

#include "operations/outcome.h"
#include "production/board_events.h"

#include <QString>

#include <memory>
#include <vector>

namespace zendrik {

class BoardDisplay;
class Rounds;
class Session;
class StopToken;
struct RunFile;
struct RunPlan;

// How a board's chips went, for the summary. Read once the board's thread
// has ended.
struct BoardTally {
    ChipResult last;
    QString lastId = QStringLiteral("-");
    int passes = 0;
    int failures = 0;
    int worstStatus = 0;
    std::vector<quint64> serials;  // the serial numbers its chips took, in order
    // Why the report did not take a chip's record, empty while it took them
    // all. No chip on the board runs after that.
    QString recordLost;
};

// One board of a run. run() is the whole life of its thread: the session,
// its link and its connection are made there and never leave it; the plan
// and each round's file are shared read-only.
class BoardWorker {
public:
    BoardWorker(std::shared_ptr<const RunPlan> plan, int board, BoardEvents& events, const StopToken& stop);

    void run(Rounds& rounds);

    const BoardTally& tally() const { return tally_; }

private:
    ChipResult runChip(Session& s, const RunFile* file);
    int finishRead(Session& s, ChipResult& r);
    // False when the report could not take the record.
    bool record(const Session& s, const RunFile* file, ChipResult& r);
    // Refuses the chip before anything is sent for it: its record would be
    // lost too, or its serial number would overwrite code.
    std::optional<Outcome> refusedBeforeChip(const RunFile* file) const;

    const std::shared_ptr<const RunPlan> plan_;
    const int board_;
    BoardEvents& events_;
    const StopToken& stop_;

    Outcome connected_ = Outcome::failure(Reason::NoPort);
    bool triedToConnect_ = false;
    QString firmware_;
    BoardTally tally_;
};

}  // namespace zendrik
