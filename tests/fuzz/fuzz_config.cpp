// The settings reader on arbitrary file text. Whatever the text: no crash,
// every setting that was read lies in its range, and settings read whole
// survive being written and read back.

#include "devices/devices.h"
#include "fuzz_check.h"
#include "settings/config.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using namespace zendrik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const ConfigReading r = parseConfig(text);
    const ConfigValues& v = r.values;

    FUZZ_CHECK(r.opened);
    FUZZ_CHECK(r.settingsRead >= 0 && r.settingsRead <= static_cast<int>(Setting::VerifyAfterProgram));
    if (r.has(Setting::Port))
        FUZZ_CHECK(v.comPort >= 0 && v.comPort <= 8);
    if (r.has(Setting::Device))
        FUZZ_CHECK(v.deviceIndex >= -1 && v.deviceIndex < static_cast<int>(kDeviceCount));
    if (r.has(Setting::Protection))
        FUZZ_CHECK(v.protectionIndex >= -1 && v.protectionIndex < static_cast<int>(kProtectionCount));

    if (r.complete()) {
        const ConfigReading back = parseConfig(formatConfig(v));
        FUZZ_CHECK(back.complete());
        FUZZ_CHECK(back.values == v);
    }

    // The number reader and the rounding on the whole text as one line.
    const double value = lineValue(QString::fromLatin1(text));
    const double rounded = roundHalfEven(value);
    FUZZ_CHECK(std::isnan(value) == std::isnan(rounded));
    if (const auto index = toListIndex(value))
        FUZZ_CHECK(*index == rounded);
    return 0;
}
