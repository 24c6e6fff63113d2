// Faults on the serial line, end to end: the real link on a pseudo-terminal
// with the virtual board, or a scripted peer where exact bytes and timing
// matter. Every case ends with a clear text, no wait past the time-out, and
// a program that still works afterwards.

#include "operations/ops_fixture.h"
#include "operations/connection.h"
#include "support/pty_peer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

using namespace zendrik;
using namespace zendrik::test;

namespace {

QString st(const char* text) { return QStringLiteral("status:") + QLatin1String(text); }

// Lets events run until `done` holds or `ms` pass.
template <typename Done>
bool runUntil(Done done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// --- the board goes away in the middle of an auto program ------------------

using LostPort = OpsFixture;

TEST_F(LostPort, RunFailsAtOnceSendsNothingMoreAndThePortCanBeChosenAgain)
{
    // Two moments: the board vanishes while the program waits for a reply
    // (the port reads end-of-file), or between two commands (the next
    // write fails).
    for (const bool duringWait : {true, false}) {
        SCOPED_TRACE(duringWait ? "during a wait" : "at a write");
        const DeviceInfo& d = dev("CY8C24123");
        const QByteArray image = patternImage(d.flashBytes(), 5);
        const QStringList block5 = programBlock(image, d.family.code, 5, 0);
        QStringList boardArgs;
        if (duringWait)  // the program command of block 5 is never answered
            boardArgs << QStringLiteral("--silent") << block5.last().chopped(1);
        connectTo("CY8C24123", boardArgs);
        setImage(image);

        // Sent before the board goes away: detection, erase, blocks 0 to 4
        // and block 5 up to the command the board was lost at.
        QStringList expected = quickDetect(d) << QStringLiteral("7\r");
        for (int block = 0; block < 5; ++block)
            expected << programBlock(image, d.family.code, block, 0);
        expected << (duringWait ? block5 : block5.mid(0, 3));

        bool gone = false;
        int writtenAfterLoss = 0;
        QMetaObject::Connection c1 = QObject::connect(&s.link, &Link::commandWritten, &s.link, [&](const QByteArray& b) {
            if (gone)
                ++writtenAfterLoss;
            else if (duringWait && QString::fromLatin1(b) == block5.last()) {
                // Written is not yet read: let the board log the command
                // before it goes away.
                QElapsedTimer logged;
                logged.start();
                while (board.commands().size() < expected.size() && logged.elapsed() < 2000)
                    QThread::msleep(5);
                board.stop();
                gone = true;
            }
        });
        QMetaObject::Connection c2 = QObject::connect(&s.link, &Link::lineReceived, &s.link, [&](const QString&) {
            if (!duringWait && !gone && s.link.serialPort().isOpen() && board.running() &&
                board.commands().size() == expected.size()) {
                board.stop();
                gone = true;
            }
        });

        QElapsedTimer t;
        t.start();
        EXPECT_EQ(autoProgram(s).reason, Reason::Failed);
        EXPECT_LT(t.elapsed(), 2000);  // far from the 5-second time-out
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        ASSERT_TRUE(gone);
        EXPECT_EQ(writtenAfterLoss, 0);
        EXPECT_EQ(board.commands(), expected);

        // One clear text and no alert; the port is closed and unticked.
        EXPECT_EQ(fb.texts().mid(3), (QStringList{st("Program Chip....."), st("Program Chip Fail !!!")}));
        EXPECT_TRUE(fb.events.contains(QStringLiteral("port:Disconnect")));
        EXPECT_EQ(fb.portPanel, QStringLiteral("Disconnect"));
        EXPECT_EQ(s.link.Com_Port, 0);
        EXPECT_FALSE(s.ports.isTicked(1));
        EXPECT_TRUE(runUntil([&] { return !s.link.serialPort().isOpen(); }));

        // The board is back (on a new terminal): the port is chosen again
        // and the next run programs the whole chip.
        connectTo("CY8C24123");
        setImage(image);
        EXPECT_EQ(autoProgram(s).reason, Reason::Done);
        EXPECT_EQ(finalFlash(), image);
        s.link.closePort();
        s.ports = PortMenu{};
        fb.events.clear();
    }
}

TEST_F(LostPort, AfterTheLossTheNextOperationShowsThePortNotOpenAlertOnce)
{
    connectTo("CY8C27443");
    setImage(patternImage(device().flashBytes()));
    board.stop();
    // Nothing is running: the loss is noticed by the port's own read.
    ASSERT_TRUE(runUntil([&] { return s.link.Com_Port == 0; }));
    EXPECT_EQ(fb.events, (QStringList{QStringLiteral("port:Disconnect")}));
    EXPECT_FALSE(s.ports.isTicked(1));

    fb.events.clear();
    EXPECT_EQ(autoProgram(s).reason, Reason::NoPort);
    EXPECT_EQ(fb.texts(), QStringList{QStringLiteral("alert:0")});
}

// --- a board that babbles ----------------------------------------------------

// The program on one end of a pseudo-terminal, the test scripting the other.
class ScriptedBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(peer.ok());
        s.link.setPortPath(1, peer.path());
        ASSERT_TRUE(Open_Port(s, QStringLiteral("115200,N,8,1"), 1).ok());
    }
    // Writes `bytes` in pieces, letting the program read each one.
    void writeInPieces(const QByteArray& bytes, qsizetype piece)
    {
        for (qsizetype at = 0; at < bytes.size(); at += piece) {
            peer.write(bytes.mid(at, piece));
            runUntil([] { return false; }, 5);
            maxPending = std::max(maxPending, s.link.Rx_Buffer.size());
        }
    }

