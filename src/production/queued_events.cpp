/*
 * Forwards each board event from worker threads to the thread of a Qt context object. Every
 * override copies its arguments into a lambda, and post() queues that lambda on the context with a
 * queued connection. The target then runs the lambda in that thread's event loop. The context is
 * held as a QPointer, so events posted after it is destroyed are dropped instead of queued.
 */
#include "production/queued_events.h"

#include <QMetaObject>
#include <QObject>

namespace zendrik {

QueuedEvents::QueuedEvents(QObject* context, BoardEvents& target) : context_(context), target_(target) {}

template <typename Call>
void QueuedEvents::post(Call call)
{
    // A null QPointer means the context is gone, and the event is dropped here.
    if (QObject* context = context_.data())
        QMetaObject::invokeMethod(context, std::move(call), Qt::QueuedConnection);
}

void QueuedEvents::started(int board, int comNumber, const QString& path)
{
    // Arguments are captured by value, so the queued call needs nothing the caller still holds
    // once it returns. `this` is captured too, so this object must outlive the calls already
    // queued.
    post([this, board, comNumber, path] { target_.started(board, comNumber, path); });
}

void QueuedEvents::step(int board, Step step)
{
    post([this, board, step] { target_.step(board, step); });
}

void QueuedEvents::status(int board, const QString& text)
{
    post([this, board, text] { target_.status(board, text); });
}

void QueuedEvents::portPanel(int board, const QString& text)
{
    post([this, board, text] { target_.portPanel(board, text); });
}

void QueuedEvents::progress(int board, float maximum, float value)
{
    post([this, board, maximum, value] { target_.progress(board, maximum, value); });
}

void QueuedEvents::message(int board, const QString& text)
{
    post([this, board, text] { target_.message(board, text); });
}

void QueuedEvents::alert(int board, int kind)
{
    post([this, board, kind] { target_.alert(board, kind); });
}

void QueuedEvents::loadedFile(int board, const QString& path, const QString& dateText, const QString& checksumCaption)
{
    post([this, board, path, dateText, checksumCaption] { target_.loadedFile(board, path, dateText, checksumCaption); });
}

void QueuedEvents::sent(int board, const QByteArray& bytes)
{
    post([this, board, bytes] { target_.sent(board, bytes); });
}

void QueuedEvents::received(int board, const QString& line)
{
    post([this, board, line] { target_.received(board, line); });
}

void QueuedEvents::result(int board, const ChipResult& result)
{
    post([this, board, result] { target_.result(board, result); });
}

}  // namespace zendrik
