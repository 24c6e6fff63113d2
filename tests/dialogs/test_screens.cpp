// Every window the program opens stands inside the screen the main window
// is on. Run on the offscreen platform with two screens side by side (see
// two_screens.json): 1280 x 800 at the origin, 900 x 640 to its right.

#include "dialog_fixtures.h"
#include "support/window_fixture.h"
#include "ui/frmHelp.h"
#include "ui/frmView_Code.h"
#include "ui/twips.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace zendrik {
namespace {

using namespace zendrik::test;

// Where the window beside the main window is expected: right of it, left of
// it, or anywhere inside the screen (neither side has room).
enum class Side { Right, Left, Inside };

struct PlaceCase {
    const char* name;
    int screen;   // the screen the main window stands on (0 left, 1 right)
    QPoint main;  // top-left corner of the main window's frame
    Side side;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class Screens : public WindowTest, public ::testing::WithParamInterface<PlaceCase> {
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::screens().size(), 2) << "two_screens.json was not read"; }

    QRect area(int screen) const { return QGuiApplication::screens().at(screen)->availableGeometry(); }

    // The window's frame for each window the program opens from the main
    // window `w`; the modal ones are measured while they are up.
    std::map<std::string, QRect> openEverything(frmMain* w)
    {
        std::map<std::string, QRect> frames;
        modals.handler = [&](QWidget* m) {
            frames[m->objectName().isEmpty() ? std::string("message box") : m->objectName().toStdString()] =
                m->frameGeometry();
            if (auto* files = qobject_cast<QFileDialog*>(m)) {
                files->reject();
                return true;
            }
            return false;  // then closed as with OK
        };
        action(w, "mnuHelp_Zendrik")->trigger();
        frames["frmHelp"] = helpWindow()->frameGeometry();
        action(w, "mnuFile_View_Buffer")->trigger();
        auto* viewer = w->findChild<frmView_Code*>();
        frames["frmView_Code"] = viewer->frameGeometry();
        action(w, "mnuHelp_About")->trigger();
        w->alert(0);
        w->messageBox(QStringLiteral("Error to open file."));
        find<QPushButton>(w, "cmdLoad_File")->click();
        modals.handler = {};
        closeHelp();
        viewer->close();
        return frames;
    }
};

TEST_P(Screens, EveryWindowStandsInsideTheMainWindowsScreen)
{
    const PlaceCase& c = GetParam();
    auto w = openWindow();
    w->move(c.main);
    QApplication::processEvents();
    const QRect main = w->frameGeometry();
    ASSERT_TRUE(area(c.screen).intersects(main));

    const auto frames = openEverything(w.get());
    for (const char* name : {"frmHelp", "frmView_Code", "frmAbout", "frmAlert_Dialog", "message box", "CommonDialog1"}) {
        ASSERT_EQ(frames.count(name), 1U) << name << " did not open";
        const QRect f = frames.at(name);
        EXPECT_TRUE(area(c.screen).contains(f)) << name << " at " << testing::PrintToString(f);
    }
    // The two windows that open beside the main window keep its top edge
    // where the screen allows, and keep 50 twips from it on their side.
    for (const char* name : {"frmHelp", "frmView_Code"}) {
        const QRect f = frames.at(name);
        if (c.side == Side::Right) {
            EXPECT_EQ(f.left(), main.right() + 1 + twips(50, w.get())) << name;
        } else if (c.side == Side::Left) {
            EXPECT_EQ(f.right() + 1 + twips(50, w.get()), main.left()) << name;
        }
        if (main.top() >= area(c.screen).top() && main.top() + f.height() <= area(c.screen).bottom() + 1) {
            EXPECT_EQ(f.top(), main.top()) << name;
        }
    }
}

QPoint rightOf(const QWidget* main)
{
    const QRect o = outer(main);
    return {o.left() + o.width() + twips(50), o.top()};
}

TEST(Dialogs, HelpWindowStandsRightOfTheMainWindowWithoutBlockingIt)
{
    MainWindowStandIn main(QPoint(100, 80));
    showHelp(&main.window);
    QPointer<frmHelp> help = helpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_EQ(help->parentWidget(), &main.window);  // a dialog of the main window: no task bar entry
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(main.window.isEnabled());
    EXPECT_EQ(outer(help).topLeft(), rightOf(&main.window));

    // Moved away by the user, it comes back on the next call; still one window.
    help->move(20, 500);
    main.window.move(150, 40);
    QApplication::processEvents();
    showHelp(&main.window);
    EXPECT_EQ(helpWindow(), help.data());
    EXPECT_EQ(outer(help).topLeft(), rightOf(&main.window));
    int helpWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        helpWindows += qobject_cast<frmHelp*>(w) && w->isVisible() ? 1 : 0;
    EXPECT_EQ(helpWindows, 1);

    // OK discards it; the next call builds a new one.
    help->OKButton->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(help.isNull());
    EXPECT_EQ(helpWindow(), nullptr);
    showHelp(&main.window);
    ASSERT_NE(helpWindow(), nullptr);
    EXPECT_TRUE(helpWindow()->isVisible());
    closeHelp();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, Screens,
    ::testing::Values(PlaceCase{"RoomOnTheRight", 0, {40, 30}, Side::Right},
                      PlaceCase{"AtTheRightEdge", 0, {860, 300}, Side::Left},
                      PlaceCase{"PartlyOffTheTopLeft", 0, {-150, -60}, Side::Inside},
                      PlaceCase{"SecondScreenNoRoomEitherSide", 1, {1560, 400}, Side::Inside},
                      PlaceCase{"SecondScreenPartlyOffItsRight", 1, {1950, 100}, Side::Inside}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zendrik
