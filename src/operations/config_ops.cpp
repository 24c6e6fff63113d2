#include "operations/config_ops.h"

#include "operations/session.h"
#include "settings/config.h"
#include "settings/ports_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <sys/stat.h>

namespace zendrik {

namespace {

// Nothing at all at `path`: a dangling link or a folder that cannot be
// searched is there, and is a fault.
bool nothingAt(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT;
}

}  // namespace

WindowSettings windowSettingsFile()
{
    WindowSettings w;
    w.path = settingsFilePath({}, QCoreApplication::applicationDirPath());
    if (namedSettingsFile({}).isEmpty() && w.path == userSettingsPath())
        w.missing = MissingSettings::FirstStart;
    return w;
}

QStringList usePortsFile(Session& s, const QString& settingsFile)
{
    PortsFile file = readPortsFile(portsFilePath(settingsFile));
    s.link.ports().setPinned(std::move(file.pins));
    return file.problems;
}

Outcome Load_Config(Session& s, ConfigTarget& t, const QString& path, MissingSettings missing)
{
    if (missing == MissingSettings::FirstStart && nothingAt(path))
        return Outcome::done();

    // The file is read whole before anything is applied, but the settings
    // still go in one at a time and stop where the file stops being good.
    const ConfigReading r = readConfigFile(path);
    const ConfigValues& v = r.values;
    auto fail = [&] {
        s.display.messageBox(QStringLiteral("Error to load config ") + path);
        return Outcome::failure(Reason::FileError, path);
    };

    if (!r.has(Setting::Port))
        return fail();
    if (v.comPort != 0 && s.ports.isEnabled(v.comPort))
        t.comItemClicked(v.comPort);

    if (!r.has(Setting::Device) || !t.setDeviceIndex(v.deviceIndex))
        return fail();
    Select_Device(s.device, t.deviceIndex());

    if (!r.has(Setting::Protection) || !t.setProtectionIndex(v.protectionIndex))
        return fail();

    if (!r.has(Setting::AutoReload))
        return fail();
    t.setAutoReload(v.autoReload);

    if (!r.has(Setting::VerifyAfterProgram))
        return fail();
    t.setVerifyAfterProgram(v.verifyAfterProgram);
    return Outcome::done();
}

Outcome Save_Config(Session& s, const ConfigTarget& t, const QString& path, int lentPort)
{
    ConfigValues v;
    v.comPort = lentPort > 0 ? lentPort : s.link.Com_Port;
    v.deviceIndex = t.deviceIndex();
    v.protectionIndex = t.protectionIndex();
    v.autoReload = t.autoReload();
    v.verifyAfterProgram = t.verifyAfterProgram();
    // The user's own settings folder is made by the first save; a file named
    // elsewhere must find its folder there.
    if (path == userSettingsPath())
        QDir().mkpath(QFileInfo(path).absolutePath());
    if (writeFileAtomically(path, formatConfig(v)))
        return Outcome::done();
    s.display.messageBox(QStringLiteral("Error to save config"));
    return Outcome::failure(Reason::FileError, path);
}

}  // namespace zendrik
