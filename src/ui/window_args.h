#pragma once

#include <QString>
#include <QStringList>

namespace zendrik {

// The window's command line, read before Qt starts: a usage error needs no
// display. Qt's own options (-platform NAME, -style NAME, -session ID,
// -reverse, ...) are passed over here and left for QApplication, which
// takes them out of the same arguments.
struct WindowArguments {
    enum class Text { None, Help, Version };
    Text text = Text::None;  // --help or --version: print it, and nothing else
    QString file;            // the HEX file to load at start-up, empty for none
    QString error;           // a usage error, empty for none
};

// `args` without the program's name.
WindowArguments parseWindowArguments(const QStringList& args);

// The help text, naming the program "zendrik". Needs a QCoreApplication.
QString windowHelpText();

}  // namespace zendrik
