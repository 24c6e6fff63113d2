/*
 * Hands out serial numbers from a decimal counter file and checks where they may go in a code
 * image. takeSerialNumber locks a sibling .lock file, reads and checks the number, then atomically
 * rewrites the file with the next one. The other functions read the counter without taking a
 * number and parse the user's address, width and last-number settings. They also check that the
 * chosen flash bytes are fillers within one block, before writeSerialNumber stores the number.
 */
#include "production/serial_counter.h"

#include "devices/devices.h"
#include "files/file_lock.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/system_text.h"
#include "image/code_image.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace zendrik {

namespace {

constexpr qint64 kMaxSerialFileBytes = 4096;

// The counter file's number, or why it has none.
std::optional<quint64> counterValue(const InputBytes& in, QString& error)
{
    if (!in.ok()) {
        error = in.error;
        return std::nullopt;
    }
    bool ok = false;
    // Read as Latin-1 and trimmed, so blanks and the trailing newline are ignored.
    const QString text = QString::fromLatin1(in.bytes).trimmed();
    const quint64 number = text.toULongLong(&ok, 10);
    // A '+' is refused, so only unsigned digits are taken.
    if (!ok || text.contains(QLatin1Char('+'))) {
        error = QStringLiteral("not a decimal number: \"%1\"").arg(text.left(40));
        return std::nullopt;
    }
    return number;
}

}  // namespace

SerialTaken takeSerialNumber(const QString& file, int bytes, std::optional<quint64> max)
{
    auto fail = [&](const QString& why) { return SerialTaken{std::nullopt, file + QStringLiteral(": ") + why}; };
    // The file's real path, every symlink and ".." resolved: every name of
    // one counter file takes the one lock beside it. A file that cannot be
    // resolved is taken by its name, and its reading then says why.
    QString real = QFileInfo(file).canonicalFilePath();
    if (real.isEmpty())
        real = file;
    // The lock object lives until the function returns, spanning the read, the checks and the
    // rewrite.
    const FileLock lock(real + QStringLiteral(".lock"));
    if (!lock.held())
        return fail(QStringLiteral("cannot lock %1.lock: %2").arg(real, systemText(lock.error())));
    QString error;
    const std::optional<quint64> read = counterValue(readRegularFile(real, kMaxSerialFileBytes), error);
    if (!read)
        return fail(error);
    const quint64 number = *read;
    if (max && number > *max)
        return fail(QStringLiteral("%1 passes the last number, %2: no number left").arg(number).arg(*max));
    // The largest value that fits: for 2 bytes (1 << 16) - 1 = 65535, for 4 bytes 4294967295. At 8
    // bytes or more it is one below the quint64 maximum, so number + 1 cannot wrap.
    const quint64 largest = bytes >= 8 ? std::numeric_limits<quint64>::max() - 1 : (quint64{1} << (8 * bytes)) - 1;
    if (number > largest)
        return fail(QStringLiteral("%1 does not fit in %2 bytes: no number left").arg(number).arg(bytes));
    // The file is rewritten only after every check passes, and a number is returned only after the
    // write succeeds. A refused number or a failed write hands nothing out.
    if (const WriteResult written = writeFileAtomically(real, QByteArray::number(number + 1) + '\n'); !written)
        return fail(written.error);
    return SerialTaken{number, {}};
}

std::optional<quint64> nextSerialNumber(const QString& file)
{
    QString error;
    return counterValue(readRegularFile(file, kMaxSerialFileBytes), error);
}

std::optional<quint64> serialNumbersLeft(const QString& file, quint64 max)
{
    const std::optional<quint64> next = nextSerialNumber(file);
    if (!next)
        return std::nullopt;
    // With next 1095 and max 1099: 1099 - 1095 + 1 = 5 numbers left. A next past max gives 0
    // instead of wrapping.
    return *next > max ? 0 : max - *next + 1;
}

