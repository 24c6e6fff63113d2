// The production station end to end: the main window opens it, several
// virtual boards (one with another chip, one pulled mid-round) get one chip
// each per key, and the tiles, the report, the boards' streams and their
// flash say how each went.

#include "image/hex_writer.h"
#include "operations/file_ops.h"
#include "station/station_choices.h"
#include "support/streams.h"
#include "support/window_fixture.h"
#include "ui/frmStation.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

using namespace zendrik;
using namespace zendrik::test;

namespace {

class StationTest : public WindowTest {
protected:
    // Board n (from 1) is COM n; `link` makes COM n a symbolic link to it, so
    // that a board started again behind the same link is the same COM.
    BoardProcess& startBoardOn(int n, QStringList args = {}, bool link = false)
    {
        auto b = std::make_unique<BoardProcess>();
        const QString linkPath = dir.filePath(QStringLiteral("com%1").arg(n));
        if (link)
            args << QStringLiteral("--link") << linkPath;
        EXPECT_TRUE(b->start(args)) << "virtual board " << n << " did not start";
        ports.use(n, link ? linkPath : b->path());
        boards[n] = std::move(b);
        return *boards[n];
    }

    // The main window without a port, the device chosen and the image
    // loaded from a file.
    std::unique_ptr<frmMain> mainLoaded(const char* device, int com = 0)
    {
        writeFile(configPath(), QStringLiteral("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  %1\r\nDEVICE =  %2\r\n"
                                               "PROTECTION =  0\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 1\r\n")
                                    .arg(com)
                                    .arg(*findDevice(device))
                                    .toLatin1());
        auto w = openWindow();
        image = patternImage(dev(device).flashBytes(), 7);
        file = dir.filePath(QStringLiteral("job.hex"));
        writeFile(file, formatHexFile(image));
        EXPECT_TRUE(Load_Hex_File(w->session(), file).ok());
        return w;
    }

    frmStation* openStation(frmMain* w)
    {
        action(w, "mnuAction_Production_Station")->trigger();
        frmStation* s = w->stationWindow();
        if (s) {
            QApplication::setActiveWindow(s);
            EXPECT_TRUE(QTest::qWaitForWindowActive(s));
        }
        return s;
    }

    static void tick(frmStation* s, std::initializer_list<int> coms)
    {
        for (int n : coms) {
            auto* box = find<QCheckBox>(s, QStringLiteral("chkBoard_Com%1").arg(n).toLatin1().constData());
            ASSERT_NE(box, nullptr) << "COM" << n;
            box->setChecked(true);
        }
    }

    // A key as the operator types it, to whatever has the focus.
    static void key(Qt::Key k, bool autoRepeat = false)
    {
        QWidget* to = QApplication::focusWidget();
        ASSERT_NE(to, nullptr);
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, QString(), autoRepeat);
        QApplication::sendEvent(to, &release);
    }

    static bool roundEnds(frmStation* s, int ms = 90000)
    {
        return QTest::qWaitFor([s] { return !s->station().roundRunning(); }, ms);
    }

    static QStringList signs(frmStation* s)
    {
        QStringList out;
        for (StationTile* t : s->tileWidgets())
            out << t->signText();
        return out;
    }

    static QString accessibleName(QWidget* w)
    {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        return a ? a->text(QAccessible::Name) : QString();
    }

    std::vector<QJsonObject> records() const
    {
        std::vector<QJsonObject> out;
        for (const QByteArray& line : readFile(reportPath()).split('\n'))
            if (!line.isEmpty())
                out.push_back(QJsonDocument::fromJson(line).object());
        return out;
    }
    QString reportPath() const { return dir.filePath(QStringLiteral("records.jsonl")); }

    static int count(const QStringList& commands, const QString& command)
    {
        return static_cast<int>(commands.count(command));
    }

    std::map<int, std::unique_ptr<BoardProcess>> boards;
    QByteArray image;
    QString file;
};

