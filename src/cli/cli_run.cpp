#include "cli/cli_run.h"

#include "cli/cli_feedback.h"
#include "cli/cli_options.h"
#include "cli/console.h"
#include "cli/interrupt.h"
#include "devices/devices.h"
#include "image/hex_digit.h"
#include "image/hex_writer.h"
#include "link/link.h"
#include "link/ports.h"
#include "operations/chip_ops.h"
#include "operations/config_ops.h"
#include "operations/connection.h"
#include "operations/file_ops.h"
#include "operations/session.h"
#include "settings/config.h"
#include "version.h"

#include <QDir>

#include <csignal>
#include <QFileInfo>

#include <algorithm>

namespace zendrik::cli {

namespace {

QString withoutColon(std::string_view caption)
{
    QString text = qs(caption);
    if (text.startsWith(QLatin1Char(':')))
        text.remove(0, 1);
    return text.trimmed();
}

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

// What the run works with once the options and the settings file are merged.
struct RunSettings {
    PortChoice port;
    int device = kDefaultDeviceIndex;
    int protection = 0;
    bool verify = false;
};

// The settings file only fills in the port, the device and the protection
// that the command line left open. It is taken as far as it reads cleanly,
// like the window takes it; a stored "no selection" (-1) falls back to the
// built-in default.
RunSettings mergeSettings(const CliOptions& o, const ConfigReading& cfg)
{
    RunSettings r;
    const ConfigValues& v = cfg.values;
    if (o.port)
        r.port = *o.port;
    else if (cfg.has(Setting::Port) && v.comPort >= 1 && v.comPort <= 8)
        r.port = PortChoice{v.comPort, {}};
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

// Refuses an output file that could not be written before the chip is read,
// so a long read is not thrown away for a typo in the path.
QString outputProblem(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("%1 is a folder").arg(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir())
        return QStringLiteral("the folder of %1 does not exist").arg(path);
    if (!folder.isWritable())
        return QStringLiteral("the folder of %1 is not writable").arg(path);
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
QString failureText(const Session& s, const Outcome& o)
{
    switch (o.reason) {
    case Reason::IdMismatch: {
        if (!o.ids)
            return {};
        QString text = QStringLiteral("expected %1 (%2), found %3 in the ZIF socket")
                           .arg(s.device.Device_ID, s.device.name, idText(o.ids->socket));
        text += QStringLiteral(", %1 on the board").arg(idText(o.ids->board));
        return text;
    }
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

class Run {
public:
    Run(Console& con, const CliOptions& o) : con_(con), o_(o) {}

    int exec();

private:
    int usage(const QString& message)
    {
        con_.err(QStringLiteral("zendrik-cli: ") + message);
        return kExitUsage;
    }
    int chipAction(Session& s, CliFeedback& fb, const RunSettings& settings);
    int finishRead(Session& s, int device);
    int reportOutcome(const CliFeedback& fb, const Session& s, const Outcome& outcome);
    int interrupted(Session& s);

    Console& con_;
    const CliOptions& o_;
};

int Run::exec()
{
    if (o_.action == Action::Devices) {
        con_.outRaw(deviceTable());
        return kExitOk;
    }
    if (o_.action == Action::Ports) {
        Link link;
        con_.outRaw(portTable(link));
        return kExitOk;
    }

    const QString configFile = o_.configFile.isEmpty() ? configPath() : o_.configFile;
    const ConfigReading cfg = readConfigFile(configFile);
    // The file beside the program may well be missing; one named on the
    // command line must be there.
    if (!o_.configFile.isEmpty() && !cfg.opened)
        return usage(QStringLiteral("cannot read the config file %1").arg(configFile));
    const RunSettings settings = mergeSettings(o_, cfg);
    if (settings.port.comNumber == 0 && settings.port.path.isEmpty())
        return usage(QStringLiteral("no port: give one with -p (%1 names none)").arg(configFile));
    if (!o_.output.isEmpty()) {
        const QString problem = outputProblem(o_.output);
        if (!problem.isEmpty())
            return usage(QStringLiteral("cannot write the output: ") + problem);
    }

    StopSignals stopSignals;
    CliFeedback fb(con_, o_.quiet, o_.verbose);
    Session s(fb, WaitMode::Blocking);
    Select_Device(s.device, settings.device);
    fb.setProtection(settings.protection);
    fb.setVerify(settings.verify);
    return chipAction(s, fb, settings);
}

int Run::reportOutcome(const CliFeedback& fb, const Session& s, const Outcome& outcome)
{
    const int status = exitFor(outcome);
    if (status == kExitOk) {
        // Quiet runs print what was asked for, alone, for a script to take.
        if (o_.quiet && !outcome.value.isEmpty() &&
            (o_.action == Action::Checksum || o_.action == Action::Id || o_.action == Action::Firmware))
            con_.out(outcome.value);
        return status;
    }
    if (StopSignals::received())
        return status;
    // Quiet runs still owe the user the reason for a failure.
    if (o_.quiet && !fb.lastStatus().isEmpty())
        con_.err(fb.lastStatus());
    if (const QString why = failureText(s, outcome); !why.isEmpty())
        con_.err(QStringLiteral("zendrik-cli: ") + why);
    return status;
}

int Run::interrupted(Session& s)
{
    s.link.closePort();
    con_.clearBar();
    const int sig = StopSignals::signal();
    con_.err(sig == SIGINT ? QStringLiteral("zendrik-cli: interrupted")
                           : QStringLiteral("zendrik-cli: stopped by %1").arg(signalName(sig)));
    return 128 + sig;
}

int Run::chipAction(Session& s, CliFeedback& fb, const RunSettings& settings)
{
    // A device path is reached through COM1's item, its path overridden.
    int n = settings.port.comNumber;
    if (n == 0) {
        n = 1;
        s.link.setPortPath(n, settings.port.path);
    }
    fb.setPortPath(s.link.pathFor(n));
    s.link.setStopRequest(&StopSignals::flag());

    if (o_.verbose) {
        const DeviceInfo& d = kDevices[static_cast<std::size_t>(settings.device)];
        con_.err(QStringLiteral("# device %1, protection \"%2\", verify after program %3, COM%4 = %5")
                     .arg(qs(d.name), qs(kProtections[static_cast<std::size_t>(settings.protection)].text),
                          settings.verify ? QStringLiteral("on") : QStringLiteral("off"), QString::number(n),
                          s.link.pathFor(n)));
        QObject::connect(&s.link, &Link::commandWritten, &s.link,
                         [this](const QByteArray& bytes) { con_.err(QStringLiteral("> ") + traceText(bytes)); });
        QObject::connect(&s.link, &Link::lineReceived, &s.link,
                         [this](const QString& line) { con_.err(QStringLiteral("< ") + traceText(line.toLatin1())); });
    }

    // The file is read once, before anything is sent.
    if (!o_.file.isEmpty()) {
        fb.setFile(o_.file);
        if (!Load_Hex_File(s, o_.file).ok())
            return StopSignals::received() ? interrupted(s) : kExitUsage;
    }
    if (StopSignals::received())
        return interrupted(s);

    const Outcome connected = chooseComPort(s, n);
    if (StopSignals::received())
        return interrupted(s);
    if (!connected.ok())
        return reportOutcome(fb, s, connected);

    int status = kExitOk;
    switch (o_.action) {
    case Action::Program: status = reportOutcome(fb, s, autoProgram(s)); break;
    case Action::Verify: status = reportOutcome(fb, s, verifyChip(s)); break;
    case Action::Read: {
        const Outcome outcome = readChip(s);
        status = reportOutcome(fb, s, outcome);
        if (outcome.ok() && !StopSignals::received())
            status = finishRead(s, settings.device);
        break;
    }
    case Action::Erase: status = reportOutcome(fb, s, eraseChip(s)); break;
    case Action::Secure: status = reportOutcome(fb, s, secureDevice(s)); break;
    case Action::Checksum: status = reportOutcome(fb, s, readChecksum(s)); break;
    case Action::Id: status = reportOutcome(fb, s, readId(s)); break;
    case Action::Reset: status = reportOutcome(fb, s, resetTarget(s)); break;
    case Action::Firmware: status = reportOutcome(fb, s, checkFirmware(s)); break;
    case Action::Devices:
    case Action::Ports: break;
    }

    if (StopSignals::received())
        return interrupted(s);
    s.link.closePort();
    return status;
}

int Run::finishRead(Session& s, int device)
{
    const int size = kDevices[static_cast<std::size_t>(device)].flashBytes();
    int bad = 0;
    const auto bytes = imageBytes(s.image, size, &bad);
    if (!bytes) {
        const ByteText& entry = s.image.Code_Buffer[static_cast<std::size_t>(bad)];
        con_.err(QStringLiteral("zendrik-cli: the board sent \"%1\" for the byte at 0x%2, which is not a hex byte; %3")
                     .arg(entry.text(), QStringLiteral("%1").arg(bad, 4, 16, QLatin1Char('0')).toUpper(),
                          o_.output.isEmpty() ? QStringLiteral("no dump printed")
                                              : QStringLiteral("%1 not written").arg(o_.output)));
        return kExitFailed;
    }
    if (o_.output.isEmpty()) {
        con_.outRaw(hexDump(*bytes));
        return kExitOk;
    }
    // Flash data only: the chip's protection bytes cannot be read back, and
    // a checksum area without a protection area in front of it is not the
    // toolchain's layout.
    if (!writeFileAtomically(o_.output, formatHexFile(*bytes)))
        return usage(QStringLiteral("cannot write %1; nothing was written").arg(o_.output));
    return kExitOk;
}

}  // namespace

int runCli(const QStringList& args)
{
    Console con;
    const ParsedArguments parsed = parseArguments(args);
    if (!parsed.error.isEmpty()) {
        con.err(QStringLiteral("zendrik-cli: ") + parsed.error);
        con.err(QStringLiteral("Try 'zendrik-cli --help'."));
        return kExitUsage;
    }
    const CliOptions& o = parsed.options;
    if (o.help) {
        con.outRaw(helpText().toLocal8Bit());
        return kExitOk;
    }
    if (o.version) {
        con.out(QStringLiteral("zendrik-cli ") + QLatin1String(kVersion));
        return kExitOk;
    }
    Run run(con, o);
    return run.exec();
}

QByteArray deviceTable()
{
    QString out = QStringLiteral("Index  Device     Memory  Family  Blocks  Banks  ISP mode          Silicon ID\n");
    for (std::size_t i = 0; i < kDevices.size(); ++i) {
        const DeviceInfo& d = kDevices[i];
        out += QStringLiteral("%1  %2  %3  %4  %5  %6  %7  %8\n")
                   .arg(static_cast<int>(i), 5)
                   .arg(qs(d.name), -9)
                   .arg(withoutColon(d.memoryCaption), -6)
                   .arg(static_cast<int>(d.family.code), 6)
                   .arg(d.blocksPerBank(), 6)
                   .arg(d.banks(), 5)
                   .arg(withoutColon(d.ispCaption), -16)
                   .arg(qs(d.deviceId));
    }
    return out.toLocal8Bit();
}

QByteArray portTable(const Link& link)
{
    qsizetype width = 4;
    for (int n = 1; n <= 8; ++n)
        width = std::max(width, link.pathFor(n).size());
    QString out = QStringLiteral("Port  %1  State\n").arg(QStringLiteral("Path"), static_cast<int>(-width));
    for (int n = 1; n <= 8; ++n)
        out += QStringLiteral("COM%1  %2  %3\n")
                   .arg(n)
                   .arg(link.pathFor(n), static_cast<int>(-width))
                   .arg(Port_Exists(link, n) ? QStringLiteral("present") : QStringLiteral("not found"));
    return out.toLocal8Bit();
}

std::optional<QByteArray> imageBytes(const CodeImage& image, int size, int* badAddress)
{
    auto isHex = [](char c) { return hexDigitValue(c) >= 0; };
    QByteArray out(size, '\0');
    for (int a = 0; a < size; ++a) {
        const ByteText& e = image.Code_Buffer[static_cast<std::size_t>(a)];
        if (e.size() != 2 || !isHex(e.at(0)) || !isHex(e.at(1))) {
            if (badAddress)
                *badAddress = a;
            return std::nullopt;
        }
        out[a] = static_cast<char>(Hex_To_Byte(e));
    }
    return out;
}

QByteArray hexDump(const QByteArray& bytes)
{
    QByteArray out;
    out.reserve(bytes.size() / 16 * 76);
    for (qsizetype row = 0; row < bytes.size(); row += 16) {
        out += "0x" + QByteArray::number(row, 16).toUpper().rightJustified(4, '0') + ' ';
        QByteArray chars;
        for (qsizetype i = row; i < row + 16; ++i) {
            if (i < bytes.size()) {
                const auto b = static_cast<unsigned char>(bytes[i]);
                out += ' ' + QByteArray::number(b, 16).toUpper().rightJustified(2, '0');
                chars += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
            } else {
                out += "   ";
            }
        }
        out += "  " + chars + '\n';
    }
    return out;
}

QString traceText(const QByteArray& bytes)
{
    QString out;
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\r')
            out += QLatin1String("\\r");
        else if (c == '\n')
            out += QLatin1String("\\n");
        else if (c == '\\')
            out += QLatin1String("\\\\");
        else if (c < 32 || c > 126)
            out += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(static_cast<char>(c));
    }
    return out;
}

}  // namespace zendrik::cli
