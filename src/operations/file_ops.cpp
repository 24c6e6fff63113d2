/*
 * Loads HEX data into the session's image and checks it against the selected device before
 * anything is sent. Both loaders go through take, which either records the file in lastFile and
 * fills the file labels, or shows the error box. fileFitsTheDevice judges by lastFile's highest
 * address. imageHasDataForTheDevice looks at the image itself and uses lastFile only to word its
 * message.
 */
#include "operations/file_ops.h"

#include "image/hex_file.h"
#include "operations/session.h"

namespace zendrik {

namespace {

Outcome take(Session& s, const HexResult<LoadedFile>& loaded, const QString& name)
{
    // On failure, lastFile and the labels keep their earlier values; the error text is built with
    // the given name.
    if (!loaded) {
        s.display.messageBox(QStringLiteral("Error to open file."));
        return Outcome::failure(Reason::FileError, loaded.error().text(name));
    }
    s.lastFile = LastFile{loaded->path, loaded->highestFlashAddress, loaded->sha256};
    s.display.showLoadedFile(loaded->path, loaded->dateText, loaded->checksumCaption);
    return Outcome::done();
}

}  // namespace

Outcome Load_Hex_File(Session& s, const QString& path)
{
    return take(s, readHexFile(path, s.image), path);
}

Outcome loadHexStandardInput(Session& s, const std::atomic<bool>* stop)
{
    const HexResult<LoadedFile> loaded = readHexStandardInput(s.image, stop);
    // A failure that follows a stop request becomes "interrupted" without the message box. Any
    // other failure goes through take as usual.
    if (!loaded && stop && stop->load())
        return Outcome::failure(Reason::Failed, QStringLiteral("interrupted"));
    return take(s, loaded, QStringLiteral("-"));
}

Outcome loadFile(Session& s, const QString& path)
{
    OperationGuard guard(s);
    if (!guard)
        return Outcome::failure(Reason::Busy);
    return Load_Hex_File(s, path);
}

Outcome fileFitsTheDevice(Session& s)
{
    const int size = flashBytes(s.device);
    // The file fits when nothing is loaded or its highest address is below the flash size; -1 (no
    // flash data) always fits. With 8192 bytes, address 0x1FFF passes and 0x2000 is refused.
    if (!s.lastFile || s.lastFile->highestFlashAddress < size)
        return Outcome::done();
    s.display.messageBox(QStringLiteral("File is larger than the device."));
    return Outcome::failure(Reason::FileError,
                            QStringLiteral("%1: data up to 0x%2, %3 holds %4 KB")
                                .arg(s.lastFile->path,
                                     QStringLiteral("%1").arg(s.lastFile->highestFlashAddress, 4, 16, QLatin1Char('0')).toUpper(),
                                     s.device.name, QString::number(size / 1024)));
}

Outcome imageHasDataForTheDevice(Session& s)
{
    const std::optional<MissingData> missing = findMissingData(s.image, flashBytes(s.device));
    if (!missing)
        return Outcome::done();
    // On banked families the block is split 128 to a bank: block 300 reads "bank 2, block 44".
    const int block = missing->first / kBlockBytes;
    const QString where = s.device.family.banked ? QStringLiteral("bank %1, block %2").arg(block / 128).arg(block % 128)
                                          : QStringLiteral("block %1").arg(block);
    const auto hex4 = [](int a) { return QStringLiteral("0x") + QStringLiteral("%1").arg(a, 4, 16, QLatin1Char('0')).toUpper(); };
    const QString range = QStringLiteral("%1–%2 (%3)").arg(hex4(missing->first), hex4(missing->last), where);
    const bool fromFile = s.lastFile.has_value();
    s.display.messageBox((fromFile ? QStringLiteral("The file has no data for ") : QStringLiteral("The code buffer has no data for ")) +
                         range + QLatin1Char('.'));
    QString detail = (fromFile ? s.lastFile->path : QStringLiteral("the code buffer")) + QStringLiteral(": no data for ") + range;
    // The count of further blocks is worded in the singular for 1 and left out for 0.
    if (missing->moreBlocks == 1)
        detail += QStringLiteral("; 1 more block lacks data");
    else if (missing->moreBlocks > 1)
        detail += QStringLiteral("; %1 more blocks lack data").arg(missing->moreBlocks);
    return Outcome::failure(Reason::FileError, detail);
}

}  // namespace zendrik
