#pragma once

#include <QApplication>
#include <QFont>
#include <QString>

namespace zendrik {

// The windows draw their texts in Debian's Liberation fonts (package
// fonts-liberation), found by family name through fontconfig. The window's
// places were measured for MS Sans Serif; Liberation Sans has Arial's
// widths, which run close to it, so the captions keep their sizes. Its
// condensed cut, Liberation Sans Narrow, serves the buttons and the one list
// whose longest entry is wider than its box.
inline QString sansFamily() { return QStringLiteral("Liberation Sans"); }
inline QString narrowFamily() { return QStringLiteral("Liberation Sans Narrow"); }

inline QFont fontOf(const QString& family, qreal points, bool bold = false)
{
    QFont f(family);
    // Liberation Sans stands in for a missing family (Liberation 2 releases
    // have no Narrow cut; the texts drawn in it are fitted to their boxes
    // anyway); failing both, fontconfig's substitute is still a sans.
    if (family != sansFamily())
        f.setFamilies({family, sansFamily()});
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

// The window's own font: texts without a font of their own (the file name
// and date, the status panels) use it.
inline QFont windowFont() { return fontOf(sansFamily(), 8.25); }
// Row captions and value labels; bold for "File Name" and "Device".
inline QFont rowFont(bool bold = false) { return fontOf(sansFamily(), 9.75, bold); }
// The frame's caption.
inline QFont frameCaptionFont() { return fontOf(sansFamily(), 8.25, true); }
// The four buttons: bold, "Auto Program" larger.
inline QFont buttonFont(qreal points) { return fontOf(narrowFamily(), points, true); }
// The About box, the help window and the alert dialog: their places were
// laid out for a small 8-point font.
inline QFont dialogFont() { return fontOf(sansFamily(), 8); }

// Where the program sets no font, Qt draws in its default face: the menus,
// message boxes, the file dialog, tool tips. That face becomes the window's
// family too, so that no other face shows; its size stays the desktop's.
inline void useSansForQtDefaults()
{
    QFont f = QApplication::font();
    f.setFamilies({sansFamily()});
    f.setStyleHint(QFont::SansSerif);
    QApplication::setFont(f);
}

}  // namespace zendrik
