// The main window on the offscreen platform: layout, menus, the right-click
// pop-up, and the window driving the virtual board through its controls.

#include "support/window_fixture.h"
#include "ui/frmMain.h"
#include "ui/twips.h"

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Adds one step to the shared fixture: a virtual board runs only when asked for, so the other
// tests open the window with no port behind any COM.
class MainWindow : public WindowTest {
protected:
    // `boardArgs` matter only when `withBoard` is set. The board starts before `openWindow`, so
    // COM1 already leads to it when `Form_Load` runs.
    std::unique_ptr<frmMain> open(const QStringList& boardArgs = {}, bool withBoard = false)
    {
        if (withBoard) {
            // EXPECT, not ASSERT, because gtest's ASSERT macros need a function returning void. A
            // board that fails to start is recorded, and the window still opens.
            EXPECT_TRUE(startBoard(boardArgs));
        }
        return openWindow();
    }
};

// The next widget that Tab reaches from `w`.
QWidget* nextTabStop(QWidget* w)
{
    QWidget* n = w->nextInFocusChain();
    // Skips widgets that take no Tab focus, are hidden or are disabled. After a full circle the
    // loop stops at `w` itself, so a window with no other tab stop returns `w` instead of looping
    // forever.
    while (n != w && (!(n->focusPolicy() & Qt::TabFocus) || !n->isVisible() || !n->isEnabled()))
        n = n->nextInFocusChain();
    return n;
}

