#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace zendrik {

// The link's modal alert: an information sign and a few lines of text.
class frmAlert_Dialog : public QDialog {
    Q_OBJECT
public:
    explicit frmAlert_Dialog(QWidget* parent = nullptr);

    QLabel* Image1 = nullptr;
    QLabel* lblAlert_Information = nullptr;
    QFrame* Line1 = nullptr;
    QPushButton* OKButton = nullptr;
};

// Shows the alert of `kind` (0 port not open, 1 board not found) centred over
// the main window and returns when the user has closed it. Any other kind
// shows the dialog with its placeholder text.
void Show_Alert(int kind, QWidget* mainWindow);

}  // namespace zendrik
