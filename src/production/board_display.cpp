/*
 * Forwards each Display call to BoardEvents, tagged with this board's number, and drops it once
 * the stop token reports a request. The choices come from the Settings given at construction,
 * except autoReload, which is always false.
 */
#include "production/board_display.h"

#include "production/board_events.h"
#include "production/stop_token.h"

#include <QCoreApplication>

namespace zendrik {

// Delegates with default Settings: protection 0, no verify and an empty file name.
BoardDisplay::BoardDisplay(BoardEvents& events, int board, const StopToken& stop)
    : BoardDisplay(events, board, stop, Settings{})
{
}

BoardDisplay::BoardDisplay(BoardEvents& events, int board, const StopToken& stop, Settings settings)
    : events_(events), board_(board), stop_(stop), settings_(std::move(settings))
{
}

bool BoardDisplay::silenced() const { return stop_.requested(); }

void BoardDisplay::setStatus(const QString& text)
{
    if (silenced())
        return;
    // The status is recorded only when it is not silenced, so lastStatus keeps the last text shown
    // before a stop.
    lastStatus_ = text;
    events_.status(board_, text);
}

void BoardDisplay::setPortPanel(const QString& text)
{
    if (!silenced())
        events_.portPanel(board_, text);
}

void BoardDisplay::setProgress(float maximum, float value)
{
    if (!silenced())
        events_.progress(board_, maximum, value);
}

void BoardDisplay::messageBox(const QString& text)
{
    if (!silenced())
        events_.message(board_, text);
}

void BoardDisplay::alert(int kind)
{
    if (!silenced())
        events_.alert(board_, kind);
}

// The events of this thread only (its port's notifications): a board thread
// has no window to keep alive.
void BoardDisplay::letEventsRun() { QCoreApplication::processEvents(); }

void BoardDisplay::showLoadedFile(const QString& path, const QString& dateText, const QString& checksumCaption)
{
    if (!silenced())
        events_.loadedFile(board_, path, dateText, checksumCaption);
}

}  // namespace zendrik
