/*
 * Reads and writes the station's saved choices as UTF-8 KEY=VALUE lines. readStationChoices loads
 * the file under a size limit and hands the bytes to parseStationChoices, which starts from
 * StationChoices' defaults and adds one problem per skipped line. writeStationChoices renders with
 * formatStationChoices and writes the whole file at once. Both directions share kKeys and
 * textField, so a new Key needs a name in kKeys and, unless it is boards or all, a case in
 * textField.
 */
#include "station/station_choices.h"

#include "files/input_file.h"
#include "files/output_file.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zendrik {

namespace {

constexpr qint64 kMaxStationFileBytes = 64 * 1024;

// The keys of the file, in the order they are written.
enum class Key { Boards, All, Report, Serial, SerialFile, SerialFormat, SerialMax, Operator, Lot, WorkOrder };

struct KeyName {
    Key key;
    const char* name;
};

// The parser looks names up here, and formatStationChoices writes its lines in this order.
constexpr KeyName kKeys[] = {
    {Key::Boards, "boards"},           {Key::All, "all"},
    {Key::Report, "report"},           {Key::Serial, "serial"},
    {Key::SerialFile, "serial-file"},  {Key::SerialFormat, "serial-format"},
    {Key::SerialMax, "serial-max"},    {Key::Operator, "operator"},
    {Key::Lot, "lot"},                 {Key::WorkOrder, "work-order"},
};

// Boards and all have no string field and give nullptr, so callers must deal with those two keys
// before calling.
QString* textField(StationChoices& c, Key key)
{
    switch (key) {
    case Key::Report: return &c.report;
    case Key::Serial: return &c.serialAddress;
    case Key::SerialFile: return &c.serialFile;
    case Key::SerialFormat: return &c.serialFormat;
    case Key::SerialMax: return &c.serialMax;
    case Key::Operator: return &c.operatorName;
    case Key::Lot: return &c.lot;
    case Key::WorkOrder: return &c.workOrder;
    case Key::Boards:
    case Key::All: break;
    }
    return nullptr;
}

// Any C0 control character or DEL counts, a tab included.
bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

}  // namespace

QString stationFilePath(const QString& settingsFile)
{
    return QFileInfo(settingsFile).absoluteDir().filePath(QLatin1String(kStationFileName));
}

StationChoicesReading parseStationChoices(const QByteArray& text, const QString& file)
{
    StationChoicesReading out;
    const QList<QByteArray> lines = text.split('\n');
    // A key is taken once its name is found, even if its value is then rejected, so a later line
    // with that key is reported as given twice.
    std::vector<Key> seen;
    for (int i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines[i];
        // A CRLF line loses its carriage return here; otherwise the control-character check would
        // reject it.
        if (raw.endsWith('\r'))
            raw.chop(1);
        auto problem = [&](const QString& why) {
            // Line numbers count from 1 and include blank and comment lines, e.g. "station.conf:3:
            // all: yes or no".
            out.problems << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(why);
        };
        const QString line = QString::fromUtf8(raw);
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        if (hasControl(line)) {
            problem(QStringLiteral("control character: not a text line"));
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) {
            problem(QStringLiteral("not KEY=VALUE"));
            continue;
        }
        const QString name = line.left(eq).trimmed();
        // Only the key is trimmed. The value keeps its spaces, and any further '=' belongs to it.
        const QString value = line.mid(eq + 1);
        const auto k = std::find_if(std::begin(kKeys), std::end(kKeys),
                                    [&](const KeyName& n) { return name == QLatin1String(n.name); });
        if (k == std::end(kKeys)) {
            problem(QStringLiteral("unknown key '%1'").arg(name));
            continue;
        }
        if (std::find(seen.begin(), seen.end(), k->key) != seen.end()) {
            problem(QStringLiteral("'%1' is given twice; the first one counts").arg(name));
            continue;
        }
        seen.push_back(k->key);
        if (k->key == Key::Boards) {
            std::vector<int> boards;
            bool good = true;
            // Empty parts are skipped, so "boards=" gives no boards. Duplicates are dropped and
            // the rest sorted: " 4,1,4" becomes 1,4. One bad number, such as 0 or 9, rejects the
            // whole line and leaves the earlier boards in place.
            for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int n = part.trimmed().toInt(&ok);
                if (!ok || n < 1 || n > 8) {
                    good = false;
                    break;
                }
                if (std::find(boards.begin(), boards.end(), n) == boards.end())
                    boards.push_back(n);
            }
            if (!good) {
                problem(QStringLiteral("boards: COM numbers 1 to 8, separated by commas"));
                continue;
            }
            std::sort(boards.begin(), boards.end());
            out.choices.boards = boards;
        } else if (k->key == Key::All) {
            const QString v = value.trimmed();
            if (v != QLatin1String("yes") && v != QLatin1String("no")) {
                problem(QStringLiteral("all: yes or no"));
                continue;
            }
            out.choices.allThatAnswer = v == QLatin1String("yes");
        } else {
            *textField(out.choices, k->key) = value;
        }
    }
    return out;
}

QByteArray formatStationChoices(const StationChoices& c)
{
    QByteArray out = "# Zendrik production station: the operator's last choices\n";
    // textField takes a non-const StationChoices, so the text fields are read from this copy.
    StationChoices copy = c;
    for (const KeyName& k : kKeys) {
        QString value;
        if (k.key == Key::Boards) {
            QStringList numbers;
            for (int n : c.boards)
                numbers << QString::number(n);
            value = numbers.join(QLatin1Char(','));
        } else if (k.key == Key::All) {
            value = c.allThatAnswer ? QStringLiteral("yes") : QStringLiteral("no");
        } else {
            value = *textField(copy, k.key);
            // A line break would end the value early and turn its rest into
            // a line of its own: such a value is not kept.
            if (hasControl(value))
                value.clear();
        }
        // Every key is written, empty or not, so the file holds all ten lines after the comment
        // line.
        out += QByteArray(k.name) + '=' + value.toUtf8() + '\n';
    }
    return out;
}

StationChoicesReading readStationChoices(const QString& path)
{
    // A missing file gives the defaults and an empty problem list.
    if (!QFileInfo::exists(path))
        return {};
    const InputBytes in = readRegularFile(path, kMaxStationFileBytes);
    if (!in.ok()) {
        StationChoicesReading out;
        out.problems << path + QStringLiteral(": ") + in.error;
        return out;
    }
    return parseStationChoices(in.bytes, path);
}

QString writeStationChoices(const QString& path, const StationChoices& choices)
{
    return writeFileAtomically(path, formatStationChoices(choices)).error;
}

}  // namespace zendrik
