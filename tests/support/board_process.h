#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "support/board_child.h"
#include "support/qt_printers.h"

namespace zendrik::test {

// Runs zendrik-board as a child process on a fresh pseudo-terminal, with a
// command log and a dump file in a temporary folder.
class BoardProcess {
public:
    BoardProcess() = default;
    ~BoardProcess() { stop(); }

    // Starts the board with `args` (plus --log and --dump); returns false when
    // it did not print its slave path within a few seconds.
    bool start(const QStringList& args = {});
    // SIGTERM, then waits: the board writes its dump on the way out.
    void stop();
    // SIGKILL: the board vanishes mid-exchange, writing no dump (an unplugged cable).
    void kill();
    bool running() { return child_.running(); }

    QString path() const { return path_; }
    QString logPath() const { return dir_.filePath(QStringLiteral("board.log")); }
    QString dumpPath() const { return dir_.filePath(QStringLiteral("board.dump")); }
    QString tempPath(const QString& name) const { return dir_.filePath(name); }

    // Every command line the board received, unescaped, CR included.
    QStringList commands() const;
    // The same with the baud rate the line came in at.
    QList<QPair<int, QString>> entries() const;
    // With --sysfs: the latency timer each entry's reply met, as the log
    // notes it ("1", "16, not held"; empty for an entry without a reply).
    QStringList timers() const;
    // Forgets what was logged so far (the next commands() starts empty).
    void clearLog();

    // From the dump (valid after stop()): the whole flash and the protection
    // bytes of every bank, in order.
    QByteArray flash() const;
    QByteArray protection() const;
    QString dumpText() const;
    // What the board printed after its path (valid after stop()).
    QString standardOutput() const { return QString::fromStdString(out_); }

    static QString executable();
    static QString unescape(const QString& escaped);

private:
    QTemporaryDir dir_;
    BoardChild child_;
    QString path_;
    std::string out_;
    qsizetype logSkip_ = 0;
    // The log's lines since the last clearLog(), blank ones left out.
    QList<QByteArray> logLines() const;
};

}  // namespace zendrik::test