// Four boards: two good ones, one holding another chip, one pulled in the
// middle of its chip. One Return starts one round however often the keys
// repeat; every board gets its own result; the pulled board comes back at
// the next round.
TEST_F(StationTest, FourBoardsOneKeyPerRoundEachTileTellsItsOwnResult)
{
    startBoardOn(1);
    startBoardOn(2, {QStringLiteral("--device"), QStringLiteral("CY8C27143")});
    startBoardOn(3, {QStringLiteral("--wire")}, true);
    startBoardOn(4);
    auto w = mainLoaded("CY8C27443");
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);

    // The main window leaves the boards to the station.
    EXPECT_FALSE(find<QPushButton>(w.get(), "cmdAuto_Program")->isEnabled());
    EXPECT_FALSE(action(w.get(), "mnuCom_Com1")->isEnabled());
    EXPECT_FALSE(action(w.get(), "mnuAction_Erase")->isEnabled());
    // The job as the main window holds it.
    EXPECT_EQ(find<QLabel>(s, "lblJob_File")->text(), file);
    EXPECT_EQ(find<QLabel>(s, "lblJob_Device")->text(), QStringLiteral("CY8C27443"));
    EXPECT_EQ(find<QLabel>(s, "lblJob_Verify")->text(), QStringLiteral("Yes, after programming"));
    quint32 sum = 0;
    for (const char b : image)
        sum += static_cast<quint8>(b);
    EXPECT_TRUE(find<QLabel>(s, "lblJob_Checksum")->text().startsWith(
        QStringLiteral("%1").arg(sum & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper() + QStringLiteral(" (the sum of the flash bytes")));

    tick(s, {1, 2, 3, 4});
    ASSERT_EQ(s->tileWidgets().size(), 4u);
    // The port list made again keeps what is ticked, once each.
    QTest::mouseClick(find<QPushButton>(s, "cmdRefresh_Boards"), Qt::LeftButton);
    QTest::qWait(20);  // the new boxes show once the event loop has run
    EXPECT_EQ(s->findChildren<QCheckBox*>(QRegularExpression(QStringLiteral("^chkBoard_Com"))).size(), 4);
    for (const char* box : {"chkBoard_Com1", "chkBoard_Com4"})
        EXPECT_TRUE(find<QCheckBox>(s, box)->isChecked()) << box;
    ASSERT_EQ(s->tileWidgets().size(), 4u);
    find<QLineEdit>(s, "txtReport")->setText(reportPath());
    find<QLineEdit>(s, "txtOperator")->setText(QStringLiteral("Ann"));

    // Return in an edit field is the field's own.
    find<QLineEdit>(s, "txtOperator")->setFocus();
    key(Qt::Key_Return);
    EXPECT_FALSE(s->station().roundRunning());
    for (auto& [n, b] : boards)
        EXPECT_TRUE(b->commands().isEmpty()) << "COM" << n;

    // Return elsewhere is the next chip; keys that follow during the round start nothing.
    find<QCheckBox>(s, "chkBoard_Com1")->setFocus();
    key(Qt::Key_Return);
    ASSERT_TRUE(s->station().roundRunning());
    for (int i = 0; i < 5; ++i) {
        key(Qt::Key_Return, true);
        QTest::keyClick(s, Qt::Key_F5);
        s->cmdNext_Chip_Click();
        QTest::qWait(5);
    }
    // Board 3 is pulled once it is programming.
    const auto& tiles = s->station().tiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles[2].progressValue > 3; }, 30000));
    boards[3]->kill();
    ASSERT_TRUE(roundEnds(s));
    // Held keys that came after the round start nothing either.
    key(Qt::Key_Return, true);
    EXPECT_FALSE(s->station().roundRunning());

    EXPECT_EQ(signs(s), (QStringList{"PASS", "FAIL", "FAIL", "PASS"}));
    EXPECT_TRUE(s->tileWidgets()[1]->reasonText().startsWith(
        QStringLiteral("ID mismatch: expected 000B (CY8C27443), found 0000 in the ZIF socket")))
        << s->tileWidgets()[1]->reasonText().toStdString();
    EXPECT_EQ(s->tileWidgets()[2]->stepText(), QStringLiteral("Board lost: tried again at the next round"));
    EXPECT_EQ(tiles[1].chipId, QStringLiteral("0000"));
    EXPECT_EQ(tiles[0].chipId, QStringLiteral("000B"));
    EXPECT_EQ(accessibleName(s->tileWidgets()[0]), QStringLiteral("COM1: PASS"));
    EXPECT_TRUE(accessibleName(s->tileWidgets()[2]).startsWith(QStringLiteral("COM3: FAIL, ")));
    EXPECT_EQ(s->totalsText(), QStringLiteral("Passed 2   Failed 2   Yield 50.0 %"));
    EXPECT_TRUE(s->timeText().startsWith(QStringLiteral("Last round: "))) << s->timeText().toStdString();

    // One chip each: the good boards got the one stream of a whole chip.
    const QStringList stream = boards[1]->commands();
    EXPECT_EQ(count(stream, QStringLiteral("7\r")), 1);
    EXPECT_EQ(boards[4]->commands(), stream);
    EXPECT_EQ(count(boards[2]->commands(), QStringLiteral("7\r")), 0);  // the wrong chip is never erased

    // Every chip in the report, as the command line writes it.
    std::vector<QJsonObject> recs = records();
    ASSERT_EQ(recs.size(), 4u);
    std::map<QString, QString> outcomes;
    for (const QJsonObject& r : recs) {
        outcomes[r[QStringLiteral("port")].toString()] = r[QStringLiteral("outcome")].toString();
        EXPECT_EQ(r[QStringLiteral("action")].toString(), QStringLiteral("program"));
        EXPECT_EQ(r[QStringLiteral("tags")].toObject()[QStringLiteral("operator")].toString(), QStringLiteral("Ann"));
        EXPECT_EQ(r[QStringLiteral("file")].toString(), file);
    }
    EXPECT_EQ(outcomes[boards[1]->path()], QStringLiteral("done"));
    EXPECT_EQ(outcomes[boards[2]->path()], QStringLiteral("ID mismatch"));
    EXPECT_NE(outcomes[dir.filePath(QStringLiteral("com3"))], QStringLiteral("done"));
    EXPECT_EQ(outcomes[boards[4]->path()], QStringLiteral("done"));

    // The board is back (the same COM, a new board behind it): the next
    // round finds it.
    BoardProcess& back = startBoardOn(3, {}, true);
    boards[1]->clearLog();
    QTest::keyClick(s, Qt::Key_F5);
    ASSERT_TRUE(roundEnds(s));
    EXPECT_EQ(signs(s), (QStringList{"PASS", "FAIL", "PASS", "PASS"}));
    // The board that came back connects first; the others are connected.
    EXPECT_EQ(back.commands(), stream);
    EXPECT_EQ(boards[1]->commands(), stream.mid(stream.indexOf(QStringLiteral("88 0\r"))));
    EXPECT_EQ(s->totalsText(), QStringLiteral("Passed 5   Failed 3   Yield 62.5 %"));
    EXPECT_EQ(records().size(), 8u);
    EXPECT_EQ(s->tileWidgets()[0]->findChild<QLabel*>(QStringLiteral("lblTile_Counts"))->text(),
              QStringLiteral("Passed 2   Failed 0"));

    if (const QByteArray shot = qgetenv("ZENDRIK_STATION_SCREENSHOT"); !shot.isEmpty()) {
        s->resize(1280, 800);
        QTest::qWait(50);
        s->grab().save(QString::fromLocal8Bit(shot));
    }

    // Closing hands the boards back; the choices stay for the next time.
    s->close();
    QTest::qWait(50);
    EXPECT_EQ(w->stationWindow(), nullptr);
    EXPECT_TRUE(find<QPushButton>(w.get(), "cmdAuto_Program")->isEnabled());
    const StationChoicesReading kept = readStationChoices(dir.filePath(QStringLiteral("station.conf")));
    EXPECT_TRUE(kept.problems.isEmpty());
    EXPECT_EQ(kept.choices.boards, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(kept.choices.report, reportPath());
    EXPECT_EQ(kept.choices.operatorName, QStringLiteral("Ann"));

    for (int n : {1, 3, 4}) {
        boards[n]->stop();
        EXPECT_EQ(boards[n]->flash(), image) << "COM" << n;
    }
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char('|')).toStdString();
}

