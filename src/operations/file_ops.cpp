#include "operations/file_ops.h"

#include "image/hex_file.h"
#include "operations/session.h"

namespace zendrik {

Outcome Load_Hex_File(Session& s, const QString& path)
{
    const auto loaded = readHexFile(path, s.image);
    if (!loaded) {
        s.display.messageBox(QStringLiteral("Error to open file."));
        return Outcome::failure(Reason::FileError);
    }
    s.display.showLoadedFile(loaded->path, loaded->dateText, loaded->checksumCaption);
    return Outcome::done();
}

Outcome loadFile(Session& s, const QString& path)
{
    OperationGuard guard(s);
    if (!guard)
        return Outcome::failure(Reason::Busy);
    return Load_Hex_File(s, path);
}

}  // namespace zendrik
