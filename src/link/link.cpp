#include "link/link.h"

#include "files/port_lock.h"
#include "link/protocol.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace zendrik {

namespace {

constexpr int kTickMs = 100;

// Qt reports a port held by another program and one the user may not open
// alike; the device's own mode and groups tell them apart.
PortFailure explainOpenFailure(const QString& path, QSerialPort::SerialPortError error, const QString& qtText)
{
    using Kind = PortFailure::Kind;
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (error == QSerialPort::DeviceNotFoundError || ::stat(native.constData(), &st) != 0)
        return {Kind::NoSuchDevice, QStringLiteral("no such device")};
    if (::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES) {
        // The reentrant lookup: several boards may open their ports at once.
        group entry {};
        group* g = nullptr;
        std::vector<char> buffer(16384);
        const bool found = ::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &g) == 0 && g;
        const QString groupName = found ? QString::fromLocal8Bit(g->gr_name) : QStringLiteral("dialout");
        return {Kind::PermissionDenied,
                QStringLiteral("permission denied: add the user to the %1 group").arg(groupName)};
    }
    if (error == QSerialPort::PermissionError)
        return {Kind::Busy, QStringLiteral("busy: held by another program")};
    return {Kind::Other, qtText};
}

}  // namespace

Link::Link(WaitMode mode, QObject* parent) : QObject(parent), mode_(mode)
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
    tickClock_.start();
    if (mode_ == WaitMode::EventLoop) {
        tmrTime_Out.setTimerType(Qt::PreciseTimer);
        tmrTime_Out.setInterval(kTickMs);
        connect(&tmrTime_Out, &QTimer::timeout, this, &Link::tmrTime_Out_Timer);
        tmrTime_Out.start();
    }
}

Link::~Link() { closePort(); }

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
    if (stopRequested())
        return {};
    const QByteArray bytes = cmd.toLatin1();
    MSComm1.write(bytes);
    MSComm1.flush();
    if (mode_ == WaitMode::Blocking) {
        while (Com_Port != 0 && MSComm1.bytesToWrite() > 0)
            MSComm1.waitForBytesWritten(kTickMs);
    }
    if (Com_Port != 0)
        emit commandWritten(bytes);
    Time_Out_Count = 0;
    Rx_Line.clear();
    if (mode_ == WaitMode::Blocking) {
        // Ticks that fell due while nobody waited are not this command's:
        // its first comes at the next step of the 100 ms grid, as the
        // free-running timer's would.
        const qint64 now = tickClock_.elapsed();
        if (nextTickMs_ <= now)
            nextTickMs_ = (now / kTickMs + 1) * kTickMs;
    }
    // Until a line completes or the tick limit passes; a write that found the
    // port gone has closed it already, and then no reply can come.
    while (Com_Port != 0 && Time_Out_Count <= limit && Rx_Line.isEmpty()) {
        if (!waitForActivity(-1))
            break;
    }
    closeIfLost();
    return Rx_Line;
}

bool Link::waitForActivity(int maxMs)
{
    if (mode_ == WaitMode::EventLoop) {
        // Sleep in a nested loop until the receive handler, the tick or the
        // timer below wakes it. Timers, repaints and dialogs keep running.
        QTimer limit;
        if (maxMs >= 0) {
            limit.setSingleShot(true);
            limit.setTimerType(Qt::PreciseTimer);
            connect(&limit, &QTimer::timeout, this, &Link::wake);
            limit.start(maxMs);
        }
        QEventLoop loop;
        QEventLoop* outer = wait_;
        wait_ = &loop;
        // -1: the application is quitting and every loop returns at once.
        const bool running = loop.exec() != -1;
        wait_ = outer;
        return running;
    }
    // Blocking: wait on the port itself, never past the next tick, which is
    // then counted as the timer would have counted it.
    const qint64 now = tickClock_.elapsed();
    qint64 slice = std::max<qint64>(0, nextTickMs_ - now);
    if (maxMs >= 0)
        slice = std::min<qint64>(slice, maxMs);
    if (slice > 0 && MSComm1.isOpen())
        MSComm1.waitForReadyRead(static_cast<int>(slice));
    const qint64 after = tickClock_.elapsed();
    if (after >= nextTickMs_) {
        tmrTime_Out_Timer();
        // A free-running tick: the next one stays on the 100 ms grid.
        nextTickMs_ = (after / kTickMs + 1) * kTickMs;
    }
    return true;
}

