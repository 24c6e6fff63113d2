// The window while an operation runs, driven with real key and mouse events
// on a virtual board that keeps the line's timing: nothing the user does then
// changes the run, and afterwards the focus is where it was. Also what the
// window offers a screen reader, and the message panel's tool tip.

#include "image/hex_writer.h"
#include "operations/file_ops.h"
#include "support/streams.h"
#include "support/window_fixture.h"
#include "ui/frmView_Code.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

const QByteArray kConfigCom1 =
    "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  1\r\nDEVICE =  14\r\nPROTECTION =  0\r\n"
    "AUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n";

// A key as the user types it: to whatever has the keyboard (an open menu,
// the focused control), shortcuts and Tab included.
void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(static_cast<QWidget*>(nullptr), key, modifiers);
}

void wheelDown(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}

class WindowRun : public WindowTest {
protected:
    // The window on a board with line timing, COM1 chosen, a whole image of
    // the CY8C27443 loaded from a file.
    std::unique_ptr<frmMain> openLoaded()
    {
        EXPECT_TRUE(startBoard({QStringLiteral("--wire")}));
        writeFile(configPath(), kConfigCom1);
        auto w = openWindow();
        EXPECT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
        file = dir.filePath(QStringLiteral("image.hex"));
        writeFile(file, formatHexFile(flash));
        EXPECT_TRUE(Load_Hex_File(w->session(), file).ok());
        QApplication::setActiveWindow(w.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        board.clearLog();
        return w;
    }
    // Runs `during` once, while the next operation waits for the reply to
    // its `n`-th command: where the user's events meet a run.
    void atCommand(frmMain* w, int n, std::function<void()> during)
    {
        auto count = std::make_shared<int>(0);
        auto* link = &w->session().link;
        auto c = std::make_shared<QMetaObject::Connection>();
        *c = QObject::connect(link, &Link::commandWritten, link, [count, c, n, link, during = std::move(during)] {
            if (++*count == n) {
                QObject::disconnect(*c);
                QTimer::singleShot(0, link, during);
            }
        });
    }

    const QByteArray flash = patternImage(16384, 5);
    QString file;
};

// Mid-way through an Un-Protection Auto Program started with Space, the user
// tabs about and types, pages through the Protection list, clicks and wheels
// it, and works the Option menu's ticks from the keyboard: the run goes on
// as it started and everything reads as before.
TEST_F(WindowRun, KeysDuringTheRunChangeNothing)
{
    auto w = openLoaded();
    auto* name = find<QLineEdit>(w.get(), "txtFile_Name");
    auto* protection = find<QComboBox>(w.get(), "cmbProtection");
    auto* start = find<QPushButton>(w.get(), "cmdAuto_Program");
    QAction* reload = action(w.get(), "mnuOption_Auto_Reload");
    QAction* verify = action(w.get(), "mnuOption_Verify_After_Program");
    ASSERT_EQ(name->text(), file);
    ASSERT_EQ(protection->currentIndex(), 0);
    ASSERT_TRUE(reload->isChecked());
    ASSERT_FALSE(verify->isChecked());

    bool ran = false;
    atCommand(w.get(), 40, [&] {
        ran = true;
        // Drawn as they are, yet out of reach; the ticks are disabled.
        EXPECT_TRUE(name->isEnabled());
        EXPECT_TRUE(protection->isEnabled());
        EXPECT_FALSE(reload->isEnabled());
        EXPECT_FALSE(verify->isEnabled());
        press(Qt::Key_O, Qt::AltModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), find<QMenu>(w.get(), "mnuOption"));
        press(Qt::Key_Return);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        press(Qt::Key_Down);
        press(Qt::Key_Return);
        press(Qt::Key_Escape);
        press(Qt::Key_Escape);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        for (int i = 0; i < 3; ++i) {
            press(Qt::Key_Tab);
            press(Qt::Key_X);
            press(Qt::Key_End);
            press(Qt::Key_Down);
            press(Qt::Key_Up);
        }
        press(Qt::Key_Backtab);
        press(Qt::Key_Delete);
        QTest::mouseClick(protection, Qt::LeftButton);
        wheelDown(protection);
        QTest::mouseDClick(name, Qt::LeftButton);
        press(Qt::Key_Escape);
    });
    start->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(ran);

    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Program chip complete."));
    EXPECT_EQ(name->text(), file);
    EXPECT_EQ(protection->currentIndex(), 0);
    EXPECT_TRUE(reload->isChecked());
    EXPECT_FALSE(verify->isChecked());
    EXPECT_TRUE(reload->isEnabled());
    EXPECT_TRUE(verify->isEnabled());
    const DeviceInfo& device = kDevices[14];
    QStringList expected = quickDetect(device);
    expected << QStringLiteral("7\r") << programAll(device, flash, true) << QStringLiteral("88 1\r") << closing();
    EXPECT_EQ(board.commands(), expected);
    EXPECT_EQ(w->focusWidget(), start);
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char('|')).toStdString();
    board.stop();
    EXPECT_EQ(board.flash(), flash);
    EXPECT_EQ(board.protection(), QByteArray(64, '\0'));
}

