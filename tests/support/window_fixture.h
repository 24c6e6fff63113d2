#pragma once

#include "support/board_process.h"
#include "support/isolated_ports.h"
#include "support/modal_watcher.h"
#include "ui/frmMain.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zendrik::test {

// The main window in a test: its settings file in a temporary folder, the
// machine's serial ports kept out, a virtual board on COM1 when asked for,
// and every modal window answered (what start-up showed is kept apart).
class WindowTest : public ::testing::Test {
protected:
    QString configPath() const { return dir.filePath(QStringLiteral("config.jqx")); }

    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray readFile(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool startBoard(const QStringList& args = {})
    {
        if (!board.start(args))
            return false;
        ports.use(1, board.path());
        return true;
    }

    // Creates the window and runs its start-up; `end` stands in for ending
    // the program (File, Exit).
    std::unique_ptr<frmMain> openWindow(std::function<void()> end = {})
    {
        auto w = std::make_unique<frmMain>(frmMain::Options{configPath(), std::move(end)});
        w->Form_Load();
        w->show();
        startup = modals.seen;
        modals.seen.clear();
        return w;
    }

    template <typename T>
    static T* find(QWidget* w, const char* name)
    {
        return w->findChild<T*>(QLatin1String(name));
    }
    static QAction* action(QWidget* w, const char* name) { return find<QAction>(w, name); }

    IsolatedPorts ports;
    QTemporaryDir dir;
    BoardProcess board;
    ModalWatcher modals;
    QStringList startup;  // what the start-up showed in modal windows
};

}  // namespace zendrik::test
