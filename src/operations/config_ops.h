#pragma once

#include "operations/outcome.h"

#include <QString>
#include <QStringList>

namespace zendrik {

class Session;

// The window's controls that the settings file reads and sets.
class ConfigTarget {
public:
    virtual ~ConfigTarget() = default;

    virtual int deviceIndex() const = 0;          // -1 when nothing is selected
    virtual bool setDeviceIndex(int index) = 0;    // false when index is not in the list; -1 clears
    virtual int protectionIndex() const = 0;
    virtual bool setProtectionIndex(int index) = 0;
    virtual bool autoReload() const = 0;
    virtual void setAutoReload(bool ticked) = 0;
    virtual bool verifyAfterProgram() const = 0;
    virtual void setVerifyAfterProgram(bool ticked) = 0;
    virtual void comItemClicked(int n) = 0;        // runs the handler of COM item n
};

// What a settings file that is not there means.
enum class MissingSettings {
    Fault,       // named on purpose, or beside the program: "Error to load config"
    FirstStart,  // the user's own before the first save: the defaults, no message
};

// The settings file the window uses: $ZENDRIK_CONFIG, a config.jqx beside
// the program, or the user's own (see settingsFilePath). Only the user's
// own, reached because neither of the others is there, may be missing.
struct WindowSettings {
    QString path;
    MissingSettings missing = MissingSettings::Fault;
};
WindowSettings windowSettingsFile();

// Pins COM numbers as the ports file beside `settingsFile` says; returns
// the lines it skipped ("FILE:LINE: reason") for the front end to show.
QStringList usePortsFile(Session& s, const QString& settingsFile);

// Applies the file at `path` line by line, each setting as if the user had
// chosen it: the port (only when its menu item is enabled), the device (also
// applied through Select_Device), the protection entry and the two ticks.
// Stops at the first missing or unusable line with "Error to load config "
// and the path (FileError); what was applied before stays. With
// MissingSettings::FirstStart, no file at all at `path` (nothing there, not
// even a broken link) applies nothing and says nothing: the defaults stand.
Outcome Load_Config(Session& s, ConfigTarget& t, const QString& path,
                    MissingSettings missing = MissingSettings::Fault);

// Writes the five settings as they stand now. The old file is replaced only
// by a whole new one; on failure it stays as it was and "Error to save
// config" is shown (FileError). `lentPort`: the port the user chose, when it
// is closed only while another window has the boards (0: the open port is
// the one to keep).
Outcome Save_Config(Session& s, const ConfigTarget& t, const QString& path, int lentPort = 0);

}  // namespace zendrik
