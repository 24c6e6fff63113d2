#include "files/system_text.h"

#include <string.h>

namespace zendrik {

namespace {

// strerror_r comes in two kinds; each overload takes the result of one.
[[maybe_unused]] const char* chosen(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }
[[maybe_unused]] const char* chosen(const char* result, const char*) { return result; }

}  // namespace

QString systemText(int error)
{
    char buffer[256] = {};
    const char* text = chosen(::strerror_r(error, buffer, sizeof buffer), buffer);
    if (!text || !*text)
        return QStringLiteral("error %1").arg(error);
    return QString::fromLocal8Bit(text);
}

}  // namespace zendrik
