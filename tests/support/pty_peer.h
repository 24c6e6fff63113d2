#pragma once

#include <QByteArray>
#include <QSocketNotifier>
#include <QString>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <memory>

namespace zendrik::test {

// The far end of a pseudo-terminal, driven by the test itself: it sees every
// byte the program writes and answers exactly the bytes the test chooses, at
// the moment it chooses. For the line-assembly cases a scripted board is
// clearer than the virtual board's options.
class PtyPeer {
public:
    PtyPeer()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        path_ = QString::fromLocal8Bit(::ptsname(master_));
        // Hold the slave open so the master never reads EIO while the
        // program has the port closed.
        slave_ = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        notifier_ = std::make_unique<QSocketNotifier>(master_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~PtyPeer()
    {
        notifier_.reset();
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }

    bool ok() const { return !path_.isEmpty(); }
    QString path() const { return path_; }

    void write(const QByteArray& bytes) { (void)!::write(master_, bytes.constData(), static_cast<size_t>(bytes.size())); }

    // Everything received so far.
    QByteArray received;
    // Called with each complete command line (CR included) as it arrives.
    std::function<void(const QByteArray&)> onCommand;

private:
    void drain()
    {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) {
            received.append(buf, n);
            pending_.append(buf, n);
        }
        qsizetype cr;
        while ((cr = pending_.indexOf('\r')) >= 0) {
            const QByteArray line = pending_.left(cr + 1);
            pending_.remove(0, cr + 1);
            if (onCommand)
                onCommand(line);
        }
    }

    int master_ = -1;
    int slave_ = -1;
    QString path_;
    QByteArray pending_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace zendrik::test
