#pragma once

#include <QString>

namespace zendrik {

// The lock file Qt's serial port keeps for a device ("LCK..ttyUSB0" in
// /var/lock), and whether the process that wrote it still runs.
struct PortLockFile {
    QString path;        // where QSerialPort looks for it; empty when it cannot tell
    bool exists = false;
    qint64 pid = 0;      // the process named in it, 0 when unreadable
    // Written on this machine by a process that no longer runs, and held by
    // no one: nothing but the file itself stands in the port's way.
    bool stale = false;
};

// The lock file of the device at `devicePath` (the name the port is opened
// by), found as QSerialPort finds it: in the first of its lock folders that
// this user may read and that holds the file or lets the user make it.
PortLockFile portLockFile(const QString& devicePath);

// Removes a stale lock file where this user may (the user's own file, or a
// folder that lets the user remove others' files), after making sure again
// that no one holds it. QLockFile gives up on a stale file it cannot open
// for writing, even where the folder would let it go. True when it is gone.
bool takeOverStaleLock(const PortLockFile& lock);

}  // namespace zendrik
