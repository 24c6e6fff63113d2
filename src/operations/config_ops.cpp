#include "operations/config_ops.h"

#include "operations/session.h"
#include "settings/config.h"

#include <QCoreApplication>

namespace zendrik {

QString configPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kConfigFileName);
}

bool Load_Config(Session& s, ConfigTarget& t, const QString& path)
{
    // The file is read whole before anything is applied, but the settings
    // still go in one at a time and stop where the file stops being good.
    const ConfigReading r = readConfigFile(path);
    const ConfigValues& v = r.values;
    auto fail = [&] {
        s.fb.messageBox(QStringLiteral("Error to load config ") + path);
        return false;
    };

    if (r.settingsRead < 1)
        return fail();
    if (v.comPort != 0 && s.ports.isEnabled(v.comPort))
        t.comItemClicked(v.comPort);

    if (r.settingsRead < 2 || !t.setDeviceIndex(v.deviceIndex))
        return fail();
    Select_Device(s.device, t.deviceIndex());

    if (r.settingsRead < 3 || !t.setProtectionIndex(v.protectionIndex))
        return fail();

    if (r.settingsRead < 4)
        return fail();
    t.setAutoReload(v.autoReload);

    if (r.settingsRead < 5)
        return fail();
    t.setVerifyAfterProgram(v.verifyAfterProgram);
    return true;
}

bool Save_Config(Session& s, const ConfigTarget& t, const QString& path)
{
    ConfigValues v;
    v.comPort = s.link.Com_Port;
    v.deviceIndex = t.deviceIndex();
    v.protectionIndex = t.protectionIndex();
    v.autoReload = t.autoReload();
    v.verifyAfterProgram = t.verifyAfterProgram();
    if (writeFileAtomically(path, formatConfig(v)))
        return true;
    s.fb.messageBox(QStringLiteral("Error to save config"));
    return false;
}

}  // namespace zendrik
