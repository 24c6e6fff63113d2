#include "files/process_start.h"
#include "ui/frmMain.h"
#include "ui/session_end.h"
#include "ui/window_args.h"
#include "version.h"

#include <QApplication>
#include <QCoreApplication>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// --help and --version need no display: they are answered before the
// QApplication (which aborts without one) exists. Text that cannot be
// written (a full disk, a closed pipe) is a usage failure, not a success.
int printText(zendrik::WindowArguments::Text what)
{
    // The help's usage line names the program as "zendrik", however it was started.
    char name[] = "zendrik";
    char* args[] = {name, nullptr};
    int count = 1;
    QCoreApplication app(count, args);
    const QString text = what == zendrik::WindowArguments::Text::Help
                             ? zendrik::windowHelpText()
                             : QStringLiteral("zendrik %1\n").arg(QLatin1String(zendrik::kVersion));
    errno = 0;
    const bool written = std::fputs(text.toLocal8Bit().constData(), stdout) >= 0;
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout)) {
        const int why = errno != 0 ? errno : EIO;
        std::fprintf(stderr, "zendrik: cannot write to standard output: %s\n", std::strerror(why));
        return 2;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    zendrik::settleProcessStart();
    // The arguments are judged before Qt starts, so that a usage error needs
    // no display either.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const zendrik::WindowArguments given = zendrik::parseWindowArguments(args);
    if (given.text != zendrik::WindowArguments::Text::None)
        return printText(given.text);
    if (!given.error.isEmpty()) {
        std::fprintf(stderr, "zendrik: %s\nTry 'zendrik --help'.\n", given.error.toLocal8Bit().constData());
        return 2;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZENDRIK"));
    QApplication::setApplicationVersion(QLatin1String(zendrik::kVersion));
    // Ties the window to its desktop entry (icon and name in the task bar).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.zendrik"));

    zendrik::frmMain window;
    window.Form_Load();
    window.show();
    if (!given.file.isEmpty())
        window.loadFileAtStart(given.file);
    // From here on the window is up and its settings worth saving: the end of
    // the session (SIGTERM, SIGHUP) ends the program as File, Exit does.
    zendrik::EndSignals endSignals;
    QObject::connect(&endSignals, &zendrik::EndSignals::received, &window, &zendrik::frmMain::endSession);
    return app.exec();
}
