// zendrik FILE: the file named on the command line is loaded after the stored
// settings, exactly as LOAD FILE loads the file chosen in its dialog.

#include "devices/devices.h"
#include "support/window_fixture.h"
#include "ui/frmMain.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

class StartFile : public WindowTest {
protected:
    // What the window shows of a loaded file, and the image behind it.
    struct Shown {
        QString name, date, checksum;
        QStringList image;
        bool operator==(const Shown&) const = default;
    };
    static Shown shown(frmMain* w)
    {
        Shown s{find<QLineEdit>(w, "txtFile_Name")->text(), find<QLabel>(w, "lblFile_Date_Time")->text(),
                find<QLabel>(w, "lblChecksum")->text(), {}};
        for (const ByteText& b : w->session().image.Code_Buffer)
            s.image << b.text();
        return s;
    }
};

TEST_F(StartFile, RelativeNameLoadsAfterTheStoredSettingsAsTheDialogWould)
{
    const int device = *findDevice("CY8C29466");
    writeFile(configPath(), QStringLiteral("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  1\r\nDEVICE =  %1\r\n"
                                           "PROTECTION =  0\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 0\r\n")
                                .arg(device)
                                .toLatin1());
    ASSERT_TRUE(startBoard({QStringLiteral("--device"), QStringLiteral("CY8C29466")}));
    const QString examples = QStringLiteral(ZENDRIK_SOURCE_DIR "/examples");
    const QString cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(examples));

    auto w = openWindow();
    w->loadFileAtStart(QStringLiteral("demo-cy8c29466.hex"));
    QDir::setCurrent(cwd);
    const Shown fromCommandLine = shown(w.get());

    // The settings stand: port open, their device selected.
    EXPECT_TRUE(startup.isEmpty()) << startup.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(modals.seen.isEmpty()) << modals.seen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(w->session().link.Com_Port, 1);
    EXPECT_EQ(find<QComboBox>(w.get(), "cmbDevice")->currentText(), QStringLiteral("CY8C29466"));
    // The name is the whole path, so the date refresh and the reload before
    // programming find the file from any folder.
    EXPECT_EQ(fromCommandLine.name, examples + QStringLiteral("/demo-cy8c29466.hex"));
    EXPECT_EQ(fromCommandLine.checksum, QStringLiteral(": 78C0  , [Hex File]"));

    // LOAD FILE with the same file, over a cleared image, shows the same.
    w->session().image.Code_Buffer.fill(ByteText('0', '0'));
    modals.handler = [&](QWidget* m) {
        auto* dialog = qobject_cast<QFileDialog*>(m);
        if (!dialog)
            return false;
        dialog->selectFile(fromCommandLine.name);
        static_cast<QDialog*>(dialog)->accept();
        return true;
    };
    find<QPushButton>(w.get(), "cmdLoad_File")->click();
    EXPECT_TRUE(shown(w.get()) == fromCommandLine);
}

TEST_F(StartFile, AFileThatDoesNotLoadIsReportedAfterTheSettingsAndChangesNothing)
{
    auto w = openWindow();
    const Shown before = shown(w.get());
    const QString broken = dir.filePath(QStringLiteral("broken.hex"));
    writeFile(broken, ":10000000FFFF\r\n");
    for (const QString& path : {broken, dir.filePath(QStringLiteral("missing.hex")), dir.path()}) {
        modals.seen.clear();
        w->loadFileAtStart(path);
        EXPECT_EQ(modals.seen, QStringList{QStringLiteral("box:Error to open file.")}) << path.toStdString();
        EXPECT_TRUE(shown(w.get()) == before) << path.toStdString();
    }
    // The settings' message came first, at start-up.
    EXPECT_EQ(startup, QStringList{QStringLiteral("box:Error to load config ") + configPath()});
}

}  // namespace
