// The command exchange on a scripted pseudo-terminal: how reply lines are
// assembled, when a wait ends, and what happens without a port.

#include "operations/session.h"
#include "operations/connection.h"
#include "support/board_process.h"
#include "support/pty_peer.h"
#include "support/recording_feedback.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

class Exchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        s.link.setPortPath(1, peer.path());
        ASSERT_TRUE(Open_Port(s, QStringLiteral("115200,N,8,1"), 1).ok());
    }
    // Answers every command with the given pieces, each written separately.
    void answerWith(QList<QByteArray> pieces)
    {
        peer.onCommand = [this, pieces](const QByteArray&) {
            for (const QByteArray& p : pieces) {
                peer.write(p);
                // let the program read each piece on its own
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 30)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        };
    }

    PtyPeer peer;
    RecordingFeedback fb;
    Session s{fb};
};

TEST_F(Exchange, ReplyInOnePieceReturnsAtOnce)
{
    peer.onCommand = [this](const QByteArray&) { peer.write("OK\r"); };
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("7\r")), QStringLiteral("OK"));
    EXPECT_EQ(peer.received, QByteArray("7\r"));
    EXPECT_LE(s.link.Time_Out_Count, 1);
}

TEST_F(Exchange, ReplyInTwoReadsIsReturnedWhole)
{
    answerWith({"Z", "DK\r"});
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("90\r")), QStringLiteral("ZDK"));
}

TEST_F(Exchange, TwoLinesInOneReadAreOneReply)
{
    peer.onCommand = [this](const QByteArray&) { peer.write("AB\rCD\r"); };
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("90\r")), QStringLiteral("AB\rCD"));
}

TEST_F(Exchange, CarriageReturnAloneIsNoReply)
{
    answerWith({"\r", "OK\r"});
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("7\r")), QStringLiteral("OK"));

    peer.onCommand = [this](const QByteArray&) { peer.write("\r"); };
    EXPECT_EQ(s.link.Send_Command_1(QStringLiteral("7\r"), 2), QString());
    EXPECT_EQ(s.link.Time_Out_Count, 3);
}

TEST_F(Exchange, TextAfterTheCarriageReturnKeepsTheLineOpen)
{
    // "OK\r\n" does not end in CR: nothing is taken until a later read does.
    peer.onCommand = [this](const QByteArray&) { peer.write("OK\r\n"); };
    EXPECT_EQ(s.link.Send_Command_1(QStringLiteral("7\r"), 2), QString());
    EXPECT_EQ(s.link.Rx_Buffer, QStringLiteral("OK\r\n"));

    peer.onCommand = [this](const QByteArray&) { peer.write("ZDK\r"); };
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("90\r")), QStringLiteral("OK\r\nZDK"));
    EXPECT_TRUE(s.link.Rx_Buffer.isEmpty());
}

TEST_F(Exchange, LeftoverOfAnIncompleteReplyIsJoinedInFrontOfTheNext)
{
    peer.onCommand = [this](const QByteArray&) { peer.write("ZD"); };
    EXPECT_EQ(s.link.Send_Command_1(QStringLiteral("90\r"), 2), QString());
    peer.onCommand = [this](const QByteArray&) { peer.write("OK\r"); };
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("7\r")), QStringLiteral("ZDOK"));
}

TEST_F(Exchange, LateReplyIsClearedByTheNextCommand)
{
    peer.onCommand = [](const QByteArray&) {};
    EXPECT_EQ(s.link.Send_Command_1(QStringLiteral("90\r"), 2), QString());
    peer.write("ZDK\r");  // the late answer, completed between two commands
    QElapsedTimer t;
    t.start();
    while (s.link.Rx_Line.isEmpty() && t.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(s.link.Rx_Line, QStringLiteral("ZDK"));

    peer.onCommand = [this](const QByteArray&) { peer.write("V1\r"); };
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("90 1\r")), QStringLiteral("V1"));
}

TEST_F(Exchange, WithoutAPortTheAlertShowsAndNothingIsWritten)
{
    peer.onCommand = [this](const QByteArray&) { peer.write("ZDK\r"); };
    ASSERT_EQ(s.link.Send_Command(QStringLiteral("90\r")), QStringLiteral("ZDK"));
    s.link.closePort();
    peer.received.clear();
    fb.events.clear();

    EXPECT_EQ(s.link.Send_Command(QStringLiteral("90\r")), QString());
    EXPECT_EQ(fb.events, QStringList{QStringLiteral("alert:0")});
    EXPECT_EQ(s.link.Rx_Line, QStringLiteral("ZDK"));  // left as it was
    QCoreApplication::processEvents();
    EXPECT_TRUE(peer.received.isEmpty());
}

// A board that never answers, for either way of waiting: the window's
// nested event loop and the blocking wait of windowless runs keep the same
// tick and time-outs, also when the link sat idle before the command (no
// tick that fell due while nobody waited counts for it), and both sleep.
class Silence : public ::testing::TestWithParam<WaitMode> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        s.link.setPortPath(1, peer.path());
        ASSERT_TRUE(Open_Port(s, QStringLiteral("115200,N,8,1"), 1).ok());
        QThread::msleep(250);
    }
    PtyPeer peer;
    RecordingFeedback fb;
    Session s{fb, GetParam()};
};

TEST_P(Silence, NoReplyEndsAtTheFiftyFirstTickAndTheWaitSleeps)
{
    QElapsedTimer t;
    t.start();
    const std::clock_t before = std::clock();
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("90\r")), QString());
    EXPECT_EQ(s.link.Time_Out_Count, 51);
    EXPECT_GE(t.elapsed(), 5000);
    EXPECT_LT(double(std::clock() - before) / CLOCKS_PER_SEC, 1.0);
}

TEST_P(Silence, ProbeLimitEndsAtTheThirdTick)
{
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(s.link.Send_Command_1(QStringLiteral("90\r"), 2), QString());
    EXPECT_EQ(s.link.Time_Out_Count, 3);
    EXPECT_GE(t.elapsed(), 200);
}

INSTANTIATE_TEST_SUITE_P(Waits, Silence, ::testing::Values(WaitMode::EventLoop, WaitMode::Blocking),
                         [](const ::testing::TestParamInfo<WaitMode>& info) {
                             return std::string(info.param == WaitMode::EventLoop ? "EventLoop" : "Blocking");
                         });

TEST(BlockingExchangeWithABoard, RepliesReturnAtOnce)
{
    BoardProcess board;
    ASSERT_TRUE(board.start());
    RecordingFeedback fb;
    Session s{fb, WaitMode::Blocking};
    s.link.setPortPath(1, board.path());
    ASSERT_TRUE(chooseComPort(s, 1).ok());
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("88 0\r")), QStringLiteral("OK"));
    EXPECT_LE(s.link.Time_Out_Count, 1);
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("0 3\r")), QStringLiteral("000B"));
}

}  // namespace
