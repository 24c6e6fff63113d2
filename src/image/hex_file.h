#pragma once

#include "image/code_image.h"

#include <QString>

#include <optional>

namespace zendrik {

// What the window shows of a file that was read whole.
struct LoadedFile {
    QString path;
    QString dateText;        // last-modified date and time, system locale
    QString checksumCaption; // ": " + checksum in upper case + "  , [Hex File]"
};

// Reads a PSoC1 HEX file into `image`. All or nothing: the file is parsed
// into a copy and committed only when every line was taken; on any failure
// `image` is left exactly as it was and nullopt is returned.
std::optional<LoadedFile> readHexFile(const QString& path, CodeImage& image);

}  // namespace zendrik
