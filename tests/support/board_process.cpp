/*
 * Runs zendrik-board through BoardChild with log and dump files in known places, then reads those
 * files back to report what the board received. start stops any earlier child and resets logSkip_;
 * clearLog moves logSkip_ past the log's existing lines, so later calls to logLines, entries,
 * commands and timers see only newer traffic. flash and protection are read from the dump file.
 */
#include "support/board_process.h"

#include <csignal>

#include <QFile>

namespace zendrik::test {

QString BoardProcess::executable()
{
    return QStringLiteral(ZENDRIK_BIN_DIR "/zendrik-board");
}

bool BoardProcess::start(const QStringList& args)
{
    stop();
    path_.clear();
    out_.clear();
    logSkip_ = 0;
    // The log and dump options come first, ahead of the caller's arguments.
    std::vector<std::string> all{"--log", logPath().toStdString(), "--dump", dumpPath().toStdString()};
    for (const QString& a : args)
        all.push_back(a.toStdString());
    std::string error;
    if (!child_.start(all, error))
        return false;
    path_ = QString::fromStdString(child_.path());
    return !path_.isEmpty();
}

// Keeps whatever the board printed after its path line.
void BoardProcess::stop() { out_ = child_.stop(); }

void BoardProcess::kill() { out_ = child_.stop(SIGKILL); }

QString BoardProcess::unescape(const QString& e)
{
    QString out;
    for (qsizetype i = 0; i < e.size(); ++i) {
        // A backslash with nothing after it is copied literally.
        if (e[i] != QLatin1Char('\\') || i + 1 >= e.size()) {
            out += e[i];
            continue;
        }
        const QChar c = e[++i];
        if (c == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (c == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (c == QLatin1Char('x') && i + 2 < e.size()) {
            // "\x0d" becomes a CR. When fewer than two characters follow the x, only the x is
            // appended; non-hex digits convert to 0.
            out += QChar(e.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else
            out += c;
    }
    return out;
}

QList<QByteArray> BoardProcess::logLines() const
{
    QList<QByteArray> out;
    QFile f(logPath());
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Lines before logSkip_ are skipped, and empty lines are dropped.
    for (qsizetype i = logSkip_; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            out << lines[i];
    return out;
}

QList<QPair<int, QString>> BoardProcess::entries() const
{
    QList<QPair<int, QString>> out;
    for (const QByteArray& l : logLines()) {
        const qsizetype sp = l.indexOf(' ');
        // The line's CR is always its last escaped character: a timer note
        // (--sysfs) follows it.
        const qsizetype end = l.lastIndexOf("\\r");
        // The number before the first space is the key, and the text runs up to and including the
        // last "\r". For example, "12 AB\r timer 5" gives sp = 2, end = 5 and text = mid(3, 4) =
        // "AB\r", with key 12.
        const QByteArray text = end < 0 ? l.mid(sp + 1) : l.mid(sp + 1, end + 2 - (sp + 1));
        out.append({l.left(sp).toInt(), unescape(QString::fromLatin1(text))});
    }
    return out;
}

QStringList BoardProcess::timers() const
{
    QStringList out;
    for (const QByteArray& l : logLines()) {
        const qsizetype note = l.lastIndexOf("\\r timer ");
        // Each log line yields one entry, empty when it has no timer note, so timers stay aligned
        // index for index with entries().
        out << (note < 0 ? QString() : QString::fromLatin1(l.mid(note + 9)));
    }
    return out;
}

QStringList BoardProcess::commands() const
{
    QStringList out;
    for (const auto& e : entries())
        out << e.second;
    return out;
}

void BoardProcess::clearLog()
{
    QFile f(logPath());
    if (f.open(QIODevice::ReadOnly))
        logSkip_ = f.readAll().split('\n').size() - 1;
}

QString BoardProcess::dumpText() const
{
    QFile f(dumpPath());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll());
}

namespace {
QByteArray section(const QString& dump, const QString& key)
{
    QByteArray out;
    for (const QString& line : dump.split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Only lines of exactly three fields whose first field is the key are used; their hex
        // third fields are joined in file order.
        if (f.size() == 3 && f[0] == key)
            out += QByteArray::fromHex(f[2].toLatin1());
    }
    return out;
}
}  // namespace

QByteArray BoardProcess::flash() const { return section(dumpText(), QStringLiteral("flash")); }
QByteArray BoardProcess::protection() const { return section(dumpText(), QStringLiteral("protection")); }

}  // namespace zendrik::test
