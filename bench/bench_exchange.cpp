// Exchange overhead: the command stream of programming a whole 32 KB part
// (bank selects, eight page lines and one program command per block),
// timed one exchange at a time through the real Link, its QSerialPort, a
// pseudo-terminal and zendrik-board with no modelled line time: once with the
// link waiting in a nested event loop (the window) and once in the port's
// blocking waits (the command line). The same stream then goes through a
// plain POSIX client on the same terminal, so the difference is what the
// link and Qt add.
//
//   bench_exchange [--passes N] [--device NAME] [--wire] [--speed 115200|57600]
//
// --wire runs the board with its modelled 8N1 line, so each exchange takes
// its line time plus what the client and the board add on top of it.
//
// Prints "key value" lines: exchanges, link_median_us, link_p99_us (event
// loop), blocking_median_us, blocking_p99_us, raw_median_us, raw_p99_us (and
// means).

#include "bench_stats.h"
#include "support/board_child.h"
#include "raw_line.h"

#include "devices/devices.h"
#include "link/link.h"
#include "link/protocol.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <string>
#include <vector>

using namespace zendrik;
using namespace zendrik::bench;

namespace {

// Programming order of every block of `d`, from a pattern that is neither
// 00 nor FF so that no block looks erased.
std::vector<std::string> programStream(const DeviceInfo& d)
{
    std::vector<std::string> out;
    const int banks = d.banks();
    for (int bank = 0; bank < banks; ++bank) {
        if (d.family.code == 3)
            out.push_back((QStringLiteral("9 ") + numText(bank) + QLatin1Char('\r')).toStdString());
        for (int block = 0; block <= d.lastBlock; ++block) {
            for (int line = 0; line < 8; ++line) {
                QString data;
                for (int k = 0; k < 8; ++k) {
                    const int at = bank * 8192 + block * 64 + line * 8 + k;
                    data += QStringLiteral("%1").arg(((at * 37 + block) & 0xFF) ^ 0xCC, 2, 16, QLatin1Char('0')).toUpper();
                }
                out.push_back((QString::number(20 + line) + QLatin1Char(' ') + data + QLatin1Char('\r')).toStdString());
            }
            out.push_back((QStringLiteral("2 ") + numText(block) + QLatin1Char(' ') + numText(d.family.code) +
                           QLatin1Char('\r'))
                              .toStdString());
        }
    }
    return out;
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "bench_exchange: %s\n", why.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int passes = 3;
    std::string deviceName = "CY8C29466";
    bool wire = false;
    int speed = 115200;
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        if (opt == "--wire")
            wire = true;
        else if (opt == "--passes" && i + 1 < argc)
            passes = std::max(1, std::atoi(argv[++i]));
        else if (opt == "--device" && i + 1 < argc)
            deviceName = argv[++i];
        else if (opt == "--speed" && i + 1 < argc)
            speed = std::atoi(argv[++i]) == 57600 ? 57600 : 115200;
        else
            return fail("usage: bench_exchange [--passes N] [--device NAME] [--wire] [--speed 115200|57600]");
    }
    const auto index = findDevice(deviceName);
    if (!index)
        return fail("no device " + deviceName);
    const DeviceInfo& d = kDevices[static_cast<std::size_t>(*index)];
    const std::vector<std::string> stream = programStream(d);

    BoardChild board;
    std::string error;
    std::vector<std::string> boardArgs{"--device", std::string(d.name), "--speed", std::to_string(speed)};
    if (wire)
        boardArgs.push_back("--wire");
    if (!board.start(boardArgs, error))
        return fail(error);

    // Passes alternate between the three clients, so that a burst of load on
    // the machine hits them alike.
    std::vector<double> linkMicros;
    std::vector<double> blockingMicros;
    std::vector<double> rawMicros;
    std::vector<QString> commands;
    for (const std::string& c : stream)
        commands.push_back(QString::fromStdString(c));
    QElapsedTimer clock;
    // Through the program's link, waiting as the window does (a nested event
    // loop) or as the command line does (the port's blocking waits).
    auto throughLink = [&](WaitMode mode, std::vector<double>& micros) {
        Link link(mode);
        link.setPortPath(1, QString::fromStdString(board.path()));
        if (link.openPort(1, QString::fromLatin1(speed == 57600 ? kSettings57600 : kSettings115200)))
            return fail("cannot open " + board.path());
        if (link.Send_Command(QStringLiteral("7\r")) != QLatin1String("OK"))
            return fail("the board did not erase");
        for (const QString& c : commands) {
            clock.start();
            const QString reply = link.Send_Command(c);
            micros.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
            if (reply != QLatin1String("OK"))
                return fail("the board refused " + c.toStdString());
        }
        return 0;
    };
    for (int pass = 0; pass < passes; ++pass) {
        if (throughLink(WaitMode::EventLoop, linkMicros) != 0 || throughLink(WaitMode::Blocking, blockingMicros) != 0)
            return 1;

        // The same stream from a client with no Qt at all.
        RawLine raw;
        if (!raw.open(board.path(), speed, error))
            return fail(error);
        std::string reply;
        if (!raw.write("7\r") || !raw.readReply(reply) || reply != "OK")
            return fail("the board did not erase");
        for (const std::string& c : stream) {
            clock.start();
            if (!raw.write(c) || !raw.readReply(reply))
                return fail("no reply to " + c);
            rawMicros.push_back(static_cast<double>(clock.nsecsElapsed()) / 1000.0);
            if (reply != "OK")
                return fail("the board refused " + c);
        }
    }
    board.stop();

    if (const char* dump = std::getenv("BENCH_DUMP")) {
        if (FILE* f = std::fopen(dump, "w")) {
            for (std::size_t i = 0; i < linkMicros.size(); ++i)
                std::fprintf(f, "%zu %.1f %.1f %.1f\n", i, linkMicros[i], blockingMicros[i], rawMicros[i]);
            std::fclose(f);
        }
    }
    const Summary l = summarize(linkMicros);
    const Summary b = summarize(blockingMicros);
    const Summary r = summarize(rawMicros);
    std::printf("device %s at %d%s\nexchanges %zu\n", std::string(d.name).c_str(), speed,
                wire ? " (modelled line)" : "", linkMicros.size());
    std::printf("link_median_us %.1f\nlink_p99_us %.1f\nlink_mean_us %.1f\n", l.median, l.p99, l.mean);
    std::printf("blocking_median_us %.1f\nblocking_p99_us %.1f\nblocking_mean_us %.1f\n", b.median, b.p99, b.mean);
    std::printf("raw_median_us %.1f\nraw_p99_us %.1f\nraw_mean_us %.1f\n", r.median, r.p99, r.mean);
    std::printf("link_minus_raw_median_us %.1f\nblocking_minus_raw_median_us %.1f\n", l.median - r.median,
                b.median - r.median);
    return 0;
}
