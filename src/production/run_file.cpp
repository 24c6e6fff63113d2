/*
 * Loads the run's HEX file once, through a throwaway blocking session, into a RunFile that is not
 * changed afterwards. Later calls compare file stamps to tell whether the file on disk has changed
 * since.
 */
#include "production/run_file.h"

#include "operations/file_ops.h"
#include "operations/frontend.h"
#include "production/stop_token.h"

namespace zendrik {

RunFileLoad loadRunFile(FrontEnd& frontEnd, const QString& path, int device, const QString& fill, const StopToken& stop)
{
    RunFileLoad out;
    Session loader(frontEnd, WaitMode::Blocking);
    Select_Device(loader.device, device);
    const bool stdinFile = path == QLatin1String("-");
    // Standard input gets no stamp, so fileChanged() always reports it as changed.
    const std::optional<FileStamp> stamp = stdinFile ? std::nullopt : stampOf(path);
    out.outcome = stdinFile ? loadHexStandardInput(loader, &stop.flag()) : Load_Hex_File(loader, path);
    out.device = loader.device;
    if (!out.outcome.ok())
        return out;
    // Only the first two characters of fill are used, one hex digit each.
    if (!fill.isEmpty())
        fillMissingData(loader.image, ByteText(fill[0].toLatin1(), fill[1].toLatin1()));
    auto file = std::make_shared<RunFile>();
    file->image = loader.image;
    file->lastFile = loader.lastFile;
    file->path = path;
    file->declaredChecksum = loader.image.File_Checksum.toUpper();
    file->sha256 = QString::fromLatin1(loader.lastFile->sha256);  // of the very bytes parsed
    file->stamp = stamp;
    out.file = std::move(file);
    return out;
}

bool fileChanged(const RunFile& file)
{
    const std::optional<FileStamp> now = stampOf(file.path);
    // A stamp missing now or at load time counts as a change, so an unreadable file is treated as
    // different.
    return !now || !file.stamp || *now != *file.stamp;
}

}  // namespace zendrik
