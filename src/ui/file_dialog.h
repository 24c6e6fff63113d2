#pragma once

#include <QFileDialog>

class QShowEvent;

namespace zendrik {

// The file dialog of LOAD FILE: Qt's own (not the desktop's), opened wide
// enough that its four columns (name, size, type, date) show whole, and
// kept inside the screen the main window is on.
class OpenFileDialog : public QFileDialog {
    Q_OBJECT
public:
    explicit OpenFileDialog(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void sizeColumns();
    void widenForColumns();
};

}  // namespace zendrik
