/*
 * Turns a refused open of a device node into one line of advice. permissionDeniedText gathers the
 * facts: the node's owner, group and mode from stat, names from the user and group databases, the
 * process's current groups and the groups the database lists for the user. It passes them, with
 * the seat from currentSeat, to permissionAdvice, which chooses the text from that data alone.
 */
#include "link/port_access.h"

#include "link/low_latency.h"

#include <QFile>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace zendrik {

namespace {

bool contains(const std::vector<gid_t>& groups, gid_t g)
{
    return std::find(groups.begin(), groups.end(), g) != groups.end();
}

// The reentrant lookups: boards open their ports from threads of their own.
constexpr std::size_t kLookupBuffer = 16384;

QString groupName(gid_t g)
{
    group entry {};
    group* found = nullptr;
    // A name that does not fit the 16 KiB buffer makes the call fail, as does an unknown group,
    // and the group's number is shown instead.
    std::vector<char> buffer(kLookupBuffer);
    if (::getgrgid_r(g, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QString::fromLocal8Bit(found->gr_name);
    return QString::number(g);
}

// The user's name and primary group; nullopt when the user database does not
// know `u`.
std::optional<std::pair<QByteArray, gid_t>> userEntry(uid_t u)
{
    passwd entry {};
    passwd* found = nullptr;
    std::vector<char> buffer(kLookupBuffer);
    if (::getpwuid_r(u, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return std::make_pair(QByteArray(found->pw_name), found->pw_gid);
}

QString userName(uid_t u)
{
    const auto entry = userEntry(u);
    return entry ? QString::fromLocal8Bit(entry->first) : QString::number(u);
}

}  // namespace

QString permissionAdvice(const DeviceOwnership& device, const UserGroups& user, Seat seat)
{
    // Both the read and the write bits are needed. A terminal whose group may only write (0620)
    // does not count, and the advice falls through to the owner and mode text.
    const bool groupMayUse = (device.mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    // The group advice applies only when the process lacks the group now. A process that has the
    // group and was still refused gets the owner and mode text.
    if (groupMayUse && !contains(user.now, device.group)) {
        if (contains(user.listed, device.group))
            return QStringLiteral("permission denied: the user is in the %1 group, but this login is not yet: "
                                  "log out and in again")
                .arg(device.groupName);
        return QStringLiteral("permission denied: add the user to the %1 group").arg(device.groupName);
    }
    // For example, owner root, group dialout and mode 0600 give "root:dialout 0600": the mode is
    // in octal, padded to four digits.
    const QString whose = QStringLiteral("%1:%2 %3")
                              .arg(device.ownerName, device.groupName)
                              .arg(device.mode & 07777, 4, 8, QLatin1Char('0'));
    if (seat == Seat::Desk)
        return QStringLiteral("permission denied: the device (%1) is not open to this user: the udev rule %2 opens "
                              "it to the user at the desk (README, \"USB serial adapters\")")
            .arg(whose, QLatin1String(kAdapterUdevRule));
    return QStringLiteral("permission denied: the device (%1) is not open to this user: ask the administrator for "
                          "access")
        .arg(whose);
}

QString permissionDeniedText(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QStringLiteral("permission denied");
    DeviceOwnership device;
    device.owner = st.st_uid;
    device.group = st.st_gid;
    device.mode = st.st_mode & 07777;
    device.ownerName = userName(st.st_uid);
    device.groupName = groupName(st.st_gid);

    UserGroups user;
    // The effective group is added by hand, and getgroups may list it again. Duplicates do not
    // affect contains.
    user.now.push_back(::getegid());
    // getgroups with 0 returns only the count. The list is then trimmed to what the second call
    // returned, or to nothing if it failed.
    const int count = ::getgroups(0, nullptr);
    if (count > 0) {
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        const int got = ::getgroups(count, groups.data());
        groups.resize(static_cast<std::size_t>(std::max(got, 0)));
        user.now.insert(user.now.end(), groups.begin(), groups.end());
    }
    if (const auto me = userEntry(::getuid())) {
        // getgrouplist fails when 64 slots are too few and sets n to the number needed. The list
        // is grown and tried once more, and a second failure keeps no listed groups, so the
        // log-out advice is not given.
        int n = 64;
        std::vector<gid_t> listed(static_cast<std::size_t>(n));
        if (::getgrouplist(me->first.constData(), me->second, listed.data(), &n) < 0) {
            listed.resize(static_cast<std::size_t>(n));
            if (::getgrouplist(me->first.constData(), me->second, listed.data(), &n) < 0)
                n = 0;
        }
        listed.resize(static_cast<std::size_t>(n));
        user.listed = std::move(listed);
    }
    return permissionAdvice(device, user, currentSeat());
}

Seat currentSeat()
{
    // Remote is checked first, so an SSH session that forwards a display still counts as remote.
    for (const char* remote : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY"})
        if (!qEnvironmentVariableIsEmpty(remote))
            return Seat::Remote;
    for (const char* desk : {"XDG_SEAT", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(desk))
            return Seat::Desk;
    return Seat::Remote;
}

}  // namespace zendrik