// Stop during a round: every board ends after its current exchange, no
// chip counts as passed, nothing of a cut chip goes into the report, and
// the next round starts afresh. Closing during a round asks first.
TEST_F(StationTest, StopEndsEveryBoardAfterItsExchangeAndCloseAsksFirst)
{
    startBoardOn(1, {QStringLiteral("--wire")});
    startBoardOn(2, {QStringLiteral("--wire")});
    auto w = mainLoaded("CY8C27443");
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);
    tick(s, {1, 2});
    find<QLineEdit>(s, "txtReport")->setText(reportPath());
    int asked = 0;
    s->askStopToClose = [&] { return ++asked > 1; };

    s->cmdNext_Chip_Click();
    const auto& tiles = s->station().tiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles[0].progressValue > 2 && tiles[1].progressValue > 2; }, 30000));
    // The operator says no: the round goes on.
    s->close();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(s->isVisible());
    EXPECT_TRUE(s->station().roundRunning());

    QTest::mouseClick(find<QPushButton>(s, "cmdStop"), Qt::LeftButton);
    ASSERT_TRUE(roundEnds(s, 10000));
    EXPECT_EQ(signs(s), (QStringList{"STOPPED", "STOPPED"}));
    EXPECT_EQ(s->totalsText(), QStringLiteral("Passed 0   Failed 2   Yield 0.0 %"));
    EXPECT_TRUE(records().empty());
    // Nothing more goes to the boards once the round is over.
    QStringList after[2] = {boards[1]->commands(), boards[2]->commands()};
    QTest::qWait(300);
    EXPECT_EQ(boards[1]->commands(), after[0]);
    EXPECT_EQ(boards[2]->commands(), after[1]);
    EXPECT_EQ(count(after[0], QStringLiteral("79\r")), 0);

    // A close during the next round, answered yes: the boards stop and the
    // station closes once they have.
    s->cmdNext_Chip_Click();
    ASSERT_TRUE(s->station().roundRunning());
    QPointer<frmStation> station = s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles[0].progressValue > 1; }, 30000));
    s->close();
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return station.isNull(); }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return find<QPushButton>(w.get(), "cmdAuto_Program")->isEnabled(); }, 1000));
    EXPECT_TRUE(records().empty());
}

