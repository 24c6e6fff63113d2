#include "link/link.h"

#include "link/protocol.h"

#include <QEventLoop>
#include <QStringList>

namespace zendrik {

Link::Link(QObject* parent) : QObject(parent)
{
    connect(&MSComm1, &QSerialPort::readyRead, this, &Link::MSComm1_OnComm);
    connect(&MSComm1, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError e) {
        // The device is gone (an unplugged adapter, a board whose terminal
        // closed): an unplugged adapter fails reads and writes with
        // ResourceError, a hung-up terminal reads end-of-file, which the port
        // reports as ReadError again on every later poll. A port that can no
        // longer read or write is of no use either way.
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError)
            portVanished();
        if (e != QSerialPort::NoError)
            wake();
    });
    tmrTime_Out.setTimerType(Qt::PreciseTimer);
    tmrTime_Out.setInterval(100);
    connect(&tmrTime_Out, &QTimer::timeout, this, &Link::tmrTime_Out_Timer);
    tmrTime_Out.start();
}

Link::~Link() = default;

QString Link::Send_Command(const QString& cmd)
{
    return Send_Command_1(cmd, kStandardLimit);
}

QString Link::Send_Command_1(const QString& cmd, int limit)
{
    if (Com_Port == 0) {
        emit notOpen();
        return {};
    }
    if (aborted_)
        return {};
    const QByteArray bytes = cmd.toLatin1();
    MSComm1.write(bytes);
    MSComm1.flush();
    if (Com_Port != 0)
        emit commandWritten(bytes);
    Time_Out_Count = 0;
    Rx_Line.clear();
    // A write that found the port gone has closed it already: no reply can
    // come, so there is nothing to wait for.
    if (Com_Port == 0)
        return Rx_Line;

    // Sleep in a nested loop until a line completes or the tick limit passes;
    // the receive handler and the tick wake it. Timers, repaints and dialogs
    // keep running meanwhile.
    QEventLoop loop;
    QEventLoop* outer = wait_;
    wait_ = &loop;
    while (Com_Port != 0 && Time_Out_Count <= limit && Rx_Line.isEmpty()) {
        // -1: the application is quitting and every loop returns at once.
        if (loop.exec() == -1)
            break;
    }
    wait_ = outer;
    return Rx_Line;
}

void Link::wake()
{
    if (wait_)
        wait_->quit();
}

void Link::portVanished()
{
    if (Com_Port == 0)
        return;
    const int n = Com_Port;
    // From here on the link counts as closed: nothing more is written into
    // the void, a wait under way ends with no reply, and the port can be
    // chosen again.
    Com_Port = 0;
    // The port reports the loss from inside its own read or write; it is
    // closed once that has unwound, unless it has been opened anew by then.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (Com_Port == 0)
                MSComm1.close();
        },
        Qt::QueuedConnection);
    emit portLost(n);
    wake();
}

void Link::MSComm1_OnComm()
{
    if (auto line = rx_.feed(MSComm1.readAll())) {
        Rx_Line = std::move(*line);
        emit lineReceived(Rx_Line);
    }
    wake();
}

void Link::tmrTime_Out_Timer()
{
    if (Time_Out_Count <= 1000)
        ++Time_Out_Count;
    wake();
}

std::optional<PortFailure> Link::openPort(int n, const QString& settings)
{
    if (Com_Port != 0) {
        Com_Port = 0;
        MSComm1.close();
    }
    const QStringList parts = settings.split(QLatin1Char(','));
    bool okBaud = false;
    const int baud = parts.value(0).toInt(&okBaud);
    if (MSComm1.isOpen())
        MSComm1.close();
    MSComm1.setPortName(pathFor(n));
    const bool framing = okBaud && parts.size() == 4 &&
                         parts[1].compare(QLatin1String("N"), Qt::CaseInsensitive) == 0 &&
                         parts[2] == QLatin1String("8") && parts[3] == QLatin1String("1");
    if (!framing)
        return PortFailure{QSerialPort::UnsupportedOperationError, QStringLiteral("unsupported settings ") + settings};
    bool ok = MSComm1.open(QIODevice::ReadWrite);
    if (ok)
        ok = MSComm1.setBaudRate(baud) && MSComm1.setDataBits(QSerialPort::Data8) &&
             MSComm1.setParity(QSerialPort::NoParity) && MSComm1.setStopBits(QSerialPort::OneStop) &&
             MSComm1.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        PortFailure failure{MSComm1.error(), MSComm1.errorString()};
        MSComm1.close();
        return failure;
    }
    Com_Port = static_cast<qint16>(n);
    return std::nullopt;
}

void Link::closePort()
{
    Com_Port = 0;
    MSComm1.close();
}

QString Link::defaultPortPath(int n)
{
    const QByteArray env = qgetenv(QByteArray("ZENDRIK_COM") + QByteArray::number(n));
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

QString Link::pathFor(int n) const
{
    if (n >= 1 && n <= 8 && !pathOverride_[static_cast<std::size_t>(n)].isEmpty())
        return pathOverride_[static_cast<std::size_t>(n)];
    return defaultPortPath(n);
}

void Link::setPortPath(int n, const QString& path)
{
    if (n >= 1 && n <= 8)
        pathOverride_[static_cast<std::size_t>(n)] = path;
}

}  // namespace zendrik
