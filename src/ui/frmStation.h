#pragma once

#include "station/station.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zendrik {

// One board's tile: its port and adapter, the chip found, the step under way
// with a progress bar, the last result as a large sign in words, the serial
// number written and the board's passes and failures.
class StationTile : public QFrame {
    Q_OBJECT
public:
    explicit StationTile(QWidget* parent = nullptr);
    void show(const TileState& state);

    QString signText() const;
    QString reasonText() const;
    QString stepText() const;

private:
    QLabel* title_ = nullptr;
    QLabel* adapter_ = nullptr;
    QLabel* chip_ = nullptr;
    QLabel* step_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* sign_ = nullptr;
    QLabel* reason_ = nullptr;
    QLabel* counts_ = nullptr;
    QString stepWhole_;
    std::optional<TileState::Sign> shownSign_;
};

// The production station: a window beside the main one that runs its job on
// several boards at once, one chip on each per key press, with a tile per
// board. Everything it does goes through Station; the window only shows it
// and takes the operator's choices.
class frmStation : public QWidget {
    Q_OBJECT
public:
    frmStation(StationJob job, const QString& settingsFile, QWidget* parent = nullptr);
    ~frmStation() override;

    Station& station() { return station_; }
    const std::vector<StationTile*>& tileWidgets() const { return tiles_; }
    QString totalsText() const;
    QString timeText() const;
    QString noticeText() const;

    // Next chip: a round on every chosen board, unless one runs.
    void cmdNext_Chip_Click();
    void cmdStop_Click();

    // The program ends: a round under way stops without a question, and the
    // station closes once it has.
    void endWhenStopped();
    // A close waits for the round's end.
    bool closing() const { return closeWhenDone_; }

    // How a close during a round is answered; tests replace the question.
    std::function<bool()> askStopToClose;

signals:
    void closed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void fillBoards();
    StationChoices choicesShown() const;
    void showChoices(const StationChoices& c);
    void applyBoards();
    void layTiles();
    void showTile(int tile);
    void showTotals();
    void showJob();
    void roundStarted();
    void roundFinished();
    void saveChoices();
    void tell(const QString& text);

    Station station_;
    bool closeWhenDone_ = false;

    QLabel* lblJob_File = nullptr;
    QLabel* lblJob_Checksum = nullptr;
    QLabel* lblJob_Device = nullptr;
    QLabel* lblJob_Protection = nullptr;
    QLabel* lblJob_Verify = nullptr;
    QLabel* lblNotice = nullptr;

    QWidget* settings_ = nullptr;
    QGroupBox* fraBoards = nullptr;
    QVBoxLayout* boardsLayout_ = nullptr;
    std::vector<std::pair<int, QCheckBox*>> chkBoards;
    QCheckBox* chkAll_Boards = nullptr;
    QPushButton* cmdRefresh_Boards = nullptr;
    QLineEdit* txtReport = nullptr;
    QPushButton* cmdReport_Browse = nullptr;
    QLineEdit* txtSerial_Address = nullptr;
    QLineEdit* txtSerial_File = nullptr;
    QComboBox* cmbSerial_Format = nullptr;
    QLineEdit* txtSerial_Max = nullptr;
    QLineEdit* txtOperator = nullptr;
    QLineEdit* txtLot = nullptr;
    QLineEdit* txtWork_Order = nullptr;

    QScrollArea* tilesArea_ = nullptr;
    QWidget* tilesHost_ = nullptr;
    QGridLayout* tilesGrid_ = nullptr;
    std::vector<StationTile*> tiles_;

    QLabel* lblTotals = nullptr;
    QLabel* lblTime = nullptr;
    QPushButton* cmdNext_Chip = nullptr;
    QPushButton* cmdStop = nullptr;
};

}  // namespace zendrik