// The file is read again when it changed on disk: a new build is
// programmed from the next round on; a file that no longer reads fails the
// round's chips before anything is sent, with their records.
TEST_F(StationTest, AFileSavedAgainIsReadForTheNextRound)
{
    startBoardOn(1, {}, true);
    auto w = mainLoaded("CY8C27443");
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);
    tick(s, {1});
    find<QLineEdit>(s, "txtReport")->setText(reportPath());
    auto replace = [&](const QByteArray& bytes) {
        const QString next = file + QStringLiteral(".new");
        writeFile(next, bytes);
        ASSERT_TRUE(std::rename(next.toLocal8Bit().constData(), file.toLocal8Bit().constData()) == 0);
    };

    s->cmdNext_Chip_Click();
    ASSERT_TRUE(roundEnds(s));
    const QByteArray rebuilt = patternImage(dev("CY8C27443").flashBytes(), 8);
    replace(formatHexFile(rebuilt));
    boards[1]->stop();
    startBoardOn(1, {}, true);
    s->cmdNext_Chip_Click();
    ASSERT_TRUE(roundEnds(s));
    EXPECT_EQ(signs(s), QStringList{"PASS"});
    boards[1]->stop();
    EXPECT_EQ(boards[1]->flash(), rebuilt);

    startBoardOn(1, {}, true);
    replace(":10000000FFFF\n");
    s->cmdNext_Chip_Click();
    ASSERT_TRUE(roundEnds(s));
    EXPECT_EQ(signs(s), QStringList{"FAIL"});
    EXPECT_TRUE(s->tileWidgets()[0]->reasonText().startsWith(QStringLiteral("File error: ") + file + QStringLiteral(" cannot be used: ")))
        << s->tileWidgets()[0]->reasonText().toStdString();
    EXPECT_TRUE(s->noticeText().startsWith(file + QStringLiteral(" cannot be used: "))) << s->noticeText().toStdString();
    EXPECT_TRUE(boards[1]->commands().isEmpty());
    const std::vector<QJsonObject> recs = records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2][QStringLiteral("outcome")].toString(), QStringLiteral("file error"));
}

