/*
 * Builds the one-line JSON record kept for each chip. chipRecord reads the plan's task flags, the
 * run file, the path the board was opened by and the chip's result. It then fills every field,
 * writing null wherever the chip or its task has no value. Two helpers map empty text and file
 * paths to what the record stores.
 */
#include "production/report.h"

#include "devices/devices.h"
#include "production/board_events.h"
#include "production/plan.h"
#include "production/run_file.h"
#include "production/statuses.h"

#include "files/output_file.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>
#include <QUuid>

#include <cmath>

namespace zendrik {

namespace {

// Empty text becomes JSON null, so a missing firmware or checksum shows as null, not "".
QJsonValue textOrNull(const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); }

// A path as the record keeps it: absolute, so that the record says which
// file whatever folder the run started in; "-" (standard input or output)
// as it is.
QJsonValue absolutePath(const QString& path)
{
    if (path.isEmpty())
        return QJsonValue();
    if (path == QLatin1String("-"))
        return path;
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

QByteArray chipRecord(const RunPlan& plan, const RunFile* file, const RecordPlace& place, const ChipResult& r)
{
    const ChipTask& task = plan.task;
    QJsonObject rec;
    const QDateTime now = QDateTime::currentDateTime();
    // A record's own name, unique across hosts, processes and chips.
    rec[QStringLiteral("id")] = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Converted to a fixed offset from UTC, so the ISO text, with milliseconds, ends in that
    // offset.
    rec[QStringLiteral("time")] = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
    rec[QStringLiteral("host")] = QSysInfo::machineHostName();
    rec[QStringLiteral("port")] = place.port;
    rec[QStringLiteral("firmware")] = textOrNull(r.firmware);
    rec[QStringLiteral("device")] = place.device->name;
    rec[QStringLiteral("action")] = QLatin1String(task.name);
    rec[QStringLiteral("file")] = file ? absolutePath(file->path) : QJsonValue();
    rec[QStringLiteral("output")] = plan.output ? absolutePath(plan.output->path()) : QJsonValue();
    rec[QStringLiteral("file_sha256")] = file ? textOrNull(file->sha256) : QJsonValue();
    rec[QStringLiteral("file_checksum")] = file ? textOrNull(file->declaredChecksum) : QJsonValue();
    // The chip checksum is kept only when the task reads one or a serial plan exists, and only if
    // the outcome carried a value. Otherwise the field is null.
    const bool checksumRead = (task.readsChecksum || plan.serial) && !r.outcome.value.isEmpty();
    rec[QStringLiteral("chip_checksum")] = checksumRead ? QJsonValue(r.outcome.value) : QJsonValue();
    if (r.outcome.ids) {
        QJsonObject ids;
        ids[QStringLiteral("socket")] = r.outcome.ids->socket;
        ids[QStringLiteral("board")] = r.outcome.ids->board;
        rec[QStringLiteral("ids")] = ids;
    } else {
        rec[QStringLiteral("ids")] = QJsonValue();
    }
    rec[QStringLiteral("protection")] =
        task.writesProtection ? QJsonValue(qs(kProtections[static_cast<std::size_t>(plan.protection)].text)) : QJsonValue();
    rec[QStringLiteral("verify")] = task.verifies ? QJsonValue(plan.verify) : QJsonValue();
    rec[QStringLiteral("serial")] = r.serial ? QJsonValue(static_cast<qint64>(*r.serial)) : QJsonValue();
    rec[QStringLiteral("outcome")] = outcomeName(r.outcome);
    rec[QStringLiteral("step")] = textOrNull(QLatin1String(stepName(r.step)));
    // A chip that exited OK records its cause; any other exit status records its detail.
    rec[QStringLiteral("detail")] = r.status == kExitOk ? QJsonValue(r.cause) : QJsonValue(r.detail);
    rec[QStringLiteral("exit_status")] = r.status;
    QJsonObject tags;
    for (const auto& [key, value] : plan.tags)
        tags[key] = value;
    rec[QStringLiteral("tags")] = tags;
    // Rounded to milliseconds: 1.23456 becomes round(1234.56) / 1000 = 1.235.
    rec[QStringLiteral("seconds")] = std::round(r.seconds * 1000.0) / 1000.0;
    // Compact JSON has no line breaks of its own, so the appended line feed makes exactly one
    // record per line.
    return QJsonDocument(rec).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace zendrik
