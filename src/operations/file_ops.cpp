#include "operations/file_ops.h"

#include "image/hex_file.h"
#include "operations/session.h"

namespace zendrik {

bool Load_Hex_File(Session& s, const QString& path)
{
    const auto loaded = readHexFile(path, s.image);
    if (!loaded) {
        s.fb.messageBox(QStringLiteral("Error to open file."));
        return false;
    }
    s.fb.showLoadedFile(loaded->path, loaded->dateText, loaded->checksumCaption);
    return true;
}

}  // namespace zendrik
