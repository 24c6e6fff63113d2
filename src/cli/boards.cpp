#include "cli/boards.h"

#include "cli/cli_feedback.h"
#include "cli/cli_options.h"
#include "cli/cli_run.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "devices/devices.h"
#include "files/output_file.h"
#include "image/hex_file.h"
#include "image/hex_writer.h"
#include "link/protocol.h"
#include "operations/chip_ops.h"
#include "operations/config_ops.h"
#include "operations/connection.h"
#include "operations/file_ops.h"
#include "operations/production.h"
#include "operations/session.h"
#include "settings/config.h"
#include "settings/ports_file.h"
#include "settings/serial_numbers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>

namespace zendrik::cli {

namespace {

int exitFor(const Outcome& outcome)
{
    switch (outcome.reason) {
    case Reason::Done: return kExitOk;
    case Reason::Failed: return kExitFailed;
    case Reason::FileError: return kExitUsage;
    case Reason::NoPort: return kExitNoBoard;
    case Reason::BoardSilent: return kExitNoBoard;
    case Reason::IdMismatch: return kExitIdMismatch;
    case Reason::VerifyDiffers: return kExitVerifyMismatch;
    case Reason::Busy: return kExitFailed;
    }
    return kExitFailed;
}

// The outcome in a word or two, for the summary and the report.
QString outcomeName(const Outcome& outcome)
{
    switch (outcome.reason) {
    case Reason::Done: return QStringLiteral("done");
    case Reason::Busy: return QStringLiteral("busy");
    case Reason::NoPort: return QStringLiteral("no port");
    case Reason::BoardSilent: return QStringLiteral("no board");
    case Reason::IdMismatch: return QStringLiteral("ID mismatch");
    case Reason::Failed: return QStringLiteral("failed");
    case Reason::VerifyDiffers: return QStringLiteral("verify differs");
    case Reason::FileError: return QStringLiteral("file error");
    }
    return {};
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
    }
}

// One reply of an ID query as the messages show it.
QString idText(const QString& reply) { return reply.isEmpty() ? QStringLiteral("no answer") : reply; }

// What a failure's outcome tells beyond the status texts, in words.
QString failureCause(const DeviceState& device, const Outcome& o)
{
    switch (o.reason) {
    case Reason::IdMismatch:
        if (!o.ids)
            return {};
        return QStringLiteral("expected %1 (%2), found %3 in the ZIF socket, %4 on the board")
            .arg(device.Device_ID, device.name, idText(o.ids->socket), idText(o.ids->board));
    case Reason::VerifyDiffers: {
        if (!o.difference)
            return {};
        const Difference& d = *o.difference;
        return QStringLiteral("0x") + QStringLiteral("%1").arg(d.address, 4, 16, QLatin1Char('0')).toUpper() +
               QStringLiteral(": expected %1, chip has %2")
                   .arg(d.expected.isEmpty() ? QStringLiteral("nothing") : d.expected, d.actual);
    }
    default: return o.detail;
    }
}

// A line for standard error: a file's fault reads "FILE:LINE: reason", as
// a compiler's does; the others "zendrik-cli: …".
QString failureText(const DeviceState& device, const Outcome& o)
{
    if (o.reason == Reason::FileError)
        return o.detail;
    const QString why = failureCause(device, o);
    return why.isEmpty() ? QString() : QStringLiteral("zendrik-cli: ") + why;
}

// The ID the chip answered with, for the summary: the matching one, else
// whatever was there instead.
QString foundId(const DeviceState& device, const Outcome& o)
{
    if (!o.ids)
        return QStringLiteral("-");
    if (o.ids->socket == device.Device_ID || o.ids->board == device.Device_ID)
        return device.Device_ID;
    if (!o.ids->socket.isEmpty() && o.ids->socket != QLatin1String("0000"))
        return o.ids->socket;
    return o.ids->board.isEmpty() ? QStringLiteral("-") : o.ids->board;
}

// What the run works with once the options and the settings file are merged.
struct RunSettings {
    std::vector<PortChoice> ports;
    int device = kDefaultDeviceIndex;
    int protection = 0;
    bool verify = true;
};

// The settings file only fills in the port, the device and the protection
// that the command line left open. The window's own file is taken as far
// as it reads cleanly, like the window takes it (a named one is whole by
// now); a stored "no selection" (-1) falls back to the built-in default.
RunSettings mergeSettings(const CliOptions& o, const ConfigReading& cfg)
{
    RunSettings r;
    const ConfigValues& v = cfg.values;
    if (!o.ports.empty())
        r.ports = o.ports;
    else if (cfg.has(Setting::Port) && v.comPort >= 1 && v.comPort <= 8)
        r.ports.push_back(PortChoice{v.comPort, {}, PortChoice::Find::No});
    if (o.device)
        r.device = *o.device;
    else if (cfg.has(Setting::Device) && v.deviceIndex >= 0)
        r.device = v.deviceIndex;
    if (o.protection)
        r.protection = *o.protection;
    else if (cfg.has(Setting::Protection) && v.protectionIndex >= 0)
        r.protection = v.protectionIndex;
    // The command line verifies after programming unless told not to, as
    // other programmers' command lines do; the window's tick is the window's.
    r.verify = o.verify.value_or(true);
    return r;
}

// The rounds of a run: one chip per board in each. The main thread starts a
// round and waits until every board has finished it; each board waits for
// the next round or the end.
class Rounds {
public:
    void start()
    {
        std::lock_guard lock(mutex_);
        ++round_;
        done_ = 0;
        changed_.notify_all();
    }
    void waitUntilDone(int boards)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_ >= boards; });
    }
    void end()
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // A board: false when the run has ended.
    bool next(int& seen)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return ended_ || round_ > seen; });
        if (ended_)
            return false;
        seen = round_;
        return true;
    }
    void finished()
    {
        std::lock_guard lock(mutex_);
        ++done_;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int round_ = 0;
    int done_ = 0;
    bool ended_ = false;
};

