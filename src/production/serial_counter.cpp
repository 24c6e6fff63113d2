#include "production/serial_counter.h"

#include "files/file_lock.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/system_text.h"
#include "image/code_image.h"

#include <QFile>

#include <limits>

namespace zendrik {

namespace {

constexpr qint64 kMaxSerialFileBytes = 4096;

}  // namespace

SerialTaken takeSerialNumber(const QString& file, int bytes)
{
    auto fail = [&](const QString& why) { return SerialTaken{std::nullopt, file + QStringLiteral(": ") + why}; };
    const FileLock lock(file + QStringLiteral(".lock"));
    if (!lock.held())
        return fail(QStringLiteral("cannot lock %1.lock: %2").arg(file, systemText(lock.error())));
    const InputBytes in = readRegularFile(file, kMaxSerialFileBytes);
    if (!in.ok())
        return fail(in.error);
    bool ok = false;
    const QString text = QString::fromLatin1(in.bytes).trimmed();
    const quint64 number = text.toULongLong(&ok, 10);
    if (!ok || text.contains(QLatin1Char('+')))
        return fail(QStringLiteral("not a decimal number: \"%1\"").arg(text.left(40)));
    const quint64 largest = bytes >= 8 ? std::numeric_limits<quint64>::max() - 1 : (quint64{1} << (8 * bytes)) - 1;
    if (number > largest)
        return fail(QStringLiteral("%1 does not fit in %2 bytes: no number left").arg(number).arg(bytes));
    if (const WriteResult written = writeFileAtomically(file, QByteArray::number(number + 1) + '\n'); !written)
        return fail(written.error);
    return SerialTaken{number, {}};
}

void writeSerialNumber(CodeImage& image, int address, quint64 number, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        const QString hex = QStringLiteral("%1").arg((number >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        image.Code_Buffer[static_cast<std::size_t>(address + i)] = ByteText::fromText(hex);
    }
}

}  // namespace zendrik
