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

TEST_F(WindowFaults, BoardLostMidRunUnticksThePortWhichCanThenBeChosenAgain)
{
    ASSERT_TRUE(startBoard());
    auto w = open(config(1));
    ASSERT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
    const QByteArray flash = patternImage(16384, 12);
    const QString file = dir.filePath(QStringLiteral("image.hex"));
    writeFile(file, formatHexFile(flash));
    ASSERT_TRUE(Load_Hex_File(w->session(), file).ok());

    // The board is gone after the 100th command of the run.
    int written = 0;
    QMetaObject::Connection c = QObject::connect(&w->session().link, &Link::commandWritten, w.get(), [&] {
        if (++written == 100)
            board.stop();
    });
    button(w.get(), "cmdAuto_Program")->click();
    QObject::disconnect(c);
    EXPECT_EQ(written, 100);
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Program Chip Fail !!!"));
    EXPECT_EQ(w->portPanelText(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(action(w.get(), "mnuCom_Com1")->isChecked());
    EXPECT_TRUE(action(w.get(), "mnuCom_Com1")->isEnabled());
    EXPECT_TRUE(button(w.get(), "cmdAuto_Program")->isEnabled());
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char('|')).toStdString();

    // The board is back on another terminal: choose the port, program.
    ASSERT_TRUE(startBoard());
    action(w.get(), "mnuCom_Com1")->trigger();
    EXPECT_TRUE(action(w.get(), "mnuCom_Com1")->isChecked());
    EXPECT_EQ(w->portPanelText(), QStringLiteral(" COM 1"));
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
    button(w.get(), "cmdAuto_Program")->click();
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Program chip complete."));
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char('|')).toStdString();

    // Lost again, now with nothing running: the menu follows at once.
    board.stop();
    EXPECT_EQ(board.flash(), flash);
    QElapsedTimer t;
    t.start();
    while (action(w.get(), "mnuCom_Com1")->isChecked() && t.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(action(w.get(), "mnuCom_Com1")->isChecked());
    EXPECT_EQ(w->portPanelText(), QStringLiteral("Disconnect"));
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Program chip complete."));
    EXPECT_TRUE(modals.seen.isEmpty());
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
