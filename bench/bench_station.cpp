// The production station against the command line on four boards: one
// round of the station window (frmStation on the offscreen platform, "Next
// chip" clicked once, a report chosen so that records are written) against
// one zendrik-cli with four -p, --report and the same device, protection and
// verify, on four virtual boards on the modelled line (zendrik-board --wire)
// each time. Both program and verify the same image.
//
//   bench_station [--pairs N] [--boards K] [DEVICE HEXFILE BAUD]
//
// Defaults: 3 pairs, 4 boards, CY8C29466 with its 32 KB demo image at
// 115200 baud. Each pair is one station round and one zendrik-cli run, the
// order alternating from pair to pair, each on fresh boards.
//
// The station's round is timed from the click to Station::roundFinished
// (also as the station's own StationTotals::lastRoundSeconds); zendrik-cli
// from fork to reaping, which includes its process start, reading the file
// and its end: the station read the file when it opened, before the click.
// Each board's own time, from the records' "seconds" of both reports (and
// zendrik-cli's summary table), leaves those out on both sides. The CPU time
// is the benchmark process's own over the round (every thread: the window,
// the boards' threads) and zendrik-cli's from wait4; with it, how often the
// round changed a tile and how many paint events the window's widgets got.
//
// Every chip must pass in both, every record must say so, and every board's
// command stream, in every run, must equal the first run's byte for byte.

#include "support/board_child.h"
#include "board_log.h"
#include "paint_counter.h"
#include "run_child.h"

#include "devices/devices.h"
#include "station/station.h"
#include "station/station_choices.h"
#include "ui/frmStation.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>

using namespace zendrik;
using namespace zendrik::bench;

namespace {

// Long enough for a 32 KB program and verify at 57600 baud with room over.
constexpr int kRoundTimeoutMs = 180000;

struct Run {
    double wall = 0;   // station: click to roundFinished; zendrik-cli: fork to reaping
    double cpu = 0;    // seconds, user + system
    double maxWire = 0;
    std::vector<double> chipSeconds;  // each record's "seconds", in the report's order
    std::vector<double> summary;      // zendrik-cli: its summary table's times
    double lastRound = 0;             // station: StationTotals::lastRoundSeconds
    int lastRoundChips = 0;
    int tileUpdates = 0;              // station: Station::tileChanged during the round
    int paints = 0;                   // station: paint events of the window's widgets

    double longestChip() const
    {
        return chipSeconds.empty() ? 0 : *std::max_element(chipSeconds.begin(), chipSeconds.end());
    }
};

double cpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The first line in which two board logs differ, for the message.
std::string firstDifference(const std::string& a, const std::string& b)
{
    std::size_t line = 1, start = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] != b[i])
            break;
        if (a[i] == '\n') {
            ++line;
            start = i + 1;
        }
    }
    auto lineAt = [start](const std::string& s) {
        if (start >= s.size())
            return std::string("(end)");
        return s.substr(start, s.find('\n', start) - start);
    };
    return "line " + std::to_string(line) + ": \"" + lineAt(a) + "\" against \"" + lineAt(b) + "\"";
}


// Closes every modal window that opens (a refused click, a notice) and keeps
// its text: the run has failed then. Looks four times a second, so that it
// costs the round next to nothing.
class ModalGuard {
public:
    ModalGuard()
    {
        timer_.setInterval(250);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            auto* box = qobject_cast<QMessageBox*>(w);
            seen << (box ? box->text() : w->objectName());
            w->close();
        });
        timer_.start();
    }
    QStringList seen;

private:
    QTimer timer_;
};

class Runner {
public:
    Runner(std::string device, int deviceIndex, std::string hexFile, int baud, int count, const QString& dir)
        : device_(std::move(device)), hexFile_(std::move(hexFile)), baud_(baud), count_(count), dir_(dir)
    {
        job_.device = deviceIndex;
        job_.protection = 0;
        job_.verify = true;
        job_.file = QString::fromStdString(hexFile_);
        // The settings file of both: the station's choices file goes beside
        // it; zendrik-cli takes it with --config, which must be whole.
        std::ofstream(path("config.jqx"), std::ios::binary)
            << "ZENDRIK PROGRAMMER CONFIGURATION FILE\r\nCOM PORT =  0\r\nDEVICE =  " << deviceIndex
            << "\r\nPROTECTION =  0\r\nAUTO-RELOAD FILE = 1\r\nVERIFY AFTER PROGRAM = 1\r\n";
    }

