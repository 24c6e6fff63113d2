#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace zendrik {

// The settings file "config.jqx": six lines, each ending in CR LF.
//   ZENDRIK PROGRAMMER CONFIGURATION FILE
//   COM PORT =  3
//   DEVICE =  14
//   PROTECTION =  0
//   AUTO-RELOAD FILE = 1
//   VERIFY AFTER PROGRAM = 0
// Reading is positional: the header and the key texts are never compared,
// only the value after each line's first "=" counts.

inline constexpr char kConfigFileName[] = "config.jqx";
inline constexpr char kConfigHeader[] = "ZENDRIK PROGRAMMER CONFIGURATION FILE";

// The five settings the file keeps.
struct ConfigValues {
    int comPort = 0;          // 1 … 8; 0 when the file names no port that can be chosen
    int deviceIndex = -1;     // row of the device table, -1 for no selection
    int protectionIndex = -1; // row of the protection list, -1 for no selection
    bool autoReload = false;
    bool verifyAfterProgram = false;

    bool operator==(const ConfigValues&) const = default;
};

// The settings in file order. Setting n stands on line n + 1 (line 1 is the
// header), so the value is also the number of settings read up to it.
enum class Setting { Port = 1, Device, Protection, AutoReload, VerifyAfterProgram };

// How far a file could be read. Settings are read in file order and reading
// stops at the first line that is missing or holds an unusable value, so
// `values` is good for the settings read and untouched for the rest.
struct ConfigReading {
    bool opened = false;
    int settingsRead = 0;  // 0 … 5
    ConfigValues values;

    bool has(Setting setting) const { return settingsRead >= static_cast<int>(setting); }
    bool complete() const { return has(Setting::VerifyAfterProgram); }
};

// --- pure pieces --------------------------------------------------------

// The leading number of `text` the way the file has always been read:
// blanks, tabs and line feeds anywhere are dropped, then an optional sign,
// digits, a decimal point and an exponent are taken as far as they form a
// number. Text that does not start with a number gives 0.
double leadingNumber(QStringView text);

// The value of one line: the leading number of what follows its first "=",
// or of the whole line when it has none.
double lineValue(QStringView line);

// Nearest whole number, halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

// A list index as the lists take it: rounded half to even, and nullopt when
// the result does not fit in 16 bits (or is not a number at all).
std::optional<std::int16_t> toListIndex(double value);

// Splits file text into lines. CR LF, a lone CR and a lone LF each end a line;
// a last line without an ending still counts.
QStringList splitLines(const QByteArray& text);

// Reads the settings from the text of a file, checking the two indexes
// against the device table and the protection list. A binary text (control
// characters other than tab, CR and LF) gives nothing at all.
ConfigReading parseConfig(const QByteArray& text);

// The whole file for `values`, byte for byte.
QByteArray formatConfig(const ConfigValues& values);

// --- files --------------------------------------------------------------

// Reads the file at `path`; `opened` is false when it cannot be read at all
// or is far too big to be a settings file (over 1 MiB).
ConfigReading readConfigFile(const QString& path);

// The five settings of a whole, valid file; nullopt for anything less.
std::optional<ConfigValues> readConfig(const QString& path);

// Replaces the file at `path` with `bytes` through a temporary file in the
// same folder that is renamed over the target only once written whole. On
// any failure the old file (if any) is left exactly as it was.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

}  // namespace zendrik
