#pragma once

#include "image/code_image.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <utility>
#include <variant>

namespace zendrik {

// Why a file was refused: where and what.
struct HexError {
    int line = 0;    // 1-based line of the fault; 0 when it concerns the file as a whole
    QString reason;  // short lower-case phrase, e.g. "bad record checksum", "no end record"

    // "FILE:LINE: reason", or "FILE: reason" for the file as a whole.
    // Standard input is named "-".
    QString text(const QString& file) const;
};

// A value, or the error that refused the file. Tested and dereferenced like
// std::optional; error() is valid only when there is no value.
template <typename T>
class HexResult {
public:
    HexResult(T value) : state_(std::move(value)) {}
    HexResult(HexError error) : state_(std::move(error)) {}

    bool has_value() const { return std::holds_alternative<T>(state_); }
    explicit operator bool() const { return has_value(); }
    const T& value() const { return std::get<T>(state_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const HexError& error() const { return std::get<HexError>(state_); }

private:
    std::variant<T, HexError> state_;
};

// What one file wrote, as far as the image itself cannot tell (a file lands
// on top of what the image held).
struct HexSummary {
    int highestFlashAddress = -1;  // highest Code_Buffer index the file wrote; -1 when it wrote no flash
};

// What the window shows of a file that was read whole.
struct LoadedFile {
    QString path;            // as given; "-" for standard input
    QString dateText;        // last-modified date and time (dateLabelText's form); empty for standard input
    QString checksumCaption; // ": " + checksum in upper case + "  , [Hex File]"
    int highestFlashAddress = -1;  // as in HexSummary
    QByteArray sha256;             // of the bytes that were read, in hex
};

// Largest input taken as a HEX file: the biggest PSoC1 image is about 72 KB
// of text, so anything past this cannot be one.
inline constexpr qint64 kMaxHexFileBytes = 16 * 1024 * 1024;

// Reads a PSoC1 HEX file into `image`. All or nothing: the file is parsed
// into a copy that replaces `image` only when the whole file was taken; on
// any refusal `image` is left exactly as it was.
//
// Only a regular file is opened (a FIFO or a device is refused without
// blocking). The file must be whole: it ends with the end-of-file record
// (whatever follows it is ignored), and every line before that is either
// blank or a complete record with a matching record checksum. Form is taken
// leniently: a UTF-8 byte-order mark at the start, blanks and tabs after a
// record, and line ends CR LF, LF, CR or CR CR LF.
//
// The records follow the PSoC1 toolchain layout: flash data records, then
// an extended linear address record 0x0010 with the protection bytes, then
// one 0x0020 with the declared chip checksum, then the end record.
HexResult<LoadedFile> readHexFile(const QString& path, CodeImage& image);

// The same on standard input (the command line's "-"), read to its end.
// `stop` ends the wait for the writer early (see readStandardInput).
HexResult<LoadedFile> readHexStandardInput(CodeImage& image, const std::atomic<bool>* stop = nullptr);

// The parsing half of the two readers, on the text of a file: all or
// nothing over `image` in the same way.
HexResult<HexSummary> parseHexImage(QByteArrayView text, CodeImage& image);

// The file labels' form of a date and time: the locale's short date, a
// blank, and the time with seconds, no time zone ("13/12/2026 03:18:22"
// for en_GB). Uses the system locale.
QString dateLabelText(const QDateTime& when);

// Last-modified date and time of `path` in the form above. `*ok` (when
// given) tells whether the file could be reached; on failure the text is
// empty.
QString fileDateText(const QString& path, bool* ok = nullptr);

}  // namespace zendrik