// The end of the session during a round: the boards stop without a
// question, the station closes, then the program ends as File, Exit ends it.
TEST_F(StationTest, TheSessionEndingStopsTheRoundThenEndsTheProgram)
{
    startBoardOn(1, {QStringLiteral("--wire")});
    writeFile(configPath(), "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\nDEVICE =  14\r\n"
                            "PROTECTION =  0\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n");
    bool ended = false;
    auto w = openWindow([&] { ended = true; });
    image = patternImage(dev("CY8C27443").flashBytes(), 3);
    file = dir.filePath(QStringLiteral("job.hex"));
    writeFile(file, formatHexFile(image));
    ASSERT_TRUE(Load_Hex_File(w->session(), file).ok());
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);
    tick(s, {1});
    s->askStopToClose = [] {
        ADD_FAILURE() << "the end of the session asked";
        return false;
    };
    s->cmdNext_Chip_Click();
    const auto& tiles = s->station().tiles();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tiles[0].progressValue > 1; }, 30000));
    QPointer<frmStation> station = s;
    w->endSession();
    EXPECT_FALSE(ended);  // not before the board has stopped
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_TRUE(station.isNull() || !station->isVisible());
    EXPECT_EQ(count(boards[1]->commands(), QStringLiteral("79\r")), 0);
}

// The main window's port is the station's while it is open, and comes back
// when it closes.
TEST_F(StationTest, TheMainWindowsPortIsHandedOverAndBack)
{
    ASSERT_TRUE(startBoard());
    auto w = mainLoaded("CY8C27443", 1);
    ASSERT_EQ(w->session().link.Com_Port, 1);
    // READ fills the buffer from the chip: the station's job is still the file.
    w->cmdRead_Click();
    ASSERT_NE(w->session().image.Code_Buffer[0].text(), QStringLiteral("%1").arg(static_cast<quint8>(image[0]), 2, 16, QLatin1Char('0')).toUpper());
    // Ctrl+P, from the Action menu.
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    QTest::keyClick(w.get(), Qt::Key_P, Qt::ControlModifier);
    frmStation* s = w->stationWindow();
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(w->findChild<QMenu*>(QStringLiteral("mnuAction"))->actions().contains(action(w.get(), "mnuAction_Production_Station")));
    EXPECT_EQ(w->session().link.Com_Port, 0);
    // The board of COM1 is free for the station.
    tick(s, {1});
    board.clearLog();
    s->cmdNext_Chip_Click();
    ASSERT_TRUE(roundEnds(s));
    EXPECT_EQ(signs(s), QStringList{"PASS"});
    s->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->session().link.Com_Port == 1; }, 10000));
    board.stop();
    EXPECT_EQ(board.flash(), image);
    EXPECT_EQ(w->messagePanelText(), QStringLiteral("Connect Ready."));
}

// The program ending while the station is open keeps the main window's
// port in the settings: the station only borrowed it.
TEST_F(StationTest, EndingWithTheStationOpenKeepsTheMainWindowsPort)
{
    ASSERT_TRUE(startBoard());
    writeFile(configPath(), "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  1\r\nDEVICE =  14\r\n"
                            "PROTECTION =  0\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n");
    bool ended = false;
    auto w = openWindow([&] { ended = true; });
    ASSERT_EQ(w->session().link.Com_Port, 1);
    ASSERT_NE(openStation(w.get()), nullptr);
    w->endSession();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 5000));
    EXPECT_TRUE(readFile(configPath()).contains("COM PORT =  1\r\n")) << readFile(configPath()).toStdString();
}

