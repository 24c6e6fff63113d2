// Choosing a COM port against the virtual board: speed probes, handshake,
// the menu ticks and the port panel, the firmware version.

#include "operations/connection.h"
#include "operations/chip_ops.h"
#include "operations/session.h"
#include "support/board_process.h"
#include "support/recording_feedback.h"

#include <QTimer>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// The identification command every speed probe sends; the tests compare the board's log against
// it, so a change here changes every expected list below.
const QString kProbe = QStringLiteral("90\r");

// Each test calls start() before any chooseComPort, so that menu port 1 leads to the virtual
// board.
class Connection : public ::testing::Test {
protected:
    void start(const QStringList& args = {})
    {
        ASSERT_TRUE(board.start(args)) << "virtual board did not start";
        // Maps menu port 1 to the board's pseudo-terminal, which is what chooseComPort(s, 1) then
        // opens.
        s.link.setPortPath(1, board.path());
    }
    BoardProcess board;
    RecordingFeedback fb;
    // Declared after fb on purpose: members are built in declaration order and the session takes
    // the recorder, so fb must exist first.
    Session s{fb};
};

TEST_F(Connection, BoardAt115200AnswersTheThirdIdentification)
{
    // At the default speed the board's log shows three identifications, all at 115200, before the
    // port is ready.
    start();
    (void)chooseComPort(s, 1);

    // Each entry pairs the speed the board saw with the command it got.
    const QList<QPair<int, QString>> expected{{115200, kProbe}, {115200, kProbe}, {115200, kProbe}};
    EXPECT_EQ(board.entries(), expected);
    EXPECT_EQ(s.link.Com_Port, 1);
    EXPECT_EQ(s.link.baudRate(), 115200);
    EXPECT_TRUE(s.ports.isTicked(1));
    // The port panel text carries a leading space before "COM".
    EXPECT_EQ(fb.portPanel, QStringLiteral(" COM 1"));
    EXPECT_EQ(fb.texts(), QStringList{QStringLiteral("status:Connect Ready.")});
}

// Two probes at 115200 get no usable answer, then three more go out at 57600: 2 + 3 = 5 log
// entries in all.
TEST_F(Connection, BoardAt57600IsFoundAfterTwoProbesAtTheHigherSpeed)
{
    start({QStringLiteral("--speed"), QStringLiteral("57600")});
    (void)chooseComPort(s, 1);

    const QList<QPair<int, QString>> expected{
        {115200, kProbe}, {115200, kProbe}, {57600, kProbe}, {57600, kProbe}, {57600, kProbe}};
    EXPECT_EQ(board.entries(), expected);
    EXPECT_EQ(s.link.baudRate(), 57600);
    EXPECT_EQ(fb.status, QStringLiteral("Connect Ready."));
}

TEST_F(Connection, ChoosingTheTickedPortAgainDoesNothing)
{
    start();
    (void)chooseComPort(s, 1);
    // Both logs are emptied so only the second choice of the same port is checked.
    board.clearLog();
    fb.events.clear();

    (void)chooseComPort(s, 1);
    EXPECT_TRUE(board.commands().isEmpty());
    EXPECT_TRUE(fb.events.isEmpty());
}

// Port 2 is a second board and port 3 a path that does not exist, so one test covers both
// switching and a failed open.
TEST_F(Connection, AnotherPortClosesTheFirstAndAMissingOneLeavesNoneOpen)
{
    start();
    BoardProcess second;
    ASSERT_TRUE(second.start());
    s.link.setPortPath(2, second.path());
    s.link.setPortPath(3, board.tempPath(QStringLiteral("no-such-port")));

    (void)chooseComPort(s, 1);
    (void)chooseComPort(s, 2);
    EXPECT_EQ(s.link.Com_Port, 2);
    board.clearLog();
    second.clearLog();
    (void)checkFirmware(s);
    EXPECT_TRUE(board.commands().isEmpty());
    // Two commands, the probe and "90 1\r", as the firmware test below shows; the first board gets
    // none, so port 1 was closed.
    EXPECT_EQ(second.commands().size(), 2);
    EXPECT_TRUE(s.ports.isTicked(2));
    EXPECT_FALSE(s.ports.isTicked(1));

    fb.events.clear();
    (void)chooseComPort(s, 3);
    // The failed open leaves no port at all (Com_Port 0, nothing open), yet the menu ticks port 3
    // and the panel names it.
    EXPECT_EQ(s.link.Com_Port, 0);
    EXPECT_FALSE(s.link.serialPort().isOpen());
    EXPECT_TRUE(s.ports.isTicked(3));
    EXPECT_EQ(fb.portPanel, QStringLiteral(" COM 3"));
    const QStringList expected{QStringLiteral("box:Can't to open port!!!"), QStringLiteral("box:Can't to open port!!!"),
                               QStringLiteral("alert:0"), QStringLiteral("status:Programmer not found!!!."),
                               QStringLiteral("alert:1")};
    EXPECT_EQ(fb.texts(), expected);
}

TEST_F(Connection, SilentBoardEndsNotFoundAndStaysOpenAt57600)
{
    // With "90" unanswered the search runs through both speeds: five probes, and the port stays
    // open at the last speed tried.
    start({QStringLiteral("--silent"), QStringLiteral("90")});
    (void)chooseComPort(s, 1);
    EXPECT_EQ(board.commands(), QStringList(5, kProbe));
    EXPECT_EQ(s.link.Com_Port, 1);
    EXPECT_EQ(s.link.baudRate(), 57600);
    const QStringList expected{QStringLiteral("status:Programmer not found!!!."), QStringLiteral("alert:1")};
    EXPECT_EQ(fb.texts(), expected);
}

TEST_F(Connection, FirmwareVersionIsShownAfterTheIdentification)
{
    start({QStringLiteral("--firmware"), QStringLiteral("VB 9.9")});
    (void)checkFirmware(s);  // no port yet
    EXPECT_EQ(fb.texts(), QStringList{QStringLiteral("alert:0")});
    EXPECT_TRUE(board.commands().isEmpty());

    (void)chooseComPort(s, 1);
    board.clearLog();
    (void)checkFirmware(s);
    EXPECT_EQ(board.commands(), (QStringList{kProbe, QStringLiteral("90 1\r")}));
    EXPECT_EQ(fb.status, QStringLiteral("Firmware Version : VB 9.9"));
}

TEST_F(Connection, SecondOperationCannotStartDuringAWait)
{
    // Replies come late, but within the shortest wait of a speed probe.
    start({QStringLiteral("--delay"), QStringLiteral("150")});
    bool tried = false;
    // Fires at 100 ms, while chooseComPort is still waiting for a reply delayed by 150 ms; the
    // wait runs the event loop, so this lambda runs inside it.
    QTimer::singleShot(100, [&] {
        tried = true;
        (void)checkFirmware(s);
        // A second operation started during the wait is turned away as Busy rather than
        // interleaving its commands.
        EXPECT_EQ(resetTarget(s).reason, Reason::Busy);
    });
    (void)chooseComPort(s, 1);
    EXPECT_TRUE(tried);
    EXPECT_EQ(fb.status, QStringLiteral("Connect Ready."));
    // Neither the firmware query nor the reset command reached the board, and the first connection
    // still ended ready.
    EXPECT_FALSE(board.commands().contains(QStringLiteral("90 1\r")));
    EXPECT_FALSE(board.commands().contains(QStringLiteral("79\r")));
    EXPECT_FALSE(s.busy());
}

}  // namespace