// The HEX file as every board takes it.
// Size, inode and modification time of a file, as one stat gives them.
struct FileStamp {
    qint64 size = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_size, st.st_ino, qint64{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

struct SharedFile {
    std::shared_ptr<const CodeImage> image;  // null: no file
    std::optional<LastFile> lastFile;
    QString path;
    QString sha256;
    QString declaredChecksum;
    // What tells that the file changed (for --loop), taken before it was
    // read: a save during the read shows as a change.
    std::optional<FileStamp> stamp;
};

// What every board of the run shares, read-only while the boards run.
struct Job {
    const CliOptions* options = nullptr;
    RunSettings settings;
    std::map<int, QString> pins;  // ports.conf
    SharedFile file;
    // --report: JSON Lines, one record a line, appended whole by one write.
    AppendFile* report = nullptr;
    OutputFile* output = nullptr;  // read -o, checked before the run
    bool recording = false;  // --report or --json
};

// One board to run on.
struct Target {
    QString label;  // "COM3", or the path when no COM number was given
    int comNumber = 0;
    QString path;
};

// How one chip went.
struct ChipResult {
    Outcome outcome;
    int status = kExitOk;
    double seconds = 0;
    std::optional<quint64> serial;
    QString firmware;
};

// One board: a thread of its own with its session, its connection and its
// chips.
class Board {
public:
    Board(Console& con, const Job& job, Target target, int index, bool several)
        : con_(con), job_(job), target_(std::move(target)), index_(index),
          prefix_(several ? QStringLiteral("[%1] ").arg(target_.label) : QString())
    {
    }

    void run(Rounds& rounds);

    const Target& target() const { return target_; }
    const ChipResult& last() const { return last_; }
    QString lastId() const { return lastId_; }
    int passes() const { return passes_; }
    int failures() const { return failures_; }
    int worstStatus() const { return worst_; }

private:
    ChipResult runChip(Session& s, CliFeedback& fb);
    int reportOutcome(const CliFeedback& fb, const Session& s, const Outcome& outcome);
    int finishRead(Session& s);
    // False when the report could not take the record.
    bool record(const Session& s, const ChipResult& r);
    void err(const QString& line) { con_.err(prefix_ + line); }

    Console& con_;
    const Job& job_;
    Target target_;
    int index_;
    QString prefix_;

    Outcome connected_ = Outcome::failure(Reason::NoPort);
    bool triedToConnect_ = false;
    QString firmware_;
    ChipResult last_;
    QString lastId_ = QStringLiteral("-");
    int passes_ = 0;
    int failures_ = 0;
    int worst_ = kExitOk;
};

void Board::run(Rounds& rounds)
{
    const CliOptions& o = *job_.options;
    CliFeedback fb(con_, o.quiet || o.json, o.verbose, prefix_, index_);
    Session s(fb, WaitMode::Blocking);
    s.link.setStopRequest(&StopSignals::flag());
    s.link.ports().setPinned(job_.pins);
    int n = target_.comNumber;
    if (n == 0) {
        // A device path is reached through COM1's item, its path given outright.
        n = 1;
        s.link.setPortPath(n, target_.path);
    }
    fb.setPortPath(s.link.pathFor(n));
    fb.setProtection(job_.settings.protection);
    fb.setVerify(job_.settings.verify);
    fb.setFile(job_.file.path);
    Select_Device(s.device, job_.settings.device);

    if (o.verbose) {
        const DeviceInfo& d = kDevices[static_cast<std::size_t>(job_.settings.device)];
        err(QStringLiteral("# device %1, protection \"%2\", verify after program %3, COM%4 = %5")
                .arg(qs(d.name), qs(kProtections[static_cast<std::size_t>(job_.settings.protection)].text),
                     job_.settings.verify ? QStringLiteral("on") : QStringLiteral("off"), QString::number(n),
                     s.link.pathFor(n)));
        QObject::connect(&s.link, &Link::commandWritten, &s.link,
                         [this](const QByteArray& bytes) { err(QStringLiteral("> ") + traceText(bytes)); });
        QObject::connect(&s.link, &Link::lineReceived, &s.link,
                         [this](const QString& line) { err(QStringLiteral("< ") + traceText(line.toLatin1())); });
    }

    // Serial numbers: one per chip, taken after its ID check and before its
    // erase; the chip's checksum must then be the one the image adds up to.
    std::optional<quint64> serial;
    if (o.serialAddress) {
        s.hooks.beforeErase = [&] {
            const SerialTaken taken = takeSerialNumber(o.serialFile, o.serialFormat.bytes);
            if (!taken.number)
                return Outcome::failure(Reason::FileError, taken.error);
            serial = taken.number;
            writeSerialNumber(s.image, *o.serialAddress, *taken.number, o.serialFormat.bytes, o.serialFormat.bigEndian);
            return Outcome::done();
        };
        s.hooks.confirmChecksum = true;
    }

    int seen = 0;
    while (rounds.next(seen)) {
        QElapsedTimer clock;
        clock.start();
        serial.reset();
        if (!triedToConnect_) {
            triedToConnect_ = true;
            connected_ = chooseComPort(s, n);
            if (s.link.serialPort().isOpen())
                for (const QString& line : latencyLines(s.link.latency(), s.link.pathFor(n), o.verbose))
                    err(line);
            // The firmware text goes into the records: one exchange, only
            // when they are kept.
            if (connected_.ok() && job_.recording && !StopSignals::received())
                firmware_ = readFirmwareText(s);
        }
        ChipResult r;
        if (StopSignals::received()) {
            r.outcome = Outcome::failure(Reason::Failed, QStringLiteral("interrupted"));
            r.status = 128 + StopSignals::signal();
        } else if (!connected_.ok()) {
            r.outcome = connected_;
            r.status = reportOutcome(fb, s, connected_);
        } else {
            r = runChip(s, fb);
        }
        r.serial = serial;
        r.firmware = firmware_;
        r.seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        last_ = r;
        lastId_ = foundId(s.device, r.outcome);
        if (r.status == kExitOk)
            ++passes_;
        else
            ++failures_;
        worst_ = std::max(worst_, r.status);
        // A chip cut short by a signal is left out of the report, unless it
        // took a serial number: that number is gone, and the report says where.
        // A record the report could not take fails the run: the report is an
        // output like any other.
        if ((!StopSignals::received() || r.serial) && !record(s, r))
            worst_ = std::max(worst_, kExitUsage);
        con_.endBar(index_);
        rounds.finished();
    }
    s.link.closePort();
}

ChipResult Board::runChip(Session& s, CliFeedback& fb)
{
    // Every chip starts from the file as read (a serial number written into
    // the last chip's image must not stay).
    if (job_.file.image) {
        s.image = *job_.file.image;
        s.lastFile = job_.file.lastFile;
    }
    ChipResult r;
    const CliOptions& o = *job_.options;
    switch (o.action) {
    case Action::Program: r.outcome = autoProgram(s); break;
    case Action::Verify: r.outcome = verifyChip(s); break;
    case Action::Read: r.outcome = readChip(s); break;
    case Action::Erase: r.outcome = eraseChip(s); break;
    case Action::Secure: r.outcome = secureDevice(s); break;
    case Action::Checksum: r.outcome = readChecksum(s); break;
    case Action::Id: r.outcome = readId(s); break;
    case Action::Reset: r.outcome = resetTarget(s); break;
    case Action::Firmware: r.outcome = checkFirmware(s); break;
    case Action::Devices:
    case Action::Ports: break;
    }
    r.status = reportOutcome(fb, s, r.outcome);
    if (o.action == Action::Read && r.outcome.ok() && !StopSignals::received())
        r.status = finishRead(s);
    if (StopSignals::received())
        r.status = 128 + StopSignals::signal();
    return r;
}

int Board::reportOutcome(const CliFeedback& fb, const Session& s, const Outcome& outcome)
{
    const CliOptions& o = *job_.options;
    const int status = exitFor(outcome);
    if (status == kExitOk) {
        // Quiet runs print what was asked for, alone, for a script to take.
        if (o.quiet && !outcome.value.isEmpty() &&
            (o.action == Action::Checksum || o.action == Action::Id || o.action == Action::Firmware))
            con_.out(prefix_ + outcome.value);
        return status;
    }
    if (StopSignals::received())
        return status;
    // Quiet runs still owe the user the reason for a failure.
    if ((o.quiet || o.json) && !fb.lastStatus().isEmpty())
        err(fb.lastStatus());
    if (const QString line = failureText(s.device, outcome); !line.isEmpty())
        err(line);
    return status;
}

int Board::finishRead(Session& s)
{
    const CliOptions& o = *job_.options;
    const int size = flashBytes(s.device);
    int bad = 0;
    const auto bytes = imageBytes(s.image, size, &bad);
    if (!bytes) {
        const ByteText& entry = s.image.Code_Buffer[static_cast<std::size_t>(bad)];
        err(QStringLiteral("zendrik-cli: the board sent \"%1\" for the byte at 0x%2, which is not a hex byte; %3")
                .arg(entry.text(), QStringLiteral("%1").arg(bad, 4, 16, QLatin1Char('0')).toUpper(),
                     o.output.isEmpty() ? QStringLiteral("no dump printed")
                                        : QStringLiteral("%1 not written").arg(o.output)));
        return kExitFailed;
    }
    if (o.output.isEmpty()) {
        con_.outRaw(hexDump(*bytes));
        return kExitOk;
    }
    // Flash data only: the chip's protection bytes cannot be read back, and
    // a checksum area without a protection area in front of it is not the
    // toolchain's layout.
    if (const WriteResult written = job_.output->write(formatHexFile(*bytes)); !written) {
        err(QStringLiteral("zendrik-cli: cannot write %1: %2; nothing was written").arg(o.output, written.error));
        return kExitUsage;
    }
    return kExitOk;
}

bool Board::record(const Session& s, const ChipResult& r)
{
    if (!job_.recording)
        return true;
    const CliOptions& o = *job_.options;
    QJsonObject rec;
    const QDateTime now = QDateTime::currentDateTime();
    rec[QStringLiteral("time")] = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODate);
    rec[QStringLiteral("host")] = QSysInfo::machineHostName();
    rec[QStringLiteral("port")] = s.link.pathFor(target_.comNumber == 0 ? 1 : target_.comNumber);
    rec[QStringLiteral("firmware")] = r.firmware.isEmpty() ? QJsonValue() : QJsonValue(r.firmware);
    rec[QStringLiteral("device")] = s.device.name;
    rec[QStringLiteral("action")] = actionName(o.action);
    const SharedFile& f = job_.file;
    rec[QStringLiteral("file")] = f.path.isEmpty() ? QJsonValue() : QJsonValue(f.path);
    rec[QStringLiteral("file_sha256")] = f.sha256.isEmpty() ? QJsonValue() : QJsonValue(f.sha256);
    rec[QStringLiteral("file_checksum")] = f.declaredChecksum.isEmpty() ? QJsonValue() : QJsonValue(f.declaredChecksum);
    const bool checksumRead = (o.action == Action::Checksum || o.serialAddress) && !r.outcome.value.isEmpty();
    rec[QStringLiteral("chip_checksum")] = checksumRead ? QJsonValue(r.outcome.value) : QJsonValue();
    if (r.outcome.ids) {
        QJsonObject ids;
        ids[QStringLiteral("socket")] = r.outcome.ids->socket;
        ids[QStringLiteral("board")] = r.outcome.ids->board;
        rec[QStringLiteral("ids")] = ids;
    } else {
        rec[QStringLiteral("ids")] = QJsonValue();
    }
    const bool protects = o.action == Action::Program || o.action == Action::Secure;
    rec[QStringLiteral("protection")] =
        protects ? QJsonValue(qs(kProtections[static_cast<std::size_t>(job_.settings.protection)].text)) : QJsonValue();
    rec[QStringLiteral("verify")] = o.action == Action::Program ? QJsonValue(job_.settings.verify) : QJsonValue();
    rec[QStringLiteral("serial")] = r.serial ? QJsonValue(static_cast<qint64>(*r.serial)) : QJsonValue();
    rec[QStringLiteral("outcome")] = outcomeName(r.outcome);
    rec[QStringLiteral("detail")] = failureCause(s.device, r.outcome);
    rec[QStringLiteral("exit_status")] = r.status;
    rec[QStringLiteral("seconds")] = std::round(r.seconds * 1000.0) / 1000.0;
    const QByteArray line = QJsonDocument(rec).toJson(QJsonDocument::Compact) + '\n';
    bool kept = true;
    if (const WriteResult written = job_.report->append(line); !written) {
        err(QStringLiteral("zendrik-cli: cannot append to the report: ") + written.error);
        kept = false;
    }
    if (o.json)
        con_.outRaw(line);
    return kept;
}

// Reads the HEX file (or standard input) once, in a session of its own.
struct FileLoad {
    SharedFile file;
    Outcome outcome = Outcome::done();
};

FileLoad loadSharedFile(Console& con, const CliOptions& o, int device)
{
    FileLoad out;
    CliFeedback fb(con, o.quiet || o.json, o.verbose);
    Session loader(fb, WaitMode::Blocking);
    Select_Device(loader.device, device);
    const bool stdinFile = o.file == QLatin1String("-");
    const std::optional<FileStamp> stamp = stdinFile ? std::nullopt : stampOf(o.file);
    out.outcome = stdinFile ? loadHexStandardInput(loader, &StopSignals::flag()) : Load_Hex_File(loader, o.file);
    if (!out.outcome.ok()) {
        if (StopSignals::received())
            return out;  // the caller says why
        if (const QString line = failureText(loader.device, out.outcome); !line.isEmpty())
            con.err(line);
        return out;
    }
    // --fill: the bytes the file leaves out, given on purpose.
    if (!o.fill.isEmpty())
        fillMissingData(loader.image, ByteText(o.fill[0].toLatin1(), o.fill[1].toLatin1()));
    SharedFile& f = out.file;
    f.image = std::make_shared<const CodeImage>(loader.image);
    f.lastFile = loader.lastFile;
    f.path = o.file;
    f.declaredChecksum = loader.image.File_Checksum.toUpper();
    f.sha256 = QString::fromLatin1(loader.lastFile->sha256);  // of the very bytes parsed
    f.stamp = stamp;
    return out;
}

bool fileChanged(const SharedFile& f)
{
    const std::optional<FileStamp> now = stampOf(f.path);
    return !now || !f.stamp || *now != *f.stamp;
}

// --loop: the operator's word for the next chip. Enter goes on; "q" or the
// end of input stops. A stop signal ends the wait too.
bool operatorWantsNext(Console& con)
{
    con.err(QStringLiteral("Next chip: put it in and press Enter (q and Enter to stop)."));
    QByteArray line;
    for (;;) {
        if (StopSignals::received())
            return false;
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char c = 0;
        const ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n <= 0)
            return false;  // end of input
        if (c == '\n')
            break;
        line += c;
    }
    return line.trimmed().toLower() != "q";
}