// Refused before anything is sent: no file, no board chosen, a serial
// number that would overwrite code, a report that cannot be written.
TEST_F(StationTest, ARoundThatCannotRunIsRefusedBeforeTheFirstCommand)
{
    startBoardOn(1);
    auto w = mainLoaded("CY8C27443");
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);
    struct Case {
        const char* what;
        std::function<void()> set;
        QString expected;
    };
    const QString counter = dir.filePath(QStringLiteral("serial"));
    writeFile(counter, "100\n");
    const std::vector<Case> cases = {
        {"no board", [] {}, QStringLiteral("No board is chosen: tick the boards to program.")},
        {"serial over code",
         [&] {
             tick(s, {1});
             find<QLineEdit>(s, "txtSerial_Address")->setText(QStringLiteral("0x0100"));
             find<QLineEdit>(s, "txtSerial_File")->setText(counter);
         },
         QStringLiteral("Serial number at 0x0100: %1: the image has")},
        {"serial past the flash",
         [&] { find<QLineEdit>(s, "txtSerial_Address")->setText(QStringLiteral("0x3FFE")); },
         QStringLiteral("Serial number at 0x3ffe: 4 bytes there pass the end of the CY8C27443's 16 KB of flash.")},
        {"all that answer, none there",
         [&] {
             find<QLineEdit>(s, "txtSerial_Address")->clear();
             find<QCheckBox>(s, "chkAll_Boards")->setChecked(true);
         },
         QStringLiteral("No USB serial adapter was found.")},
        {"report in a missing folder",
         [&] {
             find<QCheckBox>(s, "chkAll_Boards")->setChecked(false);
             find<QLineEdit>(s, "txtReport")->setText(dir.filePath(QStringLiteral("no/such/folder/r.jsonl")));
         },
         QStringLiteral("Cannot append to the report %1: ").arg(dir.filePath(QStringLiteral("no/such/folder/r.jsonl")))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        modals.seen.clear();
        s->cmdNext_Chip_Click();
        // The search for boards that answer runs beside the window.
        ASSERT_TRUE(roundEnds(s, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.seen.isEmpty(); }, 2000));
        const QString expected = c.expected.contains(QLatin1String("%1")) ? c.expected.arg(file) : c.expected;
        ASSERT_EQ(modals.seen.size(), 1);
        EXPECT_TRUE(modals.seen[0].startsWith(QStringLiteral("box:") + expected)) << modals.seen[0].toStdString();
        EXPECT_TRUE(boards[1]->commands().isEmpty());
    }
}

// A file the chips would refuse is refused once, when the station opens:
// said at the top, and a round starts nothing.
TEST_F(StationTest, AFileWithoutDataForTheWholeFlashIsRefusedBeforeAnyRound)
{
    startBoardOn(1);
    auto w = mainLoaded("CY8C27443");
    // Block 99 left out.
    QByteArray text = formatHexFile(image);
    QList<QByteArray> lines = text.split('\n');
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const QByteArray& l) { return l.startsWith(":4018c000"); }),
                lines.end());
    writeFile(file, lines.join('\n'));
    ASSERT_TRUE(Load_Hex_File(w->session(), file).ok());
    modals.seen.clear();
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);
    const QString why = file + QStringLiteral(": no data for 0x18C0–0x18FF (block 99)");
    EXPECT_EQ(s->noticeText(), why);
    tick(s, {1});
    s->cmdNext_Chip_Click();
    EXPECT_FALSE(s->station().roundRunning());
    EXPECT_EQ(modals.seen, QStringList{QStringLiteral("box:") + why});
    EXPECT_TRUE(boards[1]->commands().isEmpty());
}

