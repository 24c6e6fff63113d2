#include "files/process_start.h"
#include "ui/frmMain.h"
#include "ui/session_end.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

namespace {

// The program's own options. Qt's (-platform, -style, ...) are taken out by
// QApplication before these are read.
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

// --help and --version need no display: they are answered before the
// QApplication (which aborts without one) exists. The first of them counts.
enum class TextOnly { None, Help, Version };

TextOnly textOnly(int argc, char** argv)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return TextOnly::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return TextOnly::Version;
    }
    return TextOnly::None;
}

int printText(TextOnly what)
{
    // The help's usage line names the program as "zendrik", however it was started.
    char name[] = "zendrik";
    char* args[] = {name, nullptr};
    int count = 1;
    QCoreApplication app(count, args);
    const QString text = what == TextOnly::Help ? CommandLine().parser.helpText()
                                                : QStringLiteral("zendrik %1\n").arg(QLatin1String(zendrik::kVersion));
    std::fputs(text.toLocal8Bit().constData(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    zendrik::settleProcessStart();
    if (const TextOnly what = textOnly(argc, argv); what != TextOnly::None)
        return printText(what);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZENDRIK"));
    QApplication::setApplicationVersion(QLatin1String(zendrik::kVersion));
    // Ties the window to its desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.zendrik"));

    CommandLine cl;
    if (!cl.parser.parse(QApplication::arguments()) || cl.parser.positionalArguments().size() > 1) {
        const QString why = cl.parser.errorText().isEmpty()
                                ? QStringLiteral("only one FILE can be loaded")
                                : cl.parser.errorText();
        std::fprintf(stderr, "zendrik: %s\nTry 'zendrik --help'.\n", why.toLocal8Bit().constData());
        return 2;
    }

    zendrik::frmMain window;
    window.Form_Load();
    window.show();
    if (!cl.parser.positionalArguments().isEmpty())
        window.loadFileAtStart(cl.parser.positionalArguments().front());
    // From here on the window is up and its settings worth saving: the end of
    // the session (SIGTERM, SIGHUP) ends the program as File, Exit does.
    zendrik::EndSignals endSignals;
    QObject::connect(&endSignals, &zendrik::EndSignals::received, &window, &zendrik::frmMain::endSession);
    return app.exec();
}