TEST_F(MainWindow, ControlsStandWhereTheLayoutPutsThem)
{
    auto w = open();
    // Position and size are in twips and turned into pixels by `twipsRect` for this window.
    // `geometry()` is in the parent's coordinates, so each row is measured from the control's own
    // parent.
    struct Row {
        const char* name;
        QString text;
        int l, t, wd, h;
    };
    const Row rows[] = {
        {"Label1", QStringLiteral("File Name"), 240, 120, 1080, 240},
        {"txtFile_Name", QString(), 1320, 120, 4455, 285},
        {"lblFile_Update", QStringLiteral("Last Update"), 240, 480, 1215, 255},
        {"lblFile_Date_Time", QStringLiteral("--/--/--"), 1320, 480, 2535, 255},
        {"Label2", QStringLiteral("Device"), 240, 720, 750, 240},
        {"cmbDevice", QStringLiteral("CY8C27443"), 1320, 720, 2415, 315},
        {"cmdLoad_File", QStringLiteral("LOAD FILE"), 3960, 720, 1815, 375},
        {"Frame1", QStringLiteral("Programming Information"), 120, 1080, 3615, 2055},
        {"Label3", QStringLiteral("Memory"), 240, 360, 975, 255},
        {"Label4", QStringLiteral("Checksum"), 240, 720, 1095, 255},
        {"Label5", QStringLiteral("ISP Mode"), 240, 1080, 975, 255},
        {"Label6", QStringLiteral("Protection"), 240, 1440, 1095, 255},
        {"cmbProtection", QStringLiteral("Un-Protection"), 1440, 1440, 2055, 315},
        {"cmdRead", QStringLiteral("READ"), 3960, 1200, 1815, 375},
        {"cmdVerify", QStringLiteral("VERIFY"), 3960, 1680, 1815, 375},
        {"cmdAuto_Program", QStringLiteral("Auto Program"), 3960, 2160, 1815, 975},
        {"StatusBar1", QString(), 0, 3180, 5895, 345},
        {"ProgressBar1", QString(), 3720, 3240, 2175, 270},
    };
    for (const Row& r : rows) {
        QWidget* c = find<QWidget>(w.get(), r.name);
        ASSERT_NE(c, nullptr) << r.name;
        EXPECT_EQ(c->geometry(), twipsRect(r.l, r.t, r.wd, r.h, w.get())) << r.name;
        QString text;
        // The text is read according to the widget's type; a type not listed here leaves `text`
        // empty.
        if (auto* l = qobject_cast<QLabel*>(c))
            text = l->text();
        else if (auto* b = qobject_cast<QPushButton*>(c))
            text = b->text();
        else if (auto* g = qobject_cast<QGroupBox*>(c))
            text = g->title();
        else if (auto* cb = qobject_cast<QComboBox*>(c))
            text = cb->currentText();
        else if (auto* e = qobject_cast<QLineEdit*>(c))
            text = e->text();
        // A row holding `QString()` (null, not merely empty) skips the text check, as for
        // `txtFile_Name`, `StatusBar1` and `ProgressBar1`.
        if (!r.text.isNull()) {
            EXPECT_EQ(text, r.text) << r.name;
        }
    }
    EXPECT_EQ(find<QLabel>(w.get(), "lblMemory")->text(), QStringLiteral(": 16 KB"));
    EXPECT_EQ(find<QLabel>(w.get(), "lblIsp_Mode")->text(), QStringLiteral(": Xres Mode"));
    EXPECT_EQ(find<QLabel>(w.get(), "lblChecksum")->text(), QStringLiteral(": 0000"));
    EXPECT_TRUE(find<QLabel>(w.get(), "Label1")->font().bold());
    EXPECT_TRUE(find<QLabel>(w.get(), "Label2")->font().bold());
    EXPECT_FALSE(find<QLabel>(w.get(), "Label3")->font().bold());
    // 14.25 and 11.25 points, or smaller where the font drawn is too wide for the button.
    EXPECT_LE(find<QPushButton>(w.get(), "cmdAuto_Program")->font().pointSizeF(), 14.25);
    EXPECT_LE(find<QPushButton>(w.get(), "cmdRead")->font().pointSizeF(), 11.25);
    // A label's `sizeHint` width no larger than its width means its whole caption fits.
    for (const char* name : {"Label1", "Label2", "lblFile_Update", "Label6"}) {
        auto* l = find<QLabel>(w.get(), name);
        EXPECT_LE(l->sizeHint().width(), l->width()) << name << ": caption cut off";
    }
    EXPECT_TRUE(find<QPushButton>(w.get(), "cmdRead")->font().bold());

    EXPECT_EQ(w->windowTitle(), QStringLiteral("ZENDRIK V2.1.0"));
    // Equal minimum and maximum sizes mean the window cannot be resized.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_FALSE(w->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    // 5895 × 3525 twips is exactly the client area: the status bar spans 0 to 5895 wide and ends
    // at 3180 + 345 = 3525.
    EXPECT_EQ(w->centralWidget()->size(), QSize(twips(5895, w.get()), twips(3525, w.get())));

    EXPECT_EQ(w->portPanelText(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w->messagePanelText(), QString());
    auto* bar = find<QProgressBar>(w.get(), "ProgressBar1");
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    // The bar lies over the right end of the status bar.
    EXPECT_TRUE(find<QWidget>(w.get(), "StatusBar1")->geometry().intersects(bar->geometry()));

    // Keyboard order.
    const char* order[] = {"cmdLoad_File", "txtFile_Name", "cmbDevice", "cmbProtection", "cmdRead", "cmdVerify", "cmdAuto_Program"};
    // Each name is checked against the next one, so seven names give six checks. Tab from the last
    // button is not checked.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        EXPECT_EQ(nextTabStop(find<QWidget>(w.get(), order[i])), find<QWidget>(w.get(), order[i + 1])) << order[i];
}

TEST_F(MainWindow, MenusCarryTheirCaptionsAndInitialStates)
{
    auto w = open();
    struct Item {
        const char* name;
        QString text;
        bool checkable, checked;
    };
    const Item items[] = {
        {"mnuFile_LoadFile", QStringLiteral("&Load File"), false, false},
        {"mnuFile_View_Buffer", QStringLiteral("View Buffer"), false, false},
        {"mnuFile_Exit", QStringLiteral("E&xit"), false, false},
        {"mnuAction_Reset", QStringLiteral("Reset"), false, false},
        {"mnuAction_Erase", QStringLiteral("Erase"), false, false},
        {"mnuAction_Secure", QStringLiteral("Secure Device"), false, false},
        {"mnuAction_Read_Checksum", QStringLiteral("Read Checksum"), false, false},
        {"mnuAction_Read_Id", QStringLiteral("Read ID"), false, false},
        {"mnuCom_Com1", QStringLiteral("COM-1"), true, false},
        {"mnuCom_Com8", QStringLiteral("COM-8"), true, false},
        {"mnuCom_Scan_Port", QStringLiteral("Scan Port"), false, false},
        {"mnuOption_Auto_Reload", QStringLiteral("Auto reload HEX file"), true, true},
        {"mnuOption_Verify_After_Program", QStringLiteral("Verify after program"), true, false},
        {"mnuHelp_Zendrik", QStringLiteral("Zendrik Help"), false, false},
        {"mnuHelp_Firmware", QStringLiteral("Check firmware version"), false, false},
        {"mnuHelp_About", QStringLiteral("&About"), false, false},
    };
    for (const Item& i : items) {
        auto* a = w->findChild<QAction*>(QLatin1String(i.name));
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), i.text) << i.name;
        // Only the ticked state is compared; an item that is not checkable counts as unticked.
        EXPECT_EQ(a->isCheckable() && a->isChecked(), i.checked) << i.name;
    }
    QStringList top;
    for (QAction* a : w->menuBar()->actions())
        top << a->text();
    // Top-level menu captions, in menu-bar order, with their `&` accelerator marks.
    EXPECT_EQ(top, (QStringList{"&File", "&Action", "&COM", "&Option", "&Help"}));
    for (const char* sep : {"mnuFile_Sep1", "mnuCom_Sep1", "mnuHelp_Sep1"})
        EXPECT_TRUE(w->findChild<QAction*>(QLatin1String(sep))->isSeparator()) << sep;

    // The option items are plain ticks.
    auto* verify = w->findChild<QAction*>(QStringLiteral("mnuOption_Verify_After_Program"));
    // Each trigger flips the tick, so two triggers return to the starting state of unticked.
    verify->trigger();
    EXPECT_TRUE(w->verifyAfterProgram());
    verify->trigger();
    EXPECT_FALSE(w->verifyAfterProgram());
}

