#include "ui/frmAlert_Dialog.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "operations/frontend.h"
#include "ui/fonts.h"
#include "ui/pictures.h"
#include "ui/text_fit.h"
#include "ui/twips.h"

namespace zendrik {

frmAlert_Dialog::frmAlert_Dialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmAlert_Dialog"));
    setWindowTitle(QStringLiteral("Alert Information"));
    setFixedSize(twips(4080, this), twips(1545, this));
    setFont(dialogFont());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twipsRect(120, 120, 585, 585, this));
    Image1->setPixmap(informationSign());
    Image1->setScaledContents(true);

    lblAlert_Information = new QLabel(this);
    lblAlert_Information->setObjectName(QStringLiteral("lblAlert_Information"));
    lblAlert_Information->setGeometry(twipsRect(840, 120, 3015, 615, this));
    lblAlert_Information->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblAlert_Information->setWordWrap(true);
    lblAlert_Information->setTextFormat(Qt::PlainText);
    // Alert texts break their lines with bare carriage returns. A plain label
    // would draw those as blanks; a selectable one lays its text out as a
    // document, where each one starts a new line, and the text stays as set.
    lblAlert_Information->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblAlert_Information->setText(QStringLiteral("Label1"));

    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    Line1->setGeometry(twips(120, this), twips(960, this) - 1, twips(3960, this) - twips(120, this) + 1, 3);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(twipsRect(2760, 1080, 1215, 375, this));
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void Show_Alert(int kind, QWidget* mainWindow)
{
    QPointer<frmAlert_Dialog> dialog = new frmAlert_Dialog(mainWindow);
    if (kind == 0 || kind == 1) {
        dialog->lblAlert_Information->setText(alertText(kind));
        fitLabelText(dialog->lblAlert_Information);
    }
    if (mainWindow) {
        // A native window first, so that its frame counts where the platform
        // can tell it before the dialog shows.
        dialog->winId();
        centreOver(dialog, mainWindow);
    }
    dialog->exec();
    delete dialog.data();
}

}  // namespace zendrik
