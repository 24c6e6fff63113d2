// Loading a full 32 KB HEX image and filling the 1025-row buffer viewer.

#include "devices/devices.h"
#include "image/code_image.h"
#include "image/hex_file.h"
#include "ui/frmView_Code.h"

#include <QApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace zendrik;

// Keeps only the low byte as two lowercase hex digits, so a negative value wraps: hex2(-0x16)
// gives "ea".
QString hex2(int v) { return QStringLiteral("%1").arg(v & 0xFF, 2, 16, QLatin1Char('0')); }

// Builds one Intel HEX record whose checksum makes all its bytes sum to zero mod 256; for example,
// record(0, 4, "0010") has sum 2+0+0+4+0x00+0x10 = 0x16 and yields ":020000040010ea".
QString record(int address, int type, const QString& data)
{
    // `data` must be an even number of hex digits, two per byte.
    const int n = static_cast<int>(data.size() / 2);
    int sum = n + (address >> 8) + (address & 0xFF) + type;
    for (int i = 0; i < n; ++i)
        sum += Hex_To_Byte(QStringView(data).mid(2 * i, 2));
    return QLatin1Char(':') + hex2(n) + hex2(address >> 8) + hex2(address) + hex2(type) + data + hex2(-sum);
}

// A CY8C29466-sized image in the toolchain layout: 512 flash records of 64
// bytes, 128 protection bytes, the checksum and the end record.
QString writeFullImage(const QTemporaryDir& dir)
{
    QString text;
    // Totals every flash byte; the checksum record written further down holds its low 16 bits.
    unsigned sum = 0;
    for (int at = 0; at < kCodeBufferSize; at += kBlockBytes) {
        QString bytes;
        for (int i = 0; i < kBlockBytes; ++i) {
            // The value varies with both block and position: for block 1, byte 2 it is (1 + 14) &
            // 0xFF = 15.
            const int v = (at / kBlockBytes + i * 7) & 0xFF;
            sum += static_cast<unsigned>(v);
            bytes += hex2(v);
        }
        text += record(at, 0, bytes) + QStringLiteral("\r\n");
    }
    // Type 04 records set the upper 16 address bits, placing the protection bytes at 0x0010 and
    // the checksum at 0x0020.
    text += record(0, 4, QStringLiteral("0010")) + QStringLiteral("\r\n");
    // Each of these two records holds 128 'f' digits, which is 64 bytes of 0xFF.
    text += record(0, 0, QString(128, QLatin1Char('f'))) + QStringLiteral("\r\n");
    text += record(64, 0, QString(128, QLatin1Char('f'))) + QStringLiteral("\r\n");
    text += record(0, 4, QStringLiteral("0020")) + QStringLiteral("\r\n");
    // The checksum is written high byte first.
    text += record(0, 0, hex2(static_cast<int>(sum >> 8)) + hex2(static_cast<int>(sum))) + QStringLiteral("\r\n");
    text += QStringLiteral(":00000001ff\r\n");
    const QString path = dir.filePath(QStringLiteral("full-32k.hex"));
    QFile f(path);
    // Every character is ASCII, so the Latin-1 byte count equals text.size().
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toLatin1()) != text.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void BM_LoadHexFile32K(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = writeFullImage(dir);
    // One image serves every iteration; each load overwrites it.
    auto image = std::make_unique<CodeImage>();
    for (auto _ : state) {
        auto loaded = readHexFile(path, *image);
        if (!loaded)
            state.SkipWithError("the image did not load");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(BM_LoadHexFile32K)->Unit(benchmark::kMillisecond);

// Fill alone, and fill plus painting the visible rows of a shown window.
void fillCodeGrid(benchmark::State& state, bool paint)
{
    auto image = std::make_unique<CodeImage>();
    // The digit pair repeats every 256 bytes.
    for (std::size_t i = 0; i < image->Code_Buffer.size(); ++i)
        image->Code_Buffer[i] = ByteText("0123456789abcdef"[i % 16], "fedcba9876543210"[(i / 16) % 16]);
    DeviceState device;
    Select_Device(device, kDefaultDeviceIndex);  // CY8C27443: 1025 rows
    frmView_Code viewer(*image, device, nullptr);
    if (paint) {
        viewer.show();
        // Lets the show take effect before the visibility check and the timed repaints.
        QApplication::processEvents();
        if (!viewer.MSFlexGrid1->viewport()->isVisible())
            state.SkipWithError("the viewer did not show");
    }
    for (auto _ : state) {
        viewer.Fill_Code_Grid();
        if (paint)
            viewer.MSFlexGrid1->viewport()->repaint();
    }
    state.counters["rows"] = viewer.MSFlexGrid1->model()->rowCount() + 1;
}
void BM_FillCodeGrid(benchmark::State& state) { fillCodeGrid(state, false); }
void BM_FillCodeGridAndPaint(benchmark::State& state) { fillCodeGrid(state, true); }
BENCHMARK(BM_FillCodeGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillCodeGridAndPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Without a platform set, this runs offscreen and needs no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