    bool station(Run& out)
    {
        std::vector<std::unique_ptr<BoardChild>> boards;
        if (!startBoards(boards))
            return false;
        // COM 1 to K lead to the boards, the rest nowhere: the port map must
        // not offer the machine's own serial ports.
        for (int n = 1; n <= 8; ++n)
            qputenv(QByteArray("ZENDRIK_COM") + QByteArray::number(n),
                    n <= count_ ? QByteArray::fromStdString(boards[static_cast<std::size_t>(n - 1)]->path())
                                : QByteArray::fromStdString(path("none")));
        const std::string report = path("station.jsonl");
        std::remove(report.c_str());
        {
            std::ofstream conf(path(kStationFileName), std::ios::binary);
            conf << "boards=";
            for (int n = 1; n <= count_; ++n)
                conf << (n > 1 ? "," : "") << n;
            conf << "\nall=no\nreport=" << report << "\n";
        }

        auto w = std::make_unique<frmStation>(job_, QString::fromStdString(path("config.jqx")));
        Station& s = w->station();
        if (!s.fileProblem().isEmpty())
            return fail("the station refuses the file: " + s.fileProblem().toStdString());
        if (static_cast<int>(s.choices().boards.size()) != count_)
            return fail("the station did not take the boards from " + path(kStationFileName));
        w->show();
        QApplication::processEvents();

        ModalGuard modals;
        QEventLoop loop;
        QElapsedTimer clock;
        double end = -1;
        QObject::connect(&s, &Station::roundFinished, &loop, [&] {
            end = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            loop.quit();
        });
        QObject::connect(&s, &Station::tileChanged, &loop, [&] { ++out.tileUpdates; });
        QTimer::singleShot(kRoundTimeoutMs, &loop, &QEventLoop::quit);
        PaintCounter paints;
        qApp->installEventFilter(&paints);
        const double cpu0 = cpuSeconds();
        clock.start();
        w->cmdNext_Chip_Click();
        if (s.roundRunning() && end < 0)
            loop.exec();
        out.cpu = cpuSeconds() - cpu0;
        out.wall = end;
        qApp->removeEventFilter(&paints);
        out.paints = paints.paints;
        if (!modals.seen.isEmpty())
            return fail("the station said: " + modals.seen.join(QStringLiteral(" | ")).toStdString());
        if (end < 0)
            return fail(s.roundRunning() ? "the round did not end within " + std::to_string(kRoundTimeoutMs / 1000) + " s"
                                         : "the round did not start: " + w->noticeText().toStdString());
        const StationTotals& t = s.totals();
        out.lastRound = t.lastRoundSeconds;
        out.lastRoundChips = t.lastRoundChips;
        for (const TileState& tile : s.tiles())
            if (tile.sign != TileState::Sign::Pass)
                return fail(tile.label.toStdString() + ": " + signText(tile.sign).toStdString() + " " +
                            tile.reason.toStdString());
        if (t.passed != count_ || t.failed != 0 || t.lastRoundChips != count_)
            return fail("the station counts " + std::to_string(t.passed) + " passed and " + std::to_string(t.failed) +
                        " failed of " + std::to_string(t.lastRoundChips) + " chips");
        // The boards let their ports go before they are stopped.
        w.reset();
        return stopBoards(boards, "the station", out) && readRecords(report, "the station", out);
    }

    bool cli(Run& out)
    {
        std::vector<std::unique_ptr<BoardChild>> boards;
        if (!startBoards(boards))
            return false;
        const std::string report = path("cli.jsonl");
        std::remove(report.c_str());
        std::vector<std::string> args{binDir() + "/zendrik-cli", "--config", path("config.jqx")};
        for (const auto& b : boards)
            args.insert(args.end(), {"-p", b->path()});
        args.insert(args.end(), {"-d", device_, "-P", std::to_string(job_.protection), job_.verify ? "--verify" : "--no-verify",
                                 "--report", report, "-q", "program", hexFile_});
        const ChildRun run = runChild(args, path("cli.out"));
        out.wall = run.wall;
        out.cpu = run.cpu();
        out.summary = summaryTimes(path("cli.out"));
        if (run.status != 0) {
            stopBoards(boards, "zendrik-cli", out);
            return fail("zendrik-cli ended with status " + std::to_string(run.status) + ":\n" +
                        readWholeFile(path("cli.out")));
        }
        return stopBoards(boards, "zendrik-cli", out) && readRecords(report, "zendrik-cli", out);
    }

