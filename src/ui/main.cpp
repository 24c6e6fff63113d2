#include "ui/frmMain.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("ZENDRIK"));
    QApplication::setApplicationVersion(QStringLiteral("2.1.0"));
    zendrik::frmMain window;
    window.Form_Load();
    window.show();
    return app.exec();
}
