#pragma once

// What the tests of the secondary windows share: a stand-in main window
// placed on the desktop, and a hand for the modal windows.

#include "ui/twips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

// Readable failure messages for the geometry checks.
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << " x " << s.height(); }
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << "(" << r.x() << ", " << r.y() << ") " << r.width() << " x " << r.height();
}

namespace zendrik::test {

// A stand-in main window with a frame and a fixed place on the desktop.
class MainWindowStandIn {
public:
    explicit MainWindowStandIn(QPoint pos = QPoint(200, 150))
    {
        window.setWindowTitle(QStringLiteral("main"));
        window.resize(twips(5895), twips(3525));
        window.move(pos);
        window.show();
        QApplication::processEvents();
    }
    QWidget window;
};

// Runs `open` (which shows a modal window and returns when it closes) and
// hands the modal window to `inside` as soon as it is up. A window that is
// still open after ten seconds is closed, so a missing close fails the test
// instead of hanging it.
inline void withModal(const std::function<void()>& open, const std::function<void(QWidget*)>& inside)
{
    bool seen = false;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && !seen) {
            seen = true;
            inside(modal);
        } else if (modal && clock.elapsed() > 10000) {
            ADD_FAILURE() << "modal window " << modal->objectName().toStdString() << " was not closed";
            modal->close();
        }
    });
    poll.start();
    open();
    poll.stop();
    EXPECT_TRUE(seen) << "no modal window appeared";
}

inline QRect outer(const QWidget* w)
{
    return w->frameGeometry();
}

}  // namespace zendrik::test
