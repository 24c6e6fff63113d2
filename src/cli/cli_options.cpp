/*
 * Turns the command-line arguments into a CliOptions, or into the first error message. The
 * arguments pass through three stages: @FILE expansion, a rewrite into one spelling per option
 * with the action words split off, and QCommandLineParser. The parser's option names are then
 * walked in order and handed to takeValue or to the flag switch. Last come the action words (the
 * action name and at most one file) and the checks of which options each action takes and which
 * options need others.
 */
#include "cli/cli_options.h"

#include "devices/devices.h"
#include "files/output_file.h"
#include "production/serial_counter.h"

#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <map>
#include <utility>
#include <vector>

namespace zendrik::cli {

namespace {

// Only one to four decimal digits count as a number, so "-1", " 3" or "12345" go on to the name
// lookup instead.
std::optional<int> smallNumber(const QString& text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,4}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    return text.toInt();
}

// Every option, by every name it answers to.
enum class Opt {
    Port, Device, Protection, Output, Config, Report, Serial, SerialFile, SerialFormat, SerialMax, Fill, Count, Tag,  // take a value
    Verify, NoVerify, Json, Loop, StopOnFailure, SerialOverwrite, Verbose, Quiet, Help, Version,
};

struct OptionSpec {
    Opt id;
    const char* shortName;  // "" for none
    const char* longName;
    bool takesValue;
};

// Drives both the hand-made rewrite and the QCommandLineParser setup; short names are
// case-sensitive, so -p is the port and -P the protection.
constexpr OptionSpec kOptionSpecs[] = {
    {Opt::Port, "p", "port", true},
    {Opt::Device, "d", "device", true},
    {Opt::Protection, "P", "protection", true},
    {Opt::Output, "o", "output", true},
    {Opt::Config, "", "config", true},
    {Opt::Report, "", "report", true},
    {Opt::Serial, "", "serial", true},
    {Opt::SerialFile, "", "serial-file", true},
    {Opt::SerialFormat, "", "serial-format", true},
    {Opt::SerialMax, "", "serial-max", true},
    {Opt::Fill, "", "fill", true},
    {Opt::Count, "", "count", true},
    {Opt::Tag, "", "tag", true},
    {Opt::Verify, "", "verify", false},
    {Opt::NoVerify, "", "no-verify", false},
    {Opt::Json, "", "json", false},
    {Opt::Loop, "", "loop", false},
    {Opt::StopOnFailure, "", "stop-on-failure", false},
    {Opt::SerialOverwrite, "", "serial-overwrite", false},
    {Opt::Verbose, "v", "verbose", false},
    {Opt::Quiet, "q", "quiet", false},
    {Opt::Help, "h", "help", false},
    {Opt::Version, "", "version", false},
};

// The option `name` ("-p", "--port") names, as typed.
const OptionSpec* findOption(const QString& name)
{
    // An empty short name is skipped, so entries without one never match a bare "-".
    for (const OptionSpec& spec : kOptionSpecs) {
        if ((*spec.shortName && name == QLatin1Char('-') + QLatin1String(spec.shortName)) ||
            name == QLatin1String("--") + QLatin1String(spec.longName))
            return &spec;
    }
    return nullptr;
}

const OptionSpec* findOptionNamed(const QString& bareName)
{
    // Matches the bare names QCommandLineParser reports, in either the short or the long form.
    for (const OptionSpec& spec : kOptionSpecs)
        if (bareName == QLatin1String(spec.shortName) || bareName == QLatin1String(spec.longName))
            return &spec;
    return nullptr;
}

// The arguments in the one spelling QCommandLineParser reads as this
// program means them, up to the first that is wrong. QCommandLineParser
// itself would read "-vq" as -v -q, "--json=1" as a value given to a flag,
// and name unknown options without their dashes; here each of those is the
// whole argument's fault, reported where it stands.
struct Canonical {
    QStringList args;
    QStringList words;
    QString error;  // the first argument that is wrong, empty for none
};

Canonical canonicalArguments(const QStringList& args)
{
    Canonical c;
    // QCommandLineParser::parse ignores the first list entry as the program name, so one is put
    // there.
    c.args << QStringLiteral("zendrik-cli");
    bool optionsEnded = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // A lone "-" is a word, not an option: it is how a file argument names standard input, as
        // the --loop check later shows.
        if (optionsEnded || arg == QLatin1String("-") || !arg.startsWith(QLatin1Char('-'))) {
            c.words << arg;
            continue;
        }
        // The "--" itself is dropped; everything after it, dashes or not, becomes a word.
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Split "--name=value" and "-xVALUE".
        QString name = arg;
        std::optional<QString> value;
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            // Any '=' after the dashes splits: "--port=3" gives "--port" and "3", while "--=3"
            // gives the name "--", which no option has.
            if (eq > 0) {
                name = arg.left(eq);
                value = arg.mid(eq + 1);
            }
        } else if (arg.size() > 2) {
            name = arg.left(2);
            value = arg.mid(2);
        }
        const OptionSpec* spec = findOption(name);
        // An unknown name and a value glued to a flag both report the whole argument as typed,
        // e.g. "unknown option '--json=1'".
        if (!spec || (value && !spec->takesValue)) {
            c.error = QStringLiteral("unknown option '%1'").arg(arg);
            return c;
        }
        // A value given separately is the next argument whatever it looks like, so "-p -v" gives
        // the port "-v".
        if (spec->takesValue && !value) {
            if (i + 1 >= args.size()) {
                c.error = QStringLiteral("option %1 needs a value").arg(name);
                return c;
            }
            value = args[++i];
        }
        // The name as typed, so messages name it that way; the value always
        // a separate argument, which the parser takes whatever it looks like.
        c.args << name;
        if (value)
            c.args << *value;
    }
    // On error, c holds only what came before the wrong argument; later arguments are in neither
    // args nor words.
    return c;
}

