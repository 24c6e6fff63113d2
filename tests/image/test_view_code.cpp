#include "hex_fixtures.h"

#include "devices/devices.h"
#include "image/code_image.h"
#include "image/hex_file.h"
#include "ui/frmView_Code.h"
#include "ui/twips.h"

#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace zendrik {
namespace {

class ViewCode : public ::testing::Test {
protected:
    void SetUp() override { Select_Device(device, 14); }  // CY8C27443

    frmView_Code* open(QWidget* mainWindow = nullptr)
    {
        viewer = new frmView_Code(image, device, mainWindow);
        return viewer;
    }
    QAbstractItemModel* grid() const { return viewer->findChild<QTableView*>(QStringLiteral("MSFlexGrid1"))->model(); }
    // Cell (row, column) as the grid numbers them: row 0 is the header row.
    QString cell(int row, int column) const
    {
        if (row == 0)
            return grid()->headerData(column, Qt::Horizontal).toString();
        return grid()->data(grid()->index(row - 1, column)).toString();
    }
    void set(int index, char hi, char lo) { image.Code_Buffer[static_cast<std::size_t>(index)] = ByteText(hi, lo); }

    void TearDown() override { delete viewer.data(); }

    std::unique_ptr<CodeImage> imageStore = std::make_unique<CodeImage>();
    CodeImage& image = *imageStore;
    DeviceState device;
    QPointer<frmView_Code> viewer;
};

TEST_F(ViewCode, RowsFollowLastBlockOfTheSelectedDevice)
{
    struct Case {
        int device;
        int rows;
        const char* lastAddress;
    };
    for (const Case c : {Case{14, 1025, "0x3FF0"}, Case{5, 129, "0x07F0"}, Case{17, 513, "0x1FF0"}}) {
        Select_Device(device, c.device);
        open();
        EXPECT_EQ(grid()->rowCount() + 1, c.rows) << c.device;
        EXPECT_EQ(cell(1, 0), QStringLiteral("0x0000")) << c.device;
        EXPECT_EQ(cell(2, 0), QStringLiteral("0x0010")) << c.device;
        EXPECT_EQ(cell(c.rows - 1, 0), QLatin1String(c.lastAddress)) << c.device;
        delete viewer.data();
    }
}

TEST_F(ViewCode, WindowHeadersWidthsAndCurrentCell)
{
    open();
    EXPECT_EQ(viewer->windowTitle(), QStringLiteral("Code Buffer"));
    EXPECT_TRUE(viewer->isWindow());
    EXPECT_FALSE(viewer->isModal());
    EXPECT_EQ(viewer->findChild<QPushButton*>(QStringLiteral("cmdRefresh"))->text(), QStringLiteral("REFRESH"));
    EXPECT_EQ(viewer->findChild<QPushButton*>(QStringLiteral("cmdClose"))->text(), QStringLiteral("CLOSE"));

    ASSERT_EQ(grid()->columnCount(), 19);
    EXPECT_EQ(cell(0, 0), QStringLiteral(" ADDR"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("00"));
    EXPECT_EQ(cell(0, 11), QStringLiteral("0A"));
    EXPECT_EQ(cell(0, 16), QStringLiteral("0F"));
    EXPECT_EQ(cell(0, 17), QString());
    EXPECT_EQ(cell(0, 18), QStringLiteral("   ASCII CODE"));

    QTableView* view = viewer->MSFlexGrid1;
    EXPECT_EQ(view->columnWidth(0), twips(830, viewer));
    EXPECT_EQ(view->columnWidth(1), twips(330, viewer));
    EXPECT_EQ(view->columnWidth(16), twips(330, viewer));
    EXPECT_EQ(view->columnWidth(17), twips(100, viewer));
    EXPECT_EQ(view->columnWidth(18), twips(2200, viewer));
    EXPECT_EQ(view->currentIndex(), grid()->index(0, 1));
}

TEST_F(ViewCode, CellsAndTheCharacterColumn)
{
    set(0x10, '4', '1');   // "41": A
    set(0x11, '0', 'a');   // lower case from a file: shown upper; a line feed shows as '.'
    set(0x12, 'z', 'z');   // two non-hex characters parse as 0: NUL, a control code
    image.Code_Buffer[0x13] = ByteText::fromText(u"7");  // too short for a byte
    set(0x14, 'f', 'f');   // above 126 and not a control code: itself
    set(0x15, '8', '0');   // a C1 control code
    set(0x16, '2', '0');
    open();

    for (int c = 1; c <= 16; ++c)
        EXPECT_EQ(cell(1, c), QString()) << c;
    EXPECT_EQ(cell(1, 18), QStringLiteral("................"));

    EXPECT_EQ(cell(2, 1), QStringLiteral("41"));
    EXPECT_EQ(cell(2, 2), QStringLiteral("0A"));
    EXPECT_EQ(cell(2, 3), QStringLiteral("ZZ"));
    EXPECT_EQ(cell(2, 4), QStringLiteral("7"));
    EXPECT_EQ(cell(2, 5), QStringLiteral("FF"));
    EXPECT_EQ(cell(2, 17), QString());
    EXPECT_EQ(cell(2, 18), QStringLiteral("A...") + QChar(char16_t(0xFF)) + QStringLiteral(". ........."));
}

// One visible glyph per byte, each under its own byte: control codes (C0,
// DEL and C1) and the soft hyphen, which draws with no width, show as '.',
// every other byte as its Latin-1 character.
TEST_F(ViewCode, CharacterColumnShowsOneGlyphPerByte)
{
    struct Byte {
        int value;
        char16_t shown;
    };
    const Byte row[16] = {
        {0x00, u'.'}, {0x0A, u'.'}, {0x0D, u'.'}, {0x1F, u'.'}, {0x7F, u'.'}, {0x85, u'.'}, {0x9F, u'.'}, {0xA0, 0xA0},
        {0x41, u'A'}, {0x20, u' '}, {0x2E, u'.'}, {0x7E, u'~'}, {0xE9, 0xE9}, {0x09, u'.'}, {0xAD, u'.'}, {0xFF, 0xFF},
    };
    QString bytes;
    QString expected;
    for (const Byte& b : row) {
        bytes += test::hex2(b.value);
        expected += QChar(b.shown);
    }
    // Through the HEX reader, at the second row.
    const QString file = test::data(0x0010, bytes) + QStringLiteral("\r\n") + test::endRecord() + QStringLiteral("\r\n");
    ASSERT_TRUE(parseHexImage(file.toLatin1(), image));
    open();
    const QString text = cell(2, 18);
    ASSERT_EQ(text.size(), 16) << text.toStdString();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(text.mid(i, 1), QString(QChar(row[i].shown)))
            << "byte " << test::hex2(row[i].value).toStdString() << " at " << i;
    EXPECT_EQ(text, expected);

    // On screen in the grid's fixed-pitch font, the sixteen glyphs take
    // sixteen character widths: none vanishes, none breaks the line.
    const QFont font = viewer->MSFlexGrid1->font();
    if (QFontInfo(font).fixedPitch()) {
        const QFontMetrics metrics(font);
        EXPECT_EQ(metrics.horizontalAdvance(text), metrics.horizontalAdvance(QString(16, QLatin1Char('0'))));
    }
    EXPECT_EQ(text.indexOf(QLatin1Char('\n')), -1);
}

TEST_F(ViewCode, ShowsASnapshotUntilRefreshed)
{
    set(0, '1', '1');
    open();
    set(0, '2', '2');
    Select_Device(device, 5);  // CY8C22113: 2 KB
    EXPECT_EQ(cell(1, 1), QStringLiteral("11"));
    EXPECT_EQ(grid()->rowCount(), 1024);

    QTest::mouseClick(viewer->cmdRefresh, Qt::LeftButton);
    EXPECT_EQ(cell(1, 1), QStringLiteral("22"));
    EXPECT_EQ(grid()->rowCount(), 128);
    EXPECT_EQ(viewer->MSFlexGrid1->currentIndex(), grid()->index(0, 1));
}

TEST_F(ViewCode, OpensRightOfTheMainWindowAndCloseDiscardsIt)
{
    QWidget mainWindow;
    mainWindow.setGeometry(10, 20, 120, 100);  // room on its right (near an edge: test_screens)
    open(&mainWindow);
    const QRect o = mainWindow.frameGeometry();
    EXPECT_EQ(viewer->pos(), QPoint(o.left() + o.width() + twips(50, &mainWindow), o.top()));
    EXPECT_EQ(viewer->parentWidget(), &mainWindow);

    viewer->show();
    QTest::mouseClick(viewer->cmdClose, Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer.isNull());
}

// Escape closes the viewer, as it closes the About box and the help window,
// from the grid as from a button.
TEST_F(ViewCode, EscapeClosesIt)
{
    QWidget mainWindow;
    mainWindow.show();
    for (const char* focus : {"MSFlexGrid1", "cmdRefresh"}) {
        open(&mainWindow);
        viewer->show();
        QApplication::setActiveWindow(viewer);
        ASSERT_TRUE(QTest::qWaitForWindowActive(viewer)) << focus;
        auto* target = viewer->findChild<QWidget*>(QLatin1String(focus));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(viewer.isNull()) << focus;
    }
}

}  // namespace
}  // namespace zendrik
