#pragma once

// Starting a program the way a shell, nohup or a service manager may start
// it: with some of descriptors 0-2 closed, or with signals ignored (an
// ignored disposition survives exec). Also a look at what a running child
// has settled, through /proc.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QThread>

#include <initializer_list>
#include <vector>

#include <signal.h>
#include <unistd.h>

namespace zendrik::test {

struct ChildStart {
    std::vector<int> closed;   // descriptors closed in the child before exec
    std::vector<int> ignored;  // signals set to SIG_IGN in the child before exec
};

// Makes the next start() of `p` start its program as `how` says.
inline void startAs(QProcess& p, const ChildStart& how)
{
    p.setChildProcessModifier([how] {
        // Runs between fork and exec: close() and signal() only.
        for (const int sig : how.ignored)
            ::signal(sig, SIG_IGN);
        for (const int fd : how.closed)
            ::close(fd);
    });
}

// What descriptor `fd` of process `pid` is open on ("/dev/null",
// "pipe:[1234]", "anon_inode:[eventfd]"), empty when it is closed.
inline QString descriptorTarget(qint64 pid, int fd)
{
    const QByteArray link = QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(fd).toLocal8Bit();
    char target[4096];
    const ssize_t n = ::readlink(link.constData(), target, sizeof target);
    return n > 0 ? QString::fromLocal8Bit(target, n) : QString();
}

// The signal mask line `field` ("SigCgt", "SigIgn") of process `pid`.
inline quint64 signalMask(qint64 pid, const char* field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().toULongLong(nullptr, 16);
    return 0;
}

// Waits until process `pid` has a handler installed for every one of
// `wantedSignals`, so that a signal sent next reaches the program's own handler
// and not the default action. False when that did not happen in time.
inline bool waitUntilCaught(qint64 pid, std::initializer_list<int> wantedSignals, int ms = 10000)
{
    quint64 wanted = 0;
    for (const int sig : wantedSignals)
        wanted |= quint64{1} << (sig - 1);
    for (QDeadlineTimer deadline(ms); !deadline.hasExpired(); QThread::msleep(10))
        if ((signalMask(pid, "SigCgt") & wanted) == wanted)
            return true;
    return false;
}

}  // namespace zendrik::test