// Replaces each @FILE before "--" by the arguments FILE holds: one a line,
// taken as written (no quoting, no nesting: a line "@x" is the argument
// "@x"), blank lines and lines starting with # skipped. The error, if any.
QString expandArgumentFiles(const QStringList& args, QStringList& out)
{
    bool optionsEnded = false;
    for (const QString& arg : args) {
        // An argument that does not start with '@', or that comes after a "--", passes through
        // unchanged.
        if (optionsEnded || !arg.startsWith(QLatin1Char('@'))) {
            optionsEnded = optionsEnded || arg == QLatin1String("--");
            out << arg;
            continue;
        }
        const QString name = arg.mid(1);
        if (name.isEmpty())
            return QStringLiteral("@ needs the name of a file of arguments");
        QFile f(name);
        if (!f.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the arguments in %1: %2").arg(name, f.errorString());
        const QByteArray text = f.readAll();
        if (f.error() != QFileDevice::NoError)
            return QStringLiteral("cannot read the arguments in %1: %2").arg(name, f.errorString());
        // Read as UTF-8 and split on LF. The CR that CRLF files leave at each line end is removed,
        // and the empty piece after a final newline is skipped as blank.
        QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
        for (QString& line : lines) {
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // Only lines blank after trimming are dropped; other lines keep their spaces, and '#'
            // starts a comment only in the first column, so " #x" is an argument.
            if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char('#')))
                continue;
            // A "--" line inside the file also ends expansion for the arguments after the file.
            optionsEnded = optionsEnded || line == QLatin1String("--");
            out << line;
        }
    }
    return {};
}

// Which options were given, where the options themselves cannot tell.
struct Seen {
    bool device = false, protection = false, port = false, output = false, config = false;
    bool report = false, serialFile = false, serialFormat = false;
};

}  // namespace

// A number is a row index and must be below kDeviceCount; any other text is looked up by name with
// findDevice.
std::optional<int> parseDevice(const QString& text)
{
    if (const auto n = smallNumber(text))
        return *n < static_cast<int>(kDeviceCount) ? n : std::nullopt;
    return findDevice(text.toStdString());
}

