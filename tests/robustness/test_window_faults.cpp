// The window under faults: the board lost in the middle of an auto program
// started from the button, and a disk that is full when the settings are
// saved at exit.

#include "image/hex_writer.h"
#include "operations/file_ops.h"
#include "support/file_size_limit.h"
#include "support/streams.h"
#include "support/window_fixture.h"

#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

using namespace zendrik;
using namespace zendrik::test;

namespace {

class WindowFaults : public WindowTest {
protected:
    std::unique_ptr<frmMain> open(const QByteArray& config)
    {
        writeFile(configPath(), config);
        return openWindow();
    }
    static QPushButton* button(frmMain* w, const char* name) { return find<QPushButton>(w, name); }
};

QByteArray config(int port)
{
    return "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT = " + QByteArray::number(port).prepend(' ') +
           "\r\nDEVICE =  14\r\nPROTECTION =  0\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n";
}

// The loss is told once, in a message box naming the port and its device:
// after the operation it cut short, at once when nothing runs.
TEST_F(WindowFaults, BoardLostMidRunUnticksThePortWhichCanThenBeChosenAgain)
{
    ASSERT_TRUE(startBoard());
    auto w = open(config(1));
    ASSERT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
    const QByteArray flash = patternImage(16384, 12);
    const QString file = dir.filePath(QStringLiteral("image.hex"));
    writeFile(file, formatHexFile(flash));
    ASSERT_TRUE(Load_Hex_File(w->session(), file).ok());
    auto waitForBox = [&](qsizetype count) {
        QElapsedTimer t;
        t.start();
        while (modals.seen.size() < count && t.elapsed() < 3000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    // The board is gone after the 100th command of the run.
    int written = 0;
    QMetaObject::Connection c = QObject::connect(&w->session().link, &Link::commandWritten, w.get(), [&] {
        if (++written == 100)
            board.stop();
    });
    bool runningWhenTold = true;
    modals.handler = [&](QWidget*) {
        runningWhenTold = !button(w.get(), "cmdAuto_Program")->isEnabled();
        return false;
    };
    const QString lost = QStringLiteral("box:COM 1 (") + board.path() + QStringLiteral(") was disconnected.");
    button(w.get(), "cmdAuto_Program")->click();
    QObject::disconnect(c);
    EXPECT_EQ(written, 100);
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Program Chip Fail !!!"));
    EXPECT_EQ(w->portPanelText(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(action(w.get(), "mnuCom_Com1")->isChecked());
    EXPECT_TRUE(action(w.get(), "mnuCom_Com1")->isEnabled());
    EXPECT_TRUE(button(w.get(), "cmdAuto_Program")->isEnabled());
    waitForBox(1);
    EXPECT_EQ(modals.seen, QStringList{lost});
    EXPECT_FALSE(runningWhenTold);

    // The next operation finds no port: no second alert for the same loss.
    // The one after it has the usual port-not-open alert.
    modals.seen.clear();
    button(w.get(), "cmdVerify")->click();
    QTest::qWait(100);
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char('|')).toStdString();
    button(w.get(), "cmdVerify")->click();
    QTest::qWait(100);
    EXPECT_EQ(modals.seen, QStringList{QStringLiteral("alert:") + alertText(kAlertPortNotOpen)});

    // The board is back on another terminal: choose the port, program.
    modals.seen.clear();
    ASSERT_TRUE(startBoard());
    action(w.get(), "mnuCom_Com1")->trigger();
    EXPECT_TRUE(action(w.get(), "mnuCom_Com1")->isChecked());
    EXPECT_EQ(w->portPanelText(), QStringLiteral(" COM 1"));
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
    button(w.get(), "cmdAuto_Program")->click();
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Program chip complete."));
    QTest::qWait(100);
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char('|')).toStdString();

    // Lost again, now with nothing running: the menu follows and the box
    // comes at once.
    const QString lostAgain = QStringLiteral("box:COM 1 (") + board.path() + QStringLiteral(") was disconnected.");
    board.stop();
    EXPECT_EQ(board.flash(), flash);
    waitForBox(1);
    EXPECT_EQ(modals.seen, QStringList{lostAgain});
    EXPECT_FALSE(action(w.get(), "mnuCom_Com1")->isChecked());
    EXPECT_EQ(w->portPanelText(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Program chip complete."));
}

TEST_F(WindowFaults, FullDiskAtExitLeavesTheOldSettingsFile)
{
    auto w = open(config(0));
    const QByteArray old = readFile(configPath());
    action(w.get(), "mnuOption_Auto_Reload")->trigger();  // a change that cannot be saved

    {
        FileSizeLimit diskFull(40);  // the disk fills up after 40 bytes
        ASSERT_TRUE(diskFull.ok());
        w->close();
    }

    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(modals.seen, QStringList{QStringLiteral("box:Error to save config")});
    EXPECT_EQ(readFile(configPath()), old);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("config.jqx")});
}

}  // namespace
