#pragma once

#include "production/board_events.h"

#include <QPointer>

class QObject;

namespace zendrik {

// Hands every board event over to the thread of `context` (a window, say):
// each is copied and queued there, and `target` receives it on that thread
// when its event loop runs, in the order each board sent them. Events for a
// context that is gone are dropped; `target` and this object must live
// until the events already queued have run.
class QueuedEvents : public BoardEvents {
public:
    QueuedEvents(QObject* context, BoardEvents& target);

    void started(int board, int comNumber, const QString& path) override;
    void step(int board, Step step) override;
    void status(int board, const QString& text) override;
    void portPanel(int board, const QString& text) override;
    void progress(int board, float maximum, float value) override;
    void message(int board, const QString& text) override;
    void alert(int board, int kind) override;
    void loadedFile(int board, const QString& path, const QString& dateText, const QString& checksumCaption) override;
    void sent(int board, const QByteArray& bytes) override;
    void received(int board, const QString& line) override;
    void result(int board, const ChipResult& result) override;

private:
    template <typename Call>
    void post(Call call);

    QPointer<QObject> context_;
    BoardEvents& target_;
};

}  // namespace zendrik