QString serialNumbersLeftText(const QString& file, std::optional<quint64> max)
{
    if (!max)
        return {};
    const std::optional<quint64> left = serialNumbersLeft(file, *max);
    return QStringLiteral("Serial numbers left: %1 (the last is %2)")
        .arg(left ? QString::number(*left) : QStringLiteral("unknown, %1 cannot be read").arg(file))
        .arg(*max);
}

QString serialPlaceProblem(const CodeImage& image, int address, int bytes, const QString& fill)
{
    // FF, 00 and 30 are always fillers; the run's fill is added in upper case unless it is already
    // one of them.
    QStringList fillers{QStringLiteral("FF"), QStringLiteral("00"), QStringLiteral("30")};
    if (!fill.isEmpty() && !fillers.contains(fill.toUpper()))
        fillers << fill.toUpper();
    QStringList found;
    bool given = false;
    for (int i = 0; i < bytes; ++i) {
        // address + bytes must lie within Code_Buffer; nothing here checks it.
        const ByteText& b = image.Code_Buffer[static_cast<std::size_t>(address + i)];
        found << (b.isEmpty() ? QStringLiteral("--") : b.text().toUpper());
        given = given || !b.isEmpty();
    }
    // If none of the bytes are in the image, nothing would be overwritten.
    if (!given)
        return {};
    const QString first = found.first();
    // The bytes pass only when every one equals the first and that value is a filler. "FF FF FF
    // FF" passes; "FF FF -- FF" and "00 FF 00 FF" fail.
    if (found.count(first) == found.size() && fillers.contains(first))
        return {};
    return QStringLiteral("the image has %1 at 0x%2, not one filler value (%3): a serial number there would overwrite code")
        .arg(found.join(QLatin1Char(' ')), QStringLiteral("%1").arg(address, 4, 16, QLatin1Char('0')).toUpper(),
             fillers.join(QStringLiteral(", ")));
}

void writeSerialNumber(CodeImage& image, int address, quint64 number, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes; ++i) {
        // Big-endian puts the highest byte first. For 0x1234 in 2 bytes, i = 0 shifts by 8 and
        // gives 12, and i = 1 shifts by 0 and gives 34. Little-endian reverses the order.
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        const QString hex = QStringLiteral("%1").arg((number >> shift) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
        image.Code_Buffer[static_cast<std::size_t>(address + i)] = ByteText::fromText(hex);
    }
}

std::optional<int> parseSerialAddress(const QString& text)
{
    bool ok = false;
    const int address = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16)
                                                                                   : text.toInt(&ok, 10);
    if (!ok || address < 0)
        return std::nullopt;
    return address;
}

std::optional<SerialWidth> parseSerialFormat(const QString& text)
{
    static const QRegularExpression format(QStringLiteral("^(be|le)(16|32)$"));
    const QRegularExpressionMatch m = format.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    // The width is the bit count over eight: "le16" gives 2 bytes, little-endian.
    return SerialWidth{m.captured(2).toInt() / 8, m.captured(1) == QLatin1String("be")};
}

std::optional<quint64> parseSerialMax(const QString& text)
{
    // At most 19 digits keeps the value below the quint64 maximum, so the conversion cannot
    // overflow.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,19}$"));
    if (!decimal.match(text).hasMatch())
        return std::nullopt;
    return text.toULongLong();
}

QString serialAddressProblem(const DeviceState& device, int address, int bytes)
{
    // On 16 KB (16384 bytes), 4 bytes at 16382 would end at 16386 and are refused.
    if (address < 0 || address + bytes > flashBytes(device))
        return QStringLiteral("%1 bytes there pass the end of the %2's %3 KB of flash")
            .arg(bytes)
            .arg(device.name)
            .arg(flashBytes(device) / 1024);
    // The first and last byte must fall in the same block.
    if (address / kBlockBytes != (address + bytes - 1) / kBlockBytes)
        return QStringLiteral("%1 bytes there cross a block boundary").arg(bytes);
    return {};
}

}  // namespace zendrik
