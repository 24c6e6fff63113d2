// Every chip operation end to end: the real link, a pseudo-terminal and the
// virtual board. Each case checks the exact command stream the board received
// and the texts the user saw.

#include "ops_fixture.h"

#include <QDir>

using namespace zendrik;
using namespace zendrik::test;

namespace {

// Both helpers build the prefixed entries that RecordingFeedback::texts() returns, status lines
// and message boxes.
QString st(const char* text) { return QStringLiteral("status:") + QLatin1String(text); }
QString box(const char* text) { return QStringLiteral("box:") + QLatin1String(text); }

using Detection = OpsFixture;

// The board's log must equal fullDetect for the part exactly, and the status names where the ID
// was found.
TEST_F(Detection, FullDetectionInTheSocketSendsFourCommands)
{
    connectTo("CY8C27443");
    (void)Detect_Device(s);
    EXPECT_EQ(board.commands(), fullDetect(device()));
    EXPECT_EQ(fb.texts(), (QStringList{st("Detect ID ....."), st("ID : 000B in ZIF Socket")}));
    // Rx_Line keeps the last reply of the detection, here the ID itself.
    EXPECT_EQ(s.link.Rx_Line, QStringLiteral("000B"));
}

TEST_F(Detection, MismatchTextsShowWhatTheChipAnswered)
{
    // The socket answers another part's ID: shown in square brackets.
    connectTo("CY8C22213", {}, "CY8C21234");
    // The board emulates one part while another is selected, so the selected part's ID is not what
    // the socket answers.
    const Outcome other = Detect_Device(s);
    EXPECT_EQ(board.commands(), fullDetect(device(), false));
    // Square brackets hold the ID the socket answered.
    EXPECT_EQ(fb.status, QStringLiteral("ID not match   [0010]"));
    EXPECT_EQ(other.reason, Reason::IdMismatch);
    ASSERT_TRUE(other.ids);
    EXPECT_EQ(other.ids->socket, QStringLiteral("0010"));
    // The board path answered all zeros, since nothing sits there.
    EXPECT_EQ(other.ids->board, QStringLiteral("0000"));
    board.stop();

    // Nothing in the socket, another part on the target board: angle brackets.
    fb.events.clear();
    // The port is closed and the menu reset, because choosing an already ticked port does nothing
    // and the new board would never be reached.
    s.link.closePort();
    s.ports = PortMenu{};
    connectTo("CY8C24123", {QStringLiteral("--where"), QStringLiteral("board")}, "CY8C21234");
    (void)Detect_Device(s);
    // Angle brackets hold the ID found on the board path.
    EXPECT_EQ(fb.status, QStringLiteral("ID not match   <0012>"));
}

TEST_F(Detection, QuickDetectionFindsTheChipOnTheBoardPath)
{
    connectTo("CY8C27443", {QStringLiteral("--where"), QStringLiteral("board")});
    EXPECT_TRUE(Quick_Detect(s).ok());
    EXPECT_EQ(board.commands(), quickDetect(device(), false));
    EXPECT_EQ(fb.texts(), (QStringList{st("Detect ID....."), st("ID : 000B on Board")}));
}

TEST_F(Detection, LowerCaseIdDoesNotMatch)
{
    // The board answers the ID in lower case and the comparison does not fold case, so the quick
    // detection fails.
    connectTo("CY8C27443", {QStringLiteral("--id"), QStringLiteral("000b")});
    EXPECT_EQ(Quick_Detect(s).reason, Reason::IdMismatch);
    EXPECT_EQ(fb.status, QStringLiteral("Device ID not match"));
}

using AutoProgram = OpsFixture;

// One real-size image into a part of each family: the board's flash must end
// up holding exactly the image.
TEST_F(AutoProgram, EachFamilyTakesAFullImage)
{
    // Each part gets its own board; the end of the loop closes the port, resets the menu and
    // clears the texts so the next connectTo starts fresh.
    for (const char* name : {"CY8C22113", "CY8C24423", "CY8C27443", "CY8C24794", "CY8C21434"}) {
        SCOPED_TRACE(name);
        connectTo(name);
        // A pattern the size of the part's whole flash, varied by the device index so parts do not
        // share an image.
        const QByteArray image = patternImage(device().flashBytes(), index);
        setImage(image);
        EXPECT_EQ(autoProgram(s).reason, Reason::Done);
        QStringList expected = quickDetect(device());
        // The expected stream: quick detection, the erase "7\r", every block's program lines, "88
        // 1\r", then the closing commands.
        expected << QStringLiteral("7\r") << programAll(device(), image) << QStringLiteral("88 1\r") << closing();
        EXPECT_EQ(board.commands(), expected);
        EXPECT_EQ(fb.texts(), (QStringList{st("Detect ID....."), st("ID : ") + qs(device().deviceId) + " in ZIF Socket",
                                           st("Chip Erased."), st("Program Chip....."), st("Program chip complete.")}));
        // finalFlash stops the board, so this check must come after all command checks of the
        // iteration.
        EXPECT_EQ(finalFlash(), image);
        // Banked parts count progress over all banks (128 blocks per bank plus the last block),
        // others over blocks alone.
        const float last = selectsBanks(device()) ? device().lastBank * 128 + device().lastBlock : device().lastBlock;
        EXPECT_EQ(fb.progressMax, last);
        EXPECT_EQ(fb.progressValue, last);
        s.link.closePort();
        s.ports = PortMenu{};
        fb.events.clear();
    }
}

TEST_F(AutoProgram, FourBanksWithVerifyAndFullProtection)
{
    connectTo("CY8C29466");
    // Full flash of the four-bank part: four banks of 8192 bytes each.
    const QByteArray image = patternImage(32768, 3);
    // Lower-case hex in the buffer must still program the same bytes.
    setImage(image, true);  // lower-case entries, as a toolchain file gives them
    fb.verify = true;
    fb.protection = 3;
    EXPECT_EQ(autoProgram(s).reason, Reason::Done);

    QStringList expected = quickDetect(device());
    // After programming, the verify detects again and reads everything back before the protection
    // lines go out.
    expected << QStringLiteral("7\r") << programAll(device(), image, true) << QStringLiteral("88 1\r");
    expected << quickDetect(device()) << readAll(device()) << QStringLiteral("88 1\r");
    expected << protectionLines(device(), QStringLiteral("FFFFFFFFFFFFFFFF")) << closing();
    EXPECT_EQ(board.commands(), expected);
    // The select of bank 3 occurs once per pass: programming, verifying and protecting.
    EXPECT_EQ(board.commands().count(QStringLiteral("9  3\r")), 3);  // program, verify, protect
    // The first four texts are the detection, erase and program-start lines, checked elsewhere.
    EXPECT_EQ(fb.texts().mid(4), (QStringList{st("Program chip complete."), st("Detect ID....."),
                                              st("ID : 002A in ZIF Socket"), st("Verify Chip....."),
                                              st("Verify chip complete."), st("Protection complete.")}));
    // 511 = 3 * 128 + 127, the last bank times 128 plus the last block, by the formula used for
    // banked parts above.
    EXPECT_EQ(fb.progressMax, 511.f);
    EXPECT_EQ(fb.progressValue, 511.f);
    EXPECT_EQ(finalFlash(), image);
    // 128 protection bytes, 32 per bank over four banks, all 0xFF for choice 3.
    EXPECT_EQ(board.protection(), QByteArray(128, '\xFF'));
}

TEST_F(AutoProgram, FailureAtTheFirstPageLineStopsEverything)
{
    // The board answers ER to the first page line, so only that one line of block 0 follows the
    // erase.
    connectTo("CY8C27443", {QStringLiteral("--reply"), QStringLiteral("20 *@1=ER")});
    setImage(patternImage(16384));
    // The bar is preset and the call counter zeroed, to show that a run failing this early never
    // touches the progress.
    fb.setProgress(77, 12);
    fb.progressCalls = 0;
    EXPECT_EQ(autoProgram(s).reason, Reason::Failed);
    QStringList expected = quickDetect(device());
    expected << QStringLiteral("7\r") << programBlock(patternImage(16384), 2, 0, 0).first();
    EXPECT_EQ(board.commands(), expected);
    EXPECT_EQ(fb.status, QStringLiteral("Program Chip Fail !!!"));
    EXPECT_EQ(fb.progressCalls, 0);  // the bar keeps what the last run left
    EXPECT_EQ(fb.progressValue, 12.f);
}

TEST_F(AutoProgram, RefusedProgramCommandFailsTheBlock)
{
    // The board refuses one program command; it must be the last thing sent, with the bar left at
    // the value set before it.
    connectTo("CY8C21434", {QStringLiteral("--reply"), QStringLiteral("2  5  5=ER")});
    const QByteArray image = patternImage(8192);
    setImage(image);
    EXPECT_EQ(autoProgram(s).reason, Reason::Failed);
    const QStringList got = board.commands();
    EXPECT_EQ(got.last(), QStringLiteral("2  5  5\r"));
    EXPECT_EQ(fb.progressValue, 4.f);
    EXPECT_EQ(fb.status, QStringLiteral("Program Chip Fail !!!"));
}

TEST_F(AutoProgram, EraseRefusedStopsBeforeProgramming)
{
    connectTo("CY8C27443", {QStringLiteral("--reply"), QStringLiteral("7=NO")});
    setImage(patternImage(device().flashBytes()));
    EXPECT_EQ(autoProgram(s).reason, Reason::Failed);
    // A refused erase ends the run right after "7\r": no program line goes out.
    EXPECT_EQ(board.commands(), quickDetect(device()) + QStringList{QStringLiteral("7\r")});
    EXPECT_EQ(fb.status, QStringLiteral("Fail to erase chip"));
}

TEST_F(AutoProgram, ReloadTakesTheFileAndAFailedReloadLeavesTheChipAlone)
{
    connectTo("CY8C24123");
    const QByteArray good = patternImage(4096, 9);
    // fb.file points the run at a hex file written into the board's temp folder, which the run
    // reads itself.
    fb.file = writeHex(QStringLiteral("good.hex"), formatHexFile(good, QByteArray(16, '\0'), flashChecksum(good)));
    EXPECT_EQ(autoProgram(s).reason, Reason::Done);
    EXPECT_TRUE(fb.events.contains(QStringLiteral("loaded:") + fb.file));
    // The file is read after the ID check and before the erase.
    EXPECT_LT(fb.events.indexOf(QStringLiteral("loaded:") + fb.file), fb.events.indexOf(st("Chip Erased.")));
    // The file is read after the ID line appears and before the erase, so a bad file stops the run
    // with the chip untouched.
    EXPECT_GT(fb.events.indexOf(QStringLiteral("loaded:") + fb.file), fb.events.indexOf(st("ID : 0012 in ZIF Socket")));

    // The file is now half-written (a build tool still at it): nothing may
    // be erased or programmed.
    board.clearLog();
    fb.events.clear();
    QByteArray half = formatHexFile(patternImage(4096, 10));
    // Cuts 40 bytes past the first newline after the middle, which leaves a record unfinished.
    half.truncate(half.indexOf('\n', half.size() / 2) + 40);  // cut in the middle of a record
    writeHex(QStringLiteral("good.hex"), half);
    EXPECT_EQ(autoProgram(s).reason, Reason::FileError);
    // Only the quick detection went out; the erase never followed.
    EXPECT_EQ(board.commands(), quickDetect(device()));  // no "7\r"
    // The first two texts are the detection lines; then the file error box and the failure status.
    EXPECT_EQ(fb.texts().mid(2), (QStringList{box("Error to open file."), st("Program Chip Fail !!!")}));
    // The chip keeps what the first run wrote.
    EXPECT_EQ(finalFlash(), good);
}

// A file is judged by itself: what an earlier file or a read left in the
// buffer never fills its holes, and nothing reaches the chip for it.
TEST_F(AutoProgram, AFileWithAHoleIsRefusedBeforeAnythingIsSent)
{
    connectTo("CY8C24123");
    const QByteArray whole = patternImage(4096, 3);
    const QString full = writeHex(QStringLiteral("full.hex"), formatHexFile(whole));
    ASSERT_TRUE(Load_Hex_File(s, full).ok());
    // The whole image is loaded and programmed first, so the buffer and the chip both hold full
    // data before the holed file.
    ASSERT_EQ(autoProgram(s).reason, Reason::Done);

    // The same build without block 9, loaded over it.
    QByteArray holed = formatHexFile(patternImage(4096, 4));
    // The record at address 0x0240 holds 0x40 = 64 bytes, 0x0240 to 0x027F; 0x0240 / 64 = 9, hence
    // block 9.
    const qsizetype at = holed.indexOf(":40024000");
    ASSERT_GE(at, 0);
    // Removes the record through its newline, so the file simply lacks those 64 bytes.
    holed.remove(at, holed.indexOf('\n', at) + 1 - at);
    const QString path = writeHex(QStringLiteral("holed.hex"), holed);
    // Loading still succeeds; the hole is only refused when an operation would send the image.
    ASSERT_TRUE(Load_Hex_File(s, path).ok());
    board.clearLog();
    fb.events.clear();
    const QString range = QStringLiteral("0x0240\u20130x027F (block 9)");
    // Runs once from the buffer as loaded and once reading the file again before the erase; both
    // must refuse.
    for (const bool reload : {false, true}) {
        SCOPED_TRACE(reload ? "read again before the erase" : "as loaded");
        fb.reload = reload;
        fb.file = reload ? path : QString();
        const Outcome refused = autoProgram(s);
        EXPECT_EQ(refused.reason, Reason::FileError);
        EXPECT_EQ(refused.detail, path + QStringLiteral(": no data for ") + range);
        EXPECT_EQ(fb.texts().last(2), (QStringList{QStringLiteral("box:The file has no data for ") + range + QLatin1Char('.'),
                                                 st("Program Chip Fail !!!")}));
        // Without the reload nothing is sent; the reload comes after the ID check.
        EXPECT_EQ(board.commands(), reload ? quickDetect(device()) : QStringList{});
        board.clearLog();
        fb.events.clear();
    }
    fb.reload = false;
    // Verify refuses the holed image the same way, before any command.
    const Outcome verified = verifyChip(s);
    EXPECT_EQ(verified.reason, Reason::FileError);
    EXPECT_EQ(fb.texts(), (QStringList{QStringLiteral("box:The file has no data for ") + range + QLatin1Char('.'),
                                       st("Verify chip fail !!!.")}));
    EXPECT_EQ(board.commands(), QStringList{});

    // A read fills the buffer from the chip: that image is whole.
    ASSERT_EQ(readChip(s).reason, Reason::Done);
    EXPECT_EQ(verifyChip(s).reason, Reason::Done);
    EXPECT_EQ(autoProgram(s).reason, Reason::Done);
    // The chip ends with the first whole image, since the read copied exactly that back into the
    // buffer.
    EXPECT_EQ(finalFlash(), whole);
}

TEST_F(AutoProgram, VerifyFailureSkipsProtectionAndClosing)
{
    // The third "42" reply is replaced by zeros, so the data read back differs from the image.
    connectTo("CY8C22113", {QStringLiteral("--reply"), QStringLiteral("42@3=0000000000000000")});
    setImage(patternImage(2048));
    fb.verify = true;
    fb.protection = 3;
    EXPECT_EQ(autoProgram(s).reason, Reason::VerifyDiffers);
    const QStringList got = board.commands();
    // The remaining reads of that block still go out, but no "79\r" follows: protection and
    // closing are skipped.
    EXPECT_EQ(got.last(), QStringLiteral("47\r"));  // the rest of the block is still fetched
    EXPECT_FALSE(got.contains(QStringLiteral("79\r")));
    EXPECT_EQ(fb.status, QStringLiteral("Verify chip fail !!!."));
}

// The choices are taken when the run starts: Full Protection and the verify
// tick chosen halfway through a Factory Upgrade run change nothing in it,
// and neither does the file name.
TEST_F(AutoProgram, ChoicesMadeDuringTheRunChangeNothing)
{
    connectTo("CY8C22113");
    const QByteArray image = patternImage(2048, 4);
    setImage(image);
    fb.reload = false;
    fb.protection = 1;
    int written = 0;
    // After the 40th command every choice is changed; the expected stream still shows protection 1
    // with no verify and no reload.
    QObject::connect(&s.link, &Link::commandWritten, &s.link, [&] {
        if (++written == 40) {
            fb.protection = 3;
            fb.verify = true;
            fb.reload = true;
            fb.file = QStringLiteral("/nowhere/other.hex");
        }
    });
    EXPECT_EQ(autoProgram(s).reason, Reason::Done);
    QStringList expected = quickDetect(device());
    expected << QStringLiteral("7\r") << programAll(device(), image) << QStringLiteral("88 1\r")
             << protectionLines(device(), QStringLiteral("5555555555555555")) << closing();
    EXPECT_EQ(board.commands(), expected);
    EXPECT_EQ(finalFlash(), image);
    // 64 bytes of 0x55: protection choice 1 as taken at the start.
    EXPECT_EQ(board.protection(), QByteArray(64, '\x55'));
}

using Protection = OpsFixture;

TEST_F(Protection, EachFamilyCommitsWithItsOwnCommand)
{
    // choice is the protection setting, data the text each protection line carries, stored what
    // the board keeps.
    struct Case {
        const char* device;
        int choice;
        QString data;
        QByteArray stored;
    };
    // The table shows choices 0 to 3 giving 00, 55, AA and FF patterns.
    const Case cases[] = {
        {"CY8C27443", 0, QStringLiteral("0000000000000000"), QByteArray(64, '\0')},
        {"CY8C21434", 3, QStringLiteral("FFFFFFFFFFFFFFFF"), QByteArray(64, '\xFF')},
        {"CY8C22213", 1, QStringLiteral("5555555555555555"), QByteArray(64, '\x55')},
        {"CY8C24223", 2, QStringLiteral("AAAAAAAAAAAAAAAA"), QByteArray(64, '\xAA')},
        {"CY8C24894", 3, QStringLiteral("FFFFFFFFFFFFFFFF"), QByteArray(64, '\xFF')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        connectTo(c.device);
        fb.protection = c.choice;
        EXPECT_EQ(secureDevice(s).reason, Reason::Done);
        QStringList expected = fullDetect(device());
        // Full detection, the protection lines, "88 1\r" and the closing; the commit command
        // differs per part, which the lines compare.
        expected << protectionLines(device(), c.data) << QStringLiteral("88 1\r") << closing();
        EXPECT_EQ(board.commands(), expected);
        EXPECT_EQ(fb.status, QStringLiteral("Protection complete."));
        // The board is stopped before its protection bytes are read.
        board.stop();
        EXPECT_EQ(board.protection(), c.stored);
        s.link.closePort();
        s.ports = PortMenu{};
    }
}

// The choice is taken when the operation starts: the user picking another
// protection while the lines go out changes none of them.
TEST_F(Protection, FromFileUsesTheProtectionBytesOfTheImageAndTheChoiceHoldsForTheRun)
{
    connectTo("CY8C27443");
    for (int i = 0; i < 128; ++i)
        s.image.Secure_Buffer[static_cast<std::size_t>(i)] = ByteText::fromText(QString::number(i % 100 + 10));
    // Choice 4 is the file's bytes; the switch to 3 after the first command must not change a
    // single line.
    fb.protection = 4;
    int written = 0;
    QObject::connect(&s.link, &Link::commandWritten, &s.link, [&] {
        if (++written == 1)
            fb.protection = 3;  // while the chip is being detected
    });
    EXPECT_EQ(secureDevice(s).reason, Reason::Done);
    // Skips the four detection commands and takes the eight protection lines plus the commit.
    const QStringList got = board.commands().mid(4, 9);
    EXPECT_EQ(got[0], QStringLiteral("20 1011121314151617\r"));
    EXPECT_EQ(got[3], QStringLiteral("23 3435363738394041\r"));
    EXPECT_EQ(got[4], QStringLiteral("24 4243444546474849\r"));
    EXPECT_EQ(got[7], QStringLiteral("27 6667686970717273\r"));
    // The commit for this part is "8 2\r".
    EXPECT_EQ(got[8], QStringLiteral("8 2\r"));
}

TEST_F(Protection, RejectedLineInABankEndsTheWriterWithoutThatBanksCommit)
{
    // The second "21" line is refused: bank 0 already sent its own, so the refusal falls in bank
    // 1.
    connectTo("CY8C29466", {QStringLiteral("--reply"), QStringLiteral("21 *@2=ER")});
    fb.protection = 2;
    EXPECT_EQ(secureDevice(s).reason, Reason::Failed);
    const QStringList got = board.commands();
    const QStringList tail{bankSelect(1), QStringLiteral("20 AAAAAAAAAAAAAAAA\r"), QStringLiteral("21 AAAAAAAAAAAAAAAA\r"),
                           QStringLiteral("88 1\r"), QStringLiteral("79\r"), QStringLiteral("80\r")};
    EXPECT_EQ(got.mid(got.size() - tail.size()), tail);
    EXPECT_FALSE(got.contains(bankSelect(2)));
    // Only bank 0 committed; bank 1 stopped before its commit.
    EXPECT_EQ(got.count(QStringLiteral("8 3\r")), 1);  // bank 0's only
    EXPECT_EQ(fb.status, QStringLiteral("Protection Error."));
    board.stop();
    // Bank 1's 32 protection bytes stay zero because its commit never went out.
    EXPECT_EQ(board.protection().mid(32, 32), QByteArray(32, '\0'));  // bank 1 never committed
}

// "From file" without protection bytes for every bank of the part: refused
// before a single command, by Auto Program and by Secure Device alike.
TEST_F(Protection, FromFileWithoutProtectionDataIsRefusedBeforeAnythingIsSent)
{
    struct Case {
        const char* device;
        int entries;  // protection entries the file gave
    } const cases[] = {{"CY8C27443", 0}, {"CY8C27443", 63}, {"CY8C24794", 32}, {"CY8C29466", 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.device) + " with " + std::to_string(c.entries));
        connectTo(c.device);
        setImage(patternImage(device().flashBytes()));
        // Cleared first so entries from an earlier case cannot fill the gap.
        s.image.Secure_Buffer = {};
        for (int i = 0; i < c.entries; ++i)
            s.image.Secure_Buffer[static_cast<std::size_t>(i)] = ByteText('5', '5');
        fb.protection = 4;
        fb.reload = false;
        const Outcome programmed = autoProgram(s);
        EXPECT_EQ(programmed.reason, Reason::FileError);
        const Outcome secured = secureDevice(s);
        EXPECT_EQ(secured.reason, Reason::FileError);
        // Neither Auto Program nor Secure Device sent a single command.
        EXPECT_TRUE(board.commands().isEmpty());
        EXPECT_EQ(fb.texts(), (QStringList{box("No protection data in the file."), box("No protection data in the file.")}));
        board.stop();
        s.link.closePort();
        s.ports = PortMenu{};
    }
    // A two-bank part needs 64 entries: banks 2 and 3 are written but reach nothing.
    connectTo("CY8C24794");
    // 64 entries cover both banks; entries 64 to 127 are blank and still accepted.
    for (int i = 0; i < 64; ++i)
        s.image.Secure_Buffer[static_cast<std::size_t>(i)] = ByteText('5', '5');
    for (int i = 64; i < 128; ++i)
        s.image.Secure_Buffer[static_cast<std::size_t>(i)] = ByteText();
    fb.protection = 4;
    EXPECT_EQ(secureDevice(s).reason, Reason::Done);
}

// With no protection selected (a settings file may restore -1) no pattern is
// chosen: the first line goes out as its code and a blank, which the board
// refuses, and nothing is committed.
TEST_F(Protection, NoChoiceSelectedSendsALineWithoutData)
{
    connectTo("CY8C27443");
    fb.protection = -1;
    EXPECT_EQ(secureDevice(s).reason, Reason::Failed);
    // After the four detection commands comes only the bare "20 \r", then "88 1\r" and the
    // closing.
    EXPECT_EQ(board.commands().mid(4), (QStringList{QStringLiteral("20 \r"), QStringLiteral("88 1\r")} + closing()));
    EXPECT_EQ(fb.status, QStringLiteral("Protection Error."));
}

using Erase = OpsFixture;

// With no port open, a detection whose last reply was the device's ID still
// lets Erase and Read Checksum go on: each command raises the port-not-open
// alert again and comes back empty, and nothing reaches the board.
TEST_F(Erase, AnEarlierMatchGoesOnWithoutAPort)
{
    connectTo("CY8C27443");
    // The detection leaves the ID as the last reply in Rx_Line.
    ASSERT_TRUE(Detect_Device(s).ok());
    s.link.closePort();
    board.clearLog();
    fb.events.clear();

    const Outcome erased = eraseChip(s);
    EXPECT_EQ(erased.reason, Reason::NoPort);
    EXPECT_EQ(fb.texts(), (QStringList{QStringLiteral("alert:0"), QStringLiteral("alert:0"), st("Device not respond")}));

    fb.events.clear();
    const Outcome checksum = readChecksum(s);
    EXPECT_EQ(checksum.reason, Reason::NoPort);
    // The checksum status shows 000B, the ID left in Rx_Line, because no reply replaced it without
    // a port.
    EXPECT_EQ(fb.texts(), (QStringList{QStringLiteral("alert:0"), QStringLiteral("alert:0"), st("Checksum : 000B"),
                                       QStringLiteral("alert:0")}));
    EXPECT_TRUE(board.commands().isEmpty());
}

TEST_F(Erase, SuccessAndRefusal)
{
    // Only the second erase is answered NO, so one board covers success and refusal.
    connectTo("CY8C27443", {QStringLiteral("--reply"), QStringLiteral("7@2=NO")});
    EXPECT_EQ(eraseChip(s).reason, Reason::Done);
    EXPECT_EQ(board.commands(), (fullDetect(device()) + QStringList{"7\r", "88 1\r", "80\r"}));
    EXPECT_EQ(fb.status, QStringLiteral("Chip Erased."));

    board.clearLog();
    EXPECT_EQ(eraseChip(s).reason, Reason::Failed);
    // The refused erase has no "88 1\r", and the status reports no response.
    EXPECT_EQ(board.commands(), (fullDetect(device()) + QStringList{"7\r", "80\r"}));
    EXPECT_EQ(fb.status, QStringLiteral("Device not respond"));
}

TEST_F(Erase, AnotherChipGetsTheDetectionAndTheClosingOnly)
{
    connectTo("CY8C27443", {}, "CY8C27143");
    EXPECT_EQ(eraseChip(s).reason, Reason::IdMismatch);
    // Another part's ID gets only the detection and "80\r".
    EXPECT_EQ(board.commands(), (fullDetect(device(), false) + QStringList{"80\r"}));
}

using ReadChip = OpsFixture;

TEST_F(ReadChip, CopiesTheChipIntoTheBufferKeepingLowerCase)
{
    connectTo("CY8C27443");
    const QByteArray image = patternImage(16384, 5);
    setImage(image);
    ASSERT_EQ(autoProgram(s).reason, Reason::Done);
    board.stop();
    // The programmed flash is copied so the next board starts holding it.
    const QString dump = board.dumpPath() + QStringLiteral(".chip");
    QFile::copy(board.dumpPath(), dump);

    s.link.closePort();
    s.ports = PortMenu{};
    // The new board loads that flash and answers in lower case.
    connectTo("CY8C27443", {QStringLiteral("--load"), dump, QStringLiteral("--lowercase")});
    for (auto& e : s.image.Code_Buffer)
        e = ByteText();
    // Address 20000 lies beyond the 16384-byte part; the read must leave it as set.
    s.image.Code_Buffer[20000] = ByteText('4', '1');  // beyond the part: untouched
    EXPECT_EQ(readChip(s).reason, Reason::Done);
    QStringList expected = quickDetect(device());
    expected << readAll(device()) << QStringLiteral("88 1\r") << closing();
    EXPECT_EQ(board.commands(), expected);
    EXPECT_EQ(fb.texts().mid(2), (QStringList{st("Read Chip....."), st("Read chip complete.")}));
    const QByteArray hex = image.toHex();
    EXPECT_EQ(s.image.Code_Buffer[0].text(), QString::fromLatin1(hex.left(2)));
    for (int i = 0; i < 16384; ++i)
        ASSERT_EQ(s.image.Code_Buffer[static_cast<std::size_t>(i)].text(), QString::fromLatin1(hex.mid(2 * i, 2))) << i;
    EXPECT_EQ(s.image.Code_Buffer[20000].text(), QStringLiteral("41"));

    // Lower-case replies and buffer compare equal to upper case.
    board.clearLog();
    // Verify treats lower-case replies and buffer entries as equal to upper case.
    EXPECT_EQ(verifyChip(s).reason, Reason::Done);
    EXPECT_EQ(fb.status, QStringLiteral("Verify chip complete."));
}

TEST_F(ReadChip, ShortPageReplyEndsTheReadAndKeepsEarlierPages)
{
    // The first page reply has 15 hex characters, one short of the 16 an 8-byte page needs.
    connectTo("CY8C22113", {QStringLiteral("--reply"), QStringLiteral("42@1=0123456789ABCDE")});
    setImage(QByteArray(2048, '\x11'));
    EXPECT_EQ(readChip(s).reason, Reason::Failed);
    QStringList expected = quickDetect(device());
    // Only the first four commands of block 0 go out before the read stops.
    expected << readBlock(0).mid(0, 4) << closing();
    EXPECT_EQ(board.commands(), expected);
    EXPECT_EQ(fb.status, QStringLiteral("Error to read chip."));
    // Index 15 got what the board read, so that page was stored.
    EXPECT_EQ(s.image.Code_Buffer[15].text(), QStringLiteral("FF"));  // page 1 stored
    // Index 16 keeps the 0x11 set before the read, so the short page was not stored.
    EXPECT_EQ(s.image.Code_Buffer[16].text(), QStringLiteral("11"));  // page 2 not
}

// A bank select the board refuses or leaves unanswered ends program, verify
// and read at once: whatever came next would land in (or come from) the bank
// selected before.
struct RefusedSelect {
    const char* name;
    // Either "reply" for a refusal or "silent" for no answer.
    const char* rule;  // --reply or --silent
    const char* action;
};

class BankSelectRefused : public OpsFixture, public ::testing::WithParamInterface<RefusedSelect> {};

TEST_P(BankSelectRefused, EndsTheOperationBeforeAnyBlockOfTheBank)
{
    const RefusedSelect& c = GetParam();
    const bool silent = QByteArray(c.rule).startsWith("silent");
    const QString action = QLatin1String(c.action);
    // A verify needs a programmed chip: then the second select of bank 1 fails.
    const bool verify = action == QLatin1String("verify");
    // A verify first needs a programming run, which selects bank 1 once; "@2" hits the second
    // select, the one the verify makes.
    const QString which = verify ? QStringLiteral("9  1@2") : QStringLiteral("9  1");
    connectTo("CY8C29466", {silent ? QStringLiteral("--silent") : QStringLiteral("--reply"), silent ? which : which + QStringLiteral("=ER")});
    const QByteArray image = patternImage(device().flashBytes(), 5);
    setImage(image);
    if (verify) {
        fb.verify = false;
        ASSERT_EQ(autoProgram(s).reason, Reason::Done);
        board.clearLog();
        fb.events.clear();
    }
    const DeviceInfo bank0Only = device();
    QStringList bank0;
    Outcome result;
    QString failText;
    if (action == QLatin1String("program")) {
        fb.verify = false;
        result = autoProgram(s);
        // Programming sends the erase, the select of bank 0 and every block of bank 0 before
        // trying bank 1.
        bank0 << QStringLiteral("7\r") << bankSelect(0);
        for (int block = 0; block <= bank0Only.lastBlock; ++block)
            bank0 << programBlock(image, 3, block, 0);
        failText = QStringLiteral("Program Chip Fail !!!");
    } else {
        result = action == QLatin1String("read") ? readChip(s) : verifyChip(s);
        bank0 << bankSelect(0);
        for (int block = 0; block <= bank0Only.lastBlock; ++block)
            bank0 << readBlock(block);
        failText = action == QLatin1String("read") ? QStringLiteral("Error to read chip.") : QStringLiteral("Verify chip fail !!!.");
    }
    EXPECT_EQ(result.reason, Reason::Failed);
    EXPECT_EQ(result.detail, silent ? QStringLiteral("the board did not select bank 1 (no answer)")
                                    : QStringLiteral("the board did not select bank 1 (it answered ER)"));
    // Read and verify still send the closing after the failed select; programming does not.
    QStringList expected = quickDetect(device()) + bank0 + QStringList{bankSelect(1)};
    if (action != QLatin1String("program"))
        expected << closing();
    EXPECT_EQ(board.commands(), expected);
    EXPECT_EQ(fb.texts().last(2), (QStringList{box("Set Bank Error!!"), QStringLiteral("status:") + failText}));
    if (action == QLatin1String("read")) {
        // Bank 1 of the buffer still holds the image, not bank 0's bytes again.
        for (int a = 8192; a < 16384; ++a)
            ASSERT_EQ(Hex_To_Byte(s.image.Code_Buffer[static_cast<std::size_t>(a)]), static_cast<unsigned char>(image[a])) << a;
    }
    const QByteArray flash = finalFlash();
    if (action == QLatin1String("program")) {
        EXPECT_EQ(flash.left(8192), image.left(8192));
        // Banks 1 to 3 stay erased at 0xff: no block of bank 0's data went into another bank.
        EXPECT_EQ(flash.mid(8192), QByteArray(3 * 8192, '\xff'));  // nothing written into another bank
    }
}

// Three actions times two ways for the select to fail: six cases.
INSTANTIATE_TEST_SUITE_P(Table, BankSelectRefused,
    ::testing::Values(RefusedSelect{"ProgramRefused", "reply", "program"}, RefusedSelect{"ProgramUnanswered", "silent", "program"},
                      RefusedSelect{"VerifyRefused", "reply", "verify"}, RefusedSelect{"VerifyUnanswered", "silent", "verify"},
                      RefusedSelect{"ReadRefused", "reply", "read"}, RefusedSelect{"ReadUnanswered", "silent", "read"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpsFixture, ProtectionOfATwoBankPartOnlyWarnsAboutTheBanksItLacks)
{
    // The writer selects four banks on every banked part; on a two-bank
    // part the board may refuse banks 2 and 3 without failing the writer.
    connectTo("CY8C24794", {QStringLiteral("--reply"), QStringLiteral("9  2=ER"), QStringLiteral("--reply"), QStringLiteral("9  3=ER")});
    fb.protection = 1;
    EXPECT_EQ(secureDevice(s).reason, Reason::Done);
    // One box per refused bank, 2 and 3, and the writer still completes.
    EXPECT_EQ(fb.texts().count(box("Set Bank Error!!")), 2);
    EXPECT_EQ(fb.status, QStringLiteral("Protection complete."));
}

TEST_F(OpsFixture, ProtectionStopsAtARefusedBankThePartHas)
{
    connectTo("CY8C29466", {QStringLiteral("--reply"), QStringLiteral("9  1=ER")});
    fb.protection = 1;
    EXPECT_EQ(secureDevice(s).reason, Reason::Failed);
    const QStringList sent = board.commands();
    EXPECT_EQ(sent.count(QStringLiteral("8 3\r")), 1);  // bank 0 committed, nothing after the refused select
    // The refused select is fourth from the end, followed only by three commands.
    EXPECT_EQ(sent.indexOf(bankSelect(1)), sent.size() - 4);  // then only "88 1", "79", "80"
    EXPECT_EQ(fb.status, QStringLiteral("Protection Error."));
}

using Verify = OpsFixture;

TEST_F(Verify, ADifferenceInPageTwoStillFetchesPagesThreeToSeven)
{
    connectTo("CY8C27443");
    const QByteArray image = patternImage(16384, 7);
    setImage(image);
    ASSERT_EQ(autoProgram(s).reason, Reason::Done);
    board.clearLog();
    // Address 209 = 3 * 64 + 2 * 8 + 1: block 3 of 64 bytes, page 2 of 8 bytes, byte 1.
    s.image.Code_Buffer[3 * 64 + 2 * 8 + 1] = ByteText('0', '0');  // block 3, page 2

    const Outcome verified = verifyChip(s);
    EXPECT_EQ(verified.reason, Reason::VerifyDiffers);
    ASSERT_TRUE(verified.difference);
    EXPECT_EQ(verified.difference->address, 3 * 64 + 2 * 8 + 1);
    EXPECT_EQ(verified.difference->expected, QStringLiteral("00"));
    EXPECT_EQ(verified.difference->actual, QString::fromLatin1(image.mid(3 * 64 + 2 * 8 + 1, 1).toHex().toUpper()));
    QStringList expected = quickDetect(device());
    // Blocks 0 to 3 are read in full; the read stops after the block holding the difference.
    for (int b = 0; b <= 3; ++b)
        expected << readBlock(b);
    expected << closing();
    EXPECT_EQ(board.commands(), expected);
    EXPECT_EQ(fb.status, QStringLiteral("Verify chip fail !!!."));
    EXPECT_EQ(fb.progressValue, 2.f);
}

TEST_F(Verify, WithoutAPortOnlyTheAlertShows)
{
    // No connectTo, so there is no port.
    setImage(patternImage(kCodeBufferSize));
    fb.events.clear();
    EXPECT_EQ(verifyChip(s).reason, Reason::NoPort);
    EXPECT_EQ(fb.texts(), QStringList{QStringLiteral("alert:0")});
}

TEST_F(Verify, MismatchedChipStillGetsTheClosingPair)
{
    connectTo("CY8C27443", {}, "CY8C27543");
    setImage(patternImage(device().flashBytes()));
    EXPECT_EQ(verifyChip(s).reason, Reason::IdMismatch);
    // A mismatched chip still receives the closing commands after the quick detection.
    EXPECT_EQ(board.commands(), quickDetect(device(), false) + closing());
}

using SingleActions = OpsFixture;

TEST_F(SingleActions, ChecksumCommandFollowsTheFamily)
{
    // The checksum command's number differs by part family.
    const std::pair<const char*, const char*> cases[] = {
        {"CY8C29466", "6 3\r"}, {"CY8C24894", "6 3\r"}, {"CY8C21434", "6 5\r"},
        {"CY8C22113", "6 0\r"}, {"CY8C24423", "6 1\r"}, {"CY8C27643", "6 2\r"}};
    for (const auto& [name, cmd] : cases) {
        SCOPED_TRACE(name);
        connectTo(name);
        const QByteArray image = patternImage(device().flashBytes());
        setImage(image);
        ASSERT_EQ(autoProgram(s).reason, Reason::Done);
        board.clearLog();
        EXPECT_EQ(readChecksum(s).reason, Reason::Done);
        QStringList expected = fullDetect(device());
        expected << QLatin1String(cmd) << QStringLiteral("88 1\r") << closing();
        EXPECT_EQ(board.commands(), expected);
        // The status shows the flash checksum as four upper-case hex digits, zero-padded; a value
        // of 0xB would read 000B.
        EXPECT_EQ(fb.status, QStringLiteral("Checksum : ") + QStringLiteral("%1").arg(flashChecksum(image), 4, 16, QLatin1Char('0')).toUpper());
        board.stop();
        s.link.closePort();
        s.ports = PortMenu{};
    }
}

TEST_F(SingleActions, ChecksumAndIdOfAnotherChip)
{
    connectTo("CY8C27443", {}, "CY8C21434");
    EXPECT_EQ(readChecksum(s).reason, Reason::IdMismatch);
    EXPECT_EQ(board.commands(), fullDetect(device(), false) + closing());
    board.clearLog();
    EXPECT_EQ(readId(s).reason, Reason::IdMismatch);
    EXPECT_EQ(board.commands(), fullDetect(device(), false) + closing());
}

TEST_F(SingleActions, ReadIdFound)
{
    connectTo("CY8C27443");
    EXPECT_EQ(readId(s).reason, Reason::Done);
    EXPECT_EQ(board.commands(), (fullDetect(device()) + QStringList{"88 1\r", "79\r", "80\r"}));
    EXPECT_EQ(fb.status, QStringLiteral("ID : 000B in ZIF Socket"));
}

TEST_F(SingleActions, ResetWithAndWithoutOK)
{
    // The second reset is answered with nothing but a carriage return.
    connectTo("CY8C27443", {QStringLiteral("--reply"), QStringLiteral("79@2=")});
    EXPECT_EQ(resetTarget(s).reason, Reason::Done);
    // A reset answered OK is followed by "88 1\r".
    EXPECT_EQ(board.commands(), (QStringList{"79\r", "88 1\r"}));
    EXPECT_EQ(fb.texts(), (QStringList{st("Reset......."), st("Reset to RUN ")}));

    board.clearLog();
    fb.events.clear();
    EXPECT_EQ(resetTarget(s).reason, Reason::Failed);  // a CR alone: no answer within the wait
    // Without OK no "88 1\r" follows.
    EXPECT_EQ(board.commands(), QStringList{"79\r"});
    EXPECT_EQ(fb.texts(), (QStringList{st("Reset......."), st("Device not respond")}));
}

// The toolchain's own files: read, programmed into their chips, verified,
// and the chip's flash compared with the file's bytes.
TEST(RealWorldFiles, ProgramAndVerifyEachSample)
{
    const QDir dir(QStringLiteral(ZENDRIK_SAMPLES_DIR));
    // The test is skipped when the sample folder is not there.
    if (!dir.exists())
        GTEST_SKIP() << "no sample folder at " << dir.path().toStdString();
    const std::pair<const char*, const char*> files[] = {
        {"yishii_PSoC1_USBUART_printf_sample_usb_uart_um.hex", "CY8C24794"},
        {"kbumsik_PSOC-1-Projects_Lab3B.hex", "CY8C27443"},
        {"shokai_i2c-uart-cy8c29466_i2c_master.hex", "CY8C29466"},
    };
    for (const auto& [file, chip] : files) {
        SCOPED_TRACE(file);
        RecordingFeedback fb;
        // A fresh recorder, session and board for each file.
        Session s{fb};
        BoardProcess board;
        ASSERT_TRUE(board.start({QStringLiteral("--device"), QLatin1String(chip)}));
        s.link.setPortPath(1, board.path());
        Select_Device(s.device, *findDevice(chip));
        (void)chooseComPort(s, 1);
        fb.file = dir.filePath(QLatin1String(file));
        fb.verify = true;
        // Choice 4 takes the protection bytes from the file.
        fb.protection = 4;
        EXPECT_EQ(autoProgram(s).reason, Reason::Done);
        EXPECT_EQ(fb.status, QStringLiteral("Protection complete."));
        board.stop();
        const QByteArray flash = board.flash();
        QByteArray expected;
        // Builds the expected flash from the buffer the file filled, over the flash size.
        for (int i = 0; i < flash.size(); ++i)
            expected += static_cast<char>(Hex_To_Byte(s.image.Code_Buffer[static_cast<std::size_t>(i)]));
        EXPECT_EQ(flash, expected);
        // The checksum of the resulting flash must equal the file's checksum, compared in upper
        // case.
        EXPECT_EQ(QStringLiteral("%1").arg(flashChecksum(flash), 4, 16, QLatin1Char('0')).toUpper(),
                  s.image.File_Checksum.toUpper());
    }
}

}  // namespace
