#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

#include "link/line_assembler.h"

#include <array>

class QEventLoop;

namespace zendrik {

class Feedback;

// The one road to the board: one command line out, one reply line back.
// Owns the serial port, the received-text state and the free-running 100 ms
// tick that times every wait.
class Link : public QObject {
    Q_OBJECT
    // Declared first: Rx_Buffer below refers into it.
    LineAssembler rx_;

public:
    explicit Link(QObject* parent = nullptr);
    ~Link() override;

    void setFeedback(Feedback* feedback) { feedback_ = feedback; }
    Feedback* feedback() const { return feedback_; }

    // Link state, named as the rest of the program knows it.
    qint16 Com_Port = 0;                      // number of the open port, 0 = none
    const QString& Rx_Buffer = rx_.buffer();  // received, not yet completed into a line
    QString Rx_Line;                          // last complete reply line, without its CR
    qint16 Time_Out_Count = 0;                // ticks since the last command; stops at 1001

    // Writes `cmd` as it stands and waits up to 51 ticks for a reply line.
    // A port that goes away (portLost) ends the wait at once with an empty
    // reply; later commands of the same operation then return empty without
    // the port-not-open alert.
    QString Send_Command(const QString& cmd);
    // The same with a caller-given tick limit (the wait ends at limit + 1).
    QString Send_Command_1(const QString& cmd, int limit);

    // Closes any open port, then opens port n with a settings text such as
    // "115200,N,8,1". On failure shows "Can't to open port!!!" and leaves no
    // port open.
    bool Open_Port(const QString& settings, int n);
    void closePort();

    // Path of COM n: $ZENDRIK_COMn when set, else /dev/ttyS<n-1>; an override
    // set with setPortPath wins over both.
    QString pathFor(int n) const;
    static QString defaultPortPath(int n);
    void setPortPath(int n, const QString& path);

    QSerialPort& serialPort() { return MSComm1; }
    qint32 baudRate() const { return MSComm1.baudRate(); }

    // One exchange at a time: set while an operation holds the link.
    bool busy() const { return busy_; }
    void setBusy(bool busy)
    {
        busy_ = busy;
        if (!busy)
            lostQuietly_ = false;
    }

    bool waiting() const { return wait_ != nullptr; }

    // Stops the link for good (Ctrl-C in the command line): the exchange under
    // way still gets its reply or time-out, every later command is dropped
    // unwritten and answered with an empty text.
    void abort() { aborted_ = true; }
    bool aborted() const { return aborted_; }

signals:
    void commandWritten(const QByteArray& bytes);
    void lineReceived(const QString& line);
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
    Feedback* feedback_ = nullptr;
    QEventLoop* wait_ = nullptr;
    std::array<QString, 9> pathOverride_;
    bool busy_ = false;
    bool aborted_ = false;
    // The port was lost in the middle of an operation: the operation's
    // remaining commands end at once, without a port-not-open alert each.
    bool lostQuietly_ = false;
};

}  // namespace zendrik