std::optional<int> parseProtection(const QString& text)
{
    // As for devices, a small number is a row index below kProtectionCount; otherwise the result
    // is the first row whose text or short name matches, ignoring case.
    if (const auto n = smallNumber(text))
        return *n < static_cast<int>(kProtectionCount) ? n : std::nullopt;
    for (std::size_t i = 0; i < kProtections.size(); ++i) {
        if (text.compare(qs(kProtections[i].text), Qt::CaseInsensitive) == 0 ||
            text.compare(qs(kProtections[i].shortName), Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return std::nullopt;
}

std::optional<PortChoice> parsePort(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    // "auto" and "all" match only in lower case.
    if (text == QLatin1String("auto"))
        return PortChoice{0, {}, PortChoice::Find::First};
    if (text == QLatin1String("all"))
        return PortChoice{0, {}, PortChoice::Find::All};
    // The COM prefix is optional and case-insensitive: "3", "COM3" and "com3" all give 3.
    static const QRegularExpression com(QStringLiteral("^(?:COM)?([0-9]+)$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = com.match(text);
    if (m.hasMatch()) {
        bool ok = false;
        const int n = m.captured(1).toInt(&ok);
        // A number outside 1 to 8, or one too long for toInt, rejects the argument rather than
        // falling back to a path: "COM9" is an error.
        if (!ok || n < 1 || n > 8)
            return std::nullopt;
        return PortChoice{n, {}, PortChoice::Find::No};
    }
    // Any other text, e.g. "/dev/ttyUSB0", is kept as the path unchanged.
    return PortChoice{0, text, PortChoice::Find::No};
}

namespace {

// Takes the value of option `spec`, typed as `name`; the error, if any.
std::optional<QString> takeValue(const OptionSpec& spec, const QString& name, const QString& value, CliOptions& o,
                                 Seen& seen)
{
    // A file name: given once, and not empty.
    auto takeFileName = [&](bool& given, const char* what, QString& target) -> std::optional<QString> {
        // std::exchange sets the flag and returns its old value, so the option's second occurrence
        // fails whatever its value.
        if (std::exchange(given, true))
            return QStringLiteral("the %1 is given twice").arg(QLatin1String(what));
        if (value.isEmpty())
            return QStringLiteral("option %1 needs a file name").arg(name);
        target = value;
        return std::nullopt;
    };
    switch (spec.id) {
    case Opt::Port: {
        seen.port = true;
        const auto port = parsePort(value);
        if (!port)
            return QStringLiteral("bad port '%1': give a COM number 1 to 8 (3, COM3), a device path, auto or all")
                .arg(value);
        // Duplicates compare the parsed PortChoice, so "3" and "COM3" count as the same port, as
        // does a second "auto".
        if (std::find(o.ports.begin(), o.ports.end(), *port) != o.ports.end())
            return QStringLiteral("the port %1 is given twice").arg(value);
        o.ports.push_back(*port);
        break;
    }
    case Opt::Report:
        if (const auto error = takeFileName(seen.report, "report file", o.report))
            return *error;
        break;
    case Opt::Serial: {
        // A second --serial is caught by the address already being set; a bad first value has
        // already returned its error.
        if (o.serialAddress)
            return QStringLiteral("the serial number address is given twice");
        o.serialAddress = parseSerialAddress(value);
        if (!o.serialAddress)
            return QStringLiteral("bad serial number address '%1': give a flash address such as 0x3FFC")
                            .arg(value);
        break;
    }
    case Opt::SerialFile:
        if (const auto error = takeFileName(seen.serialFile, "serial number file", o.serialFile))
            return *error;
        break;
    case Opt::SerialFormat: {
        if (std::exchange(seen.serialFormat, true))
            return QStringLiteral("the serial number format is given twice");
        const std::optional<SerialWidth> format = parseSerialFormat(value);
        if (!format)
            return QStringLiteral("bad serial number format '%1': give be32, le32, be16 or le16").arg(value);
        // Only the width and byte order of the parsed format are kept.
        o.serialFormat = SerialFormat{format->bytes, format->bigEndian};
        break;
    }
    case Opt::SerialMax: {
        if (o.serialMax)
            return QStringLiteral("the last serial number is given twice");
        o.serialMax = parseSerialMax(value);
        if (!o.serialMax)
            return QStringLiteral("bad last serial number '%1': give a decimal number such as 1099").arg(value);
        break;
    }
    case Opt::Fill: {
        if (!o.fill.isEmpty())
            return QStringLiteral("the fill byte is given twice");
        static const QRegularExpression byte(QStringLiteral("^[0-9A-Fa-f]{2}$"));
        if (!byte.match(value).hasMatch())
            return QStringLiteral("bad fill byte '%1': give two hex digits, e.g. FF").arg(value);
        // Stored in upper case: "ff" becomes "FF".
        o.fill = value.toUpper();
        break;
    }
    case Opt::Count: {
        if (o.count)
            return QStringLiteral("the count is given twice");
        // At most nine digits, so toInt cannot overflow; "0" passes the pattern but fails the test
        // below.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        if (!digits.match(value).hasMatch() || value.toInt() < 1)
            return QStringLiteral("bad count '%1': give the number of rounds, 1 or more").arg(value);
        o.count = value.toInt();
        break;
    }
    case Opt::Tag: {
        const qsizetype eq = value.indexOf(QLatin1Char('='));
        // eq < 1 rejects both a missing '=' (-1) and an empty key (0); the value may be empty or
        // hold more '=': "a=b=c" gives the key "a" and the value "b=c".
        if (eq < 1)
            return QStringLiteral("bad tag '%1': give KEY=VALUE, e.g. lot=A17").arg(value);
        const QString key = value.left(eq);
        // Keys compare exactly, so "Lot" and "lot" are different tags.
        if (std::any_of(o.tags.begin(), o.tags.end(), [&](const auto& t) { return t.first == key; }))
            return QStringLiteral("the tag %1 is given twice").arg(key);
        o.tags.emplace_back(key, value.mid(eq + 1));
        break;
    }
    case Opt::Device:
        if (std::exchange(seen.device, true))
            return QStringLiteral("the device is given twice");
        o.device = parseDevice(value);
        if (!o.device)
            return QStringLiteral("unknown device '%1' (see 'zendrik-cli devices')").arg(value);
        break;
    case Opt::Protection:
        if (std::exchange(seen.protection, true))
            return QStringLiteral("the protection is given twice");
        o.protection = parseProtection(value);
        if (!o.protection)
            return QStringLiteral("bad protection '%1': give 0-4, a list text such as \"Full "
                                       "Protection\", or none, factory, field, full, file")
                            .arg(value);
        break;
    case Opt::Output:
        if (const auto error = takeFileName(seen.output, "output file", o.output))
            return *error;
        break;
    case Opt::Config:
        if (const auto error = takeFileName(seen.config, "config file", o.configFile))
            return *error;
        break;
    // Flags carry no value; the caller handles them.
    default: break;
    }
    return std::nullopt;
}

}  // namespace

ParsedArguments parseArguments(const QStringList& typed)
{
    ParsedArguments r;
    CliOptions& o = r.options;
    // r is returned as far as it was filled, with the message in error.
    auto fail = [&](const QString& message) {
        r.error = message;
        return r;
    };

    QStringList args;
    // Expansion comes first, so arguments read from files pass the same checks as typed ones.
    if (QString error = expandArgumentFiles(typed, args); !error.isEmpty())
        return fail(error);
    const Canonical canonical = canonicalArguments(args);
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    for (const OptionSpec& spec : kOptionSpecs) {
        QStringList names;
        if (*spec.shortName)
            names << QLatin1String(spec.shortName);
        names << QLatin1String(spec.longName);
        // A value name makes the option take a value; an empty one makes it a flag.
        parser.addOption(QCommandLineOption(names, {}, spec.takesValue ? QStringLiteral("value") : QString()));
    }
    if (!parser.parse(canonical.args))
        return fail(parser.errorText());  // not reached: the arguments are in its own spelling by now
    const QStringList& words = canonical.words;
    Seen seen;

    // Each option in the order given, so the first wrong one is the one named.
    // -p and --port are one option to the parser: their values come in one
    // list, taken here one by one.
    std::map<Opt, qsizetype> taken;
    // optionNames lists the options in the order found, once per occurrence, so repeats reach
    // takeValue and are caught there.
    for (const QString& bareName : parser.optionNames()) {
        // Every name the parser reports was registered from kOptionSpecs, so this lookup always
        // finds an entry.
        const OptionSpec& spec = *findOptionNamed(bareName);
        // Every long name is longer than one character, so the length tells the two forms apart.
        const QString name = (bareName.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + bareName;
        if (spec.takesValue) {
            // taken counts the values already used per option. For "-p 3 --port 4", names are "p"
            // then "port", both with the values ["3", "4"]: the first takes index 0 ("3"), the
            // second index 1 ("4").
            const QString value = parser.values(bareName).value(taken[spec.id]++);
            if (const auto error = takeValue(spec, name, value, o, seen))
                return fail(*error);
            continue;
        }

        switch (spec.id) {
        case Opt::Verify:
        case Opt::NoVerify:
            // Any second use of either flag fails, "--verify --verify" included.
            if (o.verify)
                return fail(QStringLiteral("--verify and --no-verify: give one, once"));
            o.verify = spec.id == Opt::Verify;
            break;
        case Opt::Json: o.json = true; break;
        case Opt::Loop: o.loop = true; break;
        case Opt::StopOnFailure: o.stopOnFailure = true; break;
        case Opt::SerialOverwrite: o.serialOverwrite = true; break;
        case Opt::Verbose: o.verbose = true; break;
        case Opt::Quiet: o.quiet = true; break;
        case Opt::Help: o.help = true; break;
        case Opt::Version: o.version = true; break;
        default: break;
        }
    }
    // Checked only after the options: canonical.args stop before the wrong argument, so an error
    // in an earlier option is reported first and the leftmost error wins.
    if (!canonical.error.isEmpty())
        return fail(canonical.error);

    // Help and version skip every check below, but not an option error found above.
    if (o.help || o.version)
        return r;
    if (o.verbose && o.quiet)
        return fail(QStringLiteral("-v and -q cannot be used together"));
    if (words.isEmpty())
        return fail(QStringLiteral("no action given"));
    const ActionRow* row = findAction(words.front());
    if (!row)
        return fail(QStringLiteral("unknown action '%1'").arg(words.front()));
    o.action = row->action;
    // "secure" takes the HEX file with the protection bytes, and only for
    // the protection choice that reads them.
    const bool fileProtection = o.protection == kProtectionFromFile;
    const bool needsFile =
        row->file == FileUse::Required || (row->file == FileUse::WithFileProtection && fileProtection);
    if (needsFile) {
        // An empty argument "" counts as a missing file.
        if (words.size() < 2 || words[1].isEmpty())
            return fail(row->file == FileUse::WithFileProtection
                            ? QStringLiteral("secure with -P file needs the HEX file that holds the protection bytes")
                            : QStringLiteral("%1 needs a HEX file").arg(words.front()));
        o.file = words[1];
        if (words.size() > 2)
            return fail(QStringLiteral("unexpected argument '%1'").arg(words[2]));
    } else if (words.size() > 1) {
        // A file given to secure without -P file gets its own message.
        if (row->file == FileUse::WithFileProtection)
            return fail(QStringLiteral("secure takes a HEX file only with -P file"));
        return fail(QStringLiteral("unexpected argument '%1'").arg(words[1]));
    }
    // Options that mean nothing for the action are mistakes, not noise.
    auto given = [&](Option option) {
        // Record counts either --report or --json; Serial counts any of the five serial options.
        switch (option) {
        case Option::Output: return seen.output;
        case Option::Verify: return o.verify.has_value();
        case Option::Protection: return seen.protection;
        case Option::Device: return seen.device;
        case Option::Port: return seen.port;
        case Option::Record: return seen.report || o.json;
        case Option::Loop: return o.loop;
        case Option::Serial:
            return o.serialAddress || !o.serialFile.isEmpty() || seen.serialFormat || o.serialMax || o.serialOverwrite;
        case Option::Fill: return !o.fill.isEmpty();
        }
        return false;
    };
    for (const Option option : {Option::Output, Option::Verify, Option::Protection, Option::Device, Option::Port,
                                Option::Record, Option::Loop, Option::Serial, Option::Fill}) {
        // An option given to an action whose row does not take it fails, naming the actions that
        // do.
        if (given(option) && !row->takes(option))
            return fail(QStringLiteral("%1 belongs to the %2 only").arg(optionName(option), actionsTaking(option)));
    }
    // Fails when exactly one of the two is given: both or neither pass.
    if (o.serialAddress.has_value() != !o.serialFile.isEmpty())
        return fail(QStringLiteral("--serial ADDR and --serial-file FILE go together"));
    if (seen.serialFormat && !o.serialAddress)
        return fail(QStringLiteral("--serial-format goes with --serial ADDR and --serial-file FILE"));
    if (o.count && !o.loop)
        return fail(QStringLiteral("--count goes with --loop"));
    if (o.stopOnFailure && !o.loop)
        return fail(QStringLiteral("--stop-on-failure goes with --loop"));
    if (!o.tags.empty() && !seen.report && !o.json)
        return fail(QStringLiteral("--tag goes with --report or --json: tags are copied into the records"));
    if (o.serialMax && !o.serialAddress)
        return fail(QStringLiteral("--serial-max goes with --serial ADDR and --serial-file FILE"));
    if (o.serialOverwrite && !o.serialAddress)
        return fail(QStringLiteral("--serial-overwrite goes with --serial ADDR and --serial-file FILE"));
    if (o.loop && o.file == QLatin1String("-"))
        return fail(QStringLiteral("--loop reads the file again for each chip; standard input cannot be read twice"));
    if (o.json && o.quiet)
        return fail(QStringLiteral("--json and -q cannot be used together"));
    if (o.json && o.action == Action::Read && (o.output.isEmpty() || isStandardOutput(o.output)))
        return fail(QStringLiteral("read --json needs -o FILE: the records take standard output"));
    // Many boards means more than one -p, or a single "-p all".
    const bool manyBoards = o.ports.size() > 1 ||
                            std::any_of(o.ports.begin(), o.ports.end(),
                                        [](const PortChoice& p) { return p.find == PortChoice::Find::All; });
    if (manyBoards && o.action == Action::Read)
        return fail(QStringLiteral("read takes one board; give one -p"));
    // "-p auto -p 3" fails here; "-p all" alone passes and still runs on many boards.
    if (o.ports.size() > 1 && std::any_of(o.ports.begin(), o.ports.end(),
                                          [](const PortChoice& p) { return p.find != PortChoice::Find::No; }))
        return fail(QStringLiteral("-p auto and -p all stand alone"));
    return r;
}

}  // namespace zendrik::cli
