#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace zendrik {

// What the operator chose in the production station, kept between sessions
// in "station.conf" beside the settings file in use (the window's six-line
// settings file keeps its own format):
//
//   boards=1,3,4
//   all=no
//   report=/home/line/records.jsonl
//   serial=0x3FFC
//   serial-file=/home/line/next-serial
//   serial-format=be32
//   serial-max=1099
//   operator=Ann
//   lot=L-42
//   work-order=WO-7
//
// One KEY=VALUE a line; blank lines and lines starting with "#" are ignored.
// The serial fields are kept as typed: they are judged when a round starts.
inline constexpr char kStationFileName[] = "station.conf";

struct StationChoices {
    std::vector<int> boards;  // the COM numbers ticked, 1 to 8, in order
    bool allThatAnswer = false;
    QString report;
    QString serialAddress;  // empty: no serial numbers
    QString serialFile;
    QString serialFormat = QStringLiteral("be32");
    QString serialMax;      // empty: no last number
    QString operatorName;
    QString lot;
    QString workOrder;

    bool operator==(const StationChoices&) const = default;
};

struct StationChoicesReading {
    StationChoices choices;
    QStringList problems;  // "FILE:LINE: reason" for every line skipped
};

// The station file that goes with the settings file at `settingsFile`.
QString stationFilePath(const QString& settingsFile);

// The text of the file, and back; `file` names the file in the problems.
StationChoicesReading parseStationChoices(const QByteArray& text, const QString& file);
QByteArray formatStationChoices(const StationChoices& choices);

// A file that is not there holds the defaults and is no problem.
StationChoicesReading readStationChoices(const QString& path);
// Written whole or not at all; empty on success, else why not.
QString writeStationChoices(const QString& path, const StationChoices& choices);

}  // namespace zendrik
