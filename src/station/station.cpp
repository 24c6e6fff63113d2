/*
 * Runs the production station without its window. It reads the job's HEX file at start and again
 * when it changes on disk, and turns the operator's choices into a RunPlan. It drives rounds of
 * one chip per board through a ProductionRun, whose events come back through queued_ to the
 * BoardEvents overrides on this object's thread. nextChip either starts a round at once or, for
 * "all that answer", first runs a search thread and continues in searchDone. result counts down
 * resultsDue_ and closes the round at zero. finishRun drops the run, plan and report.
 */
#include "station/station.h"

#include "files/output_file.h"
#include "image/code_image.h"
#include "link/ports.h"
#include "operations/file_ops.h"
#include "operations/session.h"
#include "operations/outcome.h"
#include "production/board_display.h"
#include "production/plan.h"
#include "production/run.h"
#include "production/run_file.h"
#include "production/serial_counter.h"
#include "production/statuses.h"
#include "production/stop_token.h"
#include "settings/ports_file.h"

#include <QThread>

#include <algorithm>
#include <cstdio>

namespace zendrik {

namespace {

// A front end for the reading of the job's file: nothing is shown, the
// refusal comes back in the outcome.
class QuietEvents : public BoardEvents {
public:
    // Every event is dropped; this only gives a BoardDisplay somewhere to send events while
    // nothing should be shown.
    void status(int, const QString&) override {}
    void message(int, const QString&) override {}
    void alert(int, int) override {}
    void result(int, const ChipResult&) override {}
};

QString capitalised(QString text)
{
    // The guard keeps text[0] from being touched on an empty string.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

QString signText(TileState::Sign sign)
{
    switch (sign) {
    case TileState::Sign::Idle: return QStringLiteral("Idle");
    case TileState::Sign::Running: return QStringLiteral("Running");
    case TileState::Sign::Pass: return QStringLiteral("PASS");
    case TileState::Sign::Fail: return QStringLiteral("FAIL");
    case TileState::Sign::Stopped: return QStringLiteral("STOPPED");
    }
    // Reached only for a value outside the enum; it gives an empty text.
    return {};
}

Station::Station(StationJob job, const QString& settingsFile, QObject* parent)
    : QObject(parent), job_(std::move(job)), stop_(std::make_unique<StopToken>())
{
    // Only an index into kDevices selects a device; any other value leaves device_ as constructed.
    if (job_.device >= 0 && job_.device < static_cast<int>(std::size(kDevices)))
        Select_Device(device_, job_.device);
    const PortsFile portsFile = readPortsFile(portsFilePath(settingsFile));
    for (const QString& problem : portsFile.problems)
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    pins_ = portsFile.pins;
    ports_ = std::make_unique<PortMap>();
    // With the pins handed over, a pinned COM number resolves to its pinned path.
    ports_->setPinned(pins_);

    stationFile_ = stationFilePath(settingsFile);
    StationChoicesReading reading = readStationChoices(stationFile_);
    choices_ = std::move(reading.choices);
    choicesProblems_ = std::move(reading.problems);
    for (const QString& problem : choicesProblems_)
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());

    (void)readFile();
    // running_ is still false here, so the tiles and the serials-left text are built from the
    // choices just read.
    setChoices(choices_);
}

// shutDown stops a search or round and waits for it before the members are destroyed.
Station::~Station() { shutDown(); }

QString Station::deviceName() const { return job_.device >= 0 ? device_.name : QString(); }

QString Station::checksumText() const
{
    if (!file_)
        return QStringLiteral("-");
    if (!file_->declaredChecksum.isEmpty())
        return file_->declaredChecksum + QStringLiteral(" (the file's checksum record)");
    // With neither a checksum record nor flash bytes for the device, the text is "-".
    const auto bytes = imageBytes(file_->image, flashBytes(device_));
    if (!bytes)
        return QStringLiteral("-");
    // The bytes are summed in 32 bits and only the low 16 bits are shown: bytes 0xFF and 0x02 give
    // 0x101, shown as "0101".
    quint32 sum = 0;
    for (const char b : *bytes)
        sum += static_cast<quint8>(b);
    return QStringLiteral("%1 (the sum of the flash bytes: the file has no checksum record)")
        .arg(QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper());
}

bool Station::readFile()
{
    if (job_.file.isEmpty()) {
        fileProblem_ = QStringLiteral("No HEX file is loaded in the main window: load one there, then open the station again.");
        return false;
    }
    if (job_.device < 0) {
        fileProblem_ = QStringLiteral("No device is chosen in the main window.");
        return false;
    }
    QuietEvents quiet;
    StopToken never;
    // A StopToken never requested and a silent display: the load runs to its end, and a refusal
    // comes back only in the outcome.
    BoardDisplay display(quiet, 0, never);
    const RunFileLoad loaded = loadRunFile(display, job_.file, job_.device, QString(), never);
    if (!loaded.outcome.ok()) {
        // The cause for the device comes first, then the outcome's detail, then the outcome's
        // name.
        QString why = failureCause(loaded.device, loaded.outcome);
        if (why.isEmpty())
            why = loaded.outcome.detail.isEmpty() ? outcomeName(loaded.outcome) : loaded.outcome.detail;
        fileProblem_ = QStringLiteral("%1 cannot be used: %2").arg(job_.file, why);
        return false;
    }
    // What every chip would refuse, refused once here: a file larger than
    // the device, or one without data for every byte of its flash.
    Session check(display, WaitMode::Blocking);
    // The session exists only to run the two checks below on the loaded image.
    Select_Device(check.device, job_.device);
    check.image = loaded.file->image;
    check.lastFile = loaded.file->lastFile;
    // The first check that fails gives the problem; the fit to the device is checked before the
    // image's data.
    for (const Outcome& o : {fileFitsTheDevice(check), imageHasDataForTheDevice(check)}) {
        if (!o.ok()) {
            fileProblem_ = o.detail;  // names the file
            return false;
        }
    }
    // file_ changes only on success. A refused re-read keeps the last good file while fileProblem_
    // is set, and startRound uses that pair to refuse a round.
    file_ = loaded.file;
    fileProblem_.clear();
    return true;
}

std::vector<BoardOption> Station::boardOptions()
{
    // The refresh comes before the listing, so an adapter unplugged since the last call is left
    // out.
    ports_->refresh();
    std::vector<BoardOption> out;
    for (int n = 1; n <= 8; ++n) {
        const QString path = ports_->pathFor(n);
        // A COM number is offered only when it has a path and the port exists.
        if (path.isEmpty() || !Port_Exists(*ports_, n))
            continue;
        BoardOption option{n, path, adapterText(*ports_, n)};
        out.push_back(option);
    }
    return out;
}

void Station::setChoices(const StationChoices& choices)
{
    // During a round or a search, new choices are ignored and the tiles stay as they are.
    if (running_)
        return;
    choices_ = choices;
    // The previous run is dropped, so its boards let their ports go and the next nextChip builds a
    // new plan.
    finishRun();
    std::vector<Target> boards;
    // With "all that answer", the tiles stay empty until startRun rebuilds them from the boards
    // found.
    if (!choices_.allThatAnswer)
        for (int n : choices_.boards)
            boards.push_back(comTarget(n, *ports_));
    rebuildTiles(boards);
    updateSerialsLeft();
}

QString Station::saveChoices() { return writeStationChoices(stationFile_, choices_); }

void Station::rebuildTiles(const std::vector<Target>& boards)
{
    // A board keeps its counts when it stays.
    std::vector<TileState> tiles;
    for (const Target& b : boards) {
        TileState t;
        // Tiles are matched by label ("COM3"), so a board that stays keeps its passes, failures
        // and last sign.
        const auto old = std::find_if(tiles_.begin(), tiles_.end(), [&](const TileState& o) { return o.label == b.label; });
        if (old != tiles_.end())
            t = *old;
        t.label = b.label;
        t.port = b.path;
        // A target without a COM number gets no adapter text.
        t.adapter = b.comNumber > 0 ? adapterText(*ports_, b.comNumber) : QString();
        tiles.push_back(t);
    }
    tiles_ = std::move(tiles);
    emit tilesReset();
}

QString Station::makePlan(std::shared_ptr<RunPlan>& plan, std::unique_ptr<AppendFile>& report)
{
    // The first problem ends the build and is returned. The partly filled plan and report are
    // nextChip's locals and are dropped with it.
    plan = std::make_shared<RunPlan>();
    plan->task = autoProgramTask();
    plan->device = job_.device;
    plan->protection = job_.protection;
    plan->verify = job_.verify;
    plan->pins = pins_;

    const StationChoices& c = choices_;
    // A blank address means no serial numbers: the other serial fields are then not looked at.
    if (!c.serialAddress.trimmed().isEmpty()) {
        const QString text = c.serialAddress.trimmed();
        const std::optional<int> address = parseSerialAddress(text);
        if (!address)
            return QStringLiteral("Serial number address '%1': give a flash address such as 0x3FFC.").arg(text);
        const std::optional<SerialWidth> format = parseSerialFormat(c.serialFormat.trimmed());
        if (!format)
            return QStringLiteral("Serial number format '%1': give be32, le32, be16 or le16.").arg(c.serialFormat);
        SerialPlan sp;
        sp.address = *address;
        sp.bytes = format->bytes;
        sp.bigEndian = format->bigEndian;
        if (c.serialFile.isEmpty())
            return QStringLiteral("Serial numbers need a counter file.");
        sp.file = c.serialFile;
        // A blank last number leaves sp.max unset.
        if (!c.serialMax.trimmed().isEmpty()) {
            sp.max = parseSerialMax(c.serialMax.trimmed());
            if (!sp.max)
                return QStringLiteral("Last serial number '%1': give a decimal number such as 1099.").arg(c.serialMax);
        }
        // This checks the place against the device alone. The check against the file's image waits
        // for each round's start.
        if (const QString problem = serialAddressProblem(device_, sp.address, sp.bytes); !problem.isEmpty())
            return QStringLiteral("Serial number at 0x%1: %2.").arg(sp.address, 4, 16, QLatin1Char('0')).arg(problem);
        plan->serial = sp;
    }

    // A field that is blank after trimming adds no tag; a lot of "  " is left out.
    for (const auto& [key, value] : {std::pair{QStringLiteral("operator"), c.operatorName},
                                     std::pair{QStringLiteral("lot"), c.lot},
                                     std::pair{QStringLiteral("work-order"), c.workOrder}})
        if (!value.trimmed().isEmpty())
            plan->tags.emplace_back(key, value.trimmed());

    if (!c.report.isEmpty()) {
        report = std::make_unique<AppendFile>();
        if (const QString why = report->open(c.report); !why.isEmpty())
            return QStringLiteral("Cannot append to the report %1: %2").arg(c.report, why);
        // The plan holds a plain pointer, while the AppendFile itself stays owned by report and
        // later by report_ or pendingReport_.
        plan->report = report.get();
        plan->recording = true;
    }

    // The boards that answer are looked for when the round starts
    // (searchDone); the ticked ones are known now.
    if (!c.allThatAnswer) {
        for (int n : c.boards)
            plan->targets.push_back(comTarget(n, *ports_));
        // With ticked boards, an empty selection is refused before anything is sent.
        if (plan->targets.empty())
            return QStringLiteral("No board is chosen: tick the boards to program.");
    }
    return {};
}

QString Station::serialPlaceProblemText(const RunPlan& plan) const
{
    // A serial number goes over filler only: never over code.
    if (!plan.serial || !file_)
        return {};
    // This uses the current file_, which nextChip may have read again since the plan was made.
    const QString problem = serialPlaceProblem(file_->image, plan.serial->address, plan.serial->bytes, QString());
    if (problem.isEmpty())
        return {};
    return QStringLiteral("Serial number at 0x%1: %2: %3.")
        .arg(plan.serial->address, 4, 16, QLatin1Char('0'))
        .arg(file_->path, problem);
}

QString Station::nextChip()
{
    if (running_)
        return {};
    // The file as it is on disk now: read again when it changed (a save in
    // the toolchain), before anything is sent.
    const bool hadFile = file_ != nullptr;
    // The file is read when there is none yet, or when it changed on disk.
    if (!file_ || zendrik::fileChanged(*file_)) {
        const bool read = readFile();
        emit fileChanged();
        // A refused read stops here only when there never was a good file. Otherwise the round
        // goes on, and startRound refuses every chip of it.
        if (!read && !hadFile)
            return fileProblem_;
    }
    // A run stays across rounds until finishRun, so a plan is built only when there is none.
    if (!run_) {
        std::shared_ptr<RunPlan> plan;
        std::unique_ptr<AppendFile> report;
        // A fresh token per plan keeps a stop from an earlier run from ending the new one.
        stop_ = std::make_unique<StopToken>();
        if (const QString problem = makePlan(plan, report); !problem.isEmpty())
            return problem;
        if (choices_.allThatAnswer) {
            // The search sends the identification to every USB adapter and
            // waits for the answers: on a thread of its own, so the window
            // keeps answering (and Stop ends it). The round starts when it
            // is over.
            pendingPlan_ = std::move(plan);
            pendingReport_ = std::move(report);
            pendingHadFile_ = hadFile;
            searching_ = true;
            // running_ is set during the search, so nextChip and setChoices refuse and stop() can
            // request a stop.
            running_ = true;
            emit roundStarted();
            found_.clear();
            // The thread gets a copy of the pins and the token's pointer. While it runs, nextChip
            // returns early on running_, so stop_ is not replaced under it.
            search_.reset(QThread::create([this, pins = pins_, stop = stop_.get()] {
                QuietEvents quiet;
                BoardDisplay display(quiet, 0, *stop);
                found_ = findTargets(display, pins, true, *stop);
            }));
            // The thread is another thread, so finished reaches searchDone through the event loop,
            // on this object's thread.
            connect(search_.get(), &QThread::finished, this, &Station::searchDone);
            search_->start();
            return {};
        }
        startRun(std::move(plan), std::move(report));
    }
    return startRound(hadFile);
}

void Station::startRun(std::shared_ptr<RunPlan> plan, std::unique_ptr<AppendFile> report)
{
    // The tiles follow the plan's targets, whether ticked or found by the search.
    rebuildTiles(plan->targets);
    plan_ = std::move(plan);
    report_ = std::move(report);
    // The run shares plan_, sends its events through queued_ and watches *stop_.
    run_ = std::make_unique<ProductionRun>(plan_, queued_, *stop_);
}

void Station::searchDone()
{
    // wait makes sure the thread has ended before found_ is read and the QThread is deleted.
    search_->wait();
    search_.reset();
    searching_ = false;
    // running_ is cleared; startRound sets it again if a round follows.
    running_ = false;
    std::shared_ptr<RunPlan> plan = std::move(pendingPlan_);
    std::unique_ptr<AppendFile> report = std::move(pendingReport_);
    QString problem;
    // After a stop, the search just ends: no notice, and the plan and report are dropped.
    if (stop_->requested()) {
        emit roundFinished();
        return;
    }
    if (found_.empty()) {
        // The text tells apart having no USB adapter at all from having adapters that did not
        // answer.
        problem = usbAdapterPorts(*ports_).empty() ? QStringLiteral("No USB serial adapter was found.")
                                                   : QStringLiteral("No USB adapter answers with the board's ident.");
    } else {
        plan->targets = found_;
        startRun(std::move(plan), std::move(report));
        // pendingHadFile_ was kept from nextChip, so the refusal logic sees the state from before
        // the search.
        problem = startRound(pendingHadFile_);
    }
    // nextChip already emitted roundStarted, so a failure here must emit roundFinished too.
    if (!problem.isEmpty()) {
        emit roundFinished();
        emit notice(problem);
    }
}

QString Station::startRound(bool hadFile)
{
    // Judged at every round: the file may have been read again since the last.
    if (const QString problem = serialPlaceProblemText(*plan_); !problem.isEmpty())
        return problem;

    running_ = true;
    // One result is expected per board; result counts this down to close the round.
    resultsDue_ = run_->boards();
    roundClock_.start();
    for (TileState& t : tiles_) {
        t.sign = TileState::Sign::Running;
        t.reason.clear();
        t.chipId = QStringLiteral("-");
        t.step = QStringLiteral("Waiting for the board");
        t.progressValue = 0;
        t.serial.reset();
    }
    emit roundStarted();
    for (int i = 0; i < static_cast<int>(tiles_.size()); ++i)
        emit tileChanged(i);
    // The file was good before and is refused now. file_ still holds the old one, but it is not
    // sent.
    if (!fileProblem_.isEmpty() && hadFile) {
        // The file went bad since the last round: every chip of this round
        // is refused before anything is sent for it, and recorded so.
        auto refused = std::make_shared<RunFile>();
        refused->path = job_.file;
        refusedRound_ = true;
        // The refused round gets an empty RunFile carrying only the path.
        run_->refuseRound(refused, Outcome::failure(Reason::FileError, fileProblem_).at(zendrik::Step::File));
    } else {
        refusedRound_ = false;
        run_->startRound(file_);
    }
    return {};
}

void Station::stop()
{
    // Without a round or search this does nothing.
    if (running_)
        stop_->request();
}

bool Station::stopping() const { return running_ && stop_->requested(); }

void Station::shutDown()
{
    // The search thread writes found_ and reads *stop_, so it is joined before anything else is
    // torn down.
    if (searching_) {
        stop_->request();
        search_->wait();
        search_.reset();
        searching_ = false;
        running_ = false;
    }
    if (running_) {
        stop_->request();
        // As in result, a refused round is not waited for.
        if (!refusedRound_ && run_)
            run_->waitForRound();
        running_ = false;
    }
    finishRun();
}

void Station::finishRun()
{
    // finish runs before the resets, because the run holds the plan and a reference to *stop_.
    if (run_)
        run_->finish();
    run_.reset();
    plan_.reset();
    report_.reset();
}

void Station::updateSerialsLeft()
{
    // Cleared first, so the text stays empty when no serial numbers are set up.
    totals_.serialsLeft.clear();
    if (choices_.serialAddress.trimmed().isEmpty() || choices_.serialFile.isEmpty())
        return;
    // A blank or unreadable last number falls through to showing the next number.
    if (const std::optional<quint64> max = parseSerialMax(choices_.serialMax.trimmed())) {
        totals_.serialsLeft = serialNumbersLeftText(choices_.serialFile, *max);
        return;
    }
    // Without a last number: the number the next chip takes.
    const std::optional<quint64> next = nextSerialNumber(choices_.serialFile);
    totals_.serialsLeft = next ? QStringLiteral("Next serial number: %1").arg(*next)
                               : QStringLiteral("Next serial number: unknown, %1 cannot be read").arg(choices_.serialFile);
}

TileState* Station::tileOf(int board)
{
    // Events for a board with no tile are dropped, but result still counts them.
    if (board < 0 || board >= static_cast<int>(tiles_.size()))
        return nullptr;
    return &tiles_[static_cast<std::size_t>(board)];
}

void Station::started(int board, int, const QString& path)
{
    if (TileState* t = tileOf(board)) {
        t->port = path;
        emit tileChanged(board);
    }
}

void Station::step(int board, Step step)
{
    if (TileState* t = tileOf(board)) {
        // Only Connect has its own text; every other step shows "Chip".
        t->step = step == Step::Connect ? QStringLiteral("Connecting to the board") : QStringLiteral("Chip");
        emit tileChanged(board);
    }
}

void Station::status(int board, const QString& text)
{
    // An empty status keeps the last step shown.
    if (TileState* t = tileOf(board); t && !text.isEmpty()) {
        t->step = text;
        emit tileChanged(board);
    }
}

void Station::progress(int board, float maximum, float value)
{
    if (TileState* t = tileOf(board)) {
        // The floats are truncated toward zero.
        t->progressMaximum = static_cast<int>(maximum);
        t->progressValue = static_cast<int>(value);
        emit tileChanged(board);
    }
}

void Station::message(int board, const QString& text)
{
    if (TileState* t = tileOf(board)) {
        t->step = text;
        emit tileChanged(board);
    }
}

void Station::alert(int board, int kind)
{
    if (TileState* t = tileOf(board)) {
        // Kind 0 means the port did not open; any other kind reads as a silent board.
        t->step = kind == 0 ? QStringLiteral("The port is not open") : QStringLiteral("The board does not answer");
        emit tileChanged(board);
    }
}

void Station::result(int board, const ChipResult& r)
{
    if (TileState* t = tileOf(board)) {
        const QString id = foundId(device_, r.outcome);
        t->chipId = id;
        t->serial = r.serial;
        const bool lostRecord = !r.reportError.isEmpty();
        // A pass needs a good exit and a written record; a programmed chip whose record was lost
        // counts as failed.
        if (r.status == kExitOk && !lostRecord) {
            t->sign = TileState::Sign::Pass;
            t->reason.clear();
            ++t->passes;
            ++totals_.passed;
        } else {
            t->sign = r.stopped ? TileState::Sign::Stopped : TileState::Sign::Fail;
            // For a stopped chip, the stop text replaces the outcome and its detail.
            QString why = r.stopped ? QStringLiteral("Stopped before the chip was done") : capitalised(outcomeName(r.outcome));
            if (!r.detail.isEmpty() && !r.stopped)
                why += QStringLiteral(": ") + r.detail;
            if (lostRecord)
                why += QStringLiteral("; its record was not written: ") + r.reportError;
            t->reason = why;
            ++t->failures;
            ++totals_.failed;
        }
        // lost is set anew at every result, so a board that answers again is no longer marked.
        t->lost = r.outcome.reason == Reason::NoPort || r.outcome.reason == Reason::BoardSilent ||
                  r.detail.contains(QLatin1String("the port was lost"));
        if (r.serial)
            ++totals_.serialsUsed;
        emit tileChanged(board);
    }
    // The round closes only when the last expected result has arrived.
    if (--resultsDue_ > 0)
        return;
    // Every board has sent its result: the round is over.
    if (!refusedRound_)
        run_->waitForRound();
    running_ = false;
    totals_.rounds += 1;
    // The nanoseconds become seconds: 2500000000 gives 2.5.
    totals_.lastRoundSeconds = static_cast<double>(roundClock_.nsecsElapsed()) / 1e9;
    totals_.lastRoundChips = run_->boards();
    updateSerialsLeft();
    // Read before finishRun, which resets run_.
    const bool recordLost = run_->recordLost();
    // After a stop, or once the report lost a record, the boards let their
    // ports go; the next round starts afresh (and opens the report again).
    if (stop_->requested() || recordLost)
        finishRun();
    emit roundFinished();
    // The notice follows roundFinished, so the window shows it with the round already over.
    if (recordLost)
        emit notice(QStringLiteral("The report did not take a chip's record, so the round's boards stopped. "
                                   "Make room for the report (or choose another), then press Next chip."));
}

}  // namespace zendrik
