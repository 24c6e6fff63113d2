/*
 * Runs each chip operation as a sequence of command exchanges with the programmer board:
 * detection, block programming, reading, verifying, protection and checksum. Each entry point
 * takes an OperationGuard and checks the image where it needs one. It then detects the chip with
 * Quick_Detect or Detect_Device and walks the device's blocks through forEachBlock with a
 * per-block step; most operations end with closeRun's reset and end pair. Everything goes through
 * the Session: the link and its last reply Rx_Line, the image's Code_Buffer and Secure_Buffer, the
 * selected device and the display. Within a bank, the page lines must reach the board before the
 * block's program or commit command that uses them.
 */
#include "operations/chip_ops.h"

#include "common/text_basics.h"
#include "devices/devices.h"
#include "link/protocol.h"
#include "operations/file_ops.h"
#include "operations/session.h"

namespace zendrik {

namespace {

// Replies are compared with this text exactly; anything else, including an empty reply, counts as
// a refusal.
const QString kOK = QStringLiteral("OK");

// Each page line carries 8 entries, so one block moves 64 consecutive entries of the image,
// starting at entryIndex(bank, block, 0).
constexpr int kPageLines = 8;

// The protection writer reads Secure_Buffer up to the last bank it writes.
static_assert([] {
    // Checked at compile time: a family whose protection needs more bytes than Secure_Buffer holds
    // stops the build.
    for (const Family& f : kFamilies)
        if (f.protection.banksWritten * f.protection.bytesPerBank > kSecureBufferSize)
            return false;
    return true;
}());

// Every exchange sends one command line and returns the board's reply line, which the link also
// keeps in Rx_Line.
QString send(Session& s, const QString& cmd) { return s.link.Send_Command(cmd); }

Outcome busy() { return Outcome::failure(Reason::Busy); }
Outcome failed() { return Outcome::failure(Reason::Failed); }

int entryIndex(int bank, int block, int line) { return bank * kBankBytes + block * kBlockBytes + line * 8; }

// The closing pair that most operations end with, when a port is open.
void closeRun(Session& s)
{
    // A Com_Port of 0 means no port is open; nothing is sent then.
    if (s.link.Com_Port != 0) {
        send(s, command::resetTarget());
        send(s, command::endOperation());
    }
}

// The data field of one protection page line for the choice `index`, or
// `previous` when no choice is selected (a list index outside the table
// picks no pattern).
QString protectionData(const Session& s, int index, int firstEntry, const QString& previous)
{
    // Indices below kProtectionFromFile pick a fixed pattern from the table. The index
    // kProtectionFromFile reads 8 entries of Secure_Buffer, which normally makes 16 hex digits.
    if (index >= 0 && index < kProtectionFromFile)
        return qs(kProtections[static_cast<std::size_t>(index)].pattern);
    if (index == kProtectionFromFile) {
        QString data;
        data.reserve(16);
        for (int k = 0; k < 8; ++k)
            s.image.Secure_Buffer[static_cast<std::size_t>(firstEntry + k)].appendTo(data);
        return data;
    }
    // Callers pass the previous line's data, so an out-of-table index repeats it; for the first
    // line this is an empty text.
    return previous;
}

// Blocks and banks of the selected device, walked in programming order;
// `step` returns how the block went, and the first block that did not go
// well ends the walk with its outcome. Progress follows each good block,
// banks counted as 128 blocks.
template <typename BlockStep>
Outcome forEachBlock(Session& s, BlockStep step)
{
    // A failure keeps the block (and bank) it happened at.
    auto where = [](Outcome r, int block, int bank) {
        // A step can report its own position, so only an outcome that has neither a block nor a
        // bank is stamped here.
        if (r.block < 0 && r.bank < 0) {
            r.block = block;
            r.bank = bank;
        }
        return r;
    };
    const int lastBlock = s.device.Last_Block;
    // A part without banks gets no bank select; its steps receive bank 0, while a failure is
    // reported with bank -1.
    if (!s.device.family.banked) {
        for (int block = 0; block <= lastBlock; ++block) {
            Outcome r = step(block, 0);
            if (!r.ok())
                return where(r, block, -1);
            s.display.setProgress(static_cast<float>(lastBlock), static_cast<float>(block));
            s.display.letEventsRun();
        }
        return Outcome::done();
    }
    const int lastBank = s.device.Last_Bank;
    for (int bank = 0; bank <= lastBank; ++bank) {
        // The bank is selected before any of its blocks, because the block commands carry no bank
        // number; a failed select is reported with block -1.
        if (Outcome selected = selectBank(s, bank); !selected.ok())
            return where(selected, -1, bank);
        for (int block = 0; block <= lastBlock; ++block) {
            Outcome r = step(block, bank);
            if (!r.ok())
                return where(r, block, bank);
            // With Last_Bank 3 and Last_Block 127, the maximum is 511, and bank 2, block 5 reports
            // 261.
            s.display.setProgress(static_cast<float>(lastBank * 128 + lastBlock), static_cast<float>(bank * 128 + block));
            s.display.letEventsRun();
        }
    }
    return Outcome::done();
}

// An entry counts as data only when it holds exactly two hex digits.
bool isHexByte(const ByteText& b) { return b.size() == 2 && hexDigitValue(b.at(0)) >= 0 && hexDigitValue(b.at(1)) >= 0; }

// "Protection from file" needs a protection byte for every entry the writer
// sends for the device's banks (the family's bytes a bank, for each bank the
// part has). Without them the board would refuse the lines, or commit
// whatever its RAM page held.
Outcome needProtectionData(Session& s)
{
    if (s.runChoices().protectionIndex != kProtectionFromFile)
        return Outcome::done();
    // The entries 0 to entries-1 of Secure_Buffer are checked in order, and the first one that is
    // not a hex byte stops the check.
    const int entries = protectionBytes(s.device);
    for (int i = 0; i < entries; ++i) {
        if (!isHexByte(s.image.Secure_Buffer[static_cast<std::size_t>(i)])) {
            s.display.messageBox(QStringLiteral("No protection data in the file."));
            // With no loaded file, the message names the code buffer instead of a path.
            const QString file = s.lastFile ? s.lastFile->path : QStringLiteral("the code buffer");
            return Outcome::failure(Reason::FileError,
                                    QStringLiteral("%1: no protection byte %2 (protection bytes 0-%3 are needed)")
                                        .arg(file)
                                        .arg(i)
                                        .arg(entries - 1));
        }
    }
    return Outcome::done();
}

// What Auto Program refuses before it touches the chip.
Outcome imageFitsTheJob(Session& s)
{
    // The checks run in this order, and the first refusal is returned unchanged.
    if (Outcome fits = fileFitsTheDevice(s); !fits.ok())
        return fits;
    if (Outcome whole = imageHasDataForTheDevice(s); !whole.ok())
        return whole;
    return needProtectionData(s);
}

// The ID of a matching chip: shown with where it sits.
Outcome matched(Session& s, const char* where, IdReplies ids)
{
    // Rx_Line still holds the reply that matched, so the status reads, for example, "ID : <id> in
    // ZIF Socket", and the outcome's value is that ID.
    s.display.setStatus(QStringLiteral("ID : ") + s.link.Rx_Line + QLatin1String(where));
    Outcome r = Outcome::done(s.link.Rx_Line);
    r.ids = std::move(ids);
    return r;
}

// No chip with the device's ID. A board that gave no answer at all (its
// port lost, or unplugged while the queries ran) has no chip to judge: that
// is no board, never a wrong chip.
Outcome mismatch(Session& s, IdReplies ids)
{
    // The outcome is silent only when both kept replies are empty; one non-empty reply makes it an
    // IdMismatch.
    const bool silent = ids.socket.isEmpty() && ids.board.isEmpty();
    Outcome r = silent ? Outcome::failure(Reason::BoardSilent,
                                          s.link.Com_Port == 0 ? QStringLiteral("the port was lost during the ID check")
                                                               : QStringLiteral("the board stopped answering during the ID check"))
                       : Outcome::failure(Reason::IdMismatch);
    r.ids = std::move(ids);
    r.step = Step::Detect;
    return r;
}

}  // namespace

// Four queries are sent: socket, board, socket, board. The first pair's replies are kept in ids,
// while the match is judged on the fresh second pair.
Outcome Detect_Device(Session& s)
{
    const DeviceState& d = s.device;
    if (s.link.Com_Port == 0) {
        s.alertPortNotOpen();
        Outcome r = Outcome::failure(Reason::NoPort).at(Step::Detect);
        // With no port open, nothing is sent, and the last reply from an earlier exchange decides
        // earlierMatch.
        r.earlierMatch = s.link.Rx_Line == d.Device_ID;
        if (r.earlierMatch)
            r.value = s.link.Rx_Line;
        return r;
    }
    send(s, command::beginIdCheck());
    s.display.setStatus(QStringLiteral("Detect ID ....."));
    IdReplies ids;
    ids.socket = send(s, d.Socket_ID_Cmd);
    ids.board = send(s, d.Board_ID_Cmd);
    if (send(s, d.Socket_ID_Cmd) == d.Device_ID)
        return matched(s, " in ZIF Socket", ids);
    if (send(s, d.Board_ID_Cmd) == d.Device_ID)
        return matched(s, " on Board", ids);
    // A socket reply of "0000" is treated as no chip in the socket, so the board's reply is shown
    // instead, in angle brackets.
    if (ids.socket != QLatin1String("0000"))
        s.display.setStatus(QStringLiteral("ID not match   [") + ids.socket + QLatin1Char(']'));
    else
        s.display.setStatus(QStringLiteral("ID not match   <") + ids.board + QLatin1Char('>'));
    return mismatch(s, ids);
}

Outcome Quick_Detect(Session& s)
{
    if (s.link.Com_Port == 0) {
        s.alertPortNotOpen();
        return Outcome::failure(Reason::NoPort).at(Step::Detect);
    }
    const DeviceState& d = s.device;
    send(s, command::beginIdCheck());
    s.display.setStatus(QStringLiteral("Detect ID....."));
    IdReplies ids;
    // The board is queried only when the socket reply does not match, so a socket match leaves
    // ids.board empty.
    ids.socket = send(s, d.Socket_ID_Cmd);
    if (ids.socket == d.Device_ID)
        return matched(s, " in ZIF Socket", ids);
    ids.board = send(s, d.Board_ID_Cmd);
    if (ids.board == d.Device_ID)
        return matched(s, " on Board", ids);
    s.display.setStatus(QStringLiteral("Device ID not match"));
    return mismatch(s, ids);
}

Outcome Write_RAM_PAGE(Session& s, int block, int bank)
{
    QString data;
    // The lines are sent in order 0 to 7, each with its own page code from Write_Page_Cmd. A
    // refused line stops the walk, and the lines already sent stay on the board.
    for (int line = 0; line < kPageLines; ++line) {
        const int start = entryIndex(bank, block, line);
        data.clear();
        for (int k = 0; k < 8; ++k)
            s.image.Code_Buffer[static_cast<std::size_t>(start + k)].appendTo(data);
        if (send(s, command::writePage(s.Write_Page_Cmd[static_cast<std::size_t>(line)], data)) != kOK)
            return failed();
    }
    return Outcome::done();
}

Outcome programBlock(Session& s, int block, int bank)
{
    Outcome page = Write_RAM_PAGE(s, block, bank);
    if (!page.ok())
        return page;
    // The program command is sent only after all 8 page lines were accepted.
    return send(s, command::programBlock(block, s.device.Device_Family)) == kOK ? Outcome::done() : failed();
}

Outcome selectBank(Session& s, int bank)
{
    const QString reply = send(s, command::selectBank(bank));
    // On a refusal the message box is shown before deciding, so a bank the part lacks is still
    // reported to the user.
    if (reply == kOK)
        return Outcome::done();
    s.display.messageBox(QStringLiteral("Set Bank Error!!"));
    if (!s.device.family.banked || bank > s.device.Last_Bank)
        return Outcome::done();
    // The failure names the bank and the reply, for example "the board did not select bank 2 (no
    // answer)".
    return Outcome::failure(Reason::Failed, QStringLiteral("the board did not select bank %1 (%2)")
                                                .arg(bank)
                                                .arg(reply.isEmpty() ? QStringLiteral("no answer") : QStringLiteral("it answered ") + reply));
}

Outcome Write_Secure_Lock(Session& s)
{
    const ProtectionLayout& layout = s.device.family.protection;
    Outcome result = Outcome::done();
    if (s.device.family.banked) {
        result = Write_Secure_Lock_29(s);
    } else {
        const int index = s.runChoices().protectionIndex;
        QString data;
        // The condition result.ok() ends the loop at the first refused line, and the commit below
        // is then skipped.
        for (int line = 0; line < layout.linesPerBank() && result.ok(); ++line) {
            // Line k takes the entries from k * 8 onward in Secure_Buffer.
            data = protectionData(s, index, line * 8, data);
            if (send(s, command::writePage(s.Write_Page_Cmd[static_cast<std::size_t>(line)], data)) != kOK)
                result = failed();
        }
        if (result.ok() && send(s, command::commitProtection(layout.commit)) != kOK)
            result = failed();
    }
    s.display.setStatus(result.ok() ? QStringLiteral("Protection complete.") : QStringLiteral("Protection Error."));
    // Both layouts, banked or not, leave the status text and are tagged Step::Protection here;
    // Write_Secure_Lock_29 does not tag its own outcome.
    return result.at(Step::Protection);
}

Outcome Write_Secure_Lock_29(Session& s)
{
    const ProtectionLayout& layout = s.device.family.protection;
    const int index = s.runChoices().protectionIndex;
    QString data;
    // The loop covers the layout's banksWritten, which is not Last_Bank; a select refusal for a
    // bank above Last_Bank is only warned about.
    for (int bank = 0; bank < layout.banksWritten; ++bank) {
        if (Outcome selected = selectBank(s, bank); !selected.ok())
            return selected;
        for (int line = 0; line < layout.linesPerBank(); ++line) {
            // Bank b, line k reads from b * bytesPerBank + k * 8, so each bank's lines follow one
            // another in Secure_Buffer.
            data = protectionData(s, index, bank * layout.bytesPerBank + line * 8, data);
            // A bank whose page was not loaded whole is never committed: the
            // board would write whatever its RAM page held as protection.
            if (send(s, command::writePage(s.Write_Page_Cmd[static_cast<std::size_t>(line)], data)) != kOK)
                return failed();
        }
        // Each bank is committed right after its own lines, while that bank is still selected.
        if (send(s, command::commitProtection(layout.commit)) != kOK)
            return failed();
    }
    return Outcome::done();
}

Outcome Read_Block(Session& s, int block, int bank)
{
    // Only the block number is sent; the bank was selected earlier by forEachBlock.
    if (send(s, command::readBlock(block)) != kOK)
        return failed();
    for (int page = 0; page < kPageLines; ++page) {
        const QString reply = send(s, command::readPage(s.Read_Page_Cmd[static_cast<std::size_t>(page)]));
        // A reply shorter than 16 characters fails the block. Pages stored before it stay in
        // Code_Buffer.
        if (reply.size() < 16)
            return failed();
        const int start = entryIndex(bank, block, page);
        for (int j = 0; j < 8; ++j) {
            const auto at = static_cast<std::size_t>(start + j);
            // The first 16 characters are split into 8 pairs and stored as they are, without a
            // check that they are hex. Each stored entry is marked in hasData.
            s.image.Code_Buffer[at] = ByteText(reply[2 * j].toLatin1(), reply[2 * j + 1].toLatin1());
            s.image.hasData.set(at);
        }
    }
    return Outcome::done();
}

Outcome Verify_Block(Session& s, int block, int bank)
{
    if (send(s, command::readBlock(block)) != kOK)
        return failed();
    std::optional<Difference> first;
    for (int page = 0; page < kPageLines; ++page) {
        const QString reply = send(s, command::readPage(s.Read_Page_Cmd[static_cast<std::size_t>(page)]));
        if (reply.size() < 16)
            return failed();
        const int start = entryIndex(bank, block, page);
        for (int j = 0; j < 8; ++j) {
            const ByteText& entry = s.image.Code_Buffer[static_cast<std::size_t>(start + j)];
            // Both sides are upper-cased, so an image entry "a5" matches a reply "A5".
            const QString actual = reply.mid(2 * j, 2).toUpper();
            const QString expected = entry.text().toUpper();
            if (expected != actual) {
                // Only the first difference in the whole block is kept: its entry index, the
                // expected text and the read text.
                if (!first)
                    first = Difference{start + j, expected, actual};
                break;  // the rest of this page is not compared; later pages still are
            }
        }
    }
    if (!first)
        return Outcome::done();
    Outcome r = Outcome::failure(Reason::VerifyDiffers);
    r.difference = first;
    return r;
}

Outcome Verify_Code(Session& s)
{
    // Verify_Code runs its own detection, so a verify after programming checks the chip ID a
    // second time.
    Outcome detected = Quick_Detect(s);
    if (!detected.ok())
        return detected;
    s.display.setStatus(QStringLiteral("Verify Chip....."));
    s.display.letEventsRun();
    Outcome result = forEachBlock(s, [&](int block, int bank) { return Verify_Block(s, block, bank); }).at(Step::Verify);
    // The detection's replies ride on the outcome whether or not the verify passed.
    result.ids = detected.ids;
    if (!result.ok()) {
        s.display.setStatus(QStringLiteral("Verify chip fail !!!."));
        return result;
    }
    s.display.setStatus(QStringLiteral("Verify chip complete."));
    // The success mark follows only a complete match. No closing pair is sent here; the callers
    // decide what comes next.
    send(s, command::markSuccess());
    return result;
}

Outcome autoProgram(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    // The image is judged before anything is sent; when the file is to be
    // read again, the image that counts is the one it brings.
    const RunChoices choices = s.runChoices();
    const QString& file = choices.fileName;
    // A reload needs both a file name and the auto-reload choice; otherwise the image in memory is
    // checked here, before any exchange.
    const bool reload = !file.isEmpty() && choices.autoReload;
    if (!reload) {
        if (Outcome refused = fileFitsTheDevice(s); !refused.ok())
            return refused.at(Step::File);
        // Only the whole-image check leaves the fail status; all three refusals are tagged
        // Step::File.
        if (Outcome refused = imageHasDataForTheDevice(s); !refused.ok()) {
            s.display.setStatus(QStringLiteral("Program Chip Fail !!!"));
            return refused.at(Step::File);
        }
        if (Outcome refused = needProtectionData(s); !refused.ok())
            return refused.at(Step::File);
    }
    // A failed detection returns as it is. Every later outcome carries the detection's replies
    // through withIds.
    const Outcome detected = Quick_Detect(s);
    if (!detected.ok())
        return detected;
    auto withIds = [&](Outcome r) {
        r.ids = detected.ids;
        return r;
    };
    // The file is read again before the erase, so that a file that does not
    // load (or does not fit the job) never leaves an erased chip behind.
    if (reload) {
        // A file that loaded is run through all three image checks again, now against the new
        // image.
        Outcome loaded = Load_Hex_File(s, file);
        if (loaded.ok())
            loaded = imageFitsTheJob(s);
        if (!loaded.ok()) {
            s.display.setStatus(QStringLiteral("Program Chip Fail !!!"));
            return withIds(loaded.at(Step::File));
        }
    }
    // The hook is optional; a failure is tagged Step::Serial, and nothing has been erased yet.
    if (s.hooks.beforeErase) {
        if (Outcome ready = s.hooks.beforeErase(); !ready.ok()) {
            s.display.setStatus(QStringLiteral("Program Chip Fail !!!"));
            return withIds(ready.at(Step::Serial));
        }
    }
    // The erase must be answered with OK before any block is programmed.
    if (send(s, command::erase()) != kOK) {
        s.display.setStatus(QStringLiteral("Fail to erase chip"));
        return withIds(failed().at(Step::Erase));
    }
    s.display.setStatus(QStringLiteral("Chip Erased."));
    s.display.setStatus(QStringLiteral("Program Chip....."));
    s.display.letEventsRun();
    const Outcome programmed = forEachBlock(s, [&](int block, int bank) { return programBlock(s, block, bank); });
    if (!programmed.ok()) {
        s.display.setStatus(QStringLiteral("Program Chip Fail !!!"));
        return withIds(programmed.at(Step::Program));
    }
    s.display.setStatus(QStringLiteral("Program chip complete."));
    // The success mark is sent after programming, before the optional verify and checksum.
    send(s, command::markSuccess());
    s.display.letEventsRun();
    if (choices.verifyAfterProgram) {
        const Outcome verified = Verify_Code(s);
        // A failed verify returns Verify_Code's own outcome, with the replies from its detection.
        if (!verified.ok())
            return verified;
    }
    QString chipChecksum;
    if (s.hooks.confirmChecksum) {
        chipChecksum = send(s, command::checksum(s.device.Device_Family));
        s.display.setStatus(QStringLiteral("Checksum : ") + chipChecksum);
        const QString expected = imageChecksum(s.image, s.device);
        // The texts are compared exactly, including case: a reply "1a2b" does not match an
        // expected "1A2B", and an empty reply shows as "not given".
        if (chipChecksum != expected) {
            Outcome differs = Outcome::failure(
                Reason::Failed, QStringLiteral("the chip's checksum is %1, the image written adds up to %2")
                                    .arg(chipChecksum.isEmpty() ? QStringLiteral("not given") : chipChecksum, expected));
            differs.value = chipChecksum;
            return withIds(differs.at(Step::Checksum));
        }
    }
    Outcome result = Outcome::done(chipChecksum);
    // A protection index of 0 writes no protection. Otherwise the protection outcome replaces
    // done, but it still carries the chip's checksum, which stays empty when no checksum was asked
    // for.
    if (choices.protectionIndex != 0) {
        result = Write_Secure_Lock(s);
        result.value = chipChecksum;
    }
    // Only a run that reached this point sends the closing reset and end pair.
    closeRun(s);
    return withIds(result);
}

Outcome readChip(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    const Outcome detected = Quick_Detect(s);
    if (!detected.ok())
        return detected;
    s.display.setStatus(QStringLiteral("Read Chip....."));
    s.display.letEventsRun();
    // The blocks read are written straight into the image's Code_Buffer, and a failed read leaves
    // the blocks read before it in place.
    Outcome result = forEachBlock(s, [&](int block, int bank) { return Read_Block(s, block, bank); }).at(Step::Read);
    if (result.ok()) {
        s.display.setStatus(QStringLiteral("Read chip complete."));
        send(s, command::markSuccess());
    } else {
        s.display.setStatus(QStringLiteral("Error to read chip."));
    }
    // The closing pair is sent whether the read passed or failed.
    closeRun(s);
    result.ids = detected.ids;
    return result;
}

Outcome verifyChip(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    // The image is checked before any exchange with the board, so a refused image sends nothing.
    if (Outcome refused = fileFitsTheDevice(s); !refused.ok())
        return refused.at(Step::File);
    if (Outcome refused = imageHasDataForTheDevice(s); !refused.ok()) {
        s.display.setStatus(QStringLiteral("Verify chip fail !!!."));
        return refused.at(Step::File);
    }
    Outcome result = Verify_Code(s);
    closeRun(s);
    return result;
}

namespace {

// The Action-menu pattern: the full detection, then `action` only when the
// chip matched (or, with no port, an earlier detection's match is still the
// last reply). Without a port the outcome stays NoPort whatever the action
// did.
template <typename Action>
Outcome afterFullDetection(Session& s, Action action)
{
    const Outcome detected = Detect_Device(s);
    // The action runs when the chip matched, or when there is no port but the last reply was the
    // device's ID.
    if (!detected.ok() && !detected.earlierMatch)
        return detected;
    Outcome result = action(detected);
    result.ids = detected.ids;
    // The action's own outcome is overwritten with NoPort and Step::Detect, so a portless run
    // never reports done.
    if (detected.reason == Reason::NoPort) {
        result.reason = Reason::NoPort;
        result.step = Step::Detect;
    }
    return result;
}

}  // namespace

Outcome eraseChip(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    // The detection outcome is not used; the erase must be answered with OK.
    const Outcome result = afterFullDetection(s, [&](const Outcome&) {
        if (send(s, command::erase()) != kOK) {
            s.display.setStatus(QStringLiteral("Device not respond"));
            return failed().at(Step::Erase);
        }
        s.display.setStatus(QStringLiteral("Chip Erased."));
        send(s, command::markSuccess());
        return Outcome::done();
    });
    if (s.link.Com_Port != 0)
        send(s, command::endOperation());  // Erase closes with "80" alone
    return result;
}

Outcome secureDevice(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    if (Outcome refused = needProtectionData(s); !refused.ok())
        return refused.at(Step::File);
    // The protection data is checked before detection. The success mark is sent even when the
    // protection write failed.
    const Outcome result = afterFullDetection(s, [&](const Outcome&) {
        Outcome written = Write_Secure_Lock(s);
        send(s, command::markSuccess());
        return written;
    });
    closeRun(s);
    return result;
}

Outcome readChecksum(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    const Outcome result = afterFullDetection(s, [&](const Outcome&) {
        const QString reply = send(s, command::checksum(s.device.Device_Family));
        // The status shows Rx_Line, which holds the same last reply. An empty reply fails at
        // Step::Checksum; otherwise the reply becomes the value.
        s.display.setStatus(QStringLiteral("Checksum : ") + s.link.Rx_Line);
        send(s, command::markSuccess());
        return reply.isEmpty() ? failed().at(Step::Checksum) : Outcome::done(reply);
    });
    closeRun(s);
    return result;
}

Outcome readId(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    const Outcome result = afterFullDetection(s, [&](const Outcome& detected) {
        // With no port nothing follows the detection, even after an earlier match.
        if (detected.reason == Reason::NoPort)
            return Outcome::failure(Reason::NoPort).at(Step::Detect);
        send(s, command::markSuccess());
        // The value is the detection's value, which is the ID that matched.
        return Outcome::done(detected.value);
    });
    closeRun(s);
    return result;
}

Outcome resetTarget(Session& s)
{
    OperationGuard guard(s);
    if (!guard)
        return busy();
    // No detection is done here. The port state is taken before the send, so a reset without a
    // port reports NoPort rather than Failed.
    const bool noPort = s.link.Com_Port == 0;
    s.display.setStatus(QStringLiteral("Reset......."));
    if (send(s, command::resetTarget()) == kOK) {
        s.display.setStatus(QStringLiteral("Reset to RUN "));
        send(s, command::markSuccess());
        return Outcome::done();
    }
    s.display.setStatus(QStringLiteral("Device not respond"));
    return Outcome::failure(noPort ? Reason::NoPort : Reason::Failed);
}

}  // namespace zendrik
