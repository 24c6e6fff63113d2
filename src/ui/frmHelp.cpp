/*
 * Builds the help window, a wiring picture above a power note, and keeps at most one of it through
 * the guarded pointer g_help. showHelp creates the window when none exists, places it beside the
 * main window and shows it without blocking. Because the window deletes itself on close, g_help
 * then reads null, and the next showHelp builds a fresh one. closeHelp and helpWindow act on
 * whichever window is open at the time.
 */
#include "ui/frmHelp.h"

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "ui/fonts.h"
#include "ui/pictures.h"
#include "ui/text_fit.h"
#include "ui/twips.h"

namespace zendrik {

namespace {

// QPointer clears itself when the window is deleted, so this is null whenever no help window
// exists.
QPointer<frmHelp> g_help;

}  // namespace

QString frmHelp::powerNote()
{
    return QStringLiteral(
        "Note: Normally the programmer can be working with the power from target board[5V]. "
        "Except for 8 pin MCU the programmer must be control the supply to target board. "
        "So for this device the external power supply need to be connect to programmer "
        "and disconnected the supply from target board.");
}

frmHelp::frmHelp(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("ZENDRIK Help"));
    setFixedSize(twips(7935, this), twips(6180, this));
    // OK and the close box both end this window; the next use builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(dialogFont());

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(twipsRect(120, 120, 7695, 4455, this));
    Image1->setPixmap(wiringPicture());
    Image1->setScaledContents(true);

    Label2 = new QLabel(powerNote(), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(twipsRect(120, 4680, 7575, 855, this));
    Label2->setWordWrap(true);
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Tahoma where the machine has it, else Liberation Sans.
    const QFont noteFont = fontOf(QStringLiteral("Tahoma"), 9, true);
    Label2->setFont(noteFont);
    QPalette navy = Label2->palette();
    navy.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Label2->setPalette(navy);

    Line1 = new QFrame(this);
    Line1->setObjectName(QStringLiteral("Line1"));
    Line1->setFrameShape(QFrame::HLine);
    Line1->setFrameShadow(QFrame::Plain);
    // The two ends are converted separately, so the line spans from 120 to 7680 twips inclusive.
    // It starts one pixel above 5640 twips and is 3 pixels tall.
    Line1->setGeometry(twips(120, this), twips(5640, this) - 1, twips(7680, this) - twips(120, this) + 1, 3);

    Label1 = new QLabel(QStringLiteral("www.zendrik.example"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(twipsRect(120, 5880, 2640, 240, this));
    QFont bold = font();
    bold.setBold(true);
    Label1->setFont(bold);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(twipsRect(6480, 5760, 1215, 375, this));
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QWidget::close);

    fitLabelTexts(this);
}

void showHelp(QWidget* mainWindow)
{
    // A window that is already open is reused, not duplicated.
    if (!g_help)
        g_help = new frmHelp(mainWindow);
    if (mainWindow) {
        // A native window first, so that its frame counts where the platform
        // can tell it before the window shows.
        g_help->winId();
        // placeBeside runs on every call, including when the window is already open.
        placeBeside(g_help, mainWindow);
    }
    g_help->show();
    g_help->raise();
    g_help->activateWindow();
}

void closeHelp()
{
    if (g_help)
        g_help->close();
}

frmHelp* helpWindow()
{
    // Null when no help window is open.
    return g_help;
}

}  // namespace zendrik
