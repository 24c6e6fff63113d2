// The window's own flows: start-up and shutdown with the settings file,
// loading a file through the dialog, the date refresh, the viewer, and an
// auto program driven by the button.

#include "image/hex_file.h"
#include "image/hex_writer.h"
#include "link/low_latency.h"
#include "operations/file_ops.h"
#include "support/window_fixture.h"
#include "ui/frmMain.h"
#include "ui/frmView_Code.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

const QByteArray kConfigCom1 =
    "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  1\r\nDEVICE =  14\r\nPROTECTION =  0\r\n"
    "AUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 1\r\n";

class WindowFlows : public WindowTest {
protected:
    std::unique_ptr<frmMain> open(bool withBoard, const QStringList& boardArgs = {}, std::function<void()> end = {})
    {
        if (withBoard) {
            EXPECT_TRUE(startBoard(boardArgs));
        }
        return openWindow(std::move(end));
    }
    QAction* action(frmMain* w, const char* name) { return WindowTest::action(w, name); }
};

// A settings file named on purpose (here by the window's options, as
// $ZENDRIK_CONFIG names one) that is missing is reported; the defaults stand.
TEST_F(WindowFlows, AMissingNamedSettingsFileShowsTheMessageAndTheDefaults)
{
    auto w = open(false);
    EXPECT_EQ(startup, QStringList{QStringLiteral("box:Error to load config ") + configPath()});
    EXPECT_EQ(find<QComboBox>(w.get(), "cmbDevice")->currentText(), QStringLiteral("CY8C27443"));
    EXPECT_EQ(w->session().device.Device_ID, QStringLiteral("000B"));
    EXPECT_EQ(find<QComboBox>(w.get(), "cmbProtection")->currentText(), QStringLiteral("Un-Protection"));
    EXPECT_TRUE(w->autoReload());
    EXPECT_FALSE(w->verifyAfterProgram());
    EXPECT_EQ(w->session().link.Com_Port, 0);
    EXPECT_EQ(w->portPanelText(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w->messagePanelText(), QString());
    // No port exists on this machine (every COM path is missing): all items
    // stay selectable and Scan Port is out of use.
    EXPECT_TRUE(action(w.get(), "mnuCom_Com5")->isEnabled());
    EXPECT_FALSE(action(w.get(), "mnuCom_Scan_Port")->isEnabled());
}

TEST_F(WindowFlows, StoredPortConnectsBeforeTheWindowShowsAndIsSavedOnClose)
{
    writeFile(configPath(), kConfigCom1);
    auto w = open(true);
    EXPECT_TRUE(startup.isEmpty());
    EXPECT_TRUE(action(w.get(), "mnuCom_Com1")->isChecked());
    EXPECT_FALSE(action(w.get(), "mnuCom_Com2")->isEnabled());  // COM2 does not exist
    EXPECT_EQ(w->portPanelText(), QStringLiteral(" COM 1"));
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
    EXPECT_TRUE(w->verifyAfterProgram());
    EXPECT_EQ(board.commands(), QStringList(3, QStringLiteral("90\r")));

    find<QComboBox>(w.get(), "cmbProtection")->setCurrentIndex(3);
    action(w.get(), "mnuOption_Auto_Reload")->trigger();
    w->close();
    EXPECT_EQ(w->configSaves(), 1);
    EXPECT_EQ(readFile(configPath()),
              QByteArray("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  1\r\nDEVICE =  14\r\nPROTECTION =  3\r\n"
                         "AUTO-RELOAD FILE = 0\r\nVERIFY AFTER PROGRAM = 1\r\n"));
}

TEST_F(WindowFlows, StoredDeviceAndProtectionShowInTheWindow)
{
    writeFile(configPath(), "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\nDEVICE =  5\r\n"
                            "PROTECTION =  4\r\nAUTO-RELOAD FILE = 0\r\nVERIFY AFTER PROGRAM = 0\r\n");
    auto w = open(false);
    EXPECT_TRUE(startup.isEmpty());
    EXPECT_EQ(find<QComboBox>(w.get(), "cmbDevice")->currentText(), QStringLiteral("CY8C22113"));
    EXPECT_EQ(find<QLabel>(w.get(), "lblMemory")->text(), QStringLiteral(": 2 KB"));
    EXPECT_EQ(find<QLabel>(w.get(), "lblIsp_Mode")->text(), QStringLiteral(": Power Cycle Mode"));
    EXPECT_EQ(w->session().device.Device_ID, QStringLiteral("000F"));
    EXPECT_EQ(find<QComboBox>(w.get(), "cmbProtection")->currentText(), QStringLiteral("Protection from file [hex]"));
    EXPECT_FALSE(w->autoReload());
}

TEST_F(WindowFlows, ExitSavesOnce)
{
    int ended = 0;
    auto w = open(false, {}, [&] { ++ended; });
    w->mnuFile_Exit_Click();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(w->configSaves(), 1);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(readFile(configPath()).startsWith("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\n"));
}

TEST_F(WindowFlows, LoadFileThroughTheDialogAndCancel)
{
    auto w = open(false);
    const QByteArray flash(16384, '\x41');
    const QString file = dir.filePath(QStringLiteral("a.hex"));
    writeFile(file, formatHexFile(flash, QByteArray(64, '\xFF'), flashChecksum(flash)));

    QStringList filters;
    bool cancel = false;
    modals.handler = [&](QWidget* m) {
        auto* dialog = qobject_cast<QFileDialog*>(m);
        if (!dialog)
            return false;
        filters = dialog->nameFilters();
        if (cancel) {
            dialog->reject();
        } else {
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();
        }
        return true;
    };
    find<QPushButton>(w.get(), "cmdLoad_File")->click();
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Hex File(*.hex)"), QStringLiteral("Text File(*.txt)")})) << modals.seen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(find<QLineEdit>(w.get(), "txtFile_Name")->text(), file);
    EXPECT_EQ(find<QLabel>(w.get(), "lblChecksum")->text(), QStringLiteral(": 4000  , [Hex File]"));
    EXPECT_NE(find<QLabel>(w.get(), "lblFile_Date_Time")->text(), QStringLiteral("--/--/--"));
    EXPECT_EQ(w->session().image.Code_Buffer[16383].text(), QStringLiteral("41"));

    // Cancel, also from the menu item, loads nothing.
    w->session().image.Code_Buffer[0] = ByteText('0', '0');
    cancel = true;
    action(w.get(), "mnuFile_LoadFile")->trigger();
    EXPECT_EQ(w->session().image.Code_Buffer[0].text(), QStringLiteral("00"));

    // A file that fails to read leaves image and labels alone.
    QByteArray broken = formatHexFile(QByteArray(64, '\x22'));
    broken[20] = 'x';
    writeFile(file, broken);
    cancel = false;
    const QString date = find<QLabel>(w.get(), "lblFile_Date_Time")->text();
    find<QPushButton>(w.get(), "cmdLoad_File")->click();
    EXPECT_TRUE(modals.seen.contains(QStringLiteral("box:Error to open file.")));
    EXPECT_EQ(w->session().image.Code_Buffer[1].text(), QStringLiteral("41"));
    EXPECT_EQ(find<QLabel>(w.get(), "lblFile_Date_Time")->text(), date);
    EXPECT_EQ(find<QLabel>(w.get(), "lblChecksum")->text(), QStringLiteral(": 4000  , [Hex File]"));
}

TEST_F(WindowFlows, DateLabelFollowsTheFileOnlyWithAutoReload)
{
    auto w = open(false);
    const QString file = dir.filePath(QStringLiteral("b.hex"));
    writeFile(file, formatHexFile(QByteArray(64, '\x11')));
    ASSERT_TRUE(Load_Hex_File(w->session(), file).ok());
    auto* label = find<QLabel>(w.get(), "lblFile_Date_Time");
    const QString before = label->text();

    auto touch = [&](const QDateTime& when) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const QDateTime later = QDateTime::currentDateTime().addDays(-3);
    touch(later);
    QTRY_COMPARE_WITH_TIMEOUT(label->text(), fileDateText(file), 3000);
    EXPECT_NE(label->text(), before);

    // Unticked: the label keeps what it shows. Deleted: no message either.
    action(w.get(), "mnuOption_Auto_Reload")->trigger();
    const QString shown = label->text();
    touch(later.addDays(-1));
    QTest::qWait(1300);
    EXPECT_EQ(label->text(), shown);
    action(w.get(), "mnuOption_Auto_Reload")->trigger();
    QFile::remove(file);
    QTest::qWait(1300);
    EXPECT_EQ(label->text(), shown);
    EXPECT_TRUE(modals.seen.isEmpty());
}

TEST_F(WindowFlows, ViewerRefillsOnlyWhenAskedOrOpenedAnew)
{
    auto w = open(false);
    w->session().image.Code_Buffer[0] = ByteText('4', '1');
    action(w.get(), "mnuFile_View_Buffer")->trigger();
    auto* viewer = w->findChild<frmView_Code*>();
    ASSERT_NE(viewer, nullptr);
    auto* grid = viewer->findChild<QAbstractItemView*>(QStringLiteral("MSFlexGrid1"));
    auto cell = [&](int row, int col) { return grid->model()->index(row, col).data().toString(); };
    EXPECT_EQ(cell(0, 1), QStringLiteral("41"));

    w->session().image.Code_Buffer[0] = ByteText('4', '2');
    action(w.get(), "mnuFile_View_Buffer")->trigger();
    EXPECT_EQ(w->findChildren<frmView_Code*>().size(), 1);
    EXPECT_EQ(cell(0, 1), QStringLiteral("41"));
    viewer->findChild<QPushButton*>(QStringLiteral("cmdRefresh"))->click();
    EXPECT_EQ(cell(0, 1), QStringLiteral("42"));
}

TEST_F(WindowFlows, AutoProgramFromTheButtonProgramsTheLoadedFile)
{
    writeFile(configPath(), kConfigCom1);
    auto w = open(true);
    const QString demo = QStringLiteral(ZENDRIK_SOURCE_DIR "/examples/demo-cy8c27443.hex");
    ASSERT_TRUE(Load_Hex_File(w->session(), demo).ok());
    EXPECT_EQ(find<QLabel>(w.get(), "lblChecksum")->text(), QStringLiteral(": BA60  , [Hex File]"));
    board.clearLog();

    find<QPushButton>(w.get(), "cmdAuto_Program")->click();
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Verify chip complete.")) << board.commands().join(QLatin1Char('|')).toStdString() << modals.seen.join(QLatin1Char('|')).toStdString();
    auto* bar = find<QProgressBar>(w.get(), "ProgressBar1");
    EXPECT_EQ(bar->maximum(), 255);
    EXPECT_EQ(bar->value(), 255);
    EXPECT_EQ(board.commands().last(), QStringLiteral("80\r"));
    EXPECT_TRUE(modals.seen.isEmpty());
    board.stop();
    QByteArray expected;
    for (int i = 0; i < 16384; ++i)
        expected += static_cast<char>(Hex_To_Byte(w->session().image.Code_Buffer[static_cast<std::size_t>(i)]));
    EXPECT_EQ(board.flash(), expected);
}

// The focus after an operation is where it was before it, whether the
// button was pressed with the keyboard or the mouse, so that the next key
// cannot land in the File Name box; Return presses a focused button.
TEST_F(WindowFlows, FocusStaysOnTheButtonThatStartedTheOperation)
{
    writeFile(configPath(), kConfigCom1);
    auto w = open(true);
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    auto* file = find<QLineEdit>(w.get(), "txtFile_Name");
    file->setText(QStringLiteral("/some/build.hex"));  // Auto Program's reload fails: a message box comes and goes
    const QString name = file->text();
    w->session().image.hasData.set();  // Verify and Read go as far as the chip

    for (const char* button : {"cmdVerify", "cmdRead", "cmdAuto_Program"}) {
        SCOPED_TRACE(button);
        auto* b = find<QPushButton>(w.get(), button);
        // By keyboard: focus, Space.
        b->setFocus(Qt::TabFocusReason);
        board.clearLog();
        QTest::keyClick(b, Qt::Key_Space);
        EXPECT_FALSE(board.commands().isEmpty());  // the operation ran
        EXPECT_EQ(w->focusWidget(), b);
        // By mouse.
        board.clearLog();
        QTest::mouseClick(b, Qt::LeftButton);
        EXPECT_FALSE(board.commands().isEmpty());
        EXPECT_EQ(w->focusWidget(), b);
        // Return presses it, and the next key still does not reach the path.
        board.clearLog();
        QTest::keyClick(w->focusWidget(), Qt::Key_Return);
        EXPECT_FALSE(board.commands().isEmpty());
        QTest::keyClick(w->focusWidget(), Qt::Key_X);
        EXPECT_EQ(file->text(), name);
    }
}

// Each COM item names the device it leads to, in its tool tip and its
// status tip; the captions stay "COM-1" … "COM-8".
TEST_F(WindowFlows, ComItemsNameTheirDevices)
{
    auto w = open(true);
    QAction* com1 = action(w.get(), "mnuCom_Com1");
    EXPECT_EQ(com1->text(), QStringLiteral("COM-1"));
    EXPECT_EQ(com1->toolTip(), QStringLiteral("COM-1: ") + board.path());
    EXPECT_EQ(com1->statusTip(), com1->toolTip());
    EXPECT_TRUE(action(w.get(), "mnuCom_Com2")->toolTip().startsWith(QLatin1String("COM-2: ")));
}

// Behind a USB adapter the window lowers the latency timer while the port
// is open and puts it back when it closes; a timer that stays above 2 ms is
// named, with its cost and fix, on the port's COM item.
TEST_F(WindowFlows, AnAdapterTimerIsLoweredWhileOpenAndOneThatStaysIsNamed)
{
    const QString sysfs = dir.filePath(QStringLiteral("sys"));
    ASSERT_TRUE(QDir().mkpath(sysfs));
    qputenv("ZENDRIK_SYSFS", sysfs.toLocal8Bit());
    writeFile(configPath(), kConfigCom1);
    ASSERT_TRUE(startBoard({QStringLiteral("--sysfs"), sysfs}));
    const QString timerFile =
        sysfs + QStringLiteral("/class/tty/") + QFileInfo(board.path()).fileName() + QStringLiteral("/device/latency_timer");
    {
        auto w = openWindow();
        QAction* com1 = action(w.get(), "mnuCom_Com1");
        ASSERT_TRUE(com1->isChecked());
        EXPECT_EQ(readFile(timerFile), "1\n");
        EXPECT_EQ(com1->toolTip(), QStringLiteral("COM-1: ") + board.path());
    }
    EXPECT_EQ(readFile(timerFile), "16\n");

    // This process runs as root and may write any timer: the switch the
    // benchmark uses leaves it as found, as a user without the udev rule
    // finds it.
    qputenv("ZENDRIK_BENCH_KEEP_LATENCY", "1");
    {
        auto w = openWindow();
        QAction* com1 = action(w.get(), "mnuCom_Com1");
        ASSERT_TRUE(com1->isChecked());
        const QString path = w->session().link.pathFor(1);
        EXPECT_EQ(com1->toolTip(),
                  QStringLiteral("COM-1: ") + board.path() + QStringLiteral(" \u2014 ") + latencyWarning(path, 16));
        EXPECT_EQ(com1->statusTip(), com1->toolTip());
        EXPECT_EQ(action(w.get(), "mnuCom_Com2")->toolTip().indexOf(QLatin1String("latency")), -1);
    }
    qunsetenv("ZENDRIK_BENCH_KEEP_LATENCY");
    qunsetenv("ZENDRIK_SYSFS");
}

// Without a settings file named, the window uses the user's own under
// $XDG_CONFIG_HOME. Missing, that is a first start: the defaults and no
// message, and the first save makes the file and its folder. Anything there
// that cannot be read, and a missing file named on purpose, is reported.
TEST_F(WindowFlows, AMissingSettingsFileIsAFirstStartOnlyWhenItIsTheUsersOwn)
{
    struct Case {
        const char* name;
        std::function<void(const QString& own)> prepare;  // given the user's own file
        bool namedByEnvironment;                           // $ZENDRIK_CONFIG names the user's own file
        bool reported;
    };
    const Case cases[] = {
        {"first start", [](const QString&) {}, false, false},
        {"a folder in its place", [](const QString& own) { QDir().mkpath(own); }, false, true},
        {"a dangling link", [](const QString& own) {
             QDir().mkpath(QFileInfo(own).path());
             QFile::link(own + QStringLiteral(".gone"), own);
         }, false, true},
        {"missing but named by $ZENDRIK_CONFIG", [](const QString&) {}, true, true},
    };
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("ZENDRIK_CONFIG");
    int n = 0;
    for (const Case& c : cases) {
        const QString xdg = dir.filePath(QStringLiteral("xdg%1").arg(++n));
        const QString own = xdg + QStringLiteral("/zendrik/config.jqx");
        qputenv("XDG_CONFIG_HOME", xdg.toLocal8Bit());
        c.namedByEnvironment ? qputenv("ZENDRIK_CONFIG", own.toLocal8Bit()) : qunsetenv("ZENDRIK_CONFIG");
        c.prepare(own);
        modals.seen.clear();
        {
            auto w = std::make_unique<frmMain>(frmMain::Options{QString(), [] {}});
            w->Form_Load();
            const QStringList expected =
                c.reported ? QStringList{QStringLiteral("box:Error to load config ") + own} : QStringList{};
            EXPECT_EQ(modals.seen, expected) << c.name;
            EXPECT_EQ(find<QComboBox>(w.get(), "cmbDevice")->currentText(), QStringLiteral("CY8C27443")) << c.name;
            EXPECT_EQ(find<QComboBox>(w.get(), "cmbProtection")->currentText(), QStringLiteral("Un-Protection"))
                << c.name;
            EXPECT_TRUE(w->autoReload()) << c.name;
            EXPECT_FALSE(w->verifyAfterProgram()) << c.name;
            EXPECT_EQ(w->messagePanelText(), QString()) << c.name;
            modals.seen.clear();
            w->close();
        }
        if (!c.reported) {
            EXPECT_TRUE(readFile(own).startsWith("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\n")) << c.name;
            EXPECT_TRUE(modals.seen.isEmpty()) << c.name << ": " << modals.seen.join('|').toStdString();
        }
    }
    oldXdg.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", oldXdg);
    oldConfig.isNull() ? qunsetenv("ZENDRIK_CONFIG") : qputenv("ZENDRIK_CONFIG", oldConfig);
}

}  // namespace
