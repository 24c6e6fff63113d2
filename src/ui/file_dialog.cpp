#include "ui/file_dialog.h"

#include "ui/twips.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <initializer_list>

namespace zendrik {

namespace {

// Qt names the detail view of its file dialog "treeView"; its columns are
// name, size, type and date modified.
QTreeView* detailView(QFileDialog* dialog) { return dialog->findChild<QTreeView*>(QStringLiteral("treeView")); }

// The widest of `texts` as a cell of `view` draws it, margins included.
int cellWidth(const QTreeView* view, std::initializer_list<QString> texts)
{
    const QFontMetrics metrics(view->font());
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    int widest = 0;
    for (const QString& t : texts)
        widest = std::max(widest, metrics.horizontalAdvance(t));
    return widest + 2 * margin + metrics.horizontalAdvance(QLatin1Char(' '));
}

}  // namespace

OpenFileDialog::OpenFileDialog(QWidget* parent) : QFileDialog(parent)
{
    setOption(QFileDialog::DontUseNativeDialog);
    sizeColumns();
}

// Qt sizes the size, type and date columns for short English samples; a
// date in the user's format or a file type's long name is cut. Each gets
// the width of the longest text it can hold here: sizes up to 1023.99 of a
// unit, the types of the files the filters show and of a folder, a date and
// time with the widest digits.
void OpenFileDialog::sizeColumns()
{
    QTreeView* view = detailView(this);
    if (!view)
        return;
    const QLocale locale = QLocale::system();
    const qint64 mib = qint64{1024} * 1024;
    const QDateTime lateDate(QDate(2000, 12, 28), QTime(23, 58, 58));
    const QMimeDatabase mime;
    auto type = [&](const char* name) {
        return mime.mimeTypeForFile(QLatin1String(name), QMimeDatabase::MatchExtension).comment();
    };
    const int wanted[] = {
        0,  // the name column keeps Qt's width, and takes what is left
        cellWidth(view, {locale.formattedDataSize(1023), locale.formattedDataSize(1023 * mib + 1023 * 1024),
                         locale.formattedDataSize(1023 * 1024 * mib + 1023 * mib)}),
        cellWidth(view, {type("a.hex"), type("a.txt"), tr("Folder"), tr("File Folder")}),
        cellWidth(view, {locale.toString(lateDate, QLocale::ShortFormat),
                         QLocale().toString(lateDate, QLocale::ShortFormat)}),
    };
    QHeaderView* header = view->header();
    for (int c = 1; c < 4 && c < header->count(); ++c)
        header->resizeSection(c, std::max({header->sectionSize(c), header->sectionSizeHint(c), wanted[c]}));
}

// The dialog is as wide as its columns need, within the screen. Only now,
// with every child laid out, does the view know how wide it is.
void OpenFileDialog::widenForColumns()
{
    QTreeView* view = detailView(this);
    if (!view)
        return;
    const int most = availableAreaFor(parentWidget()).width() - (frameGeometry().width() - width());
    // The splitter may give part of a wider dialog to the sidebar: measure
    // again after each step.
    for (int step = 0; step < 4; ++step) {
        const int needed = view->header()->length() + view->verticalScrollBar()->sizeHint().width();
        const int missing = needed - view->viewport()->width();
        if (missing <= 0 || width() >= most)
            break;
        resize(std::min(most, width() + missing), height());
    }
}

void OpenFileDialog::showEvent(QShowEvent* event)
{
    if (!event->spontaneous())
        widenForColumns();
    // Qt centres the dialog over the main window here.
    QFileDialog::showEvent(event);
    if (!event->spontaneous())
        keepInside(this, availableAreaFor(parentWidget()));
}

}  // namespace zendrik
