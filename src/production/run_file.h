#pragma once

#include "devices/devices.h"
#include "files/file_stamp.h"
#include "image/code_image.h"
#include "operations/outcome.h"
#include "operations/session.h"

#include <QString>

#include <memory>
#include <optional>

namespace zendrik {

class FrontEnd;
class StopToken;

// The HEX file of a run as every board takes it: read once, then never
// changed. Boards share it through a shared_ptr<const RunFile> handed out
// per round, so a file read again for the next round never changes under a
// chip that is still using the last one.
struct RunFile {
    CodeImage image;
    std::optional<LastFile> lastFile;
    QString path;  // "-" for standard input
    QString sha256;
    QString declaredChecksum;
    // What tells that the file changed (for the next round), taken before
    // it was read: a save during the read shows as a change.
    std::optional<FileStamp> stamp;
};

struct RunFileLoad {
    std::shared_ptr<const RunFile> file;  // null when the file was refused
    Outcome outcome = Outcome::done();
    DeviceState device;  // the device the file was checked against
};

// Reads `path` ("-": standard input, ended early by `stop`) for `device`, in
// a session of its own on the caller's thread; what the reading shows goes
// to `frontEnd`. `fill` (two hex digits, or empty) gives every flash byte
// the file leaves out.
RunFileLoad loadRunFile(FrontEnd& frontEnd, const QString& path, int device, const QString& fill, const StopToken& stop);

// True when the file on disk is no longer the one read (or cannot be told).
bool fileChanged(const RunFile& file);

}  // namespace zendrik
