#include "ui/frmMain.h"
#include "version.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZENDRIK"));
    QApplication::setApplicationVersion(QLatin1String(zendrik::kVersion));
    zendrik::frmMain window;
    window.Form_Load();
    window.show();
    return app.exec();
}
