// The window against the line: frmMain on the offscreen platform, started
// with a settings file that opens COM1 on zendrik-board --wire, an image
// loaded, then the "Auto Program" button clicked (verify after program on).
// The commands of that click are then replayed by a plain POSIX client
// against a fresh board, which gives the modelled line time of exactly that
// stream and what the board and the kernel cost without the program.
//
// Also: the paints of the progress bar and the message panel during the
// click, what one progress step (setProgress + letEventsRun) costs on the
// shown window, and the window's peak memory after the run.
//
//   bench_window [DEVICE HEXFILE]   (default CY8C29466 and its demo image)

#include "support/board_child.h"
#include "board_log.h"
#include "raw_line.h"

#include "devices/devices.h"
#include "operations/file_ops.h"
#include "ui/frmMain.h"
#include "paint_counter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace zendrik;
using namespace zendrik::bench;

namespace {

int fail(const std::string& why)
{
    std::fprintf(stderr, "bench_window: %s\n", why.c_str());
    return 1;
}

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string deviceName = argc > 2 ? argv[1] : "CY8C29466";
    const QString hexFile =
        argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(ZENDRIK_SOURCE_DIR "/examples/demo-cy8c29466.hex");
    const auto index = findDevice(deviceName);
    if (!index)
        return fail("no device " + deviceName);

    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("board.log"));
    BoardChild board;
    std::string error;
    if (!board.start({"--wire", "--device", deviceName, "--log", log.toStdString()}, error))
        return fail(error);
    // Only COM1 leads anywhere: the start-up port scan must not touch real
    // serial ports of the machine.
    for (int n = 2; n <= 8; ++n)
        qputenv(QByteArray("ZENDRIK_COM") + QByteArray::number(n), dir.filePath(QStringLiteral("none")).toLocal8Bit());
    qputenv("ZENDRIK_COM1", QByteArray::fromStdString(board.path()));
    const QString config = dir.filePath(QStringLiteral("config.jqx"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return fail("cannot write the settings file");
        f.write(QStringLiteral("ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  1\r\nDEVICE =  %1\r\n"
                               "PROTECTION =  0\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 1\r\n")
                    .arg(*index)
                    .toLatin1());
    }

    frmMain w(frmMain::Options{config, [] {}});
    w.Form_Load();
    w.show();
    QApplication::processEvents();
    if (w.messagePanelText() != QLatin1String("Connect Ready."))
        return fail("the window did not connect: " + w.messagePanelText().toStdString());
    if (!Load_Hex_File(w.session(), hexFile).ok())
        return fail("cannot load " + hexFile.toStdString());

    auto* bar = w.findChild<QProgressBar*>(QStringLiteral("ProgressBar1"));
    auto* panel = w.findChild<QLabel*>(QStringLiteral("StatusBar1_Panel2"));
    auto* button = w.findChild<QPushButton*>(QStringLiteral("cmdAuto_Program"));
    if (!bar || !panel || !button)
        return fail("the window lacks its controls");
    PaintCounter barPaints;
    PaintCounter panelPaints;
    bar->installEventFilter(&barPaints);
    panel->installEventFilter(&panelPaints);

    const std::size_t skip = readBoardLog(log.toStdString()).size();
    QElapsedTimer clock;
    const double cpu0 = cpuSeconds();
    clock.start();
    button->click();
    const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpuSeconds() - cpu0;
    if (w.messagePanelText() != QLatin1String("Verify chip complete."))
        return fail("auto program ended with \"" + w.messagePanelText().toStdString() + "\"");
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const int barPaintCount = barPaints.paints;
    const int panelPaintCount = panelPaints.paints;
    board.stop();

    // What one progress step costs on the shown window, the board out of the
    // way: the steps of a whole run, each followed by one pass of events.
    const DeviceInfo& d = kDevices[static_cast<std::size_t>(*index)];
    const int steps = d.banks() * d.blocksPerBank();
    const float maximum = static_cast<float>(d.family.code == 3 ? d.lastBank * 128 + d.lastBlock : d.lastBlock);
    barPaints.paints = 0;
    clock.start();
    for (int k = 0; k < steps; ++k) {
        w.setProgress(maximum, static_cast<float>(k));
        w.letEventsRun();
    }
    const double stepMicros = static_cast<double>(clock.nsecsElapsed()) / 1000.0 / steps;
    const int stepPaints = barPaints.paints;

    // The same commands from a plain client on a fresh board.
    const std::vector<LogLine> logged = readBoardLog(log.toStdString());
    const std::vector<LogLine> lines(logged.begin() + static_cast<std::ptrdiff_t>(skip), logged.end());
    BoardChild fresh;
    if (!fresh.start({"--wire", "--device", deviceName}, error))
        return fail(error);
    double raw = -1;
    {
        RawLine line;
        if (!line.open(fresh.path(), 115200, error))
            return fail(error);
        std::string reply;
        QElapsedTimer rawClock;
        rawClock.start();
        for (const LogLine& l : lines)
            if (!line.write(l.text) || !line.readReply(reply))
                return fail("no reply in the replay");
        raw = static_cast<double>(rawClock.nsecsElapsed()) / 1e9;
    }
    const double wire = BoardChild::wireTime(fresh.stop());

    std::printf("device %s\nexchanges %zu\n", deviceName.c_str(), lines.size());
    std::printf("wire_s %.3f\nwindow_wall_s %.3f\nwindow_ratio %.4f\n", wire, wall, wall / wire);
    std::printf("window_cpu_s %.3f\nwindow_cpu_pct %.2f\n", cpu, 100.0 * cpu / wall);
    std::printf("raw_wall_s %.3f\nraw_ratio %.4f\n", raw, raw / wire);
    std::printf("window_share_pct_of_wire %.2f\n", 100.0 * (wall - raw) / wire);
    std::printf("progress_bar_paints %d\nmessage_panel_paints %d\npaints_per_s %.1f\n", barPaintCount,
                panelPaintCount, (barPaintCount + panelPaintCount) / wall);
    std::printf("progress_step_us %.1f (over %d steps, %d paints)\n", stepMicros, steps, stepPaints);
    std::printf("window_max_rss_mb %.1f\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    return 0;
}
