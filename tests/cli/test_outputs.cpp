// zendrik-cli's outputs and its port lock as a plain user meets them: run as
// nobody, on a full disk (a small tmpfs) or with a lock folder of the test's
// own, against the virtual board. An output that cannot be written is
// refused before the board hears a word; one that fills the disk says so and
// leaves nothing half-written.

#include "cli_fixture.h"

#include "image/hex_writer.h"
#include "support/confined_run.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zendrik;
using namespace zendrik::test;

namespace {

uid_t nobodyUid()
{
    const passwd* p = ::getpwnam("nobody");
    return p ? p->pw_uid : 65534;
}

void giveToNobody(const QString& path)
{
    ASSERT_EQ(::chown(QFile::encodeName(path).constData(), nobodyUid(), static_cast<gid_t>(-1)), 0) << path.toStdString();
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

class CliOutputs : public CliFixture {
protected:
    void SetUp() override
    {
        CliFixture::SetUp();
        openToNobody(dir.path());
        ASSERT_EQ(::chmod(QFile::encodeName(configPath).constData(), 0644), 0);
    }

    void startReachableBoard(const QStringList& args = {})
    {
        startBoard(args);
        openToNobody(board.path());
    }

    // -p <board> --config <file> ARGS, run under `c`.
    CliResult cliAs(const Confinement& c, const QStringList& args)
    {
        const ConfinedResult r = runConfined(
            cliExecutable(), QStringList{QStringLiteral("-p"), board.path(), QStringLiteral("--config"), configPath} + args, c);
        CliResult out;
        out.exit = r.exit;
        out.rawOut = r.out;
        out.rawErr = r.err;
        out.out = lines(r.out);
        out.err = lines(r.err);
        return out;
    }

    QString makeFolder(const QString& name, mode_t mode)
    {
        EXPECT_TRUE(QDir(dir.path()).mkpath(name));
        EXPECT_EQ(::chmod(QFile::encodeName(path(name)).constData(), mode), 0);
        return path(name);
    }
};

// --report on a FIFO: one nobody reads is refused at once with the reason and
// nothing sent; one that is read gets the record.
TEST_F(CliOutputs, AReportFifoIsOpenedWithoutWaiting)
{
    startBoard();
    const QString fifo = path(QStringLiteral("report.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

    QElapsedTimer t;
    t.start();
    CliResult r = cli({QStringLiteral("--report"), fifo, QStringLiteral("id")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: cannot append to the report ") + fifo +
                                 QStringLiteral(": no reader on the FIFO")});
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(board.commands().isEmpty());

    // A reader that is there before the run (a record is far smaller than
    // the FIFO's buffer, so it waits there until read).
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    r = cli({QStringLiteral("-q"), QStringLiteral("--report"), fifo, QStringLiteral("id")});
    QByteArray got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
        got.append(buffer, n);
    ::close(reader);
    EXPECT_EQ(r.exit, 0);
    EXPECT_EQ(r.out, QStringList{QStringLiteral("000B")});
    EXPECT_TRUE(got.endsWith('\n') && got.count('\n') == 1) << got.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(got).object().value(QStringLiteral("outcome")).toString(), QStringLiteral("done"));
}

// read -o to a target the user cannot write: refused before the first
// command, the target left as it was. Run as nobody, since root may write
// almost anything.
TEST_F(CliOutputs, UnwritableReadTargetsAreRefusedBeforeTheFirstCommand)
{
    Confinement asNobody;
    ZENDRIK_SKIP_UNLESS_CONFINABLE(asNobody);
    startReachableBoard();

    const QString fifo = path(QStringLiteral("out.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(fifo).constData(), 0666), 0);
    const QString readOnly = writeFile(QStringLiteral("readonly.hex"), "old\n");
    giveToNobody(readOnly);
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
    const QString locked = makeFolder(QStringLiteral("locked"), 0755);
    const QString link = path(QStringLiteral("link.hex"));
    ASSERT_TRUE(QFile::link(locked + QStringLiteral("/out.hex"), link));
    // Writable by all, but in the sticky folder only its owner (root) may
    // rename a new file over it.
    const QString others = writeFile(QStringLiteral("others.hex"), "old\n");
    ASSERT_EQ(::chmod(QFile::encodeName(others).constData(), 0666), 0);

    struct Target {
        QString path;
        QString why;
    };
    const Target targets[] = {
        {fifo, QStringLiteral("no reader on the FIFO ") + fifo},
        {readOnly, readOnly + QStringLiteral(" is read-only")},
        {link, QStringLiteral("the folder of %1 (a link to %2/out.hex) is not writable").arg(link, locked)},
        {others, others + QStringLiteral(" belongs to another user in a sticky folder, so it cannot be replaced")},
    };
    for (const Target& t : targets) {
        SCOPED_TRACE(t.path.toStdString());
        board.clearLog();
        const CliResult r = cliAs(asNobody, {QStringLiteral("read"), QStringLiteral("-o"), t.path});
        EXPECT_EQ(r.exit, 2);
        EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: cannot write the output: ") + t.why});
        EXPECT_TRUE(r.out.isEmpty());
        EXPECT_TRUE(board.commands().isEmpty());
    }
    EXPECT_EQ(contents(readOnly), QByteArray("old\n"));
    EXPECT_EQ(contents(others), QByteArray("old\n"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(locked + QStringLiteral("/out.hex")));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // The same user writes a file of its own in the same folder.
    const QString own = path(QStringLiteral("own.hex"));
    const CliResult r = cliAs(asNobody, {QStringLiteral("-q"), QStringLiteral("read"), QStringLiteral("-o"), own});
    EXPECT_EQ(r.exit, 0) << r.rawErr.toStdString();
    EXPECT_EQ(contents(own), formatHexFile(QByteArray(dev("CY8C27443").flashBytes(), '\xFF')));
}

// A disk that fills up during the write: the system's reason, status 2, and
// no half-written file, neither a cut HEX file nor a torn report record.
TEST_F(CliOutputs, AFullDiskSaysSoAndLeavesNothingHalfWritten)
{
    Confinement c;
    c.tmpfsAt = makeFolder(QStringLiteral("disk"), 0755);
    c.tmpfsKb = 8;  // two pages
    c.seedFrom = makeFolder(QStringLiteral("seed"), 0755);
    c.copyBackTo = makeFolder(QStringLiteral("after"), 0755);
    ZENDRIK_SKIP_UNLESS_CONFINABLE(c);
    startReachableBoard();
    const QString disk = c.tmpfsAt;

    // An older read fills one page; the new one (36 KB) cannot fit.
    giveToNobody(writeFile(QStringLiteral("seed/out.hex"), "old\n"));
    CliResult r = cliAs(c, {QStringLiteral("-q"), QStringLiteral("read"), QStringLiteral("-o"), disk + QStringLiteral("/out.hex")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: cannot write %1/out.hex: cannot write: No space left on "
                                                "device; nothing was written")
                                     .arg(disk)});
    EXPECT_EQ(QDir(c.copyBackTo).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("out.hex")});
    EXPECT_EQ(contents(c.copyBackTo + QStringLiteral("/out.hex")), QByteArray("old\n"));

    // A report one byte short of a page, and another page taken: the next
    // record finds room for its first byte only.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("seed/out.hex"))));
    ASSERT_TRUE(QFile::remove(c.copyBackTo + QStringLiteral("/out.hex")));
    const QByteArray earlier = QByteArray(4094, 'x') + '\n';
    giveToNobody(writeFile(QStringLiteral("seed/report.jsonl"), earlier));
    writeFile(QStringLiteral("seed/filler"), QByteArray(4096, '\0'));
    board.clearLog();
    r = cliAs(c, {QStringLiteral("-q"), QStringLiteral("--report"), disk + QStringLiteral("/report.jsonl"), QStringLiteral("id")});
    EXPECT_EQ(r.exit, 2);
    EXPECT_EQ(r.out, QStringList{QStringLiteral("000B")});
    EXPECT_EQ(r.err, QStringList{QStringLiteral("zendrik-cli: cannot append to the report: No space left on device")});
    EXPECT_EQ(contents(c.copyBackTo + QStringLiteral("/report.jsonl")), earlier);
}

// A port lock file whose process is gone (Qt's LCK..pts_N, written by
// QLockFile itself, its process then ended): taken over where the user may
// remove it, else named as what holds the port. A lock whose process runs
// still means busy.
TEST_F(CliOutputs, AStaleLockIsTakenOverWhereTheUserMayAndNamedWhereNot)
{
    Confinement c;
    const QString lockFolder = makeFolder(QStringLiteral("lock"), 01777);
    c.binds = {{lockFolder, QStringLiteral("/var/lock")}};
    ZENDRIK_SKIP_UNLESS_CONFINABLE(c);
    startReachableBoard();
    const QString lockName = QStringLiteral("LCK..") + board.path().mid(5).replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString lockPath = lockFolder + QLatin1Char('/') + lockName;

    // What QLockFile writes, with the process id of one that has ended.
    QByteArray written;
    {
        QLockFile live(lockPath);
        ASSERT_TRUE(live.tryLock());
        written = contents(lockPath);
    }
    QProcess ended;
    ended.start(QStringLiteral("true"), {});
    ASSERT_TRUE(ended.waitForStarted());
    const qint64 gone = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    const QByteArray stale = QByteArray::number(gone) + written.mid(written.indexOf('\n'));

    struct LockCase {
        const char* name;
        uid_t owner;
        mode_t mode;
        bool takenOver;
    };
    const LockCase cases[] = {
        {"root's, in the sticky lock folder", 0, 0644, false},
        {"the user's own, read-only", nobodyUid(), 0444, true},
    };
    for (const LockCase& lc : cases) {
        SCOPED_TRACE(lc.name);
        QFile::remove(lockPath);
        writeFile(QStringLiteral("lock/") + lockName, stale);
        ASSERT_EQ(::chown(QFile::encodeName(lockPath).constData(), lc.owner, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(lockPath).constData(), lc.mode), 0);
        board.clearLog();
        const CliResult r = cliAs(c, {QStringLiteral("-q"), QStringLiteral("id")});
        if (lc.takenOver) {
            EXPECT_EQ(r.exit, 0) << r.rawErr.toStdString();
            EXPECT_EQ(r.out, QStringList{QStringLiteral("000B")});
            EXPECT_FALSE(QFileInfo::exists(lockPath)) << "the run's own lock goes with it";
        } else {
            EXPECT_EQ(r.exit, 3);
            EXPECT_EQ(r.err.value(r.err.size() - 1),
                      QStringLiteral("zendrik-cli: %1: busy: a lock left by a process that no longer runs (PID %2) holds "
                                     "the port: remove /var/lock/%3")
                          .arg(board.path())
                          .arg(gone)
                          .arg(lockName));
            EXPECT_TRUE(board.commands().isEmpty());
            EXPECT_EQ(contents(lockPath), stale);
        }
    }

    // A lock whose process runs (this test's own) is never taken.
    QFile::remove(lockPath);
    QLockFile held(lockPath);
    ASSERT_TRUE(held.tryLock());
    const CliResult r = cliAs(c, {QStringLiteral("-q"), QStringLiteral("id")});
    EXPECT_EQ(r.exit, 3);
    EXPECT_EQ(r.err.value(r.err.size() - 1), QStringLiteral("zendrik-cli: ") + board.path() +
                                                 QStringLiteral(": busy: held by another program"));
    EXPECT_TRUE(QFileInfo::exists(lockPath));
}

}  // namespace
