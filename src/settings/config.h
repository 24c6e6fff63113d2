#pragma once

#include "files/output_file.h"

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
    QString error;         // why the file could not be read at all, when not opened
    int settingsRead = 0;  // 0 … 5
    ConfigValues values;
    // Where and why the reading stopped short of the six lines (line 1 is
    // the header): the first missing line, the line with an unusable value,
    // or the first line with a control character. 0 and empty for a whole
    // file.
    int faultLine = 0;
    QString fault;

    bool has(Setting setting) const { return settingsRead >= static_cast<int>(setting); }
    bool complete() const { return has(Setting::VerifyAfterProgram); }
    // Empty for a whole file; otherwise "PATH:LINE: reason", or "PATH:
    // reason" when the file could not be read at all.
    QString faultText(const QString& path) const;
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
// against the device table and the protection list. A control character
// other than tab in one of the six lines read marks the file as binary and
// gives nothing at all; what follows line 6 (a DOS end-of-file byte, say)
// is never looked at.
ConfigReading parseConfig(const QByteArray& text);

// The whole file for `values`, byte for byte.
QByteArray formatConfig(const ConfigValues& values);

// --- files --------------------------------------------------------------

// The settings file named on purpose: `commandLineFile` (the command line's
// --config) when given, else $ZENDRIK_CONFIG when set, else empty.
QString namedSettingsFile(const QString& commandLineFile);

// Where the settings file is, the first of:
//   1. `commandLineFile` (the command line's --config), when given;
//   2. $ZENDRIK_CONFIG, when set;
//   3. config.jqx in `programDir` when one is there (a portable copy);
//   4. the user's own: userSettingsPath().
QString settingsFilePath(const QString& commandLineFile, const QString& programDir);
// config.jqx in the user's configuration folder: $XDG_CONFIG_HOME/zendrik/
// (when set to an absolute path), else ~/.config/zendrik/. It is created by
// the first save.
QString userSettingsPath();

// Reads the file at `path`; `opened` is false, with `error` saying why, when
// it cannot be read at all, is not a regular file (a FIFO or a device is
// refused without blocking) or is far too big to be a settings file (over
// 1 MiB).
ConfigReading readConfigFile(const QString& path);

// The five settings of a whole, valid file; nullopt for anything less.
std::optional<ConfigValues> readConfig(const QString& path);

}  // namespace zendrik