// A run started from a menu gives the focus back where the user left it,
// and the held controls take the focus and keys again.
TEST_F(WindowRun, FocusComesBackWhereTheUserLeftIt)
{
    auto w = openLoaded();
    auto* name = find<QLineEdit>(w.get(), "txtFile_Name");
    auto* protection = find<QComboBox>(w.get(), "cmbProtection");
    for (QWidget* left : {static_cast<QWidget*>(name), static_cast<QWidget*>(protection)}) {
        SCOPED_TRACE(left->objectName().toStdString());
        const Qt::FocusPolicy policy = left->focusPolicy();
        left->setFocus(Qt::TabFocusReason);
        bool ran = false;
        atCommand(w.get(), 2, [&] {
            ran = true;
            EXPECT_NE(QApplication::focusWidget(), left);
            EXPECT_EQ(left->focusPolicy(), Qt::NoFocus);
        });
        press(Qt::Key_A, Qt::AltModifier);  // the Action menu; Read ID is next to last
        press(Qt::Key_Up);
        press(Qt::Key_Up);
        press(Qt::Key_Return);
        EXPECT_TRUE(ran);
        EXPECT_EQ(w->messagePanelText(), QStringLiteral("ID : 000B in ZIF Socket"));
        EXPECT_EQ(QApplication::focusWidget(), left);
        EXPECT_EQ(left->focusPolicy(), policy);
    }
    // The list answers keys again, and so does the box after Shift+Tab.
    press(Qt::Key_End);
    EXPECT_EQ(protection->currentIndex(), protection->count() - 1);
    press(Qt::Key_Backtab);
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), name);
    press(Qt::Key_End);
    press(Qt::Key_X);
    EXPECT_EQ(name->text(), file + QLatin1Char('x'));
}

QString accessibleText(QObject* o, QAccessible::Text t)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(t) : QStringLiteral("<no interface>");
}

// The message panel runs on under the progress bar: a text that does not
// fit left of the bar is the panel's tool tip. Both panels keep their names
// and carry their text as the description.
TEST_F(WindowRun, StatusPanelsStayReadable)
{
    auto w = openLoaded();
    auto* port = find<QLabel>(w.get(), "StatusBar1_Panel1");
    auto* status = find<QLabel>(w.get(), "StatusBar1_Panel2");
    EXPECT_EQ(status->toolTip(), QString());  // "Connect Ready." fits
    action(w.get(), "mnuHelp_Firmware")->trigger();
    const QString firmware = w->messagePanelText();
    ASSERT_EQ(firmware, QStringLiteral("Firmware Version : ZDK-VB 1.0"));
    EXPECT_GT(status->mapTo(w.get(), QPoint(status->fontMetrics().horizontalAdvance(firmware), 0)).x(),
              find<QProgressBar>(w.get(), "ProgressBar1")->mapTo(w.get(), QPoint(0, 0)).x());
    EXPECT_EQ(status->toolTip(), firmware);
    EXPECT_EQ(accessibleText(status, QAccessible::Name), QStringLiteral("Status"));
    EXPECT_EQ(accessibleText(status, QAccessible::Description), firmware);
    EXPECT_EQ(accessibleText(port, QAccessible::Name), QStringLiteral("Port"));
    EXPECT_EQ(accessibleText(port, QAccessible::Description), QStringLiteral(" COM 1"));

    action(w.get(), "mnuAction_Read_Id")->trigger();
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("ID : 000B in ZIF Socket"));
    EXPECT_EQ(status->toolTip(), QString());
    EXPECT_EQ(accessibleText(status, QAccessible::Description), w->messagePanelText());
}

// Every control a user can reach, and both panels, has a name a screen
// reader can speak; a list is labelled by its caption, and the viewer is a
// window.
TEST_F(WindowRun, EveryControlHasAName)
{
    auto w = openWindow();
    int reached = 0;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (c->focusPolicy() == Qt::NoFocus || !c->isVisibleTo(w.get()))
            continue;
        ++reached;
        EXPECT_FALSE(accessibleText(c, QAccessible::Name).isEmpty()) << c->objectName().toStdString();
    }
    EXPECT_EQ(reached, 7);
    const struct {
        const char* control;
        const char* name;
    } named[] = {{"txtFile_Name", "File Name"},       {"ProgressBar1", "Progress"},
                 {"StatusBar1_Picture", "Serial connector"}, {"StatusBar1_Panel1", "Port"},
                 {"StatusBar1_Panel2", "Status"},     {"cmdAuto_Program", "Auto Program"}};
    for (const auto& n : named)
        EXPECT_EQ(accessibleText(find<QWidget>(w.get(), n.control), QAccessible::Name), QLatin1String(n.name)) << n.control;

    for (const auto& [list, caption] : {std::pair{"cmbDevice", "Label2"}, std::pair{"cmbProtection", "Label6"}}) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(find<QComboBox>(w.get(), list));
        QObjectList labels;
        for (const auto& [label, relation] : a->relations(QAccessible::Label))
            labels << label->object();
        EXPECT_TRUE(labels.contains(find<QLabel>(w.get(), caption))) << list;
    }
    // With no entry selected (a settings file may say -1) the list still has a name.
    ASSERT_TRUE(w->setProtectionIndex(-1));
    EXPECT_EQ(accessibleText(find<QComboBox>(w.get(), "cmbProtection"), QAccessible::Name), QStringLiteral("Protection"));

    action(w.get(), "mnuFile_View_Buffer")->trigger();
    auto* viewer = w->findChild<frmView_Code*>();
    ASSERT_NE(viewer, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(viewer);
    EXPECT_EQ(a->role(), QAccessible::Window);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Code Buffer"));
    viewer->close();
}

}  // namespace
