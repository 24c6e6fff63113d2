#include "production/statuses.h"

#include "devices/devices.h"

namespace zendrik {

namespace {

// One reply of an ID query as the messages show it.
QString idText(const QString& reply) { return reply.isEmpty() ? QStringLiteral("no answer") : reply; }

}  // namespace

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

}  // namespace zendrik
