#pragma once

#include <QByteArray>
#include <QString>

namespace zendrik {

struct ChipResult;
struct DeviceState;
struct RunFile;
struct RunPlan;

// What a record tells beyond the plan, the file and the result.
struct RecordPlace {
    QString port;  // the path the board was opened by
    const DeviceState* device = nullptr;
};

// One chip's record: one JSON object on one line, ending in a line feed,
// written whole by a single append. Fields a chip has no value for are null.
QByteArray chipRecord(const RunPlan& plan, const RunFile* file, const RecordPlace& place, const ChipResult& result);

}  // namespace zendrik
