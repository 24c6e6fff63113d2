#pragma once

#include <QObject>

class QSocketNotifier;

namespace zendrik {

// SIGTERM (the desktop session ends, a service manager stops the program)
// and SIGHUP (the terminal it was started from goes away) reach the window
// as a Qt signal on its own thread. The handler only writes the signal's
// number into a pipe; a QSocketNotifier on the pipe emits received() from
// the event loop, where the window may do anything. A signal that was
// ignored when the program started (nohup) stays ignored. One instance at a
// time; the dispositions it replaced come back when it goes.
class EndSignals : public QObject {
    Q_OBJECT
public:
    explicit EndSignals(QObject* parent = nullptr);
    ~EndSignals() override;
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Whether `sig` (SIGTERM or SIGHUP) is caught: false when it was ignored
    // at start, or when the pipe could not be made.
    bool catches(int sig) const;

signals:
    void received(int sig);

private:
    void readPipe();

    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace zendrik
