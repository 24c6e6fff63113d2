#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QWidget>

namespace zendrik {

// The windows keep fixed places measured for narrow fonts. Where the font
// that is really drawn runs wider, a text would be cut off or run into its
// neighbour; instead its font shrinks in half points, never below
// `minimumPointSize`, until the whole text fits.

// A one-line label whose text must end within `room` pixels of its left
// edge: its own width, or less where the next control starts earlier.
inline void fitLabelWithin(QLabel* label, int room, qreal minimumPointSize = 6.0)
{
    if (label->text().isEmpty())
        return;
    QFont f = label->font();
    while (label->sizeHint().width() > room && f.pointSizeF() - 0.5 >= minimumPointSize) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        label->setFont(f);
    }
}

inline void fitLabelText(QLabel* label, qreal minimumPointSize = 6.0)
{
    if (label->text().isEmpty())
        return;
    if (!label->wordWrap()) {
        fitLabelWithin(label, label->width(), minimumPointSize);
        return;
    }
    QFont f = label->font();
    while (label->heightForWidth(label->width()) > label->height() && f.pointSizeF() - 0.5 >= minimumPointSize) {
        f.setPointSizeF(f.pointSizeF() - 0.5);
        label->setFont(f);
    }
}

// Room for a button's caption: the style's contents area less its button
// margin on both sides, so the caption keeps clear of the frame.
inline int buttonTextRoom(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    const QStyle* style = button->style();
    return style->subElementRect(QStyle::SE_PushButtonContents, &option, button).width()
           - 2 * style->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
}

inline void fitButtonText(QPushButton* button, qreal minimumPointSize = 6.0)
{
    QFont f = button->font();
    const int room = buttonTextRoom(button);
    while (QFontMetrics(f).horizontalAdvance(button->text()) > room && f.pointSizeF() - 0.5 >= minimumPointSize)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    button->setFont(f);
}

// Where a combo box draws its current entry: the style's edit field, less
// the pixel the label keeps free on each side.
inline QRect comboTextArea(const QComboBox* box)
{
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    return box->style()
        ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box)
        .adjusted(1, 0, -1, 0);
}

// A combo box and its pop-up list share one font, shrunk until every entry
// fits the box's text area.
inline void fitComboText(QComboBox* box, qreal minimumPointSize = 6.0)
{
    QFont f = box->font();
    const int room = comboTextArea(box).width();
    auto tooBig = [&] {
        const QFontMetrics metrics(f);
        for (int i = 0; i < box->count(); ++i) {
            if (metrics.horizontalAdvance(box->itemText(i)) > room)
                return true;
        }
        return false;
    };
    while (tooBig() && f.pointSizeF() - 0.5 >= minimumPointSize)
        f.setPointSizeF(f.pointSizeF() - 0.5);
    box->setFont(f);
    box->view()->setFont(f);
}

inline void fitLabelTexts(QWidget* window, qreal minimumPointSize = 6.0)
{
    for (QLabel* label : window->findChildren<QLabel*>())
        fitLabelText(label, minimumPointSize);
}

}  // namespace zendrik
