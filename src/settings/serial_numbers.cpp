/*
 * Hands out serial numbers from a counter file that holds one decimal number. Under a lock file
 * beside it, the number is read, checked against the largest value the given byte width holds, and
 * replaced atomically by its successor. The caller gets the number, or the file name and the
 * reason none was taken.
 */
#include "settings/serial_numbers.h"

#include "files/file_lock.h"
#include "files/input_file.h"
#include "settings/config.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <limits>

namespace zendrik {

namespace {

constexpr qint64 kMaxSerialFileBytes = 4096;

}  // namespace

SerialTaken takeSerialNumber(const QString& file, int bytes)
{
    auto fail = [&](const QString& why) { return SerialTaken{std::nullopt, file + QStringLiteral(": ") + why}; };
    // The lock is held until the function returns, across the read and the rewrite.
    const FileLock lock(file + QStringLiteral(".lock"));
    if (!lock.held())
        return fail(QStringLiteral("cannot lock %1.lock: %2").arg(file, QString::fromLocal8Bit(std::strerror(lock.error()))));
    const InputBytes in = readRegularFile(file, kMaxSerialFileBytes);
    if (!in.ok())
        return fail(in.error);
    bool ok = false;
    const QString text = QString::fromLatin1(in.bytes).trimmed();
    const quint64 number = text.toULongLong(&ok, 10);
    // A '+' anywhere is refused, so only plain digits are accepted.
    if (!ok || text.contains(QLatin1Char('+')))
        return fail(QStringLiteral("not a decimal number: \"%1\"").arg(text.left(40)));
    // For 2 bytes, largest is (1 << 16) - 1 = 65535. For 8 or more it is one below the quint64
    // maximum, so number + 1 cannot wrap.
    const quint64 largest = bytes >= 8 ? std::numeric_limits<quint64>::max() - 1 : (quint64{1} << (8 * bytes)) - 1;
    if (number > largest)
        return fail(QStringLiteral("%1 does not fit in %2 bytes: no number left").arg(number).arg(bytes));
    // The successor is written before the number is returned. If the write fails, the number is
    // not handed out.
    if (const WriteResult written = writeFileAtomically(file, QByteArray::number(number + 1) + '\n'); !written)
        return fail(written.error);
    return SerialTaken{number, {}};
}

}  // namespace zendrik
