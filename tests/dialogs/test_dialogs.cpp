/*
 * Tests the About box, the help window, the alert dialog and the pictures they draw, covering
 * layout, texts, fonts, modality, placement over a main window and the ways each one closes.
 * Layout checks find children by object name and compare their geometry with rectangles given in
 * twips, while placement checks compare outer frame geometries. Modal dialogs are driven through
 * withModal: the test passes the call that opens the dialog and a callback that inspects it and
 * then clicks OK or presses a key. Once the call returns, a QPointer shows whether the dialog was
 * deleted. The help window is not modal and is reached through helpWindow() and closeHelp(), with
 * deferred deletes flushed by hand.
 */
#include "dialog_fixtures.h"
#include "operations/frontend.h"
#include "ui/frmAbout.h"
#include "ui/frmAlert_Dialog.h"
#include "ui/frmHelp.h"
#include "ui/pictures.h"
#include "ui/text_fit.h"
#include "ui/twips.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QAbstractTextDocumentLayout>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <set>
#include <vector>

namespace zendrik {
namespace {

using namespace zendrik::test;

// Checks that `dialog` stands centred over `owner`, outer sizes throughout.
void expectCentredOver(const QWidget* dialog, const QWidget* owner)
{
    // Each half is rounded down on its own: an owner at (200, 150) sized 400 x 300 and a dialog of
    // 101 x 51 give (200 + 200 - 50, 150 + 150 - 25) = (350, 275).
    const QRect o = outer(owner);
    const QRect d = outer(dialog);
    const QPoint expected(o.left() + o.width() / 2 - d.width() / 2, o.top() + o.height() / 2 - d.height() / 2);
    EXPECT_EQ(d.topLeft(), expected) << dialog->objectName().toStdString();
}

bool fixedDialog(const QWidget* w)
{
    // The type is masked out of the flags and compared for equality with Qt::Dialog, so Qt::Tool,
    // whose bits include those of Qt::Dialog, does not pass.
    const Qt::WindowFlags f = w->windowFlags();
    return w->minimumSize() == w->maximumSize() && !(f & Qt::WindowMinimizeButtonHint)
           && !(f & Qt::WindowMaximizeButtonHint) && (f & Qt::WindowType_Mask) == Qt::Dialog;
}

// ---------------------------------------------------------------- layout

struct Place {
    // The child's object name; the four numbers after it are twips.
    const char* name;
    int left, top, width, height;
};

void expectPlaces(QWidget* window, QSize clientTwips, std::initializer_list<Place> places)
{
    // The window size is the client area without the frame, so clientTwips excludes the title bar
    // and borders.
    EXPECT_EQ(window->size(), QSize(twips(clientTwips.width()), twips(clientTwips.height())));
    for (const Place& p : places) {
        QWidget* child = window->findChild<QWidget*>(QString::fromLatin1(p.name));
        // ASSERT leaves only this helper, so the children after a missing one go unchecked while
        // the calling test goes on.
        ASSERT_NE(child, nullptr) << p.name;
        EXPECT_EQ(child->geometry(), twipsRect(p.left, p.top, p.width, p.height)) << p.name;
    }
}

// Lines are given by their two ends; the widget is three pixels high with the
// line through its middle row.
void expectLine(QWidget* window, int x1, int y, int x2)
{
    // Only the child named Line1 is checked, so each dialog is expected to hold a single line.
    auto* line = window->findChild<QFrame*>(QStringLiteral("Line1"));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->frameShape(), QFrame::HLine);
    EXPECT_EQ(line->geometry().left(), twips(x1));
    // QRect::right() is left + width - 1, so x2 names the last pixel column the line covers.
    EXPECT_EQ(line->geometry().right(), twips(x2));
    // For a widget three pixels high with top t, center().y() is (t + t + 2) / 2 = t + 1, its
    // middle row.
    EXPECT_EQ(line->geometry().center().y(), twips(y));
}

TEST(Dialogs, AboutBoxLayoutAndTexts)
{
    // The box is never shown, so these checks see the sizes and texts it has when built.
    frmAbout box;
    EXPECT_EQ(box.windowTitle(), "About ZENDRIK");
    EXPECT_TRUE(fixedDialog(&box));
    expectPlaces(&box, {4830, 2490},
                 {{"Image1", 120, 120, 1935, 1215},
                  {"RichTextBox1", 2160, 120, 2535, 1215},
                  {"lblTitle", 120, 1440, 1965, 195},
                  {"Label2", 3360, 1440, 1170, 240},
                  {"Label1", 120, 1920, 2640, 240},
                  {"lblDisclaimer", 120, 2160, 3255, 225},
                  {"cmdOK", 3480, 2040, 1260, 345}});
    expectLine(&box, 120, 1800, 4680);

    const QStringList lines{
        "This program is support for ",
        "the Zendrik programmer.",
        "Device Support are list below",
        "   CY8C22xxx Series",
        "   CY8C24xxx Series",
        "   CY8C27xxx Series",
        "   CY8C29xxx Series",
        "                          ",
        "The programmer is communication via the PC serial port",
    };
    // supportText keeps carriage returns between its lines.
    EXPECT_EQ(frmAbout::supportText(), lines.join('\r'));
    // Pins the blank line's literal to 26 spaces, so the expected text cannot lose them unnoticed.
    EXPECT_EQ(lines[7].size(), 26);
    // Shown as nine lines, not one run of text, and not editable.
    EXPECT_EQ(box.RichTextBox1->toPlainText(), lines.join('\n'));
    // Each carriage return must become a paragraph of its own: toPlainText puts '\n' between
    // blocks, and there are nine blocks.
    EXPECT_EQ(box.RichTextBox1->document()->blockCount(), 9);
    EXPECT_TRUE(box.RichTextBox1->isReadOnly());

    EXPECT_EQ(box.Label2->text(), "Version 2.1");
    EXPECT_EQ(box.cmdOK->text(), "OK");
    EXPECT_TRUE(box.cmdOK->isDefault());
    for (QLabel* bold : {box.lblTitle, box.Label2, box.Label1})
        EXPECT_TRUE(bold->font().bold()) << bold->objectName().toStdString();
    for (QLabel* filled : {box.lblTitle, box.Label1, box.lblDisclaimer})
        EXPECT_FALSE(filled->text().isEmpty()) << filled->objectName().toStdString();
    EXPECT_TRUE(box.Image1->hasScaledContents());
    EXPECT_FALSE(box.Image1->pixmap().isNull());
}

// The support text is taller than its box: whatever the scroll position the
// user reaches (arrows, wheel, page keys, a dragged handle), the box shows
// whole lines only, and every line can be brought into view.
TEST(Dialogs, AboutTextShowsWholeLinesAtEveryScrollPosition)
{
    frmAbout box;
    // Showing the box gives the viewport its real height and the scroll bar its range.
    box.show();
    QTextEdit* text = box.RichTextBox1;
    QScrollBar* bar = text->verticalScrollBar();
    QTextDocument* doc = text->document();
    // Pixel height of the visible area, which is compared with line positions in document
    // coordinates.
    const int shown = text->viewport()->height();
    ASSERT_GT(bar->maximum(), 0) << "the text fits: nothing to scroll";

    // Top and bottom of every line on screen, in document coordinates.
    std::vector<std::pair<int, int>> lines;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // Line rectangles are relative to their block, so each one is moved by the block's
        // top-left corner.
        const QRectF block = doc->documentLayout()->blockBoundingRect(b);
        for (int i = 0; i < b.layout()->lineCount(); ++i) {
            const QRectF r = b.layout()->lineAt(i).rect().translated(block.topLeft());
            lines.emplace_back(qRound(r.top()), qRound(r.bottom()));
        }
    }
    // A wrapped paragraph gives several lines, so there may be more than nine but never fewer.
    ASSERT_GE(lines.size(), 9U);