void Link::dropStaleInput(int quietMs, int maxMs)
{
    if (Com_Port == 0)
        return;
    QElapsedTimer total;
    total.start();
    QElapsedTimer quiet;
    quiet.start();
    quint64 seen = received_;
    while (Com_Port != 0) {
        if (received_ != seen) {
            seen = received_;
            quiet.restart();
        }
        const qint64 left = std::min<qint64>(quietMs - quiet.elapsed(), maxMs - total.elapsed());
        if (left <= 0 || !waitForActivity(static_cast<int>(left)))
            break;
    }
    closeIfLost();
    MSComm1.readAll();
    rx_.clear();
    Rx_Line.clear();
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
    lost_ = true;
    // The port reports the loss from inside its own read or write; it is
    // closed once that has unwound: after the wait, or from the event loop
    // when no wait is under way.
    if (mode_ == WaitMode::EventLoop)
        QMetaObject::invokeMethod(this, &Link::closeIfLost, Qt::QueuedConnection);
    emit portLost(n);
    wake();
}

void Link::closeIfLost()
{
    if (lost_ && Com_Port == 0)
        closePort();
}

void Link::MSComm1_OnComm()
{
    const QByteArray bytes = MSComm1.readAll();
    received_ += static_cast<quint64>(bytes.size());
    if (auto line = rx_.feed(bytes)) {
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
    if (Com_Port != 0)
        closePort();
    const QStringList parts = settings.split(QLatin1Char(','));
    bool okBaud = false;
    const int baud = parts.value(0).toInt(&okBaud);
    closePort();
    const bool framing = okBaud && parts.size() == 4 &&
                         parts[1].compare(QLatin1String("N"), Qt::CaseInsensitive) == 0 &&
                         parts[2] == QLatin1String("8") && parts[3] == QLatin1String("1");
    if (!framing)
        return PortFailure{PortFailure::Kind::Other, QStringLiteral("unsupported settings ") + settings};

    // The device under its real name: two names for one device (a
    // /dev/serial/by-id link and the tty it points to) must meet the same
    // lock.
    const QString path = pathFor(n);
    if (path.isEmpty())
        return PortFailure{PortFailure::Kind::NoSuchDevice, QStringLiteral("no such device")};
    const QString real = QFileInfo(path).canonicalFilePath();
    const QString device = real.isEmpty() ? path : real;
    MSComm1.setPortName(device);
    if (!MSComm1.open(QIODevice::ReadWrite)) {
        PortFailure failure = explainOpenFailure(path, MSComm1.error(), MSComm1.errorString());
        MSComm1.close();
        if (failure.kind != PortFailure::Kind::Busy)
            return failure;
        // Qt refuses the port also for a lock file whose process is gone
        // when it may not remove that file itself: take it over where this
        // user may, else say what holds the port.
        const PortLockFile lock = portLockFile(device);
        if (!lock.stale)
            return failure;
        if (!takeOverStaleLock(lock) || !MSComm1.open(QIODevice::ReadWrite)) {
            MSComm1.close();
            failure.text = QStringLiteral("busy: a lock left by a process that no longer runs (PID %1) holds the port: "
                                          "remove %2")
                               .arg(lock.pid)
                               .arg(lock.path);
            return failure;
        }
    }
    // Qt's lock file follows the name and the terminal's exclusive mode does
    // not stop root: an exclusive lock on the open device itself does.
    const int fd = static_cast<int>(MSComm1.handle());
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        MSComm1.close();
        return PortFailure{PortFailure::Kind::Busy, QStringLiteral("busy: held by another program")};
    }
    lockedFd_ = fd;
    const bool ok = MSComm1.setBaudRate(baud) && MSComm1.setDataBits(QSerialPort::Data8) &&
                    MSComm1.setParity(QSerialPort::NoParity) && MSComm1.setStopBits(QSerialPort::OneStop) &&
                    MSComm1.setFlowControl(QSerialPort::NoFlowControl);
    if (!ok) {
        PortFailure failure{PortFailure::Kind::Other, MSComm1.errorString()};
        closePort();
        return failure;
    }
    // Nothing that was waiting before the port opened belongs to what comes.
    MSComm1.clear(QSerialPort::Input);
    rx_.clear();
    lost_ = false;
    Com_Port = static_cast<qint16>(n);
    return std::nullopt;
}

void Link::closePort()
{
    Com_Port = 0;
    lost_ = false;
    if (lockedFd_ >= 0 && MSComm1.isOpen())
        ::flock(lockedFd_, LOCK_UN);
    lockedFd_ = -1;
    MSComm1.close();
}

}  // namespace zendrik