    PtyPeer peer;
    RecordingFeedback fb;
    Session s{fb};
    qsizetype maxPending = 0;
};

using Babble = ScriptedBoard;

TEST_F(Babble, EndlessTextIsHeldToItsLimitAndTheLineItEndsIsNoReply)
{
    // A megabyte of every byte value but CR (NULs and 8-bit bytes among
    // them), then "OK" and CR: a real reply is a few characters, so what
    // completes here is noise, not the "OK" at its end.
    QByteArray noise;
    for (int i = 0; noise.size() < 1024 * 1024; ++i)
        if (i % 256 != '\r')
            noise += static_cast<char>(i % 256);
    bool babbled = false;
    peer.onCommand = [&](const QByteArray& cmd) {
        if (cmd == "79\r" && !babbled) {
            babbled = true;
            writeInPieces(noise + "OK\r", 4096);
        } else {
            peer.write("OK\r");
        }
    };

    (void)resetTarget(s);
    EXPECT_EQ(fb.status, QStringLiteral("Device not respond"));
    EXPECT_EQ(s.link.Rx_Line.size(), LineAssembler::kDefaultLimit - 1);
    EXPECT_TRUE(s.link.Rx_Line.endsWith(QLatin1String("OK")));
    EXPECT_LE(maxPending, LineAssembler::kDefaultLimit);
    EXPECT_TRUE(s.link.Rx_Buffer.isEmpty());

    // The line is over: the next exchange is whole again.
    peer.received.clear();
    (void)resetTarget(s);
    EXPECT_EQ(fb.status, QStringLiteral("Reset to RUN "));
    EXPECT_EQ(peer.received, QByteArray("79\r88 1\r"));
}

using ByteFaults = OpsFixture;

TEST_F(ByteFaults, NulAndEightBitBytesInAReplyAreNoOKAndTheNextRunIsWhole)
{
    // The erase is answered once with NUL, 0xFF and "OK": compared as the
    // whole text it is, that is no "OK", and nothing more is sent.
    connectTo("CY8C24123", {QStringLiteral("--reply"), QStringLiteral("7@1=\\x00\\xffOK")});
    const QByteArray image = patternImage(device().flashBytes(), 8);
    setImage(image);
    EXPECT_EQ(autoProgram(s).reason, Reason::Failed);
    EXPECT_EQ(s.link.Rx_Line, QString::fromLatin1("\0\xffOK", 4));
    EXPECT_EQ(fb.status, QStringLiteral("Fail to erase chip"));
    EXPECT_EQ(board.commands(), quickDetect(device()) << QStringLiteral("7\r"));

    board.clearLog();
    EXPECT_EQ(autoProgram(s).reason, Reason::Done);
    EXPECT_EQ(board.commands(), (quickDetect(device()) << QStringLiteral("7\r") << programAll(device(), image)
                                                       << QStringLiteral("88 1\r") << closing()));
    EXPECT_EQ(finalFlash(), image);
}

// --- the HEX file rewritten while an auto program reloads it -----------------

using RewrittenFile = OpsFixture;