TEST_F(MainWindow, RightButtonOnTheBackgroundPopsUpTheActionMenu)
{
    auto w = open();
    auto* menu = w->findChild<QMenu*>(QStringLiteral("mnuAction"));
    // Presses, runs the events so the pop-up can show, notes whether it is visible, then hides it
    // and runs the events again, so every press starts with the menu closed.
    auto pressAt = [&](QWidget* target, QPoint pos, Qt::MouseButton button) {
        QTest::mousePress(target, button, Qt::NoModifier, pos);
        QCoreApplication::processEvents();
        const bool shown = menu->isVisible();
        menu->hide();
        QCoreApplication::processEvents();
        return shown;
    };
    QWidget* client = w->centralWidget();
    auto* frame = find<QWidget>(w.get(), "Frame1");
    // Background spots: between the rows, and inside the frame below its last row.
    const QPoint clientSpot = twipsRect(120, 1000, 10, 10, w.get()).topLeft() + QPoint(2, 2);
    // These are frame coordinates. `Label6` ends at 1440 + 255 = 1695 and the frame is 2055 high,
    // so 1850 lies below the last row.
    const QPoint frameSpot = twipsRect(240, 1850, 10, 10, w.get()).topLeft();
    // Proves both spots are bare background; otherwise the presses below would land on a child
    // control.
    ASSERT_EQ(client->childAt(clientSpot), nullptr);
    ASSERT_EQ(frame->childAt(frameSpot), nullptr);

    // Only the right button pops the menu up, on the client area and on the frame alike.
    EXPECT_TRUE(pressAt(client, clientSpot, Qt::RightButton));
    EXPECT_TRUE(pressAt(frame, frameSpot, Qt::RightButton));
    EXPECT_FALSE(pressAt(client, clientSpot, Qt::LeftButton));
    EXPECT_FALSE(pressAt(client, clientSpot, Qt::MiddleButton));
    // A right press on a child control, whether label, button or status bar, does not pop the menu
    // up.
    for (const char* name : {"Label1", "Label3", "lblMemory", "cmdRead", "StatusBar1"}) {
        QWidget* c = find<QWidget>(w.get(), name);
        EXPECT_FALSE(pressAt(c, QPoint(3, 3), Qt::RightButton)) << name;
    }
    EXPECT_EQ(menu->actions().size(), 6);  // Reset … Read ID, Production Station…
}

