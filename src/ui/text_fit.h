#pragma once

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace zendrik {

// The dialogs keep fixed places measured for narrow fonts. Where the font
// that is really drawn runs wider, a label would cut its text off; instead
// its font shrinks in half points, never below `minimumPointSize`, until the
// whole text fits.
inline void fitLabelText(QLabel* label, qreal minimumPointSize = 6.0)
{
    if (label->text().isEmpty())
        return;
    auto tooBig = [label] {
        if (label->wordWrap())
            return label->heightForWidth(label->width()) > label->height();
        return label->sizeHint().width() > label->width();
    };
    QFont f = label->font();
    while (tooBig() && f.pointSizeF() - 0.5 >= minimumPointSize) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        label->setFont(f);
    }
}

// The same for a button caption, which needs a little room on both sides.
inline void fitButtonText(QPushButton* button, qreal minimumPointSize = 6.0)
{
    QFont f = button->font();
    auto tooBig = [&] { return QFontMetrics(f).horizontalAdvance(button->text()) + 8 > button->width(); };
    while (tooBig() && f.pointSizeF() - 0.5 >= minimumPointSize)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    button->setFont(f);
}

inline void fitLabelTexts(QWidget* window, qreal minimumPointSize = 6.0)
{
    for (QLabel* label : window->findChildren<QLabel*>())
        fitLabelText(label, minimumPointSize);
}

}  // namespace zendrik