TEST_F(RewrittenFile, AHalfWrittenFileStopsTheRunBeforeTheEraseAndTheFinishedOneIsProgrammed)
{
    // A build tool rewrites the file between the ID check and the reload: it
    // has only just emptied it, is half-way into a record, or has not yet
    // written the last record. The chip is not erased.
    const QByteArray next = formatHexFile(patternImage(4096, 21));
    const qsizetype endRecord = next.lastIndexOf(':');
    const qsizetype cutLast = next.lastIndexOf(':', endRecord - 1) + 20;
    const qsizetype midRecord = next.indexOf('\n', next.size() / 2) + 20;
    // Half a copy of the next build, cut at a line end: every line a good
    // record, only the end is missing. Laid over the old image it would make
    // a chip of two builds.
    const QByteArray halfAtALine = next.left(next.indexOf('\n', next.size() / 2) + 1);
    const std::vector<std::pair<const char*, QByteArray>> states{{"emptied", QByteArray()},
                                                                 {"mid-record", next.left(midRecord)},
                                                                 {"last record cut", next.left(cutLast)},
                                                                 {"half, cut at a line", halfAtALine}};
    for (const auto& [name, partial] : states) {
        SCOPED_TRACE(name);
        connectTo("CY8C24123");
        const QByteArray first = patternImage(4096, 20);
        fb.file = writeHex(QStringLiteral("build.hex"), formatHexFile(first));
        ASSERT_TRUE(Load_Hex_File(s, fb.file).ok());
        const auto before = std::make_unique<CodeImage>(s.image);
        fb.events.clear();

        const QByteArray bytes = partial;
        const QByteArray idQuery = qs(device().socketIdCmd).toLatin1();
        QMetaObject::Connection c = QObject::connect(&s.link, &Link::commandWritten, &s.link, [&](const QByteArray& b) {
            if (b == idQuery)
                writeHex(QStringLiteral("build.hex"), bytes);
        });
        EXPECT_EQ(autoProgram(s).reason, Reason::FileError);
        QObject::disconnect(c);
        EXPECT_EQ(board.commands(), quickDetect(device()));
        EXPECT_EQ(fb.texts().mid(2), (QStringList{QStringLiteral("box:Error to open file."), st("Program Chip Fail !!!")}));
        EXPECT_TRUE(s.image.Code_Buffer == before->Code_Buffer);

        // The tool is done: the next run reloads and programs the new build.
        writeHex(QStringLiteral("build.hex"), next);
        board.clearLog();
        EXPECT_EQ(autoProgram(s).reason, Reason::Done);
        EXPECT_EQ(finalFlash(), patternImage(4096, 21));
        s.link.closePort();
        s.ports = PortMenu{};
    }
}

// --- replies on either side of the 5-second limit ----------------------------

using TimeLimit = ScriptedBoard;

TEST_F(TimeLimit, AReplyJustBeforeTheLimitCountsOneJustAfterDoesNotAndIsNeverTakenLater)
{
    // "79" (reset) is answered after `delay` ms, everything else at once.
    int delay = 0;
    peer.onCommand = [&](const QByteArray& cmd) {
        if (cmd == "79\r" && delay > 0)
            QTimer::singleShot(delay, Qt::PreciseTimer, [&] { peer.write("OK\r"); });
        else
            peer.write("OK\r");
    };

    delay = 4800;
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("79\r")), QStringLiteral("OK"));
    EXPECT_GE(t.elapsed(), 4800);
    // Late in the wait: about 48 ticks, fewer on a loaded machine, where a
    // timer that falls behind fires once for the ticks it missed.
    EXPECT_GE(s.link.Time_Out_Count, 40);
    EXPECT_LE(s.link.Time_Out_Count, 50);

    // 5.3 s is past the limit of 51 ticks: the wait ends empty, the reset
    // reports the board silent and sends nothing more.
    delay = 5300;
    peer.received.clear();
    t.restart();
    (void)resetTarget(s);
    EXPECT_LT(t.elapsed(), 5300);
    EXPECT_EQ(s.link.Time_Out_Count, 51);
    EXPECT_EQ(fb.status, QStringLiteral("Device not respond"));
    EXPECT_EQ(peer.received, QByteArray("79\r"));

    // The late "OK" lands between commands and is wiped by the next one,
    // which gets its own answer.
    ASSERT_TRUE(runUntil([&] { return s.link.Rx_Line == QLatin1String("OK"); }, 1000));
    delay = 0;
    peer.received.clear();
    (void)resetTarget(s);
    EXPECT_EQ(fb.status, QStringLiteral("Reset to RUN "));
    EXPECT_EQ(peer.received, QByteArray("79\r88 1\r"));
}

