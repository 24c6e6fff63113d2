#include "operations/chip_ops.h"

#include "devices/devices.h"
#include "link/guard.h"
#include "link/protocol.h"
#include "operations/file_ops.h"
#include "operations/session.h"

namespace zendrik {

namespace {

const QString kOK = QStringLiteral("OK");

QString send(Session& s, const QString& cmd) { return s.link.Send_Command(cmd); }

bool multiBank(const Session& s) { return s.device.Device_Family == 3; }

int entryIndex(int bank, int block, int line) { return bank * kBankBytes + block * kBlockBytes + line * 8; }

// Runs the closing pair that most operations end with, when a port is open.
void closeRun(Session& s)
{
    if (s.link.Com_Port != 0) {
        send(s, QStringLiteral("79\r"));
        send(s, QStringLiteral("80\r"));
    }
}

// The data field of one protection page line, or `previous` when no choice is
// selected (a list index outside the table picks no pattern).
QString protectionData(Session& s, int firstEntry, const QString& previous)
{
    const int index = s.fb.protectionIndex();
    if (index >= 0 && index < kProtectionFromFile)
        return qs(kProtections[static_cast<std::size_t>(index)].pattern);
    if (index == kProtectionFromFile) {
        QString data;
        data.reserve(16);
        for (int k = 0; k < 8; ++k)
            s.image.Secure_Buffer[static_cast<std::size_t>(firstEntry + k)].appendTo(data);
        return data;
    }
    return previous;
}

QString pageLine(const QString& code, const QString& data) { return code + QLatin1Char(' ') + data + QLatin1Char('\r'); }

// Blocks and banks of the selected device, walked in programming order; `step`
// returns true on failure, which ends the walk. Progress follows each good
// block, banks counted as 128 blocks.
template <typename Step>
bool forEachBlock(Session& s, Step step)
{
    const int lastBlock = s.device.Last_Block;
    if (!multiBank(s)) {
        for (int block = 0; block <= lastBlock; ++block) {
            if (step(block, 0))
                return true;
            s.fb.setProgress(static_cast<float>(lastBlock), static_cast<float>(block));
            s.fb.letEventsRun();
        }
        return false;
    }
    const int lastBank = s.device.Last_Bank;
    for (int bank = 0; bank <= lastBank; ++bank) {
        selectBank(s, bank);
        for (int block = 0; block <= lastBlock; ++block) {
            if (step(block, bank))
                return true;
            s.fb.setProgress(static_cast<float>(lastBank * 128 + lastBlock), static_cast<float>(bank * 128 + block));
            s.fb.letEventsRun();
        }
    }
    return false;
}

}  // namespace

void Detect_Device(Session& s)
{
    Link& link = s.link;
    if (link.Com_Port == 0) {
        s.fb.alert(0);
        return;
    }
    const DeviceState& d = s.device;
    send(s, QStringLiteral("88 0\r"));
    s.fb.setStatus(QStringLiteral("Detect ID ....."));
    const QString socketReply = send(s, d.Socket_ID_Cmd);
    const QString boardReply = send(s, d.Board_ID_Cmd);
    if (send(s, d.Socket_ID_Cmd) == d.Device_ID) {
        s.fb.setStatus(QStringLiteral("ID : ") + link.Rx_Line + QStringLiteral(" in ZIF Socket"));
        return;
    }
    if (send(s, d.Board_ID_Cmd) == d.Device_ID) {
        s.fb.setStatus(QStringLiteral("ID : ") + link.Rx_Line + QStringLiteral(" on Board"));
        return;
    }
    if (socketReply != QLatin1String("0000"))
        s.fb.setStatus(QStringLiteral("ID not match   [") + socketReply + QLatin1Char(']'));
    else
        s.fb.setStatus(QStringLiteral("ID not match   <") + boardReply + QLatin1Char('>'));
}

bool Quick_Detect(Session& s)
{
    Link& link = s.link;
    if (link.Com_Port == 0) {
        s.fb.alert(0);
        return true;
    }
    const DeviceState& d = s.device;
    send(s, QStringLiteral("88 0\r"));
    s.fb.setStatus(QStringLiteral("Detect ID....."));
    if (send(s, d.Socket_ID_Cmd) == d.Device_ID) {
        s.fb.setStatus(QStringLiteral("ID : ") + link.Rx_Line + QStringLiteral(" in ZIF Socket"));
        return false;
    }
    if (send(s, d.Board_ID_Cmd) == d.Device_ID) {
        s.fb.setStatus(QStringLiteral("ID : ") + link.Rx_Line + QStringLiteral(" on Board"));
        return false;
    }
    s.fb.setStatus(QStringLiteral("Device ID not match"));
    return true;
}

bool Write_RAM_PAGE(Session& s, int block, int bank)
{
    QString data;
    for (int line = 0; line < 8; ++line) {
        const int start = entryIndex(bank, block, line);
        data.clear();
        for (int k = 0; k < 8; ++k)
            s.image.Code_Buffer[static_cast<std::size_t>(start + k)].appendTo(data);
        if (send(s, pageLine(s.Write_Page_Cmd[static_cast<std::size_t>(line)], data)) != kOK)
            return true;
    }
    return false;
}

bool programBlock(Session& s, int block, int bank)
{
    if (Write_RAM_PAGE(s, block, bank))
        return true;
    const QString cmd = QStringLiteral("2 ") + numText(block) + QLatin1Char(' ') + numText(s.device.Device_Family) +
                        QLatin1Char('\r');
    return send(s, cmd) != kOK;
}

void selectBank(Session& s, int bank)
{
    if (send(s, QStringLiteral("9 ") + numText(bank) + QLatin1Char('\r')) != kOK)
        s.fb.messageBox(QStringLiteral("Set Bank Error!!"));
}

bool Write_Secure_Lock(Session& s)
{
    bool failed = false;
    if (multiBank(s)) {
        failed = Write_Secure_Lock_29(s);
    } else {
        QString data;
        for (int line = 0; line < 8 && !failed; ++line) {
            data = protectionData(s, line * 8, data);
            failed = send(s, pageLine(s.Write_Page_Cmd[static_cast<std::size_t>(line)], data)) != kOK;
        }
        if (!failed) {
            const int family = s.device.Device_Family;
            const QString commit = family == 1 ? QStringLiteral("8 1\r")
                                   : family == 2 ? QStringLiteral("8 2\r")
                                                 : QStringLiteral("8 0\r");
            failed = send(s, commit) != kOK;
        }
    }
    s.fb.setStatus(failed ? QStringLiteral("Protection Error.") : QStringLiteral("Protection complete."));
    return failed;
}

bool Write_Secure_Lock_29(Session& s)
{
    // Always four banks: a two-bank part is written as if it had four.
    bool failed = false;
    QString data;
    for (int bank = 0; bank <= 3 && !failed; ++bank) {
        selectBank(s, bank);
        for (int line = 0; line < 4; ++line) {
            data = protectionData(s, 32 * bank + 8 * line, data);
            if (send(s, pageLine(s.Write_Page_Cmd[static_cast<std::size_t>(line)], data)) != kOK) {
                failed = true;
                break;
            }
        }
        if (send(s, QStringLiteral("8 3\r")) != kOK)
            failed = true;
    }
    return failed;
}

bool Read_Block(Session& s, int block, int bank)
{
    if (send(s, QStringLiteral("4 ") + numText(block) + QLatin1Char('\r')) != kOK)
        return true;
    for (int page = 0; page < 8; ++page) {
        const QString reply = send(s, s.Read_Page_Cmd[static_cast<std::size_t>(page)] + QLatin1Char('\r'));
        if (reply.size() < 16)
            return true;
        const int start = entryIndex(bank, block, page);
        for (int j = 0; j < 8; ++j)
            s.image.Code_Buffer[static_cast<std::size_t>(start + j)] =
                ByteText(reply[2 * j].toLatin1(), reply[2 * j + 1].toLatin1());
    }
    return false;
}

bool Verify_Block(Session& s, int block, int bank, bool* differs)
{
    if (send(s, QStringLiteral("4 ") + numText(block) + QLatin1Char('\r')) != kOK)
        return true;
    bool mismatch = false;
    for (int page = 0; page < 8; ++page) {
        const QString reply = send(s, s.Read_Page_Cmd[static_cast<std::size_t>(page)] + QLatin1Char('\r'));
        if (reply.size() < 16)
            return true;
        const int start = entryIndex(bank, block, page);
        for (int j = 0; j < 8; ++j) {
            const ByteText& entry = s.image.Code_Buffer[static_cast<std::size_t>(start + j)];
            const bool same = entry.size() == 2 && reply[2 * j].toUpper() == QChar::fromLatin1(entry.at(0)).toUpper() &&
                              reply[2 * j + 1].toUpper() == QChar::fromLatin1(entry.at(1)).toUpper();
            if (!same) {
                mismatch = true;
                break;  // the rest of this page is not compared; later pages still are
            }
        }
    }
    if (mismatch && differs)
        *differs = true;
    return mismatch;
}

namespace {

enum class VerifyEnd { Passed, NoPort, IdMismatch, BlockFailed, Differs };

VerifyEnd verifyCode(Session& s)
{
    if (Quick_Detect(s))
        return s.link.Com_Port == 0 ? VerifyEnd::NoPort : VerifyEnd::IdMismatch;
    s.fb.setStatus(QStringLiteral("Verify Chip....."));
    s.fb.letEventsRun();
    bool differs = false;
    const bool failed = forEachBlock(s, [&](int block, int bank) { return Verify_Block(s, block, bank, &differs); });
    if (failed) {
        s.fb.setStatus(QStringLiteral("Verify chip fail !!!."));
        return differs ? VerifyEnd::Differs : VerifyEnd::BlockFailed;
    }
    s.fb.setStatus(QStringLiteral("Verify chip complete."));
    send(s, QStringLiteral("88 1\r"));
    return VerifyEnd::Passed;
}

Outcome outcomeOf(VerifyEnd end)
{
    switch (end) {
    case VerifyEnd::Passed: return Outcome::Done;
    case VerifyEnd::NoPort: return Outcome::NoPort;
    case VerifyEnd::IdMismatch: return Outcome::IdMismatch;
    case VerifyEnd::BlockFailed: return Outcome::Failed;
    case VerifyEnd::Differs: return Outcome::VerifyMismatch;
    }
    return Outcome::Failed;
}

}  // namespace

bool Verify_Code(Session& s)
{
    return verifyCode(s) != VerifyEnd::Passed;
}

Outcome autoProgram(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    if (Quick_Detect(s))
        return s.link.Com_Port == 0 ? Outcome::NoPort : Outcome::IdMismatch;
    if (send(s, QStringLiteral("7\r")) != kOK) {
        s.fb.setStatus(QStringLiteral("Fail to erase chip"));
        return Outcome::Failed;
    }
    s.fb.setStatus(QStringLiteral("Chip Erased."));
    const QString file = s.fb.fileName();
    if (!file.isEmpty() && s.fb.autoReload() && !Load_Hex_File(s, file)) {
        // Never program a stale or half-written image as if it were the file.
        s.fb.setStatus(QStringLiteral("Program Chip Fail !!!"));
        return Outcome::FileError;
    }
    s.fb.setStatus(QStringLiteral("Program Chip....."));
    s.fb.letEventsRun();
    if (forEachBlock(s, [&](int block, int bank) { return programBlock(s, block, bank); })) {
        s.fb.setStatus(QStringLiteral("Program Chip Fail !!!"));
        return Outcome::Failed;
    }
    s.fb.setStatus(QStringLiteral("Program chip complete."));
    send(s, QStringLiteral("88 1\r"));
    s.fb.letEventsRun();
    if (s.fb.verifyAfterProgram()) {
        const VerifyEnd end = verifyCode(s);
        if (end != VerifyEnd::Passed)
            return outcomeOf(end);
    }
    bool protectionFailed = false;
    if (s.fb.protectionIndex() != 0)
        protectionFailed = Write_Secure_Lock(s);
    closeRun(s);
    return protectionFailed ? Outcome::Failed : Outcome::Done;
}

Outcome readChip(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    if (Quick_Detect(s))
        return s.link.Com_Port == 0 ? Outcome::NoPort : Outcome::IdMismatch;
    s.fb.setStatus(QStringLiteral("Read Chip....."));
    s.fb.letEventsRun();
    const bool failed = forEachBlock(s, [&](int block, int bank) { return Read_Block(s, block, bank); });
    if (!failed) {
        s.fb.setStatus(QStringLiteral("Read chip complete."));
        send(s, QStringLiteral("88 1\r"));
    } else {
        s.fb.setStatus(QStringLiteral("Error to read chip."));
    }
    closeRun(s);
    return failed ? Outcome::Failed : Outcome::Done;
}

Outcome verifyChip(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    const VerifyEnd end = verifyCode(s);
    closeRun(s);
    return outcomeOf(end);
}

namespace {

// The Action-menu pattern: the full detection, then `action` only when the
// chip answered with the selected device's ID (read from Rx_Line, as the
// detection leaves it).
template <typename Action>
Outcome afterFullDetection(Session& s, Action action)
{
    const bool noPort = s.link.Com_Port == 0;
    Detect_Device(s);
    Outcome result = Outcome::IdMismatch;
    if (s.link.Rx_Line == s.device.Device_ID)
        result = action();
    return noPort ? Outcome::NoPort : result;
}

}  // namespace

Outcome eraseChip(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    const Outcome result = afterFullDetection(s, [&] {
        if (send(s, QStringLiteral("7\r")) != kOK) {
            s.fb.setStatus(QStringLiteral("Device not respond"));
            return Outcome::Failed;
        }
        s.fb.setStatus(QStringLiteral("Chip Erased."));
        send(s, QStringLiteral("88 1\r"));
        return Outcome::Done;
    });
    if (s.link.Com_Port != 0)
        send(s, QStringLiteral("80\r"));  // Erase closes with "80" alone
    return result;
}

Outcome secureDevice(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    const Outcome result = afterFullDetection(s, [&] {
        const bool failed = Write_Secure_Lock(s);
        send(s, QStringLiteral("88 1\r"));
        return failed ? Outcome::Failed : Outcome::Done;
    });
    closeRun(s);
    return result;
}

Outcome readChecksum(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    const Outcome result = afterFullDetection(s, [&] {
        const QString cmd = QStringLiteral("6 ") + QString::number(s.device.Device_Family) + QLatin1Char('\r');
        const QString reply = send(s, cmd);
        s.fb.setStatus(QStringLiteral("Checksum : ") + s.link.Rx_Line);
        send(s, QStringLiteral("88 1\r"));
        return reply.isEmpty() ? Outcome::Failed : Outcome::Done;
    });
    closeRun(s);
    return result;
}

Outcome readId(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    const Outcome result = afterFullDetection(s, [&] {
        // With no port nothing follows the detection, even after an earlier match.
        if (s.link.Com_Port == 0)
            return Outcome::NoPort;
        send(s, QStringLiteral("88 1\r"));
        return Outcome::Done;
    });
    closeRun(s);
    return result;
}

Outcome resetTarget(Session& s)
{
    OperationGuard guard(s.link);
    if (!guard)
        return Outcome::Busy;
    const bool noPort = s.link.Com_Port == 0;
    s.fb.setStatus(QStringLiteral("Reset......."));
    if (send(s, QStringLiteral("79\r")) == kOK) {
        s.fb.setStatus(QStringLiteral("Reset to RUN "));
        send(s, QStringLiteral("88 1\r"));
        return Outcome::Done;
    }
    s.fb.setStatus(QStringLiteral("Device not respond"));
    return noPort ? Outcome::NoPort : Outcome::Failed;
}

}  // namespace zendrik