// Serial numbers: each chip takes its own, the tiles and totals show them,
// and once the counter is past its last number no chip is touched.
TEST_F(StationTest, EveryChipTakesItsOwnSerialNumberUntilTheLastOne)
{
    startBoardOn(1, {}, true);
    startBoardOn(2, {}, true);
    auto w = mainLoaded("CY8C27443");
    // The last four bytes of the flash are filler, where the number goes.
    image.replace(0x3FFC, 4, QByteArray(4, '\xFF'));
    writeFile(file, formatHexFile(image));
    ASSERT_TRUE(Load_Hex_File(w->session(), file).ok());
    const QString counter = dir.filePath(QStringLiteral("next-serial"));
    writeFile(counter, "100\n");
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);
    tick(s, {1, 2});
    find<QLineEdit>(s, "txtReport")->setText(reportPath());
    find<QLineEdit>(s, "txtSerial_Address")->setText(QStringLiteral("0x3FFC"));
    find<QLineEdit>(s, "txtSerial_File")->setText(counter);
    find<QLineEdit>(s, "txtSerial_Max")->setText(QStringLiteral("101"));

    s->cmdNext_Chip_Click();
    ASSERT_TRUE(roundEnds(s));
    EXPECT_EQ(signs(s), (QStringList{"PASS", "PASS"}));
    const auto& tiles = s->station().tiles();
    ASSERT_TRUE(tiles[0].serial && tiles[1].serial);
    EXPECT_EQ(std::set<quint64>({*tiles[0].serial, *tiles[1].serial}), (std::set<quint64>{100, 101}));
    EXPECT_TRUE(s->totalsText().endsWith(QStringLiteral("Serial numbers used 2"))) << s->totalsText().toStdString();
    EXPECT_TRUE(s->timeText().contains(QStringLiteral("Serial numbers left: 0 (the last is 101)"))) << s->timeText().toStdString();
    for (int n : {1, 2}) {
        const quint64 serial = *tiles[static_cast<std::size_t>(n - 1)].serial;
        QByteArray expected = image;
        expected[0x3FFC] = 0;
        expected[0x3FFD] = 0;
        expected[0x3FFE] = static_cast<char>(serial >> 8);
        expected[0x3FFF] = static_cast<char>(serial & 0xFF);
        boards[n]->clearLog();
        boards[n]->stop();
        EXPECT_EQ(boards[n]->flash(), expected) << "COM" << n;
        startBoardOn(n, {}, true);  // a fresh chip for the next round
    }

    // The counter is used up: every chip fails before its erase, no number repeats.
    s->setFocus();
    s->cmdNext_Chip_Click();
    ASSERT_TRUE(roundEnds(s));
    EXPECT_EQ(signs(s), (QStringList{"FAIL", "FAIL"}));
    EXPECT_TRUE(s->tileWidgets()[0]->reasonText().contains(QStringLiteral("101"))) << s->tileWidgets()[0]->reasonText().toStdString();
    for (int n : {1, 2})
        EXPECT_EQ(count(boards[n]->commands(), QStringLiteral("7\r")), 0) << "COM" << n;
    std::vector<QJsonObject> recs = records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_TRUE(recs[2][QStringLiteral("serial")].isNull());
    EXPECT_TRUE(recs[3][QStringLiteral("serial")].isNull());
}

// A report that cannot take a record: the chip counts as failed, the
// operator is told at once, and the boards stop until it is mended.
TEST_F(StationTest, ARecordTheReportCannotTakeFailsTheChipAndIsSaid)
{
    startBoardOn(1);
    auto w = mainLoaded("CY8C27443");
    frmStation* s = openStation(w.get());
    ASSERT_NE(s, nullptr);
    tick(s, {1});
    find<QLineEdit>(s, "txtReport")->setText(QStringLiteral("/dev/full"));
    s->cmdNext_Chip_Click();
    ASSERT_TRUE(roundEnds(s));
    EXPECT_EQ(signs(s), QStringList{"FAIL"});
    EXPECT_TRUE(s->tileWidgets()[0]->reasonText().endsWith(QStringLiteral("its record was not written: No space left on device")))
        << s->tileWidgets()[0]->reasonText().toStdString();
    EXPECT_EQ(s->totalsText(), QStringLiteral("Passed 0   Failed 1   Yield 0.0 %"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modals.seen.isEmpty(); }, 2000));
    EXPECT_TRUE(modals.seen[0].startsWith(QStringLiteral("box:The report did not take a chip's record")));
}