// --- replies that belong to an earlier conversation -------------------------

// Bytes a board sent before the port was opened (a reply to a program that
// is gone) are dropped with the open: the first command gets its own answer.
TEST(StaleInput, WhatWaitedBeforeTheOpenIsNoReply)
{
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    RecordingFeedback fb;
    Session s{fb};
    s.link.setPortPath(1, peer.path());
    peer.write("OK\r0000\r");  // queued on the terminal, nobody reading
    ASSERT_TRUE(Open_Port(s, QStringLiteral("115200,N,8,1"), 1).ok());
    peer.onCommand = [&](const QByteArray& cmd) {
        if (cmd == "90\r")
            peer.write("ZDK\r");
    };
    EXPECT_EQ(s.link.Send_Command(QStringLiteral("90\r")), QStringLiteral("ZDK"));
    EXPECT_TRUE(s.link.Rx_Buffer.isEmpty());
}

// A reply that comes in after its own wait (its program was killed, or the
// wait timed out) lands in the next conversation; it is dropped before every
// identification, so that conversation never falls one reply behind.
TEST(StaleInput, ALateReplyFromAnEarlierConversationIsNeverAnAnswer)
{
    BoardProcess board;
    ASSERT_TRUE(board.start({QStringLiteral("--late"), QStringLiteral("7")}));
    {
        // The first program sends the erase and is gone before its answer.
        RecordingFeedback fb;
        Session gone{fb};
        gone.link.setPortPath(1, board.path());
        ASSERT_TRUE(chooseComPort(gone, 1).ok());
        EXPECT_EQ(gone.link.Send_Command_1(QStringLiteral("7\r"), 0), QString());
    }
    RecordingFeedback fb;
    Session s{fb};
    s.link.setPortPath(1, board.path());
    Select_Device(s.device, kDefaultDeviceIndex);
    EXPECT_TRUE(chooseComPort(s, 1).ok());
    EXPECT_EQ(s.link.baudRate(), 115200);  // the second probe got its own answer
    const Outcome checksum = readChecksum(s);
    EXPECT_EQ(checksum.reason, Reason::Done);
    EXPECT_EQ(checksum.value, QStringLiteral("C000"));  // 16 KB of erased flash
}

// One device under two names (a symlink and the terminal itself): the
// second program is refused as busy, also as root, and the first one's
// line keeps its speed.
TEST(PortLock, ASecondOpenThroughAnotherNameIsRefused)
{
    BoardProcess board;
    const QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("board-link"));
    ASSERT_TRUE(board.start({QStringLiteral("--link"), link}));
    RecordingFeedback fb1, fb2;
    Session first{fb1}, second{fb2};
    first.link.setPortPath(1, link);
    second.link.setPortPath(1, board.path());
    EXPECT_TRUE(chooseComPort(first, 1).ok());

    const Outcome refused = Open_Port(second, QStringLiteral("57600,N,8,1"), 1);
    EXPECT_EQ(refused.reason, Reason::NoPort);
    EXPECT_EQ(refused.detail, board.path() + QStringLiteral(": busy: held by another program"));
    EXPECT_EQ(fb2.texts(), QStringList{QStringLiteral("box:Can't to open port!!!")});
    EXPECT_EQ(first.link.baudRate(), 115200);
    EXPECT_EQ(first.link.Send_Command(QStringLiteral("90\r")), QStringLiteral("ZDK"));

    // Once the first lets go, the second may have it.
    first.link.closePort();
    EXPECT_TRUE(Open_Port(second, QStringLiteral("115200,N,8,1"), 1).ok());
}

TEST(PortLock, AMissingDeviceSaysSo)
{
    RecordingFeedback fb;
    Session s{fb};
    s.link.setPortPath(1, QStringLiteral("/nonexistent/ttyUSB9"));
    EXPECT_EQ(Open_Port(s, QStringLiteral("115200,N,8,1"), 1).detail,
              QStringLiteral("/nonexistent/ttyUSB9: no such device"));
}

}  // namespace