    void cleanUp() const
    {
        for (int i = 0; i < count_; ++i)
            std::remove(logPath(i).c_str());
        for (const char* f : {"cli.out", "cli.jsonl", "station.jsonl", "config.jqx", kStationFileName})
            std::remove(path(f).c_str());
    }

private:
    static bool fail(const std::string& why)
    {
        std::fprintf(stderr, "bench_station: %s\n", why.c_str());
        return false;
    }

    std::string path(const std::string& name) const { return (dir_ + QLatin1Char('/')).toStdString() + name; }
    std::string logPath(int i) const { return path("board" + std::to_string(i) + ".log"); }

    bool startBoards(std::vector<std::unique_ptr<BoardChild>>& boards)
    {
        for (int i = 0; i < count_; ++i) {
            boards.push_back(std::make_unique<BoardChild>());
            std::remove(logPath(i).c_str());
            std::string error;
            if (!boards.back()->start({"--wire", "--speed", std::to_string(baud_), "--device", device_, "--log", logPath(i)},
                                      error))
                return fail(error);
        }
        return true;
    }

    // Stops the boards, takes the longest line time and checks every
    // board's stream against the first run's.
    bool stopBoards(std::vector<std::unique_ptr<BoardChild>>& boards, const std::string& who, Run& out)
    {
        out.maxWire = 0;
        bool linesOk = true;
        for (auto& b : boards) {
            const double wire = BoardChild::wireTime(b->stop());
            linesOk = linesOk && wire > 0;
            out.maxWire = std::max(out.maxWire, wire);
        }
        if (!linesOk)
            return fail("a board gave no line time after " + who);
        for (int i = 0; i < count_; ++i) {
            const std::string stream = readWholeFile(logPath(i));
            if (stream_.empty()) {
                stream_ = stream;
                streamFrom_ = who;
            } else if (stream != stream_) {
                return fail("board " + std::to_string(i + 1) + " received another command stream from " + who +
                            " than from " + streamFrom_ + " in the first run, " + firstDifference(stream_, stream));
            }
        }
        return true;
    }

    // One record for every board, each of a chip that passed.
    bool readRecords(const std::string& report, const std::string& who, Run& out)
    {
        QFile f(QString::fromStdString(report));
        if (!f.open(QIODevice::ReadOnly))
            return fail(who + " wrote no report " + report);
        out.chipSeconds.clear();
        while (!f.atEnd()) {
            const QByteArray line = f.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const QJsonObject rec = QJsonDocument::fromJson(line).object();
            if (rec.value(QStringLiteral("exit_status")).toInt(-1) != 0)
                return fail(who + "'s record of a chip that did not pass: " + line.toStdString());
            out.chipSeconds.push_back(rec.value(QStringLiteral("seconds")).toDouble());
        }
        if (static_cast<int>(out.chipSeconds.size()) != count_)
            return fail(who + " wrote " + std::to_string(out.chipSeconds.size()) + " records for " +
                        std::to_string(count_) + " boards");
        return true;
    }

    std::string device_;
    std::string hexFile_;
    int baud_;
    int count_;
    QString dir_;
    StationJob job_;
    std::string stream_;
    std::string streamFrom_;
};

