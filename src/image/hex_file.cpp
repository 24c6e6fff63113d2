#include "image/hex_file.h"

namespace zendrik {

std::optional<LoadedFile> readHexFile(const QString&, CodeImage&)
{
    return std::nullopt;  // placeholder until the reader lands
}

}  // namespace zendrik
