#pragma once

#include <QEvent>
#include <QObject>

namespace zendrik::bench {

// Counts the paint events of every widget while it is installed (as an
// application event filter).
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace zendrik::bench
