#pragma once

// Runs a program the way a plain user meets it: dropped to `nobody` (no
// supplementary groups), and where asked inside a private mount namespace
// with a small tmpfs (a full disk) or folders bound over others (a lock
// folder of the test's own). The tests run as root, so these cases cannot be
// had in the test process itself. Where the machine refuses (no unshare or
// setpriv, no right to a mount namespace, not root), the test is skipped
// with the reason printed:
//
//     Confinement c;
//     c.tmpfsAt = dir.filePath("disk");
//     c.tmpfsKb = 8;
//     ZENDRIK_SKIP_UNLESS_CONFINABLE(c);
//     const ConfinedResult r = runConfined(cliExecutable(), args, c);
//
// What the child reads or writes must be reachable by nobody: see
// openToNobody().

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zendrik::test {

struct Confinement {
    // Drop to the user nobody and its group before the program starts.
    bool asNobody = true;
    // A fresh tmpfs of tmpfsKb KiB (mode 1777, like /tmp) mounted on this
    // existing folder for the run only; empty for none.
    QString tmpfsAt;
    int tmpfsKb = 64;
    // Copied into the tmpfs (as root, modes and owners kept) before the run.
    QString seedFrom;
    // The tmpfs's contents are copied here after the run, for the test to see.
    QString copyBackTo;
    // (folder, target): `folder` is bound over `target` for the run.
    QList<QPair<QString, QString>> binds;
    // What the program reads on its standard input, then its end; empty: a
    // standard input that stays open and silent.
    QByteArray standardInput;

    bool needsNamespace() const { return !tmpfsAt.isEmpty() || !binds.isEmpty(); }
};

struct ConfinedResult {
    int exit = -1;  // -1: crashed or did not finish
    QByteArray out;
    QByteArray err;
};

namespace confined_detail {

inline QString quoted(const QString& s)
{
    QString q = s;
    q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// The command line that runs program + args under `c`.
inline QStringList wrapped(const QString& program, const QStringList& args, const Confinement& c, QString* problem)
{
    QStringList command{program};
    command += args;
    if (c.asNobody) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            *problem = QStringLiteral("there is no user nobody");
            return {};
        }
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                              QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                              QStringLiteral("--")} +
                  command;
    }
    if (!c.needsNamespace())
        return command;

    QStringList script{QStringLiteral("set -e")};
    for (const auto& [folder, target] : c.binds)
        script << QStringLiteral("mount --bind %1 %2").arg(quoted(folder), quoted(target));
    if (!c.tmpfsAt.isEmpty()) {
        script << QStringLiteral("mount -t tmpfs -o size=%1k,mode=1777 zendrik-test %2").arg(c.tmpfsKb).arg(quoted(c.tmpfsAt));
        if (!c.seedFrom.isEmpty())
            // cp -a gives the tmpfs the seed folder's own mode too: set it back.
            script << QStringLiteral("cp -a %1/. %2/").arg(quoted(c.seedFrom), quoted(c.tmpfsAt))
                   << QStringLiteral("chmod 1777 %1").arg(quoted(c.tmpfsAt));
    }
    script << QStringLiteral("set +e") << QStringLiteral("\"$@\"") << QStringLiteral("rc=$?");
    if (!c.tmpfsAt.isEmpty() && !c.copyBackTo.isEmpty())
        script << QStringLiteral("cp -a %1/. %2/ || exit 125").arg(quoted(c.tmpfsAt), quoted(c.copyBackTo));
    script << QStringLiteral("exit $rc");
    // util-linux's unshare makes every mount private to the new namespace, so
    // nothing mounted here is seen outside, and it all goes with the child.
    return QStringList{QStringLiteral("unshare"), QStringLiteral("--mount"), QStringLiteral("--propagation"),
                       QStringLiteral("private"), QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                       script.join(QLatin1Char('\n')), QStringLiteral("sh")} +
           command;
}

