#pragma once

#include "devices/devices.h"
#include "image/code_image.h"

#include <QWidget>

class QPushButton;
class QTableView;

namespace zendrik {

class CodeGridModel;

// "Code Buffer": a hex dump of bank 0 of the code buffer for the selected
// device, 16 bytes a row. It shows a snapshot taken by the last fill, so a
// later load, chip read or device change shows only after REFRESH.
class frmView_Code : public QWidget {
    Q_OBJECT
public:
    // Fills the grid and places the window right of `mainWindow` (left of
    // it where the screen has no room on the right). The
    // window deletes itself when closed.
    frmView_Code(const CodeImage& image, const DeviceState& device, QWidget* mainWindow);
    ~frmView_Code() override;

    // Takes a fresh snapshot of the buffer, sized by the device's Last_Block.
    void Fill_Code_Grid();

    void cmdRefresh_Click();
    void cmdClose_Click();

    QTableView* MSFlexGrid1 = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QPushButton* cmdClose = nullptr;

private:
    const CodeImage& image_;
    const DeviceState& device_;
    CodeGridModel* model_ = nullptr;
};

}  // namespace zendrik
