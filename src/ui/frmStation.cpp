/*
 * The station window programs chips on several boards at once, as a view over a Station object
 * (station_) that holds the job, the operator's choices, one TileState per board and the totals.
 * The left column edits the choices. The right column shows the job, one StationTile per board,
 * the totals and the Stop and Next chip buttons. The window copies its controls into a
 * StationChoices (choicesShown) and hands it to the station, and it redraws in response to the
 * station's signals. Next chip (button, F5 or Return) saves the choices and asks for a round;
 * roundStarted and roundFinished then lock and unlock the controls. A close during a round stops
 * the boards and waits for roundFinished before it closes; a close when idle saves the choices,
 * shuts the station down and emits closed.
 */
#include "ui/frmStation.h"

#include "devices/devices.h"
#include "ui/fonts.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QVBoxLayout>


namespace zendrik {

namespace {

// How many tiles a row holds: 1 to 8 boards fit the window at 1280 x 800
// in at most two rows; more scroll.
int columnsFor(int tiles)
{
    // Worked values: 0 or 1 tile gives 1 column; 2 to 4 give 2 (up to two rows); 5 or 6 give 3; 7
    // or 8 give 4 in two rows; 9 or more also give 4, and the third row onwards scrolls.
    if (tiles <= 1)
        return 1;
    if (tiles <= 4)
        return 2;
    if (tiles <= 6)
        return 3;
    return 4;
}

// The sign's look: a word first, the colour only backs it up.
QString signStyle(TileState::Sign sign)
{
    // Idle breaks out of the switch to the grey look below, and so does any value not listed here.
    switch (sign) {
    case TileState::Sign::Pass: return QStringLiteral("background:#1b7a2e; color:white;");
    case TileState::Sign::Fail: return QStringLiteral("background:#b3141b; color:white;");
    case TileState::Sign::Stopped: return QStringLiteral("background:#a35d00; color:white;");
    case TileState::Sign::Running: return QStringLiteral("background:#1f4e8c; color:white;");
    case TileState::Sign::Idle: break;
    }
    return QStringLiteral("background:#d8d8d8; color:black;");
}

// True for a control that takes Return itself (an edit field, a list).
bool takesReturn(const QWidget* w)
{
    // Walks from the focused widget up through its parents and stops at the window, so a widget
    // inside one of these controls, such as an editable combo box's own line edit, counts as the
    // control. A null focus gives false, so Return then starts the next chip.
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
            return true;
        if (qobject_cast<const QComboBox*>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

}  // namespace

// Builds one board's tile as a single column: title, adapter, chip and serial, step, progress bar,
// large sign, reason and counts.
StationTile::StationTile(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("tile"));
    setFrameShape(QFrame::Box);
    setLineWidth(1);
    // A tile is reached by Tab, so a screen reader reads its state.
    setFocusPolicy(Qt::TabFocus);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(8, 6, 8, 6);
    v->setSpacing(3);
    // Each call appends to the column, so the order of the calls below is the order on the tile;
    // the progress bar is inserted by hand between the step and the sign.
    auto label = [&](const char* name, const QFont& font) {
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        l->setFont(font);
        v->addWidget(l);
        return l;
    };
    title_ = label("lblTile_Port", fontOf(sansFamily(), 13, true));
    adapter_ = label("lblTile_Adapter", fontOf(sansFamily(), 9));
    chip_ = label("lblTile_Chip", fontOf(sansFamily(), 10));
    step_ = label("lblTile_Step", fontOf(sansFamily(), 10));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("prgTile"));
    progress_->setAccessibleName(QStringLiteral("Progress"));
    progress_->setTextVisible(true);
    progress_->setFixedHeight(18);
    v->addWidget(progress_);
    sign_ = label("lblTile_Sign", fontOf(sansFamily(), 30, true));
    sign_->setAlignment(Qt::AlignCenter);
    sign_->setMinimumHeight(62);
    reason_ = label("lblTile_Reason", fontOf(sansFamily(), 10));
    reason_->setWordWrap(true);
    // The reason keeps room for two lines even when it is empty, so a tile does not grow when a
    // reason appears. Its stretch factor of 1 below gives it any spare height.
    reason_->setMinimumHeight(QFontMetrics(reason_->font()).lineSpacing() * 2);
    reason_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    v->addWidget(reason_, 1);
    counts_ = label("lblTile_Counts", fontOf(sansFamily(), 11, true));
    setMinimumWidth(200);
}

void StationTile::show(const TileState& t)
{
    // The port follows the label after two spaces only when it is non-empty and differs from the
    // label, e.g. "Board 2" and "COM4" give "Board 2  COM4", while a port equal to the label is
    // shown once. The tool tip is always the port.
    title_->setText(t.label + (t.port.isEmpty() || t.port == t.label ? QString() : QStringLiteral("  ") + t.port));
    title_->setToolTip(t.port);
    adapter_->setText(t.adapter.isEmpty() ? QStringLiteral("Adapter: not known") : QStringLiteral("Adapter: ") + t.adapter);
    chip_->setText(QStringLiteral("Chip ID: %1    Serial number: %2")
                       .arg(t.chipId, t.serial ? QString::number(*t.serial) : QStringLiteral("-")));
    // A long step text keeps to one line; the whole of it is the tool tip.
    const QString step = t.lost && t.sign != TileState::Sign::Running
                             ? QStringLiteral("Board lost: tried again at the next round")
                             : t.step;
    stepWhole_ = step;
    // Elided to the label's current width but never to less than 80 pixels, so a tile that has not
    // been laid out yet (width 0) still shows the start of the text. stepWhole_ keeps the whole
    // text for stepText().
    step_->setText(QFontMetrics(step_->font()).elidedText(step, Qt::ElideRight, std::max(80, step_->width())));
    step_->setToolTip(step);
    // A maximum of at least 1 keeps the bar from showing Qt's busy indicator when the state
    // reports 0. The value is clamped into that range: a maximum of 0 with a value of 5 shows 1 of
    // 1.
    progress_->setMaximum(std::max(1, t.progressMaximum));
    progress_->setValue(std::clamp(t.progressValue, 0, std::max(1, t.progressMaximum)));
    // A style sheet set again restyles and repaints the label: only when
    // the sign changes, not at every step of the progress bar.
    if (!shownSign_ || *shownSign_ != t.sign) {
        shownSign_ = t.sign;
        sign_->setText(zendrik::signText(t.sign));
        sign_->setStyleSheet(signStyle(t.sign));
    }
    reason_->setText(t.reason);
    counts_->setText(QStringLiteral("Passed %1   Failed %2").arg(t.passes).arg(t.failures));

    // The short state (sign, reason, lost board) forms the accessible name. It adds "board lost"
    // under the same rule as the step text above.
    QString state = zendrik::signText(t.sign);
    if (!t.reason.isEmpty())
        state += QStringLiteral(", ") + t.reason;
    if (t.lost && t.sign != TileState::Sign::Running)
        state += QStringLiteral(", board lost");
    // The description is replaced on every call without an event; it carries the details a screen
    // reader reads on request.
    setAccessibleDescription(QStringLiteral("%1; chip ID %2; %3; passed %4, failed %5")
                                 .arg(t.port, t.chipId, step)
                                 .arg(t.passes)
                                 .arg(t.failures));
    // The name changes only when the label, sign or reason changes, and only then is NameChanged
    // sent. A screen reader therefore announces results but not each progress step.
    if (const QString name = QStringLiteral("%1: %2").arg(t.label, state); name != accessibleName()) {
        setAccessibleName(name);
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

QString StationTile::signText() const { return sign_->text(); }
QString StationTile::reasonText() const { return reason_->text(); }
// Returns the whole step text, not the elided text the label shows.
QString StationTile::stepText() const { return stepWhole_; }

// The order matters: the controls must exist before they are filled. showChoices sets "All boards"
// before fillBoards, because fillBoards enables the board boxes according to that box.
frmStation::frmStation(StationJob job, const QString& settingsFile, QWidget* parent)
    : QWidget(parent, Qt::Window), station_(std::move(job), settingsFile)
{
    setObjectName(QStringLiteral("frmStation"));
    setWindowTitle(QStringLiteral("Zendrik Production Station"));
    // An accepted close deletes the window; the destructor then shuts the station down.
    setAttribute(Qt::WA_DeleteOnClose);
    // This hook is consulted only by closeEvent, when a round is running and no stop-to-close is
    // pending yet. If it is emptied, such a close is refused without stopping anything.
    askStopToClose = [this] {
        return QMessageBox::question(this, windowTitle(),
                                     QStringLiteral("A round is running. Stop every board after its current "
                                                    "exchange and close the station?")) == QMessageBox::Yes;
    };
    buildControls();
    showJob();
    showChoices(station_.choices());
    fillBoards();
    layTiles();
    showTotals();
    // Choices that could not be taken from the station file are reported in the notice line, not
    // in a dialog.
    if (!station_.choicesProblems().isEmpty())
        tell(QStringLiteral("Skipped in %1: %2").arg(station_.stationFile(), station_.choicesProblems().join(QStringLiteral("; "))));

    connect(&station_, &Station::tilesReset, this, &frmStation::layTiles);
    connect(&station_, &Station::tileChanged, this, &frmStation::showTile);
    connect(&station_, &Station::roundStarted, this, &frmStation::roundStarted);
    connect(&station_, &Station::roundFinished, this, &frmStation::roundFinished);
    connect(&station_, &Station::fileChanged, this, &frmStation::showJob);
    // A notice from the station is both shown in the notice line and raised as a warning box.
    connect(&station_, &Station::notice, this, [this](const QString& text) {
        tell(text);
        QMessageBox::warning(this, windowTitle(), text);
    });
}

// Also covers a deletion that does not pass through closeEvent, such as one through the parent.
frmStation::~frmStation() { station_.shutDown(); }

void frmStation::buildControls()
{
    setFont(fontOf(sansFamily(), 10));
    auto* outer = new QHBoxLayout(this);

    // The operator's choices, on the left.
    auto* settingsScroll = new QScrollArea(this);
    settingsScroll->setWidgetResizable(true);
    settingsScroll->setFrameShape(QFrame::NoFrame);
    // The choices column has a fixed width; the right side takes the rest through its stretch
    // factor of 1.
    settingsScroll->setFixedWidth(350);
    settings_ = new QWidget(settingsScroll);
    settingsScroll->setWidget(settings_);
    auto* left = new QVBoxLayout(settings_);
    left->setContentsMargins(0, 0, 6, 0);

    // fillBoards refills this layout. The "All boards" box and the refresh button are created
    // here, but only fillBoards places them, at the end of the list.
    fraBoards = new QGroupBox(QStringLiteral("Boards"), settings_);
    fraBoards->setObjectName(QStringLiteral("fraBoards"));
    boardsLayout_ = new QVBoxLayout(fraBoards);
    chkAll_Boards = new QCheckBox(QStringLiteral("&All boards that answer (USB adapters)"), fraBoards);
    chkAll_Boards->setObjectName(QStringLiteral("chkAll_Boards"));
    cmdRefresh_Boards = new QPushButton(QStringLiteral("&Refresh the port list"), fraBoards);
    cmdRefresh_Boards->setObjectName(QStringLiteral("cmdRefresh_Boards"));
    left->addWidget(fraBoards);

    auto line = [&](QWidget* parent, const char* name, const QString& accessible) {
        auto* e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        e->setAccessibleName(accessible);
        return e;
    };
    auto* fraReport = new QGroupBox(QStringLiteral("Report"), settings_);
    fraReport->setObjectName(QStringLiteral("fraReport"));
    auto* reportRow = new QHBoxLayout(fraReport);
    txtReport = line(fraReport, "txtReport", QStringLiteral("Report file"));
    txtReport->setPlaceholderText(QStringLiteral("no report"));
    cmdReport_Browse = new QPushButton(QStringLiteral("Choose…"), fraReport);
    cmdReport_Browse->setObjectName(QStringLiteral("cmdReport_Browse"));
    cmdReport_Browse->setAccessibleName(QStringLiteral("Choose the report file"));
    reportRow->addWidget(txtReport, 1);
    reportRow->addWidget(cmdReport_Browse);
    left->addWidget(fraReport);

    auto* fraSerial = new QGroupBox(QStringLiteral("Serial numbers"), settings_);
    fraSerial->setObjectName(QStringLiteral("fraSerial"));
    auto* serialForm = new QFormLayout(fraSerial);
    txtSerial_Address = line(fraSerial, "txtSerial_Address", QStringLiteral("Serial number address"));
    txtSerial_Address->setPlaceholderText(QStringLiteral("none, or a flash address such as 0x3FFC"));
    txtSerial_File = line(fraSerial, "txtSerial_File", QStringLiteral("Serial number counter file"));
    cmbSerial_Format = new QComboBox(fraSerial);
    cmbSerial_Format->setObjectName(QStringLiteral("cmbSerial_Format"));
    cmbSerial_Format->setAccessibleName(QStringLiteral("Serial number format"));
    // The order of these items matters: showChoices falls back to index 0, "be32", when the saved
    // format is not among them.
    cmbSerial_Format->addItems({QStringLiteral("be32"), QStringLiteral("le32"), QStringLiteral("be16"), QStringLiteral("le16")});
    txtSerial_Max = line(fraSerial, "txtSerial_Max", QStringLiteral("Last serial number"));
    txtSerial_Max->setPlaceholderText(QStringLiteral("no limit"));
    serialForm->addRow(QStringLiteral("A&ddress:"), txtSerial_Address);
    serialForm->addRow(QStringLiteral("Counter &file:"), txtSerial_File);
    serialForm->addRow(QStringLiteral("F&ormat:"), cmbSerial_Format);
    serialForm->addRow(QStringLiteral("Last &number:"), txtSerial_Max);
    left->addWidget(fraSerial);

    auto* fraTags = new QGroupBox(QStringLiteral("Tags for the records"), settings_);
    fraTags->setObjectName(QStringLiteral("fraTags"));
    auto* tagsForm = new QFormLayout(fraTags);
    txtOperator = line(fraTags, "txtOperator", QStringLiteral("Operator"));
    txtLot = line(fraTags, "txtLot", QStringLiteral("Lot"));
    txtWork_Order = line(fraTags, "txtWork_Order", QStringLiteral("Work order"));
    tagsForm->addRow(QStringLiteral("O&perator:"), txtOperator);
    tagsForm->addRow(QStringLiteral("&Lot:"), txtLot);
    tagsForm->addRow(QStringLiteral("&Work order:"), txtWork_Order);
    left->addWidget(fraTags);
    left->addStretch(1);
    outer->addWidget(settingsScroll);

    // The job, the tiles and the round's controls, on the right.
    auto* right = new QVBoxLayout;
    auto* fraJob = new QGroupBox(QStringLiteral("Job (from the main window)"), this);
    fraJob->setObjectName(QStringLiteral("fraJob"));
    auto* jobGrid = new QGridLayout(fraJob);
    // Puts the caption at the given column and the value beside it. The value's accessible name is
    // the caption without its colon, e.g. "Checksum:" gives "Checksum".
    auto jobLabel = [&](const char* name, const QString& caption, int row, int column) {
        auto* c = new QLabel(caption, fraJob);
        auto* l = new QLabel(fraJob);
        l->setObjectName(QLatin1String(name));
        l->setFont(fontOf(sansFamily(), 10, true));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setAccessibleName(caption.chopped(1));
        jobGrid->addWidget(c, row, column);
        jobGrid->addWidget(l, row, column + 1);
        return l;
    };
    lblJob_File = jobLabel("lblJob_File", QStringLiteral("File:"), 0, 0);
    // The file's value spans columns 1 to 5, so a long path has the row's width; column 5 takes
    // the stretch.
    jobGrid->addWidget(lblJob_File, 0, 1, 1, 5);
    lblJob_Checksum = jobLabel("lblJob_Checksum", QStringLiteral("Checksum:"), 1, 0);
    lblJob_Device = jobLabel("lblJob_Device", QStringLiteral("Device:"), 1, 2);
    lblJob_Protection = jobLabel("lblJob_Protection", QStringLiteral("Protection:"), 2, 0);
    lblJob_Verify = jobLabel("lblJob_Verify", QStringLiteral("Verify:"), 2, 2);
    jobGrid->setColumnStretch(5, 1);
    right->addWidget(fraJob);

    lblNotice = new QLabel(this);
    lblNotice->setObjectName(QStringLiteral("lblNotice"));
    lblNotice->setWordWrap(true);
    // Hidden while empty; tell() shows it when it has text.
    lblNotice->setVisible(false);
    lblNotice->setStyleSheet(QStringLiteral("color:#8a1010; font-weight:bold;"));
    right->addWidget(lblNotice);

    tilesArea_ = new QScrollArea(this);
    tilesArea_->setObjectName(QStringLiteral("tilesArea"));
    tilesArea_->setWidgetResizable(true);
    tilesHost_ = new QWidget(tilesArea_);
    tilesGrid_ = new QGridLayout(tilesHost_);
    tilesArea_->setWidget(tilesHost_);
    right->addWidget(tilesArea_, 1);

    auto* bottom = new QHBoxLayout;
    auto* figures = new QVBoxLayout;
    lblTotals = new QLabel(this);
    lblTotals->setObjectName(QStringLiteral("lblTotals"));
    lblTotals->setFont(fontOf(sansFamily(), 12, true));
    lblTime = new QLabel(this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    figures->addWidget(lblTotals);
    figures->addWidget(lblTime);
    bottom->addLayout(figures, 1);
    cmdStop = new QPushButton(QStringLiteral("&Stop"), this);
    cmdStop->setObjectName(QStringLiteral("cmdStop"));
    cmdStop->setMinimumSize(120, 56);
    cmdStop->setFont(fontOf(sansFamily(), 13, true));
    // Stays disabled until roundStarted; it is disabled again when the round ends or a stop has
    // been accepted.
    cmdStop->setEnabled(false);
    cmdNext_Chip = new QPushButton(QStringLiteral("&Next chip  (F5)"), this);
    cmdNext_Chip->setObjectName(QStringLiteral("cmdNext_Chip"));
    cmdNext_Chip->setAccessibleName(QStringLiteral("Next chip"));
    cmdNext_Chip->setAccessibleDescription(QStringLiteral("Programs one chip on every chosen board (F5 or Return)"));
    cmdNext_Chip->setMinimumSize(260, 56);
    cmdNext_Chip->setFont(fontOf(sansFamily(), 16, true));
    bottom->addWidget(cmdStop);
    bottom->addWidget(cmdNext_Chip);
    right->addLayout(bottom);
    outer->addLayout(right, 1);

    // A window-wide shortcut that does not repeat, so holding F5 asks for one chip only.
    auto* f5 = new QShortcut(QKeySequence(Qt::Key_F5), this);
    f5->setAutoRepeat(false);
    connect(f5, &QShortcut::activated, this, &frmStation::cmdNext_Chip_Click);
    connect(cmdNext_Chip, &QPushButton::clicked, this, &frmStation::cmdNext_Chip_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmStation::cmdStop_Click);
    connect(chkAll_Boards, &QCheckBox::toggled, this, &frmStation::applyBoards);
    connect(cmdRefresh_Boards, &QPushButton::clicked, this, &frmStation::fillBoards);
    // An existing file can be chosen without being asked whether to overwrite it; an empty path
    // from a cancelled dialog leaves the field as it was.
    connect(cmdReport_Browse, &QPushButton::clicked, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Report file"), txtReport->text(),
                                                          QStringLiteral("Records (*.jsonl);;All files (*)"), nullptr,
                                                          QFileDialog::DontConfirmOverwrite);
        if (!path.isEmpty())
            txtReport->setText(path);
    });
    // 1280 x 800, or the screen's room where it has less, inside the
    // screen the main window is on.
    const QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    resize(std::min(1280, room.width()), std::min(800, room.height()));
    move(room.center() - QPoint(width() / 2, height() / 2));
}

void frmStation::fillBoards()
{
    // The list is left alone during a round, while the choices are disabled.
    if (station_.roundRunning())
        return;
    // The list is made anew; the two controls under it stay.
    chkBoards.clear();
    // Takes the items out until the layout is empty. Every item is freed, and every widget except
    // the two kept controls is deleted; those two are added again at the end so they stay below
    // the list.
    while (QLayoutItem* item = boardsLayout_->takeAt(0)) {
        if (QWidget* w = item->widget(); w && w != chkAll_Boards && w != cmdRefresh_Boards)
            delete w;
        delete item;
    }
    const StationChoices& c = station_.choices();
    const std::vector<BoardOption> options = station_.boardOptions();
    std::vector<int> shown;
    for (const BoardOption& o : options) {
        // First line "COM<n>" and the port's path; the adapter, when known, goes on a second line.
        QString text = QStringLiteral("COM%1  %2").arg(o.com).arg(o.path);
        if (!o.adapter.isEmpty())
            text += QStringLiteral("\n") + o.adapter;
        auto* box = new QCheckBox(text, fraBoards);
        box->setObjectName(QStringLiteral("chkBoard_Com%1").arg(o.com));
        // Trimmed so an empty adapter leaves no trailing space in the accessible name.
        box->setAccessibleName(QStringLiteral("COM%1 %2 %3").arg(o.com).arg(o.path, o.adapter).trimmed());
        // A box starts checked when its COM number is among the saved boards.
        box->setChecked(std::find(c.boards.begin(), c.boards.end(), o.com) != c.boards.end());
        connect(box, &QCheckBox::toggled, this, &frmStation::applyBoards);
        boardsLayout_->addWidget(box);
        chkBoards.emplace_back(o.com, box);
        shown.push_back(o.com);
    }
    // A board chosen last time that is not there now stays chosen: its tile
    // says so when the round cannot open it.
    for (int n : c.boards) {
        if (std::find(shown.begin(), shown.end(), n) != shown.end())
            continue;
        auto* box = new QCheckBox(QStringLiteral("COM%1  (not present)").arg(n), fraBoards);
        box->setObjectName(QStringLiteral("chkBoard_Com%1").arg(n));
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this, &frmStation::applyBoards);
        boardsLayout_->addWidget(box);
        chkBoards.emplace_back(n, box);
    }
    // The "no port" label appears only when there are no boxes at all, including boards marked not
    // present.
    if (chkBoards.empty()) {
        auto* none = new QLabel(QStringLiteral("No serial port is present."), fraBoards);
        boardsLayout_->addWidget(none);
    }
    boardsLayout_->addWidget(chkAll_Boards);
    boardsLayout_->addWidget(cmdRefresh_Boards);
    // The same enabling rule as applyBoards: while "All boards that answer" is checked, the
    // individual boxes cannot be changed.
    for (auto& [n, box] : chkBoards)
        box->setEnabled(!chkAll_Boards->isChecked());
}

// Reads every choice from the controls. The board numbers are sorted because present ports come
// first and absent ones after; e.g. boxes for COM5 and then an absent COM3 give {3, 5}.
StationChoices frmStation::choicesShown() const
{
    StationChoices c;
    for (const auto& [n, box] : chkBoards)
        if (box->isChecked())
            c.boards.push_back(n);
    std::sort(c.boards.begin(), c.boards.end());
    c.allThatAnswer = chkAll_Boards->isChecked();
    c.report = txtReport->text();
    c.serialAddress = txtSerial_Address->text();
    c.serialFile = txtSerial_File->text();
    c.serialFormat = cmbSerial_Format->currentText();
    c.serialMax = txtSerial_Max->text();
    c.operatorName = txtOperator->text();
    c.lot = txtLot->text();
    c.workOrder = txtWork_Order->text();
    return c;
}

void frmStation::showChoices(const StationChoices& c)
{
    // Blocking the box's signals keeps applyBoards from firing while the other fields are still
    // half filled, which would write them to the station. The board boxes themselves are set by
    // fillBoards.
    const QSignalBlocker block(chkAll_Boards);
    chkAll_Boards->setChecked(c.allThatAnswer);
    txtReport->setText(c.report);
    txtSerial_Address->setText(c.serialAddress);
    txtSerial_File->setText(c.serialFile);
    const int format = cmbSerial_Format->findText(c.serialFormat);
    cmbSerial_Format->setCurrentIndex(format >= 0 ? format : 0);
    txtSerial_Max->setText(c.serialMax);
    txtOperator->setText(c.operatorName);
    txtLot->setText(c.lot);
    txtWork_Order->setText(c.workOrder);
}

// Runs on any board toggle and writes all the shown choices, text fields included, to the station.
// Toggles during a round are ignored.
void frmStation::applyBoards()
{
    if (station_.roundRunning())
        return;
    for (auto& [n, box] : chkBoards)
        box->setEnabled(!chkAll_Boards->isChecked());
    station_.setChoices(choicesShown());
}

// Deletes the old tiles, which also drops them from the grid, then builds one tile per state.
// Placement example: with 5 tiles in 3 columns, tile index 3 goes to row 1, column 0.
void frmStation::layTiles()
{
    for (StationTile* t : tiles_)
        delete t;
    tiles_.clear();
    const auto& states = station_.tiles();
    const int columns = columnsFor(static_cast<int>(states.size()));
    for (int i = 0; i < static_cast<int>(states.size()); ++i) {
        auto* tile = new StationTile(tilesHost_);
        tile->setObjectName(QStringLiteral("tile%1").arg(i + 1));
        tilesGrid_->addWidget(tile, i / columns, i % columns);
        tiles_.push_back(tile);
        tile->show(states[static_cast<std::size_t>(i)]);
    }
    // Four is the most columns columnsFor gives. Columns not in use get no stretch, so after a
    // change from 4 columns to 2 the empty ones take no room.
    for (int c = 0; c < 4; ++c)
        tilesGrid_->setColumnStretch(c, c < columns ? 1 : 0);
    // The tab order: the tiles in reading order, before the round's buttons.
    QWidget* last = nullptr;
    for (StationTile* t : tiles_) {
        if (last)
            setTabOrder(last, t);
        last = t;
    }
    // With no tiles the tab order is left unchanged.
    if (last) {
        setTabOrder(last, cmdStop);
        setTabOrder(cmdStop, cmdNext_Chip);
    }
}

void frmStation::showTile(int tile)
{
    // An index outside the tiles laid out is ignored.
    if (tile >= 0 && tile < static_cast<int>(tiles_.size()))
        tiles_[static_cast<std::size_t>(tile)]->show(station_.tiles()[static_cast<std::size_t>(tile)]);
}

void frmStation::showJob()
{
    const StationJob& job = station_.job();
    // Shows "none" for an empty file or a negative device. The protection is looked up in
    // kProtections only when its index is in range, otherwise "-".
    lblJob_File->setText(job.file.isEmpty() ? QStringLiteral("none") : job.file);
    lblJob_Checksum->setText(station_.checksumText());
    lblJob_Device->setText(job.device >= 0 ? station_.deviceName() : QStringLiteral("none"));
    lblJob_Protection->setText(job.protection >= 0 && job.protection < static_cast<int>(kProtections.size())
                                   ? qs(kProtections[static_cast<std::size_t>(job.protection)].text)
                                   : QStringLiteral("-"));
    lblJob_Verify->setText(job.verify ? QStringLiteral("Yes, after programming") : QStringLiteral("No"));
    // Shows the file problem, if any; an empty text hides the notice.
    tell(station_.fileProblem());
}

void frmStation::tell(const QString& text)
{
    // Takes one message at a time, so each call replaces the one before. An empty text hides the
    // line.
    lblNotice->setText(text);
    lblNotice->setVisible(!text.isEmpty());
}

QString frmStation::totalsText() const { return lblTotals->text(); }
QString frmStation::timeText() const { return lblTime->text(); }
QString frmStation::noticeText() const { return lblNotice->text(); }

void frmStation::showTotals()
{
    const StationTotals& t = station_.totals();
    // The yield is optional: 97.5 is shown as "97.5 %", and no value as "-". The serial count is
    // added only when a serial address is set.
    QString text = QStringLiteral("Passed %1   Failed %2   Yield %3")
                       .arg(t.passed)
                       .arg(t.failed)
                       .arg(t.yield() ? QStringLiteral("%1 %").arg(*t.yield(), 0, 'f', 1) : QStringLiteral("-"));
    if (!station_.choices().serialAddress.trimmed().isEmpty())
        text += QStringLiteral("   Serial numbers used %1").arg(t.serialsUsed);
    lblTotals->setText(text);
    QStringList more;
    // Guarded by lastRoundChips > 0, so the division cannot be by zero. Example: 12.0 s for 8
    // chips gives "1.5 s per chip".
    if (t.rounds > 0 && t.lastRoundChips > 0)
        more << QStringLiteral("Last round: %1 s for %2 chips, %3 s per chip")
                    .arg(t.lastRoundSeconds, 0, 'f', 1)
                    .arg(t.lastRoundChips)
                    .arg(t.lastRoundSeconds / t.lastRoundChips, 0, 'f', 1);
    if (!t.serialsLeft.isEmpty())
        more << t.serialsLeft;
    lblTime->setText(more.join(QStringLiteral("   ")));
    // The accessible name matches the visible totals.
    lblTotals->setAccessibleName(text);
}

void frmStation::saveChoices()
{
    // A failed save is reported in the notice line only, and the caller goes on.
    if (const QString why = station_.saveChoices(); !why.isEmpty())
        tell(QStringLiteral("The station's choices were not saved to %1: %2").arg(station_.stationFile(), why));
}

void frmStation::cmdNext_Chip_Click()
{
    // F5 and Return reach this too, so a request made while a round runs does nothing.
    if (station_.roundRunning())
        return;
    const StationChoices shown = choicesShown();
    // The choices go to the station only when they differ from its own. They are saved before the
    // round is asked for.
    if (!(shown == station_.choices()))
        station_.setChoices(shown);
    saveChoices();
    // An empty answer means the round started; the controls are then changed by roundStarted
    // through the signal, not here. A reason is shown in the notice line and in a warning box.
    if (const QString why = station_.nextChip(); !why.isEmpty()) {
        tell(why);
        QMessageBox::warning(this, windowTitle(), why);
        return;
    }
}

void frmStation::cmdStop_Click()
{
    station_.stop();
    // Stop is disabled only when the station reports that it is stopping, so a stop that did not
    // take leaves the button usable.
    if (station_.stopping())
        cmdStop->setEnabled(false);
}

void frmStation::roundStarted()
{
    tell(station_.fileProblem());
    cmdStop->setEnabled(true);
    // The focus must not fall out of the window with the controls it was on:
    // Stop takes it (a Return there is still a key for the next chip, and
    // starts nothing while the round runs).
    QWidget* focus = focusWidget();
    // Decided before anything is disabled: once the focused control is disabled, focusWidget no
    // longer tells where the focus was.
    const bool loses = !focus || focus == cmdNext_Chip || settings_->isAncestorOf(focus);
    settings_->setEnabled(false);
    cmdNext_Chip->setEnabled(false);
    if (loses)
        cmdStop->setFocus(Qt::OtherFocusReason);
}

void frmStation::roundFinished()
{
    settings_->setEnabled(true);
    cmdNext_Chip->setEnabled(true);
    // The focus goes from Stop to Next chip: the next Return or Space is
    // the next chip.
    if (!focusWidget() || !focusWidget()->isEnabled() || focusWidget() == cmdStop)
        cmdNext_Chip->setFocus(Qt::OtherFocusReason);
    // Disabled only after the focus has moved, so the focus does not leave Stop on its own and
    // land on some other control.
    cmdStop->setEnabled(false);
    showTotals();
    // Set by closeEvent or endWhenStopped. The round is now over, so close() takes the idle path
    // of closeEvent.
    if (closeWhenDone_)
        close();
}

void frmStation::keyPressEvent(QKeyEvent* event)
{
    // Return or keypad Enter asks for the next chip unless the focused control takes Return
    // itself. An auto-repeated press is still accepted, so it does not reach other controls.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !takesReturn(focusWidget())) {
        // A held key repeats: that is still one chip.
        if (!event->isAutoRepeat())
            cmdNext_Chip_Click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Unlike closeEvent, this path never asks the operator: a running round is stopped and the window
// closes when it finishes.
void frmStation::endWhenStopped()
{
    if (station_.roundRunning()) {
        closeWhenDone_ = true;
        station_.stop();
        cmdStop->setEnabled(false);
        return;
    }
    close();
}

void frmStation::closeEvent(QCloseEvent* event)
{
    // During a round the close is always refused; it is done later by roundFinished when
    // closeWhenDone_ is set.
    if (station_.roundRunning()) {
        // Closing in the middle of a round would cut the chips half-written:
        // the boards stop after their current exchange, then the station closes.
        if (closeWhenDone_ || (askStopToClose && askStopToClose())) {
            closeWhenDone_ = true;
            station_.stop();
            cmdStop->setEnabled(false);
        }
        event->ignore();
        return;
    }
    // Same as Next chip: the shown choices go to the station and are saved, then the station is
    // shut down and closed is emitted before the window is accepted for closing.
    const StationChoices shown = choicesShown();
    if (!(shown == station_.choices()))
        station_.setChoices(shown);
    saveChoices();
    station_.shutDown();
    emit closed();
    event->accept();
}

}  // namespace zendrik
