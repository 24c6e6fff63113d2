#include "ui/frmAbout.h"

#include "version.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include "devices/devices.h"

#include <algorithm>
#include <cmath>

#include "ui/fonts.h"
#include "ui/pictures.h"
#include "ui/text_fit.h"
#include "ui/twips.h"

namespace zendrik {

namespace {

QFont boldOf(QFont f)
{
    f.setBold(true);
    return f;
}

// The support text is taller than its box. A line cut through the middle at
// the box's lower edge reads as a fault, so the text's lines get one fixed
// height, the visible part of the box holds a whole number of them (the
// rest of its height is blank padding under them), and scrolling moves by
// whole lines: no line is ever shown cut.
class WholeLinesText : public QTextEdit {
public:
    using QTextEdit::QTextEdit;

    void showWholeLines(int padding)
    {
        // A line's own height, rounded up: a fixed height below it would
        // lift each line into the one above.
        const int line = static_cast<int>(std::ceil(QFontMetricsF(font()).height()));
        document()->setDocumentMargin(0);
        QTextCursor all(document());
        all.select(QTextCursor::Document);
        QTextBlockFormat height;
        height.setLineHeight(line, QTextBlockFormat::FixedHeight);
        all.mergeBlockFormat(height);

        const int inside = contentsRect().height();
        const int shown = std::max(1, (inside - 2 * padding) / line);
        setViewportMargins(padding, padding, padding, inside - padding - shown * line);
        // The padding is the text's own background, not the dialog's.
        setBackgroundRole(QPalette::Base);
        setAutoFillBackground(true);

        QScrollBar* bar = verticalScrollBar();
        bar->setSingleStep(line);
        // Dragging the handle may stop anywhere: snap to the nearest line.
        connect(bar, &QScrollBar::valueChanged, this, [bar, line](int value) {
            const int snapped = std::min(bar->maximum(), (value + line / 2) / line * line);
            if (snapped != value)
                bar->setValue(snapped);
        });
    }
};

}  // namespace

QString frmAbout::supportText()
{
    QStringList lines{
        QStringLiteral("This program is support for "),
        QStringLiteral("the Zendrik programmer."),
        QStringLiteral("Device Support are list below"),
    };
    for (const Family& f : kFamilies)
        if (!f.series.empty())
            lines << QStringLiteral("   ") + qs(f.series) + QStringLiteral(" Series");
    lines << QString(26, QLatin1Char(' '))
          << QStringLiteral("The programmer is communication ") + QStringLiteral("via the PC serial port");
    return lines.join(QLatin1Char('\r'));
}

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About ZENDRIK"));
    setFixedSize(twips(4830, this), twips(2490, this));
    setFont(dialogFont());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twipsRect(120, 120, 1935, 1215, this));
    Image1->setPixmap(aboutLogo());
    Image1->setScaledContents(true);

    auto* text = new WholeLinesText(this);
    RichTextBox1 = text;
    RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    RichTextBox1->setGeometry(twipsRect(2160, 120, 2535, 1215, this));
    RichTextBox1->setReadOnly(true);
    RichTextBox1->setAcceptRichText(false);
    RichTextBox1->setLineWrapMode(QTextEdit::WidgetWidth);
    RichTextBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont textFont = font();
    textFont.setPointSizeF(7.5);
    RichTextBox1->setFont(textFont);
    // The document starts a new line at each bare carriage return.
    RichTextBox1->setPlainText(supportText());
    text->showWholeLines(2);

    lblTitle = new QLabel(QStringLiteral("ZENDRIK PSoC1"), this);
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblTitle->setGeometry(twipsRect(120, 1440, 1965, 195, this));
    lblTitle->setFont(boldOf(font()));

    Label2 = new QLabel(QStringLiteral("Version ") + QLatin1String(kVersionMajorMinor), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twipsRect(3360, 1440, 1170, 240, this));
    Label2->setFont(boldOf(font()));

    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    Line1->setGeometry(twips(120, this), twips(1800, this) - 1, twips(4680, this) - twips(120, this) + 1, 3);
    QPalette grey = Line1->palette();
    grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
    Line1->setPalette(grey);

    Label1 = new QLabel(QStringLiteral("www.zendrik.example"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(120, 1920, 2640, 240, this));
    Label1->setFont(boldOf(font()));

    lblDisclaimer = new QLabel(QStringLiteral("Provided as is, without warranty."), this);
    lblDisclaimer->setObjectName(QStringLiteral("lblDisclaimer"));
    lblDisclaimer->setGeometry(twipsRect(120, 2160, 3255, 225, this));

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(3480, 2040, 1260, 345, this));
    // Default button for Enter; QDialog sends Esc to reject(), which closes
    // the box just the same.
    cmdOK->setDefault(true);
    cmdOK->setFocus();
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    fitLabelTexts(this);
}

void showAbout(QWidget* mainWindow)
{
    // Guarded: should the main window go away during the modal wait, it takes
    // the box with it.
    QPointer<frmAbout> box = new frmAbout(mainWindow);
    if (mainWindow) {
        // A native window first, so that its frame counts where the platform
        // can tell it before the box shows.
        box->winId();
        centreOver(box, mainWindow);
    }
    box->exec();
    delete box.data();
}

}  // namespace zendrik
