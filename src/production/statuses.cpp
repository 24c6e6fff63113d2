/*
 * Turns a chip's Outcome into the run's exit status and into the short and long texts that
 * summaries and records show. exitFor and outcomeName map each Reason straight to a status or a
 * name. failureCause adds what the outcome carries: the two IDs read for a mismatch, or the first
 * verify difference. failureDetail builds the record's line from that cause, the stop text from
 * stoppedText, the bank and block position, and a lost port. foundId picks which ID the summary
 * shows.
 */
#include "production/statuses.h"

#include "devices/devices.h"
#include "image/code_image.h"

#include <QStringList>

#include <algorithm>
#include <csignal>

namespace zendrik {

namespace {

// One reply of an ID query as the messages show it.
QString idText(const QString& reply) { return reply.isEmpty() ? QStringLiteral("no answer") : reply; }

}  // namespace

// NoPort and BoardSilent share kExitNoBoard, Busy counts as a plain failure, and a file error
// shares the usage status.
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
    // Reached only for a value outside the listed Reasons; such a value counts as failed.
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
        // Without the IDs there is nothing to add, and the empty result leaves failureDetail to
        // use its other texts.
        if (!o.ids)
            return {};
        return QStringLiteral("expected %1 (%2), found %3 in the ZIF socket, %4 on the board")
            .arg(device.Device_ID, device.name, idText(o.ids->socket), idText(o.ids->board));
    case Reason::VerifyDiffers: {
        if (!o.difference)
            return {};
        const Difference& d = *o.difference;
        // The address is padded to four uppercase hex digits, so 160 gives "0x00A0"; an empty
        // expected value reads as "nothing".
        return QStringLiteral("0x") + QStringLiteral("%1").arg(d.address, 4, 16, QLatin1Char('0')).toUpper() +
               QStringLiteral(": expected %1, chip has %2")
                   .arg(d.expected.isEmpty() ? QStringLiteral("nothing") : d.expected, d.actual);
    }
    default: return o.detail;
    }
}

QString failureDetail(const QString& cause, const Outcome& o, const QString& stopped, bool portLost)
{
    QString detail = cause.isEmpty() ? stopped : cause;
    QStringList where;
    if (o.bank >= 0)
        where << QStringLiteral("bank %1").arg(o.bank);
    if (o.block >= 0) {
        where << QStringLiteral("block %1").arg(o.block);
        // A negative bank counts as bank 0. For example, bank 2 and block 3 give 2*kBankBytes +
        // 3*kBlockBytes.
        const int address = std::max(o.bank, 0) * kBankBytes + o.block * kBlockBytes;
        where << QStringLiteral("address 0x%1").arg(QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper());
    }
    if (!where.isEmpty())
        detail += QStringLiteral(" (%1)").arg(where.join(QStringLiteral(", ")));
    if (portLost)
        detail += QStringLiteral("; the port was lost");
    // When a cause is present, the stop reason is appended after it rather than replacing it.
    if (!stopped.isEmpty() && !cause.isEmpty())
        detail += QStringLiteral("; ") + stopped;
    // Falls back to the outcome's name so the detail is never blank.
    if (detail.trimmed().isEmpty())
        detail = outcomeName(o);
    return detail.trimmed();
}

QString stoppedText(int signal)
{
    switch (signal) {
    case SIGINT: return QStringLiteral("interrupted");
    case SIGTERM: return QStringLiteral("stopped by SIGTERM");
    case SIGHUP: return QStringLiteral("stopped by SIGHUP");
    default: return QStringLiteral("stopped by signal %1").arg(signal);
    }
}

QString foundId(const DeviceState& device, const Outcome& o)
{
    if (!o.ids)
        return QStringLiteral("-");
    // The expected ID wins when either the socket or the board reported it. Otherwise the socket's
    // reply is used unless it is empty or "0000", then the board's reply, then "-".
    if (o.ids->socket == device.Device_ID || o.ids->board == device.Device_ID)
        return device.Device_ID;
    if (!o.ids->socket.isEmpty() && o.ids->socket != QLatin1String("0000"))
        return o.ids->socket;
    return o.ids->board.isEmpty() ? QStringLiteral("-") : o.ids->board;
}

}  // namespace zendrik
