#include "operations/file_ops.h"

#include "image/hex_file.h"
#include "operations/session.h"

namespace zendrik {

namespace {

Outcome take(Session& s, const HexResult<LoadedFile>& loaded, const QString& name)
{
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
    if (!s.lastFile || s.lastFile->highestFlashAddress < size)
        return Outcome::done();
    s.display.messageBox(QStringLiteral("File is larger than the device."));
    return Outcome::failure(Reason::FileError,
                            QStringLiteral("%1: data up to 0x%2, %3 holds %4 KB")
                                .arg(s.lastFile->path,
                                     QStringLiteral("%1").arg(s.lastFile->highestFlashAddress, 4, 16, QLatin1Char('0')).toUpper(),
                                     s.device.name, QString::number(size / 1024)));
}

}  // namespace zendrik
