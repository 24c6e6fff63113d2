#pragma once

#include "image/code_image.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace zendrik {
class LowLatency;
class PortMap;
}

namespace zendrik::cli {

// The whole program: parses `args` (without the program name), runs the
// action and returns the exit status.
int runCli(const QStringList& args);

// The device table as the `devices` action prints it.
QByteArray deviceTable();
// COM1 … COM8 with the path each maps to, whether it is there, and for a
// USB adapter what the system knows of it.
QByteArray portTable(const PortMap& ports);

// What the ports table shows of an adapter beside its description: its
// latency timer, when sysfs has one ("latency timer 16 ms"); empty otherwise.
QString portLatencyColumn(const QString& path);
// The lines a connection on `path` prints on standard error about its
// adapter's latency timer: with `verbose`, the timer as found and as left
// ("# …"); and, whenever the timer stays above 2 ms, what that costs and how
// to fix it.
QStringList latencyLines(const LowLatency& latency, const QString& path, bool verbose);

// The first `size` bytes of the code buffer as bytes. Fails on the first
// entry that is not two hex digits (nothing a chip read should leave), with
// its address in `*badAddress`.
std::optional<QByteArray> imageBytes(const CodeImage& image, int size, int* badAddress = nullptr);
// Rows of 16 bytes: address, the bytes in hex, the bytes as characters.
QByteArray hexDump(const QByteArray& bytes);

// A command or reply as the -v trace shows it: CR, LF, backslash and any
// other byte outside printable ASCII escaped.
QString traceText(const QByteArray& bytes);

}  // namespace zendrik::cli
