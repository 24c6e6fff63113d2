/*
 * Opens or creates the lock file, then blocks in flock until the exclusive lock is granted; the
 * destructor's close releases it.
 */
#include "files/file_lock.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace zendrik {

FileLock::FileLock(const QString& path)
{
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // A signal only restarts the wait. Any other error closes the file and records errno, leaving
    // held() false.
    while (::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = errno;
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
}

FileLock::~FileLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // closing lets the lock go
}

}  // namespace zendrik