inline ConfinedResult run(const QStringList& command, const QProcessEnvironment& env, int timeoutMs,
                          const QByteArray& input = {})
{
    ConfinedResult r;
    QProcess p;
    p.setProcessEnvironment(env);
    // The child's working folder must be one nobody may enter.
    p.setWorkingDirectory(QStringLiteral("/"));
    p.start(command.first(), command.mid(1));
    if (!p.waitForStarted(5000)) {
        r.err = p.errorString().toLocal8Bit();
        return r;
    }
    if (!input.isEmpty()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        ADD_FAILURE() << "did not finish: " << command.join(QLatin1Char(' ')).toStdString();
    }
    r.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

}  // namespace confined_detail

// Why this machine cannot run a program under `c`, or nullopt when it can.
// Tried once per kind of confinement with /bin/true.
inline std::optional<QString> confinementRefused(const Confinement& c)
{
    static QMap<int, std::optional<QString>> known;
    const int kind = (c.asNobody ? 1 : 0) | (c.binds.isEmpty() ? 0 : 2) | (c.tmpfsAt.isEmpty() ? 0 : 4);
    if (known.contains(kind))
        return known[kind];
    std::optional<QString> why;
    if (c.needsNamespace() && ::geteuid() != 0) {
        why = QStringLiteral("a private mount namespace needs root, and the tests do not run as root");
    } else {
        QTemporaryDir scratch;
        Confinement probe;
        probe.asNobody = c.asNobody;
        if (!c.tmpfsAt.isEmpty())
            probe.tmpfsAt = scratch.path();
        if (!c.binds.isEmpty())
            probe.binds = {{scratch.path(), scratch.path()}};
        QString problem;
        const QStringList command = confined_detail::wrapped(QStringLiteral("/bin/true"), {}, probe, &problem);
        if (command.isEmpty()) {
            why = problem;
        } else {
            const ConfinedResult r = confined_detail::run(command, QProcessEnvironment::systemEnvironment(), 10000);
            if (r.exit != 0)
                why = QStringLiteral("this machine refuses `%1`: %2")
                          .arg(command.join(QLatin1Char(' ')), QString::fromLocal8Bit(r.err).trimmed());
        }
    }
    known[kind] = why;
    return why;
}

#define ZENDRIK_SKIP_UNLESS_CONFINABLE(confinement)                                              \
    do {                                                                                         \
        if (const auto zendrikWhy_ = ::zendrik::test::confinementRefused(confinement))           \
            GTEST_SKIP() << "cannot run as a plain user here: " << zendrikWhy_->toStdString();    \
    } while (false)

// Runs `program` with `args` under `c` to its end. Call
// ZENDRIK_SKIP_UNLESS_CONFINABLE(c) first.
inline ConfinedResult runConfined(const QString& program, const QStringList& args, const Confinement& c,
                                  const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                                  int timeoutMs = 120000)
{
    QString problem;
    const QStringList command = confined_detail::wrapped(program, args, c, &problem);
    if (command.isEmpty()) {
        ConfinedResult r;
        r.err = problem.toLocal8Bit();
        ADD_FAILURE() << problem.toStdString();
        return r;
    }
    return confined_detail::run(command, env, timeoutMs, c.standardInput);
}

// Makes `path` usable by nobody: a folder becomes world-writable and sticky
// (as /tmp is), a character device (the virtual board's terminal) readable
// and writable by all, a file readable by all; every folder above it is
// made enterable. Temporary folders are made private (0700) by default.
inline void openToNobody(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    ASSERT_EQ(::stat(native.constData(), &st), 0) << path.toStdString();
    mode_t mode = 0644;
    if (S_ISDIR(st.st_mode))
        mode = 01777;
    else if (S_ISCHR(st.st_mode))
        mode = 0666;
    ASSERT_EQ(::chmod(native.constData(), mode), 0) << path.toStdString();
    for (QDir up = QFileInfo(path).absoluteDir(); !up.isRoot(); up.cdUp()) {
        const QByteArray folder = QFile::encodeName(up.absolutePath());
        if (::stat(folder.constData(), &st) == 0 && (st.st_mode & S_IXOTH) == 0) {
            ASSERT_EQ(::chmod(folder.constData(), st.st_mode | S_IXOTH), 0) << up.absolutePath().toStdString();
        }
    }
}

}  // namespace zendrik::test