void printList(const char* key, const std::vector<double>& v, int decimals)
{
    std::printf("  %s", key);
    for (const double x : v)
        std::printf(" %.*f", decimals, x);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    int pairCount = 3;
    int count = 4;
    std::string device = "CY8C29466";
    std::string hexFile = ZENDRIK_SOURCE_DIR "/examples/demo-cy8c29466.hex";
    int baud = 115200;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--pairs" && i + 1 < argc)
            pairCount = std::max(1, std::atoi(argv[++i]));
        else if (a == "--boards" && i + 1 < argc)
            count = std::clamp(std::atoi(argv[++i]), 1, 8);
        else
            rest.push_back(a);
    }
    if (rest.size() == 3) {
        device = rest[0];
        hexFile = rest[1];
        baud = std::atoi(rest[2].c_str());
    } else if (!rest.empty()) {
        std::fprintf(stderr, "usage: bench_station [--pairs N] [--boards K] [DEVICE HEXFILE BAUD]\n");
        return 2;
    }
    const auto index = findDevice(device);
    if (!index) {
        std::fprintf(stderr, "bench_station: no device %s\n", device.c_str());
        return 2;
    }

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/zendrik-bench-XXXXXX"));
    if (!dir.isValid()) {
        std::fprintf(stderr, "bench_station: no temporary folder: %s\n", qPrintable(dir.errorString()));
        return 1;
    }
    Runner runner(device, *index, hexFile, baud, count, dir.path());
    std::vector<Run> stations(static_cast<std::size_t>(pairCount));
    std::vector<Run> clis(static_cast<std::size_t>(pairCount));
    bool ok = true;
    for (std::size_t i = 0; ok && i < stations.size(); ++i)
        ok = i % 2 == 0 ? runner.station(stations[i]) && runner.cli(clis[i])
                        : runner.cli(clis[i]) && runner.station(stations[i]);
    runner.cleanUp();
    if (!ok)
        return 1;

    // The median over the pairs of what `f` takes from one pair.
    auto over = [&](auto f) {
        std::vector<double> v;
        for (std::size_t i = 0; i < stations.size(); ++i)
            v.push_back(f(stations[i], clis[i]));
        return median(v);
    };
    std::printf("case %s %d\n", device.c_str(), baud);
    std::printf("  boards %d\n  pairs %d\n", count, pairCount);
    std::printf("  wire_s %.3f\n", over([](const Run& s, const Run& c) { return std::max(s.maxWire, c.maxWire); }));
    std::printf("  station_round_s %.3f\n  cli_wall_s %.3f\n",
                over([](const Run& s, const Run&) { return s.wall; }),
                over([](const Run&, const Run& c) { return c.wall; }));
    std::printf("  station_over_cli %.4f\n", over([](const Run& s, const Run& c) { return s.wall / c.wall; }));
    std::printf("  station_last_round_s %.3f\n  station_per_chip_s %.3f\n",
                over([](const Run& s, const Run&) { return s.lastRound; }),
                over([](const Run& s, const Run&) { return s.lastRound / s.lastRoundChips; }));
    std::printf("  station_chip_s %.3f\n  cli_chip_s %.3f\n  cli_summary_s %.1f\n",
                over([](const Run& s, const Run&) { return s.longestChip(); }),
                over([](const Run&, const Run& c) { return c.longestChip(); }),
                over([](const Run&, const Run& c) {
                    return c.summary.empty() ? 0 : *std::max_element(c.summary.begin(), c.summary.end());
                }));
    std::printf("  chip_station_over_cli %.4f\n",
                over([](const Run& s, const Run& c) { return s.longestChip() / c.longestChip(); }));
    std::printf("  station_cpu_s %.3f\n  cli_cpu_s %.3f\n",
                over([](const Run& s, const Run&) { return s.cpu; }),
                over([](const Run&, const Run& c) { return c.cpu; }));
    std::printf("  station_tile_updates %.0f\n  station_paints %.0f\n",
                over([](const Run& s, const Run&) { return s.tileUpdates; }),
                over([](const Run& s, const Run&) { return s.paints; }));
    std::printf("  each_pair order station_s cli_s station_over_cli station_chip_s cli_chip_s chip_ratio\n");
    for (std::size_t i = 0; i < stations.size(); ++i) {
        const Run& s = stations[i];
        const Run& c = clis[i];
        std::printf("    %s %.3f %.3f %.4f %.3f %.3f %.4f\n", i % 2 == 0 ? "station-cli" : "cli-station", s.wall,
                    c.wall, s.wall / c.wall, s.longestChip(), c.longestChip(), s.longestChip() / c.longestChip());
    }
    printList("last_station_records_s", stations.back().chipSeconds, 3);
    printList("last_cli_records_s", clis.back().chipSeconds, 3);
    printList("last_cli_summary_s", clis.back().summary, 1);
    std::printf("  note zendrik-cli's wall time includes its process start, reading the file and its end; the "
                "station's round does not (it read the file when it opened). The *_chip_s figures, each board's "
                "time from its records, leave those out on both sides.\n");
    return 0;
}
