#pragma once

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace zendrik::test {

// Stands in for the user in front of modal windows: every modal window that
// opens is recorded ("box:<text>" for a message box, "alert:<text>" for the
// alert dialog, "dialog:<objectName>" otherwise) and closed as with OK,
// unless `handler` takes care of it (returns true).
class ModalWatcher {
public:
    ModalWatcher()
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    QStringList seen;
    std::function<bool(QWidget*)> handler;

private:
    void poll()
    {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible() || w == last_)
            return;
        last_ = w;
        if (auto* box = qobject_cast<QMessageBox*>(w))
            seen << QStringLiteral("box:") + box->text();
        else if (auto* l = w->findChild<QLabel*>(QStringLiteral("lblAlert_Information")))
            seen << QStringLiteral("alert:") + l->text();
        else
            seen << QStringLiteral("dialog:") + w->objectName();
        if (handler && handler(w))
            return;
        if (auto* d = qobject_cast<QDialog*>(w))
            d->accept();
        else
            w->close();
    }

    QTimer timer_;
    QPointer<QWidget> last_;
};

}  // namespace zendrik::test
