#pragma once

#include "image/code_image.h"

#include <QByteArrayView>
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
//
// The file is expected in the PSoC1 toolchain layout: flash data records,
// then an extended linear address record 0x0010 with the protection bytes,
// then one 0x0020 with the declared chip checksum, then the end record.
// Every record the reader takes must be complete and carry a matching record
// checksum; lines the layout has no use for (too short, or not starting with
// ':' before the protection area) are skipped. Lines may end in CR LF or LF.
std::optional<LoadedFile> readHexFile(const QString& path, CodeImage& image);

// The parsing half of readHexFile, on the text of a file: all or nothing
// over `image` in the same way. A text that holds no record at all (an empty
// file, a file of notes) is refused as well.
bool parseHexImage(QByteArrayView text, CodeImage& image);

// Last-modified date and time of `path` in the system locale's short form,
// the text the file labels show. `*ok` (when given) tells whether the file
// could be reached; on failure the text is empty.
QString fileDateText(const QString& path, bool* ok = nullptr);

}  // namespace zendrik