// The summary after a run on several boards, or a loop.
void printSummary(Console& con, const CliOptions& o, const std::vector<std::unique_ptr<Board>>& boards)
{
    qsizetype width = 4;
    for (const auto& b : boards)
        width = std::max(width, b->target().label.size());
    QStringList out;
    if (o.loop) {
        out << QStringLiteral("%1  %2  %3  %4").arg(QStringLiteral("Port"), -static_cast<int>(width))
                   .arg(QStringLiteral("Passed"))
                   .arg(QStringLiteral("Failed"))
                   .arg(QStringLiteral("Last result"));
        for (const auto& b : boards)
            out << QStringLiteral("%1  %2  %3  %4")
                       .arg(b->target().label, -static_cast<int>(width))
                       .arg(b->passes(), 6)
                       .arg(b->failures(), 6)
                       .arg(outcomeName(b->last().outcome));
    } else {
        out << QStringLiteral("%1  %2  %3  %4")
                   .arg(QStringLiteral("Port"), -static_cast<int>(width))
                   .arg(QStringLiteral("ID"), -4)
                   .arg(QStringLiteral("Result"), -14)
                   .arg(QStringLiteral("Time"));
        for (const auto& b : boards)
            out << QStringLiteral("%1  %2  %3  %4 s")
                       .arg(b->target().label, -static_cast<int>(width))
                       .arg(b->lastId(), -4)
                       .arg(outcomeName(b->last().outcome), -14)
                       .arg(b->last().seconds, 0, 'f', 1);
    }
    for (const QString& line : out) {
        if (o.json)
            con.err(line);
        else
            con.out(line);
    }
}

}  // namespace

