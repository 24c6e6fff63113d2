#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "link/line_assembler.h"

#include <array>
#include <optional>

class QEventLoop;

namespace zendrik {

// Why a port did not open, in the serial port's own terms.
struct PortFailure {
    QSerialPort::SerialPortError error = QSerialPort::NoError;
    QString text;  // the system's description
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
    explicit Link(QObject* parent = nullptr);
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
    // "115200,N,8,1". On failure no port is left open and the failure says
    // why.
    [[nodiscard]] std::optional<PortFailure> openPort(int n, const QString& settings);
    void closePort();

    // Path of COM n: $ZENDRIK_COMn when set, else /dev/ttyS<n-1>; an override
    // set with setPortPath wins over both.
    QString pathFor(int n) const;
    static QString defaultPortPath(int n);
    void setPortPath(int n, const QString& path);

    QSerialPort& serialPort() { return MSComm1; }
    qint32 baudRate() const { return MSComm1.baudRate(); }

    // Stops the link for good (Ctrl-C in the command line): the exchange under
    // way still gets its reply or time-out, every later command is dropped
    // unwritten and answered with an empty text.
    void abort() { aborted_ = true; }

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
    void wake();
    void portVanished();

    QSerialPort MSComm1;
    QTimer tmrTime_Out;
    QEventLoop* wait_ = nullptr;
    std::array<QString, 9> pathOverride_;
    bool aborted_ = false;
};

}  // namespace zendrik
