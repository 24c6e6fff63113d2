#include "cli/run_settings.h"

#include "devices/devices.h"
#include "settings/config.h"

namespace zendrik::cli {

RunSettings mergeSettings(const CliOptions& o, const ConfigReading& cfg)
{
    RunSettings r;
    r.device = kDefaultDeviceIndex;
    const ConfigValues& v = cfg.values;
    if (!o.ports.empty())
        r.ports = o.ports;
    else if (cfg.has(Setting::Port) && v.comPort >= 1 && v.comPort <= 8)
        r.ports.push_back(PortChoice{v.comPort, {}, PortChoice::Find::No});
    if (o.device)
        r.device = *o.device;
    else if (cfg.has(Setting::Device) && v.deviceIndex >= 0)
        r.device = v.deviceIndex;
    if (o.protection)
        r.protection = *o.protection;
    else if (cfg.has(Setting::Protection) && v.protectionIndex >= 0)
        r.protection = v.protectionIndex;
    // The command line verifies after programming unless told not to, as
    // other programmers' command lines do; the window's tick is the window's.
    r.verify = o.verify.value_or(true);
    return r;
}

}  // namespace zendrik::cli
