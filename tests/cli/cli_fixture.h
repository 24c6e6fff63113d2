#pragma once

#include "devices/devices.h"
#include "settings/config.h"
#include "support/board_process.h"
#include "support/streams.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zendrik::test {

// What one run of zendrik-cli left behind.
struct CliResult {
    int exit = -1;
    QStringList out;  // standard output, one entry a line
    QStringList err;  // standard error, one entry a line
    QByteArray rawOut;
    QByteArray rawErr;
};

inline QStringList lines(const QByteArray& text)
{
    QStringList out = QString::fromLocal8Bit(text).split(QLatin1Char('\n'));
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One report line as JSON; a line that does not parse fails the test.
inline QJsonObject record(const QByteArray& line)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    return doc.object();
}

// Every record of a report file, in order.
inline QList<QJsonObject> records(const QString& path)
{
    QList<QJsonObject> out;
    for (const QByteArray& line : readFile(path).split('\n'))
        if (!line.isEmpty())
            out << record(line);
    return out;
}

inline QString cliExecutable() { return QStringLiteral(ZENDRIK_BIN_DIR "/zendrik-cli"); }

// Runs zendrik-cli to its end with `args` as they stand.
inline CliResult runCli(const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(cliExecutable(), args);
    CliResult r;
    if (!p.waitForStarted(5000) || !p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << "zendrik-cli did not finish: " << args.join(QLatin1Char(' ')).toStdString();
        return r;
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.rawOut = p.readAllStandardOutput();
    r.rawErr = p.readAllStandardError();
    r.out = lines(r.rawOut);
    r.err = lines(r.rawErr);
    return r;
}

// Runs zendrik-cli with its standard error on a terminal of its own (a
// pseudo-terminal the test reads), as a user at a console sees it. Returns
// what the terminal received; standard output and the exit status go to the
// pointers given.
inline QByteArray runOnTerminal(const QStringList& args, int* exitCode, QByteArray* out = nullptr)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    QProcess p;
    p.setStandardErrorFile(QString::fromLocal8Bit(::ptsname(master)));
    p.start(cliExecutable(), args);
    QByteArray tty;
    char buffer[4096];
    auto drain = [&] {
        ssize_t n;
        while ((n = ::read(master, buffer, sizeof buffer)) > 0)
            tty.append(buffer, n);
    };
    QDeadlineTimer deadline(30000);
    while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        p.waitForFinished(20);
        drain();
    }
    drain();
    ::close(master);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    if (out)
        *out = p.readAllStandardOutput();
    return tty;
}

// A virtual board, a settings file in a temporary folder and a way to run
// the command line against both.
class CliFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Built-in defaults unless a test writes its own settings: the user's
        // own settings file might hold anything.
        writeConfig({});
    }

    void startBoard(const QStringList& args = {}) { ASSERT_TRUE(board.start(args)) << "virtual board did not start"; }

    QString path(const QString& name) const { return dir.filePath(name); }

    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }

    void writeConfig(const ConfigValues& v) { configPath = writeFile(QStringLiteral("config.jqx"), formatConfig(v)); }

    // -p <board> --config <file> ARGS
    CliResult cli(const QStringList& args)
    {
        return runCli(QStringList{QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath} + args);
    }

    // What the board received after the connection's three "90\r".
    QStringList sent()
    {
        QStringList c = board.commands();
        const QStringList connect(3, QStringLiteral("90\r"));
        EXPECT_EQ(c.mid(0, 3), connect);
        return c.mid(3);
    }

    // Bytes of a board dump that holds `flash` for `device`, for --load.
    QString boardDump(const DeviceInfo& device, const QByteArray& flash)
    {
        QByteArray text = "device " + QByteArray(device.name.data(), static_cast<qsizetype>(device.name.size())) + '\n';
        for (qsizetype a = 0; a < flash.size(); a += 64)
            text += "flash " + QByteArray::number(a, 16).rightJustified(5, '0') + ' ' + flash.mid(a, 64).toHex().toUpper() +
                    '\n';
        return writeFile(QStringLiteral("chip.dump"), text);
    }

    QTemporaryDir dir;
    QString configPath;
    BoardProcess board;
};

// Sends `sig` to a running program and returns what `count()` read at that
// moment. Reading board logs takes a while on a loaded machine, so the
// program is held still meanwhile, until what it already wrote has reached
// the logs (the count stays put for 100 ms).
template <typename Count>
auto signalAtCount(qint64 processId, int sig, Count count)
{
    const auto pid = static_cast<pid_t>(processId);
    ::kill(pid, SIGSTOP);
    auto counted = count();
    for (QDeadlineTimer settled(3000); !settled.hasExpired();) {
        QThread::msleep(100);
        auto now = count();
        if (now == counted)
            break;
        counted = now;
    }
    ::kill(pid, sig);
    ::kill(pid, SIGCONT);
    return counted;
}

}  // namespace zendrik::test
