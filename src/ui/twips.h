#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace zendrik {

// Layout sizes are kept in twips (1/1440 inch): 15 twips to a pixel on a
// 96-dpi screen, scaled with the screen's logical dpi.
inline int twips(int t, const QWidget* w = nullptr)
{
    const double dpi = w ? w->logicalDpiX() : 96.0;
    return static_cast<int>(t * dpi / 1440.0 + 0.5);
}

inline QRect twipsRect(int left, int top, int width, int height, const QWidget* w = nullptr)
{
    return QRect(twips(left, w), twips(top, w), twips(width, w), twips(height, w));
}

// Places `dialog` centred over `owner` using outer (frame) sizes.
inline void centreOver(QWidget* dialog, const QWidget* owner)
{
    const QRect o = owner->frameGeometry();
    const QSize d = dialog->frameGeometry().size();
    dialog->move(o.left() + o.width() / 2 - d.width() / 2, o.top() + o.height() / 2 - d.height() / 2);
}

// Places `window` just right of `owner`, top edges aligned, 50 twips apart.
inline void placeRightOf(QWidget* window, const QWidget* owner)
{
    const QRect o = owner->frameGeometry();
    window->move(o.left() + o.width() + twips(50, owner), o.top());
}

}  // namespace zendrik