// One to eight boards fit the window at 1280 x 800 without scrolling, each
// sign whole in its tile, whatever it says.
TEST_F(StationTest, OneToEightTilesFitTheWindowWithWholeSigns)
{
    auto w = mainLoaded("CY8C27443");
    for (int n = 1; n <= 8; ++n) {
        SCOPED_TRACE(n);
        QStringList coms;
        for (int c = 1; c <= n; ++c)
            coms << QString::number(c);
        writeFile(dir.filePath(QStringLiteral("station.conf")), "boards=" + coms.join(QLatin1Char(',')).toLatin1() + "\n");
        frmStation* s = openStation(w.get());
        ASSERT_NE(s, nullptr);
        s->resize(1280, 800);
        QTest::qWait(20);
        ASSERT_EQ(s->tileWidgets().size(), static_cast<std::size_t>(n));
        auto* area = find<QScrollArea>(s, "tilesArea");
        EXPECT_LE(area->widget()->minimumSizeHint().height(), area->viewport()->height());
        EXPECT_LE(area->widget()->minimumSizeHint().width(), area->viewport()->width());
        for (StationTile* t : s->tileWidgets()) {
            auto* sign = t->findChild<QLabel*>(QStringLiteral("lblTile_Sign"));
            EXPECT_GE(sign->width(), QFontMetrics(sign->font()).horizontalAdvance(QStringLiteral("STOPPED")));
            EXPECT_GE(t->height(), t->minimumSizeHint().height());
        }
        // Every control the keyboard reaches has a name for a screen reader.
        for (QWidget* c : s->findChildren<QWidget*>()) {
            if (c->isVisibleTo(s) && (c->focusPolicy() & Qt::TabFocus) && !qobject_cast<QScrollArea*>(c) &&
                !c->inherits("QScrollBar")) {
                EXPECT_FALSE(accessibleName(c).isEmpty()) << c->metaObject()->className() << " " << c->objectName().toStdString();
            }
        }
        s->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->stationWindow() == nullptr; }, 1000));
    }
}

TEST(StationChoicesFile, ReadsWhatItWritesAndSkipsWhatItCannotTake)
{
    StationChoices c;
    c.boards = {1, 3, 8};
    c.allThatAnswer = true;
    c.report = QStringLiteral("/srv/line/records = 1.jsonl");
    c.serialAddress = QStringLiteral("0x3FFC");
    c.serialFile = QStringLiteral("/srv/line/next");
    c.serialFormat = QStringLiteral("le16");
    c.serialMax = QStringLiteral("1099");
    c.operatorName = QStringLiteral("Ann Müller");
    c.lot = QStringLiteral("L-42");
    c.workOrder = QStringLiteral("WO 7");
    const StationChoicesReading back = parseStationChoices(formatStationChoices(c), QStringLiteral("station.conf"));
    EXPECT_TRUE(back.problems.isEmpty()) << back.problems.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(back.choices, c);

    const StationChoicesReading bad = parseStationChoices(
        "boards=1,9\r\nall=maybe\nlot=A\nlot=B\nshift=night\nno equals sign\n# comment\n\noperator=Bo\n", QStringLiteral("s.conf"));
    EXPECT_EQ(bad.problems, (QStringList{"s.conf:1: boards: COM numbers 1 to 8, separated by commas",
                                         "s.conf:2: all: yes or no",
                                         "s.conf:4: 'lot' is given twice; the first one counts",
                                         "s.conf:5: unknown key 'shift'",
                                         "s.conf:6: not KEY=VALUE"}));
    EXPECT_TRUE(bad.choices.boards.empty());
    EXPECT_EQ(bad.choices.lot, QStringLiteral("A"));
    EXPECT_EQ(bad.choices.operatorName, QStringLiteral("Bo"));
}

}  // namespace