TEST_F(MainWindow, ChoosingComOneConnectsToTheBoard)
{
    auto w = open({}, true);
    auto* com1 = w->findChild<QAction*>(QStringLiteral("mnuCom_Com1"));
    // On failure, prints the board's path, whether COM1 is enabled in the session and every modal
    // seen, to show why the item is grey.
    ASSERT_TRUE(com1->isEnabled()) << board.path().toStdString() << " " << w->session().ports.isEnabled(1) << " " << modals.seen.join(QLatin1Char('|')).toStdString();
    com1->trigger();
    EXPECT_TRUE(com1->isChecked());
    EXPECT_EQ(w->portPanelText(), QStringLiteral(" COM 1"));
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
    // The board received exactly three "90\r" commands and nothing else during the connection.
    EXPECT_EQ(board.commands(), QStringList(3, QStringLiteral("90\r")));
    EXPECT_TRUE(modals.seen.isEmpty());
}

TEST_F(MainWindow, ControlsAreHeldDuringAnExchangeAndRestoredAfter)
{
    // The board delays its answers by 400, so the 150 ms timer below fires while the exchange is
    // still waiting.
    auto w = open({QStringLiteral("--delay"), QStringLiteral("400")}, true);
    auto* read = find<QPushButton>(w.get(), "cmdRead");
    auto* firmware = w->findChild<QAction*>(QStringLiteral("mnuHelp_Firmware"));
    auto* com2 = w->findChild<QAction*>(QStringLiteral("mnuCom_Com2"));
    // The state of COM2 is saved, not assumed, because it may already be disabled when no port
    // stands behind it.
    const bool com2Before = com2->isEnabled();
    bool sawHeld = false;
    QTimer::singleShot(150, [&] {
        sawHeld = !read->isEnabled() && !firmware->isEnabled() && !com2->isEnabled();
        read->click();  // refused: nothing reaches the board
        firmware->trigger();
    });
    // The timer fires inside this call, so the exchange keeps the event loop running while it
    // waits for the board.
    w->findChild<QAction*>(QStringLiteral("mnuCom_Com1"))->trigger();
    EXPECT_TRUE(sawHeld);
    EXPECT_TRUE(read->isEnabled());
    EXPECT_TRUE(firmware->isEnabled());
    // After the exchange, every held control returns to its earlier state.
    EXPECT_EQ(com2->isEnabled(), com2Before);
    // The click and the menu trigger made during the hold added no command: there are still
    // exactly three "90\r".
    EXPECT_EQ(board.commands(), QStringList(3, QStringLiteral("90\r")));
}

TEST_F(MainWindow, AButtonWithoutAPortShowsThePortNotOpenAlert)
{
    auto w = open();
    // Marks the image as whole, so that a missing port is the only thing stopping VERIFY.
    w->session().image.hasData.set();  // a whole image: only the port is missing
    find<QPushButton>(w.get(), "cmdVerify")->click();
    // `QTRY_COMPARE` keeps running the event loop until the alert has been recorded, or its time
    // limit passes.
    QTRY_COMPARE(modals.seen.size(), 1);
    // Modals are recorded as their kind, a colon, then the text; this message's two lines are
    // joined by a "\r".
    EXPECT_EQ(modals.seen.front(),
              QStringLiteral("alert:Communication port did not open.\rPlease select the COMx to make a connection"));
}

}  // namespace
