#pragma once

#include "devices/devices.h"
#include "production/board_events.h"
#include "production/queued_events.h"
#include "station/station_choices.h"

#include "production/plan.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zendrik {

class AppendFile;
class PortMap;
class ProductionRun;
class StopToken;
struct RunFile;

// What the station programs, taken from the main window when it opens: the
// device, the protection and the verify tick, and the HEX file as last
// loaded from disk (never a buffer a READ filled).
struct StationJob {
    int device = -1;
    int protection = 0;
    bool verify = false;
    QString file;  // empty: no file was loaded
};

// A port the operator may tick: COM n, where it leads and what the system
// knows of the adapter there.
struct BoardOption {
    int com = 0;
    QString path;
    QString adapter;  // "FT232R USB UART, serial number A50285BI"; empty when nothing is known
};

// What one board's tile shows.
struct TileState {
    enum class Sign { Idle, Running, Pass, Fail, Stopped };

    QString label;    // "COM3"
    QString port;     // the path the board is opened by
    QString adapter;  // empty when nothing is known
    QString chipId = QStringLiteral("-");
    QString step;     // what the board is doing, or did last
    int progressMaximum = 0;
    int progressValue = 0;
    Sign sign = Sign::Idle;
    QString reason;   // a failure in words
    std::optional<quint64> serial;  // the serial number its last chip took
    int passes = 0;
    int failures = 0;
    // The board's port went away or it did not answer: it is opened again
    // at the next round.
    bool lost = false;
};

// The sign in a word: "Idle", "Running", "PASS", "FAIL", "STOPPED".
QString signText(TileState::Sign sign);

struct StationTotals {
    int passed = 0;
    int failed = 0;
    int serialsUsed = 0;
    // "Serial numbers left: 7 (the last is 1099)" with a last number, else
    // "Next serial number: 1093"; empty without serial numbers.
    QString serialsLeft;
    int rounds = 0;
    double lastRoundSeconds = 0;  // wall time of the last round
    int lastRoundChips = 0;

    // Passed chips in percent of all, nullopt before the first chip.
    std::optional<double> yield() const
    {
        return passed + failed ? std::optional<double>(100.0 * passed / (passed + failed)) : std::nullopt;
    }
};

// The production station without its window: the job, the operator's
// choices, and rounds of one chip on every chosen board at once over the
// production layer (a thread per board, the same command stream as the
// command line). Lives on the window's thread; the boards' events reach it
// there through the event loop, and it never blocks on a board.
class Station : public QObject, private BoardEvents {
    Q_OBJECT
public:
    // `settingsFile`: the settings file in use; the ports file and the
    // station file beside it are read here.
    Station(StationJob job, const QString& settingsFile, QObject* parent = nullptr);
    ~Station() override;

    const StationJob& job() const { return job_; }
    // The job's file as last read, null while it has not read.
    const RunFile* file() const { return file_.get(); }
    // Why the job's file cannot be used, empty when it can.
    const QString& fileProblem() const { return fileProblem_; }
    // The file's checksum: its checksum record, else the 16-bit sum of the
    // device's flash bytes in it, with where it came from; "-" before a read.
    QString checksumText() const;
    // The device's name.
    QString deviceName() const;

    // The ports present and pinned, COM 1 to 8, asked of the system anew.
    std::vector<BoardOption> boardOptions();

    const StationChoices& choices() const { return choices_; }
    // What the station file held that was skipped.
    const QStringList& choicesProblems() const { return choicesProblems_; }
    const QString& stationFile() const { return stationFile_; }
    // New choices take effect at the next round; the boards of the last
    // round let their ports go (while no round runs).
    void setChoices(const StationChoices& choices);
    // Writes the choices to the station file; empty, or why not.
    QString saveChoices();

    // Starts one chip on every chosen board. Empty when the round started,
    // or the search for the boards that answer did (the round follows it,
    // and a refusal then comes as notice()), or a round is running already
    // (a second one never starts); else why none did: nothing was sent.
    QString nextChip();
    bool roundRunning() const { return running_; }
    // Every board ends its chip after its current exchange; the round then
    // ends and the boards let their ports go.
    void stop();
    bool stopping() const;
    // Ends the boards' threads (a round under way is stopped first and
    // waited for).
    void shutDown();

    const std::vector<TileState>& tiles() const { return tiles_; }
    const StationTotals& totals() const { return totals_; }

signals:
    // The set of tiles changed (new choices, boards found).
    void tilesReset();
    void tileChanged(int tile);
    void roundStarted();
    void roundFinished();
    // The job's file was read again.
    void fileChanged();
    // Something the operator must read now (a lost record).
    void notice(const QString& text);

private:
    // BoardEvents, on this object's thread.
    void started(int board, int comNumber, const QString& path) override;
    void step(int board, Step step) override;
    void status(int board, const QString& text) override;
    void progress(int board, float maximum, float value) override;
    void message(int board, const QString& text) override;
    void alert(int board, int kind) override;
    void result(int board, const ChipResult& result) override;

    // Reads the job's file (again); false when it is refused.
    bool readFile();
    // The plan from the choices, or why there is none.
    QString makePlan(std::shared_ptr<RunPlan>& plan, std::unique_ptr<AppendFile>& report);
    // Why the plan's serial number cannot go into the file's image, empty when it can.
    QString serialPlaceProblemText(const RunPlan& plan) const;
    void rebuildTiles(const std::vector<Target>& boards);
    void startRun(std::shared_ptr<RunPlan> plan, std::unique_ptr<AppendFile> report);
    // Starts a round on the run's boards; empty, or why it cannot start.
    QString startRound(bool hadFile);
    // The search for the boards that answer is over.
    void searchDone();
    void finishRun();
    void updateSerialsLeft();
    // The tile of a board of the running plan.
    TileState* tileOf(int board);

    StationJob job_;
    DeviceState device_;
    std::map<int, QString> pins_;
    std::unique_ptr<PortMap> ports_;
    StationChoices choices_;
    QStringList choicesProblems_;
    QString stationFile_;

    std::shared_ptr<const RunFile> file_;
    QString fileProblem_;

    QueuedEvents queued_{this, *this};
    std::unique_ptr<StopToken> stop_;
    std::unique_ptr<AppendFile> report_;
    std::shared_ptr<RunPlan> plan_;
    std::unique_ptr<ProductionRun> run_;
    bool running_ = false;
    // Looking for the boards that answer, before the round's start.
    bool searching_ = false;
    std::unique_ptr<QThread> search_;
    std::vector<Target> found_;  // written by the search's thread, read once it has ended
    std::shared_ptr<RunPlan> pendingPlan_;
    std::unique_ptr<AppendFile> pendingReport_;
    bool pendingHadFile_ = false;
    bool refusedRound_ = false;
    int resultsDue_ = 0;
    QElapsedTimer roundClock_;

    std::vector<TileState> tiles_;
    StationTotals totals_;
};

}  // namespace zendrik
