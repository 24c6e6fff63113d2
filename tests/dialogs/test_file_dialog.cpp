// The faces Qt picks itself, and the file dialog of LOAD FILE.

#include "support/window_fixture.h"

#include <QAbstractItemView>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

class QtDialogs : public WindowTest {
protected:
    void SetUp() override
    {
        if (!QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
            GTEST_SKIP() << "Liberation Sans is not installed (scripts/setup.sh installs it)";
    }
    static QString face(const QWidget* w) { return QFontInfo(w->font()).family(); }
};

// Where the program sets no font of its own, Qt's default face is the
// window's family: the menus, a message box, the file dialog.
TEST_F(QtDialogs, WhereQtPicksTheFaceItIsTheWindowsFamily)
{
    auto w = openWindow();
    EXPECT_EQ(face(w->menuBar()), QStringLiteral("Liberation Sans"));
    for (QMenu* menu : w->findChildren<QMenu*>())
        EXPECT_EQ(face(menu), QStringLiteral("Liberation Sans")) << menu->objectName().toStdString();
    QStringList faces;
    modals.handler = [&](QWidget* m) {
        faces << m->objectName() + QLatin1Char(':') + face(m);
        for (const QWidget* child : m->findChildren<QWidget*>())
            if (face(child) != face(m))
                faces << child->objectName() + QLatin1Char(':') + face(child);
        if (auto* files = qobject_cast<QFileDialog*>(m)) {
            files->reject();
            return true;
        }
        return false;
    };
    w->messageBox(QStringLiteral("Error to open file."));
    find<QPushButton>(w.get(), "cmdLoad_File")->click();
    EXPECT_EQ(faces, (QStringList{QStringLiteral(":Liberation Sans"), QStringLiteral("CommonDialog1:Liberation Sans")}));
}

// LOAD FILE's dialog opens wide enough that its four columns show whole:
// each is as wide as its header and as every entry of the folder, and all
// four fit the view without a horizontal scroll bar. It stays on the screen.
TEST_F(QtDialogs, TheFileDialogShowsItsFourColumnsWhole)
{
    auto w = openWindow();
    w->loadFileAtStart(QStringLiteral(ZENDRIK_SOURCE_DIR "/examples/demo-cy8c27443.hex"));  // the dialog opens there
    bool checked = false;
    modals.handler = [&](QWidget* m) {
        auto* dialog = qobject_cast<QFileDialog*>(m);
        if (!dialog)
            return false;
        auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        EXPECT_NE(view, nullptr);
        if (!view)
            return false;
        auto* model = qobject_cast<QFileSystemModel*>(view->model());
        // The folder is read in the background: wait for its rows.
        EXPECT_TRUE(QTest::qWaitFor([&] { return model && model->rowCount(view->rootIndex()) >= 2; }, 5000));
        QTest::qWait(50);
        QHeaderView* header = view->header();
        EXPECT_EQ(header->count(), 4);
        for (int c = 0; c < header->count(); ++c) {
            const QString title = model->headerData(c, Qt::Horizontal).toString();
            EXPECT_FALSE(header->isSectionHidden(c)) << title.toStdString();
            const int content = static_cast<QAbstractItemView*>(view)->sizeHintForColumn(c);
            EXPECT_GE(header->sectionSize(c), content) << title.toStdString();
            EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << title.toStdString();
        }
        EXPECT_LE(header->length(), view->viewport()->width());
        EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
        const QRect screen = QGuiApplication::screenAt(w->frameGeometry().center())->availableGeometry();
        EXPECT_TRUE(screen.contains(dialog->frameGeometry()));
        checked = true;
        dialog->reject();
        return true;
    };
    find<QPushButton>(w.get(), "cmdLoad_File")->click();
    EXPECT_TRUE(checked);
}

}  // namespace