    std::vector<int> positions;
    // Every single-step position from zero up, and then the maximum itself, which the loop skips
    // when it is not a multiple of the step: with a maximum of 50 and a step of 20 the list is 0,
    // 20, 40, 50.
    for (int v = 0; v <= bar->maximum(); v += bar->singleStep())
        positions.push_back(v);
    // Where one Page Down from the top asks to go; setValue clamps it if it passes the maximum.
    positions.push_back(bar->pageStep());
    positions.push_back(bar->maximum() / 2 + 3);  // a handle let go between two lines
    positions.push_back(bar->maximum());
    std::set<std::size_t> seen;
    for (const int wanted : positions) {
        bar->setValue(wanted);
        // The position is read back, so the check uses where the view actually stands rather than
        // the value that was asked for.
        const int top = bar->value();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const auto [lineTop, lineBottom] = lines[i];
            // With top 20 and a visible height of 100, a line from 110 to 126 is neither whole nor
            // hidden, because it crosses the bottom edge at 120, so it fails.
            const bool whole = lineTop >= top && lineBottom <= top + shown;
            const bool hidden = lineBottom <= top || lineTop >= top + shown;
            EXPECT_TRUE(whole || hidden) << "line " << i << " cut at scroll position " << top;
            if (whole)
                seen.insert(i);
        }
    }
    // The collected indexes prove that each line is shown whole at one or more of the positions
    // tried.
    EXPECT_EQ(seen.size(), lines.size()) << "a line never comes into view";
}

