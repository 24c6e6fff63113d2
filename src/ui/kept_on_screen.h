#pragma once

#include "ui/twips.h"

#include <QShowEvent>
#include <QWidget>

namespace zendrik {

// A Qt dialog (a message box, the file dialog) that Qt places itself, centred
// over its parent, kept inside the screen the parent is on: Qt's own
// correction measures another screen's edge, or leaves out the frame. The
// size is final only once the dialog's own showEvent has run, and the window
// is not yet on the screen then.
template <typename Dialog>
class KeptOnScreen : public Dialog {
public:
    using Dialog::Dialog;

protected:
    void showEvent(QShowEvent* event) override
    {
        Dialog::showEvent(event);
        if (!event->spontaneous())
            keepInside(this, availableAreaFor(this->parentWidget()));
    }
};

}  // namespace zendrik
