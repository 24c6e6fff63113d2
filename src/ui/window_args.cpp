#include "ui/window_args.h"

#include <QCommandLineParser>

#include <array>

namespace zendrik {

namespace {

// The program's own options.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{QStringLiteral("version"), QStringLiteral("Print the version and exit.")};

    CommandLine()
    {
        parser.setApplicationDescription(
            QStringLiteral("Drives the Zendrik programmer board for PSoC1 chips on a serial port."));
        parser.addOption(help);
        parser.addOption(version);
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("Intel HEX file to load at start-up, after the stored settings, "
                                                    "as LOAD FILE does."),
                                     QStringLiteral("[FILE]"));
    }
};

// The options QGuiApplication, QApplication and the X11 platform take out of
// the arguments, with one dash or two, as Qt reads them. Those with a value
// take it as the next argument, or after "=".
constexpr std::array<const char*, 16> kQtWithValue{
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "geometry",
    "qwindowicon", "icon", "qwindowtitle", "title", "session", "display", "name", "visual", "style", "stylesheet",
};
constexpr std::array<const char*, 6> kQtFlags{"reverse", "widgetcount", "testability", "sync", "nograb", "dograb"};
// Taken only as "-name=value".
constexpr std::array<const char*, 3> kQtWithEquals{"qmljsdebugger", "dialogs", "fontengine"};

template <std::size_t N>
bool among(const std::array<const char*, N>& names, const QString& name)
{
    for (const char* n : names)
        if (name == QLatin1String(n))
            return true;
    return false;
}

// How many arguments from args[i] on belong to Qt: 0 (ours), 1 or 2.
int qtArguments(const QStringList& args, qsizetype i)
{
    const QString& arg = args[i];
    if (arg.size() < 2 || arg[0] != QLatin1Char('-'))
        return 0;
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        name.truncate(equals);
        return among(kQtWithValue, name) || among(kQtWithEquals, name) ? 1 : 0;
    }
    if (among(kQtWithValue, name))
        return i + 1 < args.size() ? 2 : 1;
    return among(kQtFlags, name) ? 1 : 0;
}

}  // namespace

WindowArguments parseWindowArguments(const QStringList& args)
{
    WindowArguments w;
    // --help and --version are answered whatever else is there; the first
    // of them counts.
    for (const QString& arg : args) {
        if (arg == QLatin1String("--"))
            break;
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            w.text = WindowArguments::Text::Help;
            return w;
        }
        if (arg == QLatin1String("--version")) {
            w.text = WindowArguments::Text::Version;
            return w;
        }
    }

    QStringList ours{QStringLiteral("zendrik")};
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--")) {
            ours += args.mid(i);
            break;
        }
        const int qt = qtArguments(args, i);
        if (qt == 0)
            ours << args[i];
        i += qt > 0 ? qt - 1 : 0;
    }
    CommandLine cl;
    if (!cl.parser.parse(ours)) {
        w.error = cl.parser.errorText();
        return w;
    }
    const QStringList files = cl.parser.positionalArguments();
    if (files.size() > 1)
        w.error = QStringLiteral("only one FILE can be loaded");
    else if (!files.isEmpty())
        w.file = files.front();
    return w;
}

QString windowHelpText() { return CommandLine().parser.helpText(); }

}  // namespace zendrik
