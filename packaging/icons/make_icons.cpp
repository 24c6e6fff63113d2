// Writes the program's icon, as the window draws it, for installation:
//   make_icons OUTDIR   ->  OUTDIR/hicolor/<N>x<N>/apps/zendrik.png for each
//                           size, and OUTDIR/hicolor/scalable/apps/zendrik.svg
// Runs at build time on Qt's offscreen platform.

#include "ui/pictures.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <cstdio>
#include <cstdlib>

// Renders the program icon through paintProgramIcon once for each of eight square sizes from 16 to
// 256 as PNG, then once at 32 by 32 (with a matching view box) as SVG, all under OUTDIR's hicolor
// tree. The folder lambda makes hicolor/<name>/apps and returns that path with the zendrik base
// name, exiting with status 1 if it cannot be made. Each image starts fully transparent, and its
// painter goes out of scope before the save so drawing is finished first. Wrong usage returns 2,
// and any failed write returns 1, including a failing end() of the SVG painter.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: make_icons OUTDIR\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    auto folder = [&](const QString& name) {
        const QString path = out.filePath(QStringLiteral("hicolor/%1/apps").arg(name));
        if (!QDir().mkpath(path)) {
            std::fprintf(stderr, "make_icons: cannot create %s\n", qPrintable(path));
            std::exit(1);
        }
        return path + QStringLiteral("/zendrik");
    };

    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            zendrik::paintProgramIcon(p, size);
        }
        const QString path = folder(QStringLiteral("%1x%1").arg(size)) + QStringLiteral(".png");
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }

    QSvgGenerator svg;
    svg.setFileName(folder(QStringLiteral("scalable")) + QStringLiteral(".svg"));
    svg.setSize(QSize(32, 32));
    svg.setViewBox(QRect(0, 0, 32, 32));
    svg.setTitle(QStringLiteral("Zendrik"));
    svg.setDescription(QStringLiteral("A chip under a programming flash"));
    QPainter p;
    if (!p.begin(&svg)) {
        std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(svg.fileName()));
        return 1;
    }
    zendrik::paintProgramIcon(p, 32);
    return p.end() ? 0 : 1;
}
