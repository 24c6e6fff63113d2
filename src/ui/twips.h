#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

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

// The part of the desktop a window of the program may take: the available
// area (without panels and docks) of the screen that holds the largest part
// of the owner, else of the owner's own screen, else of the primary screen.
inline QRect availableAreaFor(const QWidget* owner)
{
    const QScreen* screen = nullptr;
    if (owner) {
        const QRect o = owner->frameGeometry();
        long long most = 0;
        for (const QScreen* s : QGuiApplication::screens()) {
            const QRect common = s->geometry().intersected(o);
            const long long area = static_cast<long long>(common.width()) * common.height();
            if (area > most) {
                most = area;
                screen = s;
            }
        }
        if (!screen)
            screen = owner->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Moves `window` (by its frame) the shortest way into `area`. A window
// larger than the area keeps its top-left corner in it, so that its title
// bar stays within reach.
inline void keepInside(QWidget* window, const QRect& area)
{
    if (area.isEmpty())
        return;
    const QRect f = window->frameGeometry();
    const int left = std::max(area.left(), std::min(f.left(), area.right() + 1 - f.width()));
    const int top = std::max(area.top(), std::min(f.top(), area.bottom() + 1 - f.height()));
    if (left != f.left() || top != f.top())
        window->move(left, top);
}

// Places `dialog` centred over `owner` using outer (frame) sizes, then
// inside the screen the owner is on.
inline void centreOver(QWidget* dialog, const QWidget* owner)
{
    const QRect o = owner->frameGeometry();
    const QSize d = dialog->frameGeometry().size();
    dialog->move(o.left() + o.width() / 2 - d.width() / 2, o.top() + o.height() / 2 - d.height() / 2);
    keepInside(dialog, availableAreaFor(owner));
}

// Places `window` just right of `owner`, top edges aligned, 50 twips apart.
// Where the screen has no room for it there, it stands as far left of the
// owner instead, so that both stay in view; where neither side has room, it
// is moved inside the screen.
inline void placeBeside(QWidget* window, const QWidget* owner)
{
    const QRect o = owner->frameGeometry();
    const QRect area = availableAreaFor(owner);
    const int width = window->frameGeometry().width();
    const int gap = twips(50, owner);
    int left = o.left() + o.width() + gap;
    if (left + width - 1 > area.right() && o.left() - gap - width >= area.left())
        left = o.left() - gap - width;
    window->move(left, o.top());
    keepInside(window, area);
}

}  // namespace zendrik
