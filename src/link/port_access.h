#pragma once

#include <QString>

#include <sys/types.h>

#include <vector>

namespace zendrik {

// A device node's owner, group and permission bits, with the names.
struct DeviceOwnership {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;  // the permission bits (0660)
    QString ownerName;
    QString groupName;
};

// The groups of the user who runs the program: those the process has now,
// and those the group database lists for the user (which a new login
// would have).
struct UserGroups {
    std::vector<gid_t> now;
    std::vector<gid_t> listed;
};

// Where the user sits: at the machine's own seat, where a udev rule can
// open a device to whoever is logged in there, or elsewhere (a remote login,
// a service), where only the administrator can help.
enum class Seat { Desk, Remote };

// What to tell a user the device refused, by what would help:
//   - the device's group may read and write and the user is not in it:
//     join that group;
//   - the group database lists the user in it but this process lacks it
//     (joined since logging in): log out and in again;
//   - otherwise no group of the user's opens the device (root:root 0600, a
//     terminal whose group may only write): the udev rule at the desk,
//     else the administrator.
QString permissionAdvice(const DeviceOwnership& device, const UserGroups& user, Seat seat);

// The same for the device at `path` and the user running this process.
QString permissionDeniedText(const QString& path);

// The seat this process runs at, as its environment tells: a remote login
// (SSH) is remote; a seat, a display or a Wayland session is the desk;
// anything else (a service, a container) counts as remote.
Seat currentSeat();

}  // namespace zendrik
