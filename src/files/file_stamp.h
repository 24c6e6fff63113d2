#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace zendrik {

// Size, inode and modification time of a file, as one stat gives them:
// enough to tell that a file was saved again (or replaced) since.
struct FileStamp {
    qint64 size = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

// Empty when the file cannot be stat'ed.
std::optional<FileStamp> stampOf(const QString& path);

}  // namespace zendrik
