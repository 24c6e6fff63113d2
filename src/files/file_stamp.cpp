/*
 * One stat fills a FileStamp, with the modification time in whole nanoseconds: seconds times 10^9
 * plus nanoseconds.
 */
#include "files/file_stamp.h"

#include <QFile>

#include <sys/stat.h>

namespace zendrik {

std::optional<FileStamp> stampOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp{st.st_size, st.st_ino, qint64{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace zendrik
