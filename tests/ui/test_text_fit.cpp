// Every text of the main window shown whole: each caption, label, button
// caption, list entry and status text measured with the font really set on
// its widget against the edge of its own box and of the control beside it.

#include "image/hex_file.h"
#include "support/window_fixture.h"
#include "ui/fonts.h"
#include "ui/frmMain.h"
#include "ui/twips.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zendrik;
using namespace zendrik::test;

namespace {

std::string str(const QString& s) { return s.toStdString(); }

// Pixels a one-line text takes in `font`.
int widthOf(const QFont& font, const QString& text) { return QFontMetrics(font).horizontalAdvance(text); }

// Where a label's text starts, in its parent's coordinates.
int textLeft(const QLabel* l) { return l->x() + l->contentsRect().left() + l->margin(); }

// The status texts the operations write, read from their sources. A text put
// together from pieces has examples in `composed`: each such line must be
// covered by one, so a new status text cannot slip past this test.
QStringList statusTexts()
{
    // Fixed pieces with the usual value in place of the board's reply.
    const QStringList composed{
        QStringLiteral("ID : 000B in ZIF Socket"),
        QStringLiteral("ID : 000B on Board"),
        QStringLiteral("ID not match   [0000]"),
        QStringLiteral("ID not match   <0000>"),
        QStringLiteral("Checksum : FFFF"),
        // The firmware's own reply may run on under the progress bar.
        QStringLiteral("Firmware Version : "),
    };
    const QRegularExpression literal(QStringLiteral(R"re(QStringLiteral\("((?:[^"\\]|\\.)*)"\))re"));
    QStringList texts;
    const QDir dir(QStringLiteral(ZENDRIK_SOURCE_DIR "/src/operations"));
    for (const QString& name : dir.entryList({QStringLiteral("*.cpp")})) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << str(file.fileName());
        int number = 0;
        for (const QByteArray& raw : file.readAll().split('\n')) {
            ++number;
            const QString line = QString::fromUtf8(raw);
            if (!line.contains(QLatin1String("setStatus(")))
                continue;
            QStringList pieces;
            for (const auto& m : literal.globalMatch(line))
                pieces << m.captured(1);
            if (pieces.isEmpty())
                continue;  // emptied
            if (line.contains(QLatin1String(" + "))) {
                const auto example = std::find_if(composed.begin(), composed.end(),
                                                  [&](const QString& e) { return e.startsWith(pieces.front()); });
                if (example == composed.end())
                    ADD_FAILURE() << str(name) << ":" << number << ": no example of the status text " << str(line.trimmed());
                else
                    texts << *example;
            } else {
                texts << pieces;  // one text, or the two sides of a choice
            }
        }
    }
    texts.removeDuplicates();
    return texts;
}

class TextFit : public WindowTest {
protected:
    void SetUp() override
    {
        if (!QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
            GTEST_SKIP() << "the Liberation fonts (Debian package fonts-liberation) are not installed; "
                            "scripts/setup.sh installs them";
        w = openWindow();
        QCoreApplication::processEvents();  // the status bar lays out its panels
    }

    template <typename T>
    T* get(const char* name)
    {
        T* c = find<T>(w.get(), name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    // The font asks for `family` and is drawn in it, not in a substitute.
    // Liberation 2 releases have no Narrow cut: Liberation Sans stands in.
    static void expectLiberation(const QWidget* c, const QString& family = QStringLiteral("Liberation Sans"))
    {
        EXPECT_EQ(c->font().family(), family) << str(c->objectName());
        const bool narrowMissing = family.endsWith(QLatin1String("Narrow")) && !QFontDatabase::hasFamily(family);
        EXPECT_EQ(QFontInfo(c->font()).family(), narrowMissing ? QStringLiteral("Liberation Sans") : family)
            << str(c->objectName());
    }

    std::unique_ptr<frmMain> w;
};

TEST_F(TextFit, TheWindowDrawsInLiberationFonts)
{
    for (const char* name : {"Label1", "lblFile_Update", "lblFile_Date_Time", "Label2", "cmbDevice", "Frame1", "Label3",
                             "lblMemory", "Label4", "lblChecksum", "Label5", "lblIsp_Mode", "Label6", "txtFile_Name",
                             "StatusBar1_Panel1", "StatusBar1_Panel2"})
        expectLiberation(get<QWidget>(name));
    for (const char* name : {"cmdLoad_File", "cmdRead", "cmdVerify", "cmdAuto_Program"}) {
        auto* b = get<QPushButton>(name);
        expectLiberation(b, QStringLiteral("Liberation Sans Narrow"));
        EXPECT_TRUE(b->font().bold()) << name;
        // The narrow cut keeps the buttons at their full sizes.
        if (QFontDatabase::hasFamily(QStringLiteral("Liberation Sans Narrow"))) {
            EXPECT_EQ(b->font().pointSizeF(), b->objectName() == QLatin1String("cmdAuto_Program") ? 14.25 : 11.25)
                << name;
        }
    }
    EXPECT_TRUE(get<QGroupBox>("Frame1")->font().bold());
    for (const char* name : {"Label1", "Label2"})
        EXPECT_EQ(get<QLabel>(name)->font(), fontOf(sansFamily(), 9.75, true)) << name;
    for (const char* name : {"Label3", "Label4", "Label5", "Label6", "lblMemory", "lblChecksum", "lblIsp_Mode"})
        EXPECT_EQ(get<QLabel>(name)->font(), fontOf(sansFamily(), 9.75)) << name;

    // The list inside the bold frame draws its entries plain, in the box
    // and in its pop-up alike.
    auto* protection = get<QComboBox>("cmbProtection");
    expectLiberation(protection, QStringLiteral("Liberation Sans Narrow"));
    EXPECT_FALSE(protection->font().bold());
    EXPECT_EQ(protection->view()->font(), protection->font());
    EXPECT_FALSE(protection->view()->font().bold());
}

TEST_F(TextFit, CaptionsAndLabelsEndBeforeTheControlBesideThem)
{
    struct Row {
        const char* label;
        const char* next;  // the control to its right on the same row, if any
    };
    const Row rows[] = {
        {"Label1", "txtFile_Name"}, {"lblFile_Update", "lblFile_Date_Time"},
        {"lblFile_Date_Time", nullptr}, {"Label2", "cmbDevice"},
        {"Label3", "lblMemory"}, {"Label4", "lblChecksum"},
        {"Label5", "lblIsp_Mode"}, {"Label6", "cmbProtection"},
    };
    for (const Row& r : rows) {
        auto* l = get<QLabel>(r.label);
        int edge = l->geometry().right() + 1;
        if (r.next)
            edge = std::min(edge, get<QWidget>(r.next)->x());
        const int end = textLeft(l) + widthOf(l->font(), l->text());
        EXPECT_LE(end, edge) << r.label << " \"" << str(l->text()) << "\" ends " << end - edge << " px too far";
        EXPECT_LE(QFontMetrics(l->font()).height(), l->height()) << r.label;
    }
    // The example of the report: the caption ends before the date begins.
    auto* update = get<QLabel>("lblFile_Update");
    EXPECT_LT(textLeft(update) + widthOf(update->font(), update->text()), twips(1320, w.get()));

    // Dates as the date label shows them.
    auto* date = get<QLabel>("lblFile_Date_Time");
    for (const QString& text :
         {dateLabelText(QDateTime(QDate(2026, 12, 13), QTime(3, 29, 22))), QStringLiteral("13 Dec 2026 03:29:22"),
          QStringLiteral("--/--/--")})
        EXPECT_LE(widthOf(date->font(), text), date->width()) << str(text);

    // The value labels size to their text; for every device (and a checksum
    // of the widest digits) they stay inside the frame.
    auto* device = get<QComboBox>("cmbDevice");
    auto* frame = get<QGroupBox>("Frame1");
    const int frameEdge = frame->width() - frame->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, frame);
    w->showLoadedFile(QString(), QString(), QStringLiteral(": FFFF"));
    for (int i = 0; i < device->count(); ++i) {
        device->setCurrentIndex(i);
        emit device->activated(i);
        for (const char* name : {"lblMemory", "lblChecksum", "lblIsp_Mode"}) {
            auto* l = get<QLabel>(name);
            EXPECT_LE(widthOf(l->font(), l->text()), l->width()) << name << " " << str(l->text());
            EXPECT_LE(textLeft(l) + widthOf(l->font(), l->text()), frameEdge) << name << " " << str(l->text());
        }
    }
}

TEST_F(TextFit, ButtonCaptionsListEntriesAndTheFrameCaptionFitTheirBoxes)
{
    for (const char* name : {"cmdLoad_File", "cmdRead", "cmdVerify", "cmdAuto_Program"}) {
        auto* b = get<QPushButton>(name);
        QStyleOptionButton option;
        option.initFrom(b);
        const int contents = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b).width();
        const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, b);
        EXPECT_LE(widthOf(b->font(), b->text()) + 2 * margin, contents) << name;
        EXPECT_LE(QFontMetrics(b->font()).height(), b->height()) << name;
    }

    for (const char* name : {"cmbDevice", "cmbProtection"}) {
        auto* box = get<QComboBox>(name);
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = box->isEditable();
        option.frame = box->hasFrame();
        const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
        ASSERT_GT(box->count(), 0) << name;
        for (int i = 0; i < box->count(); ++i) {
            const QString entry = box->itemText(i);
            // The label keeps a pixel free on each side of the field.
            EXPECT_LE(widthOf(box->font(), entry), field.width() - 2) << name << " \"" << str(entry) << "\"";
        }
        EXPECT_LE(QFontMetrics(box->font()).height(), field.height()) << name;
    }
    EXPECT_EQ(get<QComboBox>("cmbProtection")->itemText(4), QStringLiteral("Protection from file [hex]"));

    auto* frame = get<QGroupBox>("Frame1");
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    const QRect title = frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
    const int frameEdge = frame->width() - frame->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, frame);
    EXPECT_LE(title.left() + widthOf(frame->font(), frame->title()), frameEdge);
}

TEST_F(TextFit, StatusTextsEndBeforeTheProgressBar)
{
    auto* portPanel = get<QLabel>("StatusBar1_Panel1");
    QStringList ports{QStringLiteral("Disconnect")};
    for (int n = 1; n <= 8; ++n)
        ports << QStringLiteral(" COM %1").arg(n);
    for (const QString& text : ports)
        EXPECT_LE(portPanel->margin() + widthOf(portPanel->font(), text), portPanel->contentsRect().width()) << str(text);

    auto* bar = get<QProgressBar>("ProgressBar1");
    auto* panel = get<QLabel>("StatusBar1_Panel2");
    ASSERT_EQ(bar->x(), twips(3720, w.get()));
    const int start = panel->mapTo(w->centralWidget(), QPoint(panel->contentsRect().left() + panel->margin(), 0)).x();
    const int room = twips(3720, w.get()) - start;
    ASSERT_GT(room, 0);

    const QStringList texts = statusTexts();
    // The sources were read: the texts of the report are among them.
    for (const char* t : {"Program chip complete.", "Programmer not found!!!.", "Reset to RUN ", "Protection Error."})
        EXPECT_TRUE(texts.contains(QLatin1String(t))) << t;
    for (const QString& text : texts) {
        w->setStatus(text);
        EXPECT_EQ(panel->text(), text);
        EXPECT_LE(widthOf(panel->font(), text), room)
            << "\"" << str(text) << "\" runs " << widthOf(panel->font(), text) - room << " px under the progress bar";
    }
    EXPECT_LE(QFontMetrics(panel->font()).height(), panel->height());
}

}  // namespace