int runBoards(Console& con, const CliOptions& o)
{
    auto usage = [&](const QString& message) {
        con.err(QStringLiteral("zendrik-cli: ") + message);
        return kExitUsage;
    };
    if (o.action == Action::Devices) {
        con.outRaw(deviceTable());
        return kExitOk;
    }

    // The settings file the window uses, unless --config names another; the
    // ports file beside it pins COM numbers.
    const QString configFile = settingsFilePath(o.configFile, QCoreApplication::applicationDirPath());
    const PortsFile portsFile = readPortsFile(portsFilePath(configFile));
    for (const QString& problem : portsFile.problems)
        con.err(problem);
    if (o.action == Action::Ports) {
        PortMap ports;
        ports.setPinned(portsFile.pins);
        con.outRaw(portTable(ports));
        return kExitOk;
    }

    const ConfigReading cfg = readConfigFile(configFile);
    // The window's own file may well be missing or cut, and is taken as far
    // as it reads, as the window takes it. A file named on purpose (--config,
    // $ZENDRIK_CONFIG) is used whole or not at all: a script whose file
    // stores Full Protection must never program with the defaults instead.
    if (!namedSettingsFile(o.configFile).isEmpty()) {
        if (const QString fault = cfg.faultText(configFile); !fault.isEmpty()) {
            con.err(fault);
            return kExitUsage;
        }
    }
    Job job;
    job.options = &o;
    job.settings = mergeSettings(o, cfg);
    job.pins = portsFile.pins;
    if (job.settings.ports.empty())
        return usage(QStringLiteral("no port: give one with -p (%1 names none)").arg(configFile));
    OutputFile output;
    job.output = &output;
    if (!o.output.isEmpty()) {
        if (const QString problem = output.prepare(o.output); !problem.isEmpty())
            return usage(QStringLiteral("cannot write the output: ") + problem);
    }
    if (o.serialAddress) {
        DeviceState device;
        Select_Device(device, job.settings.device);
        const int address = *o.serialAddress;
        const int bytes = o.serialFormat.bytes;
        if (address + bytes > flashBytes(device))
            return usage(QStringLiteral("--serial 0x%1: %2 bytes there pass the end of the %3's %4 KB of flash")
                             .arg(address, 4, 16, QLatin1Char('0'))
                             .arg(bytes)
                             .arg(device.name)
                             .arg(flashBytes(device) / 1024));
        if (address / kBlockBytes != (address + bytes - 1) / kBlockBytes)
            return usage(QStringLiteral("--serial 0x%1: %2 bytes there cross a block boundary")
                             .arg(address, 4, 16, QLatin1Char('0'))
                             .arg(bytes));
    }
    AppendFile report;
    job.report = &report;
    job.recording = !o.report.isEmpty() || o.json;
    if (!o.report.isEmpty()) {
        if (const QString why = report.open(o.report); !why.isEmpty())
            return usage(QStringLiteral("cannot append to the report %1: %2").arg(o.report, why));
    }

    StopSignals stopSignals;
    auto interrupted = [&] {
        con.clearBar();
        const int sig = StopSignals::signal();
        con.err(sig == SIGINT ? QStringLiteral("zendrik-cli: interrupted")
                              : QStringLiteral("zendrik-cli: stopped by %1").arg(QLatin1String(signalName(sig))));
        return 128 + sig;
    };

    // The file is read once, before anything is sent; "-" is standard input.
    if (!o.file.isEmpty()) {
        FileLoad loaded = loadSharedFile(con, o, job.settings.device);
        if (StopSignals::received())
            return interrupted();
        if (!loaded.outcome.ok())
            return exitFor(loaded.outcome);
        job.file = std::move(loaded.file);
    }

    // The boards: as named, or found among the USB adapters.
    std::vector<Target> targets;
    for (const PortChoice& p : job.settings.ports) {
        if (p.find == PortChoice::Find::No) {
            targets.push_back(Target{p.comNumber ? QStringLiteral("COM%1").arg(p.comNumber) : p.path, p.comNumber, p.path});
            continue;
        }
        CliFeedback fb(con, true, false);
        Session finder(fb, WaitMode::Blocking);
        finder.link.setStopRequest(&StopSignals::flag());
        finder.link.ports().setPinned(job.pins);
        const std::vector<int> found = findBoards(finder, p.find == PortChoice::Find::All);
        if (StopSignals::received())
            return interrupted();
        const QString option = p.find == PortChoice::Find::All ? QStringLiteral("all") : QStringLiteral("auto");
        if (found.empty()) {
            con.err(usbAdapterPorts(finder.link.ports()).empty()
                        ? QStringLiteral("zendrik-cli: -p %1: no USB serial adapter found").arg(option)
                        : QStringLiteral("zendrik-cli: -p %1: no USB adapter answers with the board's ident").arg(option));
            return kExitNoBoard;
        }
        for (const int n : found) {
            con.err(QStringLiteral("zendrik-cli: -p %1: the board answers on COM%2 (%3)")
                        .arg(option)
                        .arg(n)
                        .arg(finder.link.pathFor(n)));
            targets.push_back(Target{QStringLiteral("COM%1").arg(n), n, {}});
        }
    }

    const bool several = targets.size() > 1;
    QStringList labels;
    for (const Target& t : targets)
        labels << QStringLiteral("[%1]").arg(t.label);
    con.setBoards(labels);
    con.setBarEnabled(!o.quiet && !o.json);

    std::vector<std::unique_ptr<Board>> boards;
    for (std::size_t i = 0; i < targets.size(); ++i)
        boards.push_back(std::make_unique<Board>(con, job, targets[i], static_cast<int>(i), several));
    Rounds rounds;
    std::vector<std::unique_ptr<QThread>> threads;
    for (const auto& b : boards) {
        threads.emplace_back(QThread::create([&rounds, board = b.get()] { board->run(rounds); }));
        threads.back()->start();
    }

    int status = kExitOk;
    int chips = 0;
    for (;;) {
        rounds.start();
        rounds.waitUntilDone(static_cast<int>(boards.size()));
        ++chips;
        if (StopSignals::received() || !o.loop)
            break;
        if (!operatorWantsNext(con))
            break;
        // A file that changed since it was read is read again for the next chip.
        if (!job.file.path.isEmpty() && fileChanged(job.file)) {
            FileLoad reloaded = loadSharedFile(con, o, job.settings.device);
            if (!reloaded.outcome.ok()) {
                status = std::max(status, exitFor(reloaded.outcome));
                break;
            }
            job.file = std::move(reloaded.file);
        }
    }
    rounds.end();
    for (const auto& t : threads)
        t->wait();

    if (StopSignals::received())
        return interrupted();
    for (const auto& b : boards)
        status = std::max(status, b->worstStatus());
    if (several || (o.loop && chips > 0))
        printSummary(con, o, boards);
    return status;
}

}  // namespace zendrik::cli
