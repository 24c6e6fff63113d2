#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

namespace zendrik {

// The About box: logo, support text, version and the program's address.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // The support text exactly as the box holds it: nine lines joined by
    // single carriage returns, none at the end.
    static QString supportText();

    QLabel* Image1 = nullptr;
    QTextEdit* RichTextBox1 = nullptr;
    QLabel* lblTitle = nullptr;
    QLabel* Label2 = nullptr;
    QFrame* Line1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblDisclaimer = nullptr;
    QPushButton* cmdOK = nullptr;
};

// Help, About: a fresh box centred over the main window, shown modally and
// discarded when it closes.
void showAbout(QWidget* mainWindow);

}  // namespace zendrik
