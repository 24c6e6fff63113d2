#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

namespace zendrik {

// The help window: how the ten-pin cable meets the target board, and a note
// on powering the target. Non-modal; at most one exists at a time.
class frmHelp : public QDialog {
    Q_OBJECT
public:
    explicit frmHelp(QWidget* parent = nullptr);

    static QString powerNote();

    QLabel* Image1 = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* Line1 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* OKButton = nullptr;
};

// Help, Zendrik Help: opens the help window just right of the main window
// (left of it where the screen has no room on the right), or moves the open
// one back there and brings it up. Returns at once.
void showHelp(QWidget* mainWindow);

// Closes the help window if it is open (the main window's unload).
void closeHelp();

// The open help window, or null.
frmHelp* helpWindow();

}  // namespace zendrik
