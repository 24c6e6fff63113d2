#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "link/line_assembler.h"
#include "link/low_latency.h"
#include "link/ports.h"

#include <array>
#include <atomic>
#include <optional>

class QEventLoop;

namespace zendrik {

// Why a port did not open.
struct PortFailure {
    enum class Kind { NoSuchDevice, PermissionDenied, Busy, Other };
    Kind kind = Kind::Other;
    QString text;  // what to tell the user, e.g. "busy: held by another program"
};

// How a wait for a reply passes the time.
enum class WaitMode {
    // A nested event loop: timers, repaints and dialogs keep running. For a
    // window.
    EventLoop,
    // The port's own blocking waits, in slices that keep the 100 ms tick.
    // Needs no event loop, so any thread can run a link this way.
    Blocking,
};

// The one road to the board: one command line out, one reply line back.
// Owns the serial port, the received-text state and the free-running 100 ms
// tick that times every wait. It knows nothing of what a front end shows:
// what the user must be told comes out as signals.
class Link : public QObject {
    Q_OBJECT
    // Declared first: Rx_Buffer below refers into it.
    LineAssembler rx_;

public:
    explicit Link(WaitMode mode = WaitMode::EventLoop, QObject* parent = nullptr);
    ~Link() override;

    // Link state, named as the rest of the program knows it.
    qint16 Com_Port = 0;                      // number of the open port, 0 = none
    const QString& Rx_Buffer = rx_.buffer();  // received, not yet completed into a line
    QString Rx_Line;                          // last complete reply line, without its CR
    qint16 Time_Out_Count = 0;                // ticks since the last command; stops at 1001

    // Writes `cmd` as it stands and waits up to 51 ticks for a reply line.
    // With no port open nothing is written, notOpen() is raised and the
    // reply is empty. A port that goes away (portLost) ends the wait at once
    // with an empty reply.
    QString Send_Command(const QString& cmd);
    // The same with a caller-given tick limit (the wait ends at limit + 1).
    QString Send_Command_1(const QString& cmd, int limit);

    // Closes any open port, then opens port n with a settings text such as
    // "115200,N,8,1". The device is locked for this program alone (also
    // against one that opens it under another name), and whatever was
    // waiting on the line before is thrown away. On failure no port is left
    // open and the failure says why.
    [[nodiscard]] std::optional<PortFailure> openPort(int n, const QString& settings);
    void closePort();

    // Drops whatever comes in until the line has been quiet for `quietMs`,
    // at most `maxMs` in all: a reply still on its way from an earlier
    // conversation must not be taken for the answer to the next command.
    void dropStaleInput(int quietMs = 50, int maxMs = 300);

    // What COM n names (see PortMap); setPortPath names it outright.
    QString pathFor(int n) const { return ports_.pathFor(n); }
    void setPortPath(int n, const QString& path) { ports_.setOverride(n, path); }
    PortMap& ports() { return ports_; }
    const PortMap& ports() const { return ports_; }

    QSerialPort& serialPort() { return MSComm1; }
    // The adapter's latency timer as the open port found and left it.
    const LowLatency& latency() const { return latency_; }
    qint32 baudRate() const { return MSComm1.baudRate(); }

    // Stops the link for good (Ctrl-C in the command line): the exchange under
    // way still gets its reply or time-out, every later command is dropped
    // unwritten and answered with an empty text. `stop` may be shared by
    // several links and set from a signal handler.
    void abort() { aborted_ = true; }
    void setStopRequest(const std::atomic<bool>* stop) { stop_ = stop; }

signals:
    void commandWritten(const QByteArray& bytes);
    void lineReceived(const QString& line);
    // A command was to be sent while no port was open.
    void notOpen();
    // The open port went away under the program (adapter unplugged, board
    // gone): it has been closed and Com_Port is 0. `n` is the port it was.
    void portLost(int n);

private:
    void MSComm1_OnComm();
    void tmrTime_Out_Timer();
    // Sleeps until something arrives, the tick comes or `maxMs` pass (-1: no
    // limit of its own). False when the application is quitting.
    bool waitForActivity(int maxMs);
    void wake();
    void portVanished();
    void closeIfLost();
    bool stopRequested() const { return aborted_ || (stop_ && stop_->load()); }

    const WaitMode mode_;
    QSerialPort MSComm1;
    QTimer tmrTime_Out;
    // Blocking mode: the tick is kept by the clock instead of a timer.
    QElapsedTimer tickClock_;
    qint64 nextTickMs_ = 100;
    QEventLoop* wait_ = nullptr;
    PortMap ports_;
    quint64 received_ = 0;  // bytes read so far
    bool lost_ = false;     // the port went away and is still to be closed
    bool aborted_ = false;
    const std::atomic<bool>* stop_ = nullptr;
    int lockedFd_ = -1;
    LowLatency latency_;
};

}  // namespace zendrik
