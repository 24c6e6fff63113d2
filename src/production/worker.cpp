#include "production/worker.h"

#include "devices/devices.h"
#include "files/output_file.h"
#include "image/code_image.h"
#include "image/hex_writer.h"
#include "operations/connection.h"
#include "operations/session.h"
#include "production/board_display.h"
#include "production/plan.h"
#include "production/report.h"
#include "production/rounds.h"
#include "production/run_file.h"
#include "production/serial_counter.h"
#include "production/statuses.h"
#include "production/stop_token.h"

#include <QElapsedTimer>

#include <algorithm>

namespace zendrik {

BoardWorker::BoardWorker(std::shared_ptr<const RunPlan> plan, int board, BoardEvents& events, const StopToken& stop)
    : plan_(std::move(plan)), board_(board), events_(events), stop_(stop)
{
}

void BoardWorker::run(Rounds& rounds)
{
    const RunPlan& plan = *plan_;
    const Target& target = plan.targets[static_cast<std::size_t>(board_)];
    BoardDisplay display(events_, board_, stop_, BoardDisplay::Settings{plan.protection, plan.verify, {}});
    Session s(display, WaitMode::Blocking);
    s.link.setStopRequest(&stop_.flag());
    s.link.ports().setPinned(plan.pins);
    const int n = target.sessionCom();
    if (!target.path.isEmpty())
        s.link.setPortPath(n, target.path);
    Select_Device(s.device, plan.device);
    events_.started(board_, n, s.link.pathFor(n));
    if (plan.tracing) {
        QObject::connect(&s.link, &Link::commandWritten, &s.link,
                         [this](const QByteArray& bytes) { events_.sent(board_, bytes); });
        QObject::connect(&s.link, &Link::lineReceived, &s.link,
                         [this](const QString& line) { events_.received(board_, line); });
    }

    // Serial numbers: one per chip, taken after its ID check and before its
    // erase; the chip's checksum must then be the one the image adds up to.
    std::optional<quint64> serial;
    if (plan.serial) {
        const SerialPlan& sp = *plan.serial;
        s.hooks.beforeErase = [&] {
            const SerialTaken taken = takeSerialNumber(sp.file, sp.bytes, sp.max);
            if (!taken.number)
                return Outcome::failure(Reason::FileError, taken.error);
            serial = taken.number;
            writeSerialNumber(s.image, sp.address, *taken.number, sp.bytes, sp.bigEndian);
            return Outcome::done();
        };
        s.hooks.confirmChecksum = true;
    }

    int seen = 0;
    std::shared_ptr<const RunFile> file;
    std::optional<Outcome> refusal;
    while (rounds.next(seen, file, refusal)) {
        QElapsedTimer clock;
        clock.start();
        serial.reset();
        display.setFile(file ? file->path : QString());
        // A port that went away since the last chip (a USB hiccup, a cable
        // swapped, the board restarted) shows as lost here at the latest.
        // Such a board, and one that never answered, is opened again by the
        // same name for this chip: a by-id name finds its adapter under
        // whatever ttyUSB number it came back as.
        if (triedToConnect_ && !refusal && !stop_.requested()) {
            s.link.dropStaleInput(20, 100);
            if (s.link.Com_Port == 0 || !connected_.ok()) {
                triedToConnect_ = false;
                Active_Com_Menu(s, 0);
                s.link.ports().refresh();
                if (!target.path.isEmpty())
                    s.link.setPortPath(n, target.path);
            }
        }
        if (!triedToConnect_ && !refusal) {
            triedToConnect_ = true;
            events_.step(board_, BoardEvents::Step::Connect);
            connected_ = chooseComPort(s, n);
            if (s.link.serialPort().isOpen())
                events_.adapterLatency(board_, s.link.pathFor(n), s.link.latency().timerBefore(),
                                       s.link.latency().timerNow());
            // The firmware text goes into the records: one exchange, only
            // when they are kept.
            if (connected_.ok() && plan.recording && !stop_.requested())
                firmware_ = readFirmwareText(s);
        }
        ChipResult r;
        if (refusal) {
            // The round's file was refused: nothing is sent for this chip.
            r.outcome = *refusal;
            r.status = exitFor(*refusal);
        } else if (stop_.requested()) {
            r.outcome = Outcome::failure(Reason::Failed, QStringLiteral("interrupted"));
            r.status = stoppedStatus(stop_.signal());
        } else if (!connected_.ok()) {
            r.outcome = connected_.at(Step::Connect);
            r.status = exitFor(connected_);
        } else if (const std::optional<Outcome> refused = refusedBeforeChip(file.get())) {
            r.outcome = *refused;
            r.status = exitFor(r.outcome);
        } else {
            events_.step(board_, BoardEvents::Step::Chip);
            r = runChip(s, file.get());
        }
        r.stopped = stop_.requested();
        r.cause = failureCause(s.device, r.outcome);
        r.lastStatus = display.lastStatus();
        r.serial = serial;
        r.firmware = firmware_;
        r.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        if (r.step == Step::None)
            r.step = r.outcome.step;
        if (r.status != kExitOk && r.detail.isEmpty())
            r.detail = failureDetail(r.cause.isEmpty() ? r.lastStatus : r.cause, r.outcome,
                                     r.stopped ? stoppedText(stop_.signal()) : QString(),
                                     connected_.ok() && s.link.Com_Port == 0);
        // A chip cut short by a stop is left out of the report, unless it
        // took a serial number: that number is gone, and the report says
        // where. A record the report could not take fails the chip: the
        // report is an output like any other, and no chip on this board
        // runs after it.
        // The front end still gets the chip's own outcome (what it read is
        // true) and says why the record is missing from reportError; the
        // summary counts the chip as failed for its lost record.
        const bool recordLost = (!r.stopped || r.serial) && !record(s, file.get(), r);
        if (recordLost) {
            tally_.recordLost = r.reportError;
            r.status = std::max(r.status, kExitUsage);
        }
        tally_.last = r;
        if (recordLost) {
            Outcome lost = Outcome::failure(Reason::FileError, QStringLiteral("the record was not written: ") + r.reportError);
            lost.ids = r.outcome.ids;
            lost.value = r.outcome.value;
            tally_.last.outcome = lost;
        }
        tally_.lastId = foundId(s.device, r.outcome);
        if (serial)
            tally_.serials.push_back(*serial);
        if (r.status == kExitOk)
            ++tally_.passes;
        else
            ++tally_.failures;
        tally_.worstStatus = std::max(tally_.worstStatus, r.status);
        events_.result(board_, r);
        rounds.finished();
    }
    s.link.closePort();
}

ChipResult BoardWorker::runChip(Session& s, const RunFile* file)
{
    const RunPlan& plan = *plan_;
    // Every chip starts from the file as read (a serial number written into
    // the last chip's image must not stay).
    if (file) {
        s.image = file->image;
        s.lastFile = file->lastFile;
    }
    ChipResult r;
    r.outcome = plan.task.run(s);
    r.status = exitFor(r.outcome);
    if (plan.task.readsFlash && r.outcome.ok() && !stop_.requested())
        r.status = finishRead(s, r);
    if (stop_.requested())
        r.status = stoppedStatus(stop_.signal());
    return r;
}

std::optional<Outcome> BoardWorker::refusedBeforeChip(const RunFile* file) const
{
    if (!tally_.recordLost.isEmpty())
        return Outcome::failure(Reason::FileError,
                                QStringLiteral("the last chip's record was not written (%1): no chip runs after it")
                                    .arg(tally_.recordLost));
    const RunPlan& plan = *plan_;
    if (plan.serial && file && !plan.serial->overwrite) {
        const SerialPlan& sp = *plan.serial;
        if (const QString problem = serialPlaceProblem(file->image, sp.address, sp.bytes, sp.fill); !problem.isEmpty())
            return Outcome::failure(Reason::FileError, file->path + QStringLiteral(": ") + problem).at(Step::Serial);
    }
    return std::nullopt;
}

int BoardWorker::finishRead(Session& s, ChipResult& r)
{
    int bad = 0;
    const auto bytes = imageBytes(s.image, flashBytes(s.device), &bad);
    if (!bytes) {
        r.badByte = BadByte{bad, s.image.Code_Buffer[static_cast<std::size_t>(bad)].text()};
        r.step = Step::Read;
        r.detail = QStringLiteral("the board sent \"%1\" for the byte at 0x%2, which is not a hex byte")
                       .arg(r.badByte->text, QStringLiteral("%1").arg(bad, 4, 16, QLatin1Char('0')).toUpper());
        return kExitFailed;
    }
    if (!plan_->output) {
        r.flash = *bytes;
        return kExitOk;
    }
    // Flash data only: the chip's protection bytes cannot be read back, and
    // a checksum area without a protection area in front of it is not the
    // toolchain's layout.
    if (const WriteResult written = plan_->output->write(formatHexFile(*bytes)); !written) {
        r.outputError = written.error;
        r.step = Step::Read;
        r.detail = QStringLiteral("cannot write %1: %2").arg(plan_->output->path(), written.error);
        return kExitUsage;
    }
    return kExitOk;
}

bool BoardWorker::record(const Session& s, const RunFile* file, ChipResult& r)
{
    const RunPlan& plan = *plan_;
    if (!plan.recording)
        return true;
    r.record = chipRecord(plan, file, RecordPlace{s.link.pathFor(plan.targets[static_cast<std::size_t>(board_)].sessionCom()), &s.device}, r);
    if (!plan.report)
        return true;
    if (const WriteResult written = plan.report->append(r.record); !written) {
        r.reportError = written.error;
        return false;
    }
    return true;
}

}  // namespace zendrik
