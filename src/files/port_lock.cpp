#include "files/port_lock.h"

#include "files/descriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStringList>
#include <QSysInfo>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zendrik {

namespace {

// QSerialPort's lock folders, in its order of preference. Plain constants:
// ports are opened from several boards' threads at once.
constexpr const char* kLockFolders[] = {
    "/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp",
    "/tmp",      "/var/tmp",   "/var/lock/lockdev", "/run/lock",
};

// The lock file, opened for reading only, without following a link.
int openLockFile(const QString& path)
{
    return ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
}

// A QLockFile that lives holds an exclusive flock on its file; a lock file
// that can be flocked has nobody behind it. The flock is let go on close.
bool heldByNobody(int fd) { return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0; }

}  // namespace

PortLockFile portLockFile(const QString& devicePath)
{
    PortLockFile lock;
    QString name = devicePath.startsWith(QLatin1String("/dev/")) ? devicePath.mid(5) : devicePath;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.prepend(QLatin1String("/LCK.."));
    for (const char* folderName : kLockFolders) {
        const QString folder = QString::fromLatin1(folderName);
        const QFileInfo info(folder);
        const QString path = folder + name;
        if (info.isReadable() && (QFile::exists(path) || info.isWritable())) {
            lock.path = path;
            break;
        }
    }
    if (lock.path.isEmpty() || !QFileInfo::exists(lock.path))
        return lock;
    lock.exists = true;

    qint64 pid = 0;
    QString host;
    QString app;
    if (!QLockFile(lock.path).getLockInfo(&pid, &host, &app) || pid <= 0)
        return lock;
    lock.pid = pid;
    const bool here = host.isEmpty() || host == QSysInfo::machineHostName();
    const bool gone = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    const Descriptor file(openLockFile(lock.path));
    lock.stale = here && gone && heldByNobody(file.get());
    return lock;
}

bool takeOverStaleLock(const PortLockFile& lock)
{
    if (!lock.stale)
        return false;
    // Qt's own removers of stale locks take this one first: of two programs
    // taking over at once, the second must not remove the first one's new
    // lock.
    QLockFile remover(lock.path + QStringLiteral(".rmlock"));
    if (!remover.tryLock())
        return false;
    const QByteArray native = QFile::encodeName(lock.path);
    const Descriptor file(openLockFile(lock.path));
    if (!heldByNobody(file.get()))
        return false;
    // Still the file that was judged, not one a new owner has made since.
    struct stat opened {};
    struct stat named {};
    if (::fstat(file.get(), &opened) != 0 || ::lstat(native.constData(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev)
        return false;
    qint64 pid = 0;
    QString host;
    QString app;
    if (!QLockFile(lock.path).getLockInfo(&pid, &host, &app) || pid != lock.pid)
        return false;
    return ::unlink(native.constData()) == 0;
}

}  // namespace zendrik