TEST(Dialogs, HelpWindowLayoutAndPowerNote)
{
    frmHelp help;
    EXPECT_EQ(help.windowTitle(), "ZENDRIK Help");
    EXPECT_TRUE(fixedDialog(&help));
    // The help window must not block the main window.
    EXPECT_FALSE(help.isModal());
    expectPlaces(&help, {7935, 6180},
                 {{"Image1", 120, 120, 7695, 4455},
                  {"Label2", 120, 4680, 7575, 855},
                  {"Label1", 120, 5880, 2640, 240},
                  {"OKButton", 6480, 5760, 1215, 375}});
    expectLine(&help, 120, 5640, 7680);

    EXPECT_EQ(help.Label2->text(),
              "Note: Normally the programmer can be working with the power from target board[5V]. Except for 8 pin "
              "MCU the programmer must be control the supply to target board. So for this device the external power "
              "supply need to be connect to programmer and disconnected the supply from target board.");
    const QFont note = help.Label2->font();
    EXPECT_EQ(note.family(), "Tahoma");
    EXPECT_TRUE(note.bold());
    EXPECT_LE(note.pointSizeF(), 9.0);
    // The exact size is required only when Tahoma is really the face drawn; with a substitute only
    // the upper bound holds.
    if (QFontInfo(note).family() == "Tahoma") {
        EXPECT_EQ(note.pointSizeF(), 9.0);
    }
    EXPECT_EQ(help.Label2->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    EXPECT_TRUE(help.Label2->wordWrap());
    EXPECT_TRUE(help.Label1->font().bold());
    EXPECT_EQ(help.OKButton->text(), "OK");

    EXPECT_TRUE(help.Image1->hasScaledContents());
    // The pixmap's own size is checked, not the size the scaled label draws it at.
    EXPECT_EQ(help.Image1->pixmap().size(), QSize(577, 346));
}

// Whatever font the machine substitutes, no label may cut its text off.
// With the Liberation fonts installed (scripts/setup.sh installs them) the
// dialogs draw in Liberation Sans, the help note in Tahoma where that exists.
TEST(Dialogs, LabelsShowTheirWholeText)
{
    frmAbout about;
    frmHelp help;
    frmAlert_Dialog alert;
    // Kind 1 gives the most text of the alerts checked, so it is the hardest case for the label's
    // space.
    alert.lblAlert_Information->setText(alertText(1));  // the longest alert,
    fitLabelText(alert.lblAlert_Information);            // fitted as Show_Alert fits it
    std::vector<QLabel*> labels{about.lblTitle, about.Label2,  about.Label1, about.lblDisclaimer,
                                help.Label2,    help.Label1,   alert.lblAlert_Information};
    const bool liberation = QFontDatabase::hasFamily(QStringLiteral("Liberation Sans"));
    for (QLabel* l : labels) {
        const std::string name = l->parentWidget()->objectName().toStdString() + "." + l->objectName().toStdString();
        // A wrapping label must fit the height its text needs at its present width; any other
        // label must fit its one-line width.
        if (l->wordWrap()) {
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << name;
        } else {
            EXPECT_LE(l->sizeHint().width(), l->width()) << name;
        }
        const QString drawn = QFontInfo(l->font()).family();
        // The face is checked only when Liberation Sans is installed, since otherwise the
        // substitute cannot be known.
        if (liberation) {
            EXPECT_TRUE(drawn == "Liberation Sans" || (l == help.Label2 && drawn == "Tahoma")) << name << ": "
                                                                                                 << drawn.toStdString();
        }
    }
    // Button captions must fit the fixed button widths.
    for (QPushButton* b : {about.cmdOK, help.OKButton, alert.OKButton})
        EXPECT_LE(b->sizeHint().width(), b->width()) << b->objectName().toStdString();
}

// ---------------------------------------------------------------- About box

struct AboutPlacementCase {
    const char* name;
    QPoint mainPos;
};

// Gives the parameter a readable name in gtest's failure messages.
void PrintTo(const AboutPlacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class AboutPlacement : public ::testing::TestWithParam<AboutPlacementCase> {};

TEST_P(AboutPlacement, CentredOverTheMainWindowAndModal)
{
    MainWindowStandIn main(GetParam().mainPos);
    // A guarded pointer becomes null when the box is deleted, and that is how the OK click is
    // shown to discard it.
    QPointer<QWidget> seenBox;
    withModal([&] { showAbout(&main.window); },
              [&](QWidget* modal) {
                  auto* box = qobject_cast<frmAbout*>(modal);
                  ASSERT_NE(box, nullptr);
                  seenBox = box;
                  EXPECT_EQ(box->parentWidget(), &main.window);
                  EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
                  expectCentredOver(box, &main.window);
                  // Clicking OK ends the modal call, so withModal returns.
                  box->findChild<QPushButton*>("cmdOK")->click();
              });
    // OK discards the box; the next call builds a new one.
    EXPECT_TRUE(seenBox.isNull());
    // Checks that no About box is left as a child of the main window, hidden or not.
    EXPECT_TRUE(main.window.findChildren<frmAbout*>().isEmpty());
}

// Near the screen's edges the box is pulled inside (test_screens).
INSTANTIATE_TEST_SUITE_P(Dialogs, AboutPlacement,
                         ::testing::Values(AboutPlacementCase{"OnScreen", {200, 150}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dialogs, AboutBoxClosesOnEnterAndOnEsc)
{
    // Each key gets a fresh main window and box, so one key's outcome cannot carry over to the
    // next.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        MainWindowStandIn main;
        QPointer<QWidget> seenBox;
        bool okClicked = false;
        withModal([&] { showAbout(&main.window); },
                  [&](QWidget* modal) {
                      seenBox = modal;
                      auto* ok = modal->findChild<QPushButton*>("cmdOK");
                      QObject::connect(ok, &QPushButton::clicked, [&] { okClicked = true; });
                      // The key goes to the focused child when there is one, else to the dialog,
                      // as it would from a keyboard.
                      QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
                      QTest::keyClick(target, key);
                  });
        // The box must be deleted after each of the three keys.
        EXPECT_TRUE(seenBox.isNull()) << "key " << key;
        // Enter presses the OK button itself; Esc closes the box the same way.
        if (key != Qt::Key_Escape) {
            EXPECT_TRUE(okClicked) << "key " << key;
        }
    }
}

TEST(Dialogs, AboutBoxClosesFromItsCloseBox)
{
    MainWindowStandIn main;
    QPointer<QWidget> seenBox;
    withModal([&] { showAbout(&main.window); },
              [&](QWidget* modal) {
                  seenBox = modal;
                  // Closing the way the window's close box does must also delete the box.
                  modal->close();
              });
    EXPECT_TRUE(seenBox.isNull());
}

// ---------------------------------------------------------------- help window

TEST(Dialogs, CloseHelpEndsTheOpenWindowAndIgnoresAMissingOne)
{
    // Must be harmless when no help window exists.
    closeHelp();  // none open: nothing happens
    MainWindowStandIn main;
    showHelp(&main.window);
    QPointer<frmHelp> help = helpWindow();
    closeHelp();
    // A deletion posted as a deferred delete only runs here, so the guarded pointer can be checked
    // right after.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(help.isNull());
    EXPECT_EQ(helpWindow(), nullptr);
}

// ---------------------------------------------------------------- alert

struct AlertCase {
    // The kind is passed to Show_Alert, and lines holds the expected text, which the test joins
    // with carriage returns.
    int kind;
    QStringList lines;
};

TEST(Dialogs, AlertShowsItsTextModallyCentredOverTheMainWindow)
{
    // For kinds 7 and -1 the label is expected to keep Label1, the text it has when built (see
    // AlertDialogLayout).
    const AlertCase cases[] = {
        {0, {"Communication port did not open.", "Please select the COMx to make a connection"}},
        {1, {"The programmer board not found.", "Please check the connection cable and", "select the right COM port."}},
        {7, {"Label1"}},
        {-1, {"Label1"}},
    };
    for (const AlertCase& c : cases) {
        MainWindowStandIn main(QPoint(100, 50));
        QPointer<QWidget> seen;
        withModal([&] { Show_Alert(c.kind, &main.window); },
                  [&](QWidget* modal) {
                      auto* alert = qobject_cast<frmAlert_Dialog*>(modal);
                      ASSERT_NE(alert, nullptr) << "kind " << c.kind;
                      seen = alert;
                      EXPECT_EQ(alert->windowTitle(), "Alert Information");
                      EXPECT_EQ(alert->parentWidget(), &main.window);
                      EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
                      expectCentredOver(alert, &main.window);
                      QLabel* label = alert->lblAlert_Information;
                      EXPECT_EQ(label->text(), c.lines.join('\r')) << "kind " << c.kind;
                      // Each carriage return starts a new line on screen.
                      auto* doc = label->findChild<QTextDocument*>();
                      ASSERT_NE(doc, nullptr);
                      // The label's text document must hold one block per expected line.
                      EXPECT_EQ(doc->blockCount(), c.lines.size()) << "kind " << c.kind;
                      // Even kind 1's three lines must fit the label's height at its width.
                      EXPECT_LE(label->heightForWidth(label->width()), label->height()) << "kind " << c.kind;
                      alert->OKButton->click();
                  });
        EXPECT_TRUE(seen.isNull()) << "kind " << c.kind;
    }
}

TEST(Dialogs, AlertDialogLayout)
{
    frmAlert_Dialog alert;
    EXPECT_TRUE(fixedDialog(&alert));
    expectPlaces(&alert, {4080, 1545},
                 {{"Image1", 120, 120, 585, 585},
                  {"lblAlert_Information", 840, 120, 3015, 615},
                  {"OKButton", 2760, 1080, 1215, 375}});
    expectLine(&alert, 120, 960, 3960);
    EXPECT_EQ(alert.lblAlert_Information->text(), "Label1");
    EXPECT_EQ(alert.OKButton->text(), "OK");
    EXPECT_TRUE(alert.Image1->hasScaledContents());
    // The pixmap size must match the information sign's 44 x 44.
    EXPECT_EQ(alert.Image1->pixmap().size(), QSize(44, 44));
}

// ---------------------------------------------------------------- pictures

TEST(Dialogs, PicturesHaveTheirSizesAndAreDrawn)
{
    struct Case {
        const char* name;
        QPixmap picture;
        QSize size;
    };
    const Case cases[] = {
        {"program icon", programIconPixmap(), {32, 32}},
        {"connector", connectorPicture(), {32, 32}},
        {"logo", aboutLogo(), {129, 81}},
        {"wiring", wiringPicture(), {577, 346}},
        {"information sign", informationSign(), {44, 44}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.picture.size(), c.size) << c.name;
        const QImage img = c.picture.toImage();
        // Counting distinct colours makes an empty or single-colour picture fail, since it has
        // fewer than four.
        QSet<QRgb> colours;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                colours.insert(img.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << c.name << " looks blank";
    }
    EXPECT_FALSE(programIcon().isNull());

    // The sign: red disc, yellow letter.
    const QImage sign = informationSign().toImage();
    // One pixel is sampled on the disc and one on the letter; the thresholds take any red or
    // yellow close enough, not one exact colour.
    const QColor disc = sign.pixelColor(8, 22);
    const QColor letter = sign.pixelColor(22, 28);
    EXPECT_GT(disc.red(), 180);
    EXPECT_LT(disc.green(), 60);
    EXPECT_GT(letter.red(), 200);
    EXPECT_GT(letter.green(), 200);
    EXPECT_LT(letter.blue(), 60);
}

}  // namespace
}  // namespace zendrik
