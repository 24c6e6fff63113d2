/*
 * Records what the operations code tells its front end, so a test can compare the calls with an
 * expected list. Each call that carries text appends a prefixed entry to `events` and keeps the
 * latest value in a field. Progress calls only update their fields and a counter. The answers the
 * operations code asks for come from public fields the test sets beforehand.
 */
#pragma once

#include "operations/frontend.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QStringList>

#include <functional>

namespace zendrik::test {

// A front end that records every call in order, e.g. "status:Chip Erased.",
// "box:Set Bank Error!!", "alert:0", "port: COM 1", "progress:511/511".
class RecordingFeedback : public FrontEnd {
public:
    void setStatus(const QString& t) override { events << QStringLiteral("status:") + t; status = t; }
    void setPortPanel(const QString& t) override { events << QStringLiteral("port:") + t; portPanel = t; }
    // Progress calls are kept out of `events`, so a long run of them does not crowd the recorded
    // order; only the last values and the call count remain.
    void setProgress(float maximum, float value) override
    {
        progressMax = maximum;
        progressValue = value;
        ++progressCalls;
    }
    void messageBox(const QString& t) override { events << QStringLiteral("box:") + t; }
    void alert(int kind) override { events << QStringLiteral("alert:") + QString::number(kind); }
    void letEventsRun() override { QCoreApplication::processEvents(); }
    int protectionIndex() const override
    {
        // The counter is mutable because this method is const. The hook gets the count before
        // `protection` is read, so a test can change the answer from the Nth read on.
        ++protectionReads;
        if (onProtectionRead)
            onProtectionRead(protectionReads);
        return protection;
    }
    bool autoReload() const override { return reload; }
    bool verifyAfterProgram() const override { return verify; }
    QString fileName() const override { return file; }
    void showLoadedFile(const QString& path, const QString& date, const QString& checksum) override
    {
        events << QStringLiteral("loaded:") + path;
        file = path;
        dateText = date;
        checksumCaption = checksum;
    }
    void setBusy(bool b) override { events << (b ? QStringLiteral("busy") : QStringLiteral("idle")); }

    // Only the status texts, message boxes and alerts, in order.
    QStringList texts() const
    {
        // This leaves out the port, loaded, busy and idle entries.
        QStringList out;
        for (const QString& e : events)
            if (e.startsWith(QLatin1String("status:")) || e.startsWith(QLatin1String("box:")) ||
                e.startsWith(QLatin1String("alert:")))
                out << e;
        return out;
    }

    QStringList events;
    QString status, portPanel, file, dateText, checksumCaption;
    float progressMax = 100, progressValue = 0;
    int progressCalls = 0;
    int protection = 0;
    mutable int protectionReads = 0;
    std::function<void(int)> onProtectionRead;
    bool reload = true, verify = false;
};

}  // namespace zendrik::test
