/*
 * Computes the image checksum that Auto Program compares with the chip's, and fetches the board's
 * firmware text.
 */
#include "operations/chip_hooks.h"

#include "devices/devices.h"
#include "image/code_image.h"
#include "link/protocol.h"
#include "operations/session.h"

namespace zendrik {

QString imageChecksum(const CodeImage& image, const DeviceState& device)
{
    unsigned sum = 0;
    const int size = flashBytes(device);
    for (int a = 0; a < size; ++a)
        sum += static_cast<unsigned>(std::max(0, Hex_To_Byte(image.Code_Buffer[static_cast<std::size_t>(a)])));
    return QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

QString readFirmwareText(Session& s) { return s.link.Send_Command(command::firmwareVersion()); }

}  // namespace zendrik
