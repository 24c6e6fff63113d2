#include "ui/frmMain.h"

#include "devices/devices.h"
#include "image/hex_file.h"
#include "operations/chip_ops.h"
#include "operations/connection.h"
#include "operations/file_ops.h"
#include "ui/frmAbout.h"
#include "ui/frmAlert_Dialog.h"
#include "ui/frmHelp.h"
#include "ui/frmStation.h"
#include "ui/frmView_Code.h"
#include "ui/file_dialog.h"
#include "ui/fonts.h"
#include "ui/kept_on_screen.h"
#include "ui/pictures.h"
#include "ui/text_fit.h"
#include "ui/twips.h"
#include "version.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace zendrik {

namespace {

// What a control held still during an operation must not take: keys, the
// wheel, clicks, menus and drops, anything that could change its value.
bool changesInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        return true;
    default:
        return false;
    }
}

// The Code Buffer viewer is a window of its own beside the main window:
// a screen reader is to present it as one, not as a part of another.
QAccessibleInterface* viewerAsWindow(const QString& className, QObject* object)
{
    if (className == QLatin1String(frmView_Code::staticMetaObject.className()) && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
    return nullptr;
}

// A control or a menu item, enabled or not.
void setObjectEnabled(QObject* o, bool enabled)
{
    if (auto* w = qobject_cast<QWidget*>(o))
        w->setEnabled(enabled);
    else if (auto* a = qobject_cast<QAction*>(o))
        a->setEnabled(enabled);
}

// The open port's adapter holds every reply for a timer the program could
// not lower: what it costs and the fix, after the port's own description.
QString latencyNote(const Link& link, int n)
{
    const auto ms = link.latency().timerNow();
    if (link.Com_Port != n || !ms || *ms <= kLatencyWorthTelling)
        return {};
    return QStringLiteral(" \u2014 ") + latencyWarning(link.pathFor(n), *ms);
}

}  // namespace

frmMain::frmMain() : frmMain(Options{}) {}

frmMain::frmMain(const Options& options, QWidget* parent) : QMainWindow(parent), options_(options)
{
    setObjectName(QStringLiteral("frmMain"));
    static const bool viewerFactory = (QAccessible::installFactory(viewerAsWindow), true);
    (void)viewerFactory;
    useSansForQtDefaults();
    setWindowTitle(QStringLiteral("ZENDRIK V") + QLatin1String(kVersion));
    setWindowIcon(programIcon());
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    buildControls();
    buildMenus();

    tmrFile_Update.setInterval(1000);
    connect(&tmrFile_Update, &QTimer::timeout, this, &frmMain::tmrFile_Update_Timer);
    tmrFile_Update.start();
    // The session has already dropped the tick of a lost port; the menu
    // follows at once, also when no operation was running.
    connect(&session_.link, &Link::portLost, this, &frmMain::syncComMenu);
    connect(&session_.link, &Link::portLost, this, &frmMain::portLost);
}

frmMain::~frmMain() = default;

void frmMain::buildControls()
{
    central_ = new QWidget(this);
    central_->setObjectName(QStringLiteral("frmMain_Client"));
    central_->setFixedSize(twips(5895, this), twips(3525, this));
    setCentralWidget(central_);
    central_->installEventFilter(this);
    central_->setFont(windowFont());

    const QFont rowPlain = rowFont();
    const QFont rowBold = rowFont(true);

    auto label = [&](QWidget* parent, const char* name, const QString& text, QRect r, const QFont* font) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(r);
        if (font)
            l->setFont(*font);
        return l;
    };
    auto button = [&](const char* name, const QString& text, QRect r, double points) {
        auto* b = new QPushButton(text, central_);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        b->setFont(buttonFont(points));
        fitButtonText(b);
        // Return presses a focused button, as Space does.
        b->setAutoDefault(true);
        return b;
    };

    Label1 = label(central_, "Label1", QStringLiteral("File Name"), twipsRect(240, 120, 1080, 240, this), &rowBold);
    txtFile_Name = new QLineEdit(central_);
    txtFile_Name->setObjectName(QStringLiteral("txtFile_Name"));
    txtFile_Name->setGeometry(twipsRect(1320, 120, 4455, 285, this));
    lblFile_Update = label(central_, "lblFile_Update", QStringLiteral("Last Update"), twipsRect(240, 480, 1215, 255, this), nullptr);
    lblFile_Date_Time = label(central_, "lblFile_Date_Time", QStringLiteral("--/--/--"), twipsRect(1320, 480, 2535, 255, this), nullptr);
    Label2 = label(central_, "Label2", QStringLiteral("Device"), twipsRect(240, 720, 750, 240, this), &rowBold);
    cmbDevice = new QComboBox(central_);
    cmbDevice->setObjectName(QStringLiteral("cmbDevice"));
    cmbDevice->setGeometry(twipsRect(1320, 720, 2415, 315, this));
    cmbDevice->setFont(rowPlain);
    cmdLoad_File = button("cmdLoad_File", QStringLiteral("LOAD FILE"), twipsRect(3960, 720, 1815, 375, this), 11.25);

    Frame1 = new QGroupBox(QStringLiteral("Programming Information"), central_);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(twipsRect(120, 1080, 3615, 2055, this));
    Frame1->setFont(frameCaptionFont());
    Frame1->installEventFilter(this);
    Label3 = label(Frame1, "Label3", QStringLiteral("Memory"), twipsRect(240, 360, 975, 255, this), &rowPlain);
    lblMemory = label(Frame1, "lblMemory", QStringLiteral(":"), twipsRect(1440, 360, 45, 240, this), &rowPlain);
    Label4 = label(Frame1, "Label4", QStringLiteral("Checksum"), twipsRect(240, 720, 1095, 255, this), &rowPlain);
    lblChecksum = label(Frame1, "lblChecksum", QStringLiteral(": 0000"), twipsRect(1440, 720, 510, 240, this), &rowPlain);
    Label5 = label(Frame1, "Label5", QStringLiteral("ISP Mode"), twipsRect(240, 1080, 975, 255, this), &rowPlain);
    lblIsp_Mode = label(Frame1, "lblIsp_Mode", QStringLiteral(":"), twipsRect(1440, 1080, 45, 240, this), &rowPlain);
    Label6 = label(Frame1, "Label6", QStringLiteral("Protection"), twipsRect(240, 1440, 1095, 255, this), &rowPlain);
    for (QLabel* l : {lblMemory, lblChecksum, lblIsp_Mode})
        l->adjustSize();  // these labels size to their text
    // A caption must end before the control beside it starts (twips from the
    // caption's own left edge); should a substitute font run wider, it shrinks.
    const std::pair<QLabel*, int> captions[] = {
        {Label1, 1320 - 240}, {lblFile_Update, 1320 - 240}, {lblFile_Date_Time, 2535}, {Label2, 1320 - 240},
        {Label3, 1440 - 240}, {Label4, 1440 - 240},         {Label5, 1440 - 240},      {Label6, 1440 - 240},
    };
    for (const auto& [l, room] : captions)
        fitLabelWithin(l, std::min(twips(room, this), l->width()));
    cmbProtection = new QComboBox(Frame1);
    cmbProtection->setObjectName(QStringLiteral("cmbProtection"));
    cmbProtection->setGeometry(twipsRect(1440, 1440, 2055, 315, this));
    // Not the frame's bold caption font: the entries are drawn plain, in the
    // narrow cut of the row font, which Form_Load fits to the longest entry.
    cmbProtection->setFont(fontOf(narrowFamily(), rowPlain.pointSizeF()));

    // What a screen reader says for each control. A list's name on this
    // platform is its current entry; its caption comes from the label that
    // has it as buddy, and the name given here stands in when nothing is
    // selected.
    Label1->setBuddy(txtFile_Name);
    txtFile_Name->setAccessibleName(QStringLiteral("File Name"));
    Label2->setBuddy(cmbDevice);
    cmbDevice->setAccessibleName(QStringLiteral("Device"));
    Label6->setBuddy(cmbProtection);
    cmbProtection->setAccessibleName(QStringLiteral("Protection"));
    // During an operation these two stay drawn as they are, but take no input.
    txtFile_Name->installEventFilter(this);
    cmbProtection->installEventFilter(this);

    cmdRead = button("cmdRead", QStringLiteral("READ"), twipsRect(3960, 1200, 1815, 375, this), 11.25);
    cmdVerify = button("cmdVerify", QStringLiteral("VERIFY"), twipsRect(3960, 1680, 1815, 375, this), 11.25);
    cmdAuto_Program = button("cmdAuto_Program", QStringLiteral("Auto Program"), twipsRect(3960, 2160, 1815, 975, this), 14.25);

    StatusBar1 = new QStatusBar(central_);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    StatusBar1->setGeometry(twipsRect(0, 3180, 5895, 345, this));
    panel1_ = new QLabel(QStringLiteral("Disconnect"), StatusBar1);
    panel1_->setObjectName(QStringLiteral("StatusBar1_Panel1"));
    panel1_->setFixedWidth(twips(1200, this));
    panel1_->setAccessibleName(QStringLiteral("Port"));
    panel1_->setAccessibleDescription(panel1_->text());
    auto* connector = new QLabel(StatusBar1);
    connector->setObjectName(QStringLiteral("StatusBar1_Picture"));
    connector->setAccessibleName(QStringLiteral("Serial connector"));
    connector->setPixmap(connectorPicture().scaled(twips(300, this), twips(300, this), Qt::KeepAspectRatio,
                                                   Qt::SmoothTransformation));
    panel2_ = new QLabel(StatusBar1);
    panel2_->setObjectName(QStringLiteral("StatusBar1_Panel2"));
    panel2_->setAccessibleName(QStringLiteral("Status"));
    // The status bar places the panel when it is shown: the room its text
    // has is known only then.
    panel2_->installEventFilter(this);
    StatusBar1->addWidget(panel1_);
    StatusBar1->addWidget(connector);
    StatusBar1->addWidget(panel2_, 1);
    StatusBar1->installEventFilter(this);

    ProgressBar1 = new QProgressBar(central_);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(twipsRect(3720, 3240, 2175, 270, this));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setAccessibleName(QStringLiteral("Progress"));
    ProgressBar1->raise();

    setTabOrder(cmdLoad_File, txtFile_Name);
    setTabOrder(txtFile_Name, cmbDevice);
    setTabOrder(cmbDevice, cmbProtection);
    setTabOrder(cmbProtection, cmdRead);
    setTabOrder(cmdRead, cmdVerify);
    setTabOrder(cmdVerify, cmdAuto_Program);
    for (QLabel* l : central_->findChildren<QLabel*>())
        l->setFocusPolicy(Qt::NoFocus);

    connect(cmdLoad_File, &QPushButton::clicked, this, &frmMain::cmdLoad_File_Click);
    connect(cmdRead, &QPushButton::clicked, this, &frmMain::cmdRead_Click);
    connect(cmdVerify, &QPushButton::clicked, this, &frmMain::cmdVerify_Click);
    connect(cmdAuto_Program, &QPushButton::clicked, this, &frmMain::cmdAuto_Program_Click);
    connect(cmbDevice, &QComboBox::activated, this, &frmMain::cmbDevice_Click);
}

void frmMain::buildMenus()
{
    auto action = [&](QMenu* menu, const char* name, const QString& text) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    auto separator = [&](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(QLatin1String(name)); };
    auto menu = [&](const char* name, const QString& text) {
        QMenu* m = menuBar()->addMenu(text);
        m->setObjectName(QLatin1String(name));
        m->menuAction()->setObjectName(QLatin1String(name));
        return m;
    };
    menuBar()->setObjectName(QStringLiteral("MenuBar"));

    mnuFile = menu("mnuFile", QStringLiteral("&File"));
    mnuFile_LoadFile = action(mnuFile, "mnuFile_LoadFile", QStringLiteral("&Load File"));
    mnuFile_View_Buffer = action(mnuFile, "mnuFile_View_Buffer", QStringLiteral("View Buffer"));
    separator(mnuFile, "mnuFile_Sep1");
    mnuFile_Exit = action(mnuFile, "mnuFile_Exit", QStringLiteral("E&xit"));

    mnuAction = menu("mnuAction", QStringLiteral("&Action"));
    mnuAction_Reset = action(mnuAction, "mnuAction_Reset", QStringLiteral("Reset"));
    mnuAction_Erase = action(mnuAction, "mnuAction_Erase", QStringLiteral("Erase"));
    mnuAction_Secure = action(mnuAction, "mnuAction_Secure", QStringLiteral("Secure Device"));
    mnuAction_Read_Checksum = action(mnuAction, "mnuAction_Read_Checksum", QStringLiteral("Read Checksum"));
    mnuAction_Read_Id = action(mnuAction, "mnuAction_Read_Id", QStringLiteral("Read ID"));
    mnuAction_Production_Station =
        action(mnuAction, "mnuAction_Production_Station", QStringLiteral("Production Station…"));
    mnuAction_Production_Station->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));

    mnuCom = menu("mnuCom", QStringLiteral("&COM"));
    mnuCom->setToolTipsVisible(true);
    for (int n = 1; n <= 8; ++n) {
        QAction* a = mnuCom->addAction(QStringLiteral("COM-%1").arg(n));
        a->setObjectName(QStringLiteral("mnuCom_Com%1").arg(n));
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, n] { mnuCom_Click(n); });
        mnuCom_Com[static_cast<std::size_t>(n - 1)] = a;
    }
    separator(mnuCom, "mnuCom_Sep1");
    mnuCom_Scan_Port = action(mnuCom, "mnuCom_Scan_Port", QStringLiteral("Scan Port"));

    mnuOption = menu("mnuOption", QStringLiteral("&Option"));
    mnuOption_Auto_Reload = action(mnuOption, "mnuOption_Auto_Reload", QStringLiteral("Auto reload HEX file"));
    mnuOption_Auto_Reload->setCheckable(true);
    mnuOption_Auto_Reload->setChecked(true);
    mnuOption_Verify_After_Program = action(mnuOption, "mnuOption_Verify_After_Program", QStringLiteral("Verify after program"));
    mnuOption_Verify_After_Program->setCheckable(true);
    mnuOption_Verify_After_Program->setChecked(false);

    mnuHelp = menu("mnuHelp", QStringLiteral("&Help"));
    mnuHelp_Zendrik = action(mnuHelp, "mnuHelp_Zendrik", QStringLiteral("Zendrik Help"));
    mnuHelp_Firmware = action(mnuHelp, "mnuHelp_Firmware", QStringLiteral("Check firmware version"));
    separator(mnuHelp, "mnuHelp_Sep1");
    mnuHelp_About = action(mnuHelp, "mnuHelp_About", QStringLiteral("&About"));

    connect(mnuFile_LoadFile, &QAction::triggered, this, &frmMain::cmdLoad_File_Click);
    connect(mnuFile_View_Buffer, &QAction::triggered, this, &frmMain::mnuFile_View_Buffer_Click);
    connect(mnuFile_Exit, &QAction::triggered, this, &frmMain::mnuFile_Exit_Click);
    // The window shows what the operations say; their outcomes are for the
    // front ends that report more than that (the command line).
    connect(mnuAction_Reset, &QAction::triggered, this, [this] { (void)resetTarget(session_); });
    connect(mnuAction_Erase, &QAction::triggered, this, [this] { (void)eraseChip(session_); });
    connect(mnuAction_Secure, &QAction::triggered, this, [this] { (void)secureDevice(session_); });
    connect(mnuAction_Read_Checksum, &QAction::triggered, this, [this] { (void)readChecksum(session_); });
    connect(mnuAction_Read_Id, &QAction::triggered, this, [this] { (void)readId(session_); });
    connect(mnuAction_Production_Station, &QAction::triggered, this, &frmMain::mnuAction_Production_Station_Click);
    connect(mnuCom_Scan_Port, &QAction::triggered, this, &frmMain::mnuCom_Scan_Port_Click);
    // The option items are plain ticks: Qt flips a checkable action itself.
    connect(mnuHelp_Zendrik, &QAction::triggered, this, [this] { showHelp(this); });
    connect(mnuHelp_Firmware, &QAction::triggered, this, &frmMain::mnuHelp_Firmware_Click);
    connect(mnuHelp_About, &QAction::triggered, this, [this] { showAbout(this); });

    // No maximize: the window keeps the size of its layout.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void frmMain::Form_Load()
{
    for (const DeviceInfo& d : kDevices)
        cmbDevice->addItem(qs(d.name));
    fitComboText(cmbDevice);
    cmbDevice->setCurrentIndex(kDefaultDeviceIndex);
    Select_Device(session_.device, kDefaultDeviceIndex);
    showDevice();
    for (const ProtectionChoice& p : kProtections)
        cmbProtection->addItem(qs(p.text));
    fitComboText(cmbProtection);
    cmbProtection->setCurrentIndex(0);
    // The ports file pins COM numbers before the scan looks at them; a line it
    // cannot take is named on standard error and skipped.
    for (const QString& problem : usePortsFile(session_, configFile()))
        std::fprintf(stderr, "%s\n", problem.toLocal8Bit().constData());
    (void)Scan_Port(session_, 8);
    syncComMenu();
    // The user's own settings file is missing until the first save: a
    // first start, not a fault. A file named on purpose must be there.
    const MissingSettings missing =
        options_.configPath.isEmpty() ? windowSettingsFile().missing : MissingSettings::Fault;
    (void)Load_Config(session_, *this, configFile(), missing);
    showDevice();  // the settings may have selected another device
    syncComMenu();
}

QString frmMain::configFile() const
{
    return options_.configPath.isEmpty() ? windowSettingsFile().path : options_.configPath;
}

void frmMain::saveConfig()
{
    ++configSaves_;
    // While the station has the boards, the port this window gave it is
    // still the user's choice.
    (void)Save_Config(session_, *this, configFile(), portBeforeStation_);
}

void frmMain::Form_Unload()
{
    closeHelp();
    saveConfig();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    // The station goes first; during a round it closes once its boards have
    // stopped, and this window follows it.
    if (station_ && station_->isVisible()) {
        station_->close();
        if (station_->isVisible()) {
            closeAfterStation_ = station_->closing();
            event->ignore();
            return;
        }
    }
    if (exiting_) {
        event->accept();
        return;
    }
    if (busy_) {
        // Closing in the middle of an exchange would cut a chip half-written:
        // finish the operation, then close.
        closeWhenIdle_ = true;
        event->ignore();
        return;
    }
    Form_Unload();
    session_.link.closePort();
    exiting_ = true;  // the program is ending: a later end of the session saves nothing twice
    event->accept();
}

void frmMain::mnuFile_Exit_Click()
{
    if (station_ && station_->isVisible()) {
        station_->close();
        if (station_->isVisible()) {
            exitAfterStation_ = station_->closing();
            return;
        }
    }
    saveConfig();
    exiting_ = true;
    session_.link.closePort();
    closeHelp();
    if (viewer_)
        viewer_->close();
    close();
    if (options_.endProgram)
        options_.endProgram();
}

void frmMain::endSession()
{
    if (exiting_)
        return;
    if (station_ && station_->isVisible()) {
        exitAfterStation_ = true;
        station_->endWhenStopped();
        return;
    }
    // Ending in the middle of an exchange would cut a chip half-written.
    endWhenIdle_ = busy_;
    if (!busy_)
        mnuFile_Exit_Click();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (busy_ && (watched == txtFile_Name || watched == cmbProtection) && changesInput(event->type())) {
        event->ignore();
        return true;
    }
    if (watched == panel2_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        fitStatusTip();
    if (event->type() == QEvent::MouseButtonPress && (watched == central_ || watched == Frame1)) {
        auto* me = static_cast<QMouseEvent*>(event);
        auto* w = static_cast<QWidget*>(watched);
        // Only the bare background: a press that a label passed on to its
        // parent does not count.
        const bool background = w->childAt(me->position().toPoint()) == nullptr;
        if (me->button() == Qt::RightButton && background) {
            mnuAction->popup(me->globalPosition().toPoint());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

QString frmMain::portPanelText() const { return panel1_->text(); }
QString frmMain::messagePanelText() const { return panel2_->text(); }

void frmMain::setStatus(const QString& text)
{
    panel2_->setText(text);
    panel2_->setAccessibleDescription(text);
    fitStatusTip();
}

void frmMain::setPortPanel(const QString& text)
{
    panel1_->setText(text);
    panel1_->setAccessibleDescription(text);
}

void frmMain::fitStatusTip()
{
    // The progress bar lies over the right end of the panel: the text has
    // the room from where the label draws it to the bar's left edge.
    const QRect text = panel2_->contentsRect();
    const int left = panel2_->mapTo(central_, text.topLeft()).x() + std::max(panel2_->indent(), 0);
    const int room = ProgressBar1->x() - left;
    const bool fits = panel2_->fontMetrics().horizontalAdvance(panel2_->text()) <= room;
    panel2_->setToolTip(fits ? QString() : panel2_->text());
}

void frmMain::setProgress(float maximum, float value)
{
    ProgressBar1->setMaximum(static_cast<int>(std::lround(maximum)));
    ProgressBar1->setValue(static_cast<int>(std::lround(value)));
}

void frmMain::messageBox(const QString& text)
{
    KeptOnScreen<QMessageBox> box(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
                                  this);
    box.exec();
}

void frmMain::alert(int kind) { Show_Alert(kind, this); }
void frmMain::letEventsRun() { QCoreApplication::processEvents(); }
int frmMain::protectionIndex() const { return cmbProtection->currentIndex(); }
bool frmMain::autoReload() const { return mnuOption_Auto_Reload->isChecked(); }
bool frmMain::verifyAfterProgram() const { return mnuOption_Verify_After_Program->isChecked(); }
QString frmMain::fileName() const { return txtFile_Name->text(); }

void frmMain::showLoadedFile(const QString& path, const QString& dateText, const QString& checksumCaption)
{
    lblFile_Date_Time->setText(dateText);
    txtFile_Name->setText(path);
    lblChecksum->setText(checksumCaption);
    lblChecksum->adjustSize();
}

void frmMain::setBusy(bool busy)
{
    if (busy == busy_)
        return;
    busy_ = busy;
    if (busy) {
        // Disabling the focused control would hand the focus to the next one
        // (the File Name box, where a key would then edit the path): the
        // window holds it meanwhile and gives it back afterwards.
        focusBefore_ = focusWidget();
        if (focusBefore_ && isAncestorOf(focusBefore_))
            central_->setFocus(Qt::OtherFocusReason);
        // The File Name box and the Protection list stay enabled, so that
        // they read as they are, but Tab passes them by and the event
        // filter keeps every key, click and wheel turn away from them.
        heldStill_.clear();
        for (QWidget* w : {static_cast<QWidget*>(txtFile_Name), static_cast<QWidget*>(cmbProtection)}) {
            heldStill_.emplace_back(w, w->focusPolicy());
            w->setFocusPolicy(Qt::NoFocus);
        }
        savedEnabled_.clear();
        auto hold = [&](QObject* o, bool enabled) { savedEnabled_.emplace_back(o, enabled); };
        for (QPushButton* b : {cmdLoad_File, cmdRead, cmdVerify, cmdAuto_Program})
            hold(b, b->isEnabled());
        hold(cmbDevice, cmbDevice->isEnabled());
        for (QAction* a : {mnuFile_LoadFile, mnuFile_Exit, mnuAction_Reset, mnuAction_Erase, mnuAction_Secure,
                           mnuAction_Read_Checksum, mnuAction_Read_Id, mnuAction_Production_Station, mnuOption_Auto_Reload,
                           mnuOption_Verify_After_Program, mnuHelp_Firmware})
            hold(a, a->isEnabled());
        for (auto& [o, enabled] : savedEnabled_)
            setObjectEnabled(o, false);
    } else {
        for (auto& [o, enabled] : savedEnabled_)
            setObjectEnabled(o, enabled);
        savedEnabled_.clear();
        for (auto& [w, policy] : heldStill_)
            w->setFocusPolicy(policy);
        heldStill_.clear();
        if (focusBefore_ && isAncestorOf(focusBefore_) && focusBefore_->isEnabled())
            focusBefore_->setFocus(Qt::OtherFocusReason);
        focusBefore_.clear();
    }
    syncComMenu();
    if (busy)
        return;
    // Once the operation has unwound: the close asked for during it, or else
    // the news of a port lost during it (a window that closes need not say).
    if (closeWhenIdle_) {
        lostPortText_.clear();
        QTimer::singleShot(0, this, &QWidget::close);
    } else if (endWhenIdle_) {
        // The session ends as File, Exit ends it; a lost port need not be said.
        lostPortText_.clear();
        QTimer::singleShot(0, this, &frmMain::endSession);
    } else if (!lostPortText_.isEmpty()) {
        QTimer::singleShot(0, this, &frmMain::tellLostPort);
    }
}

void frmMain::portLost(int n)
{
    const QString path = session_.link.pathFor(n);
    lostPortText_ = path.isEmpty() ? QStringLiteral("COM %1 was disconnected.").arg(n)
                                   : QStringLiteral("COM %1 (%2) was disconnected.").arg(n).arg(path);
    // The port reports the loss from inside its own read or write: the box
    // waits for that to unwind, and for the end of the operation under way.
    if (!busy_)
        QTimer::singleShot(0, this, &frmMain::tellLostPort);
}

void frmMain::tellLostPort()
{
    if (busy_ || exiting_ || lostPortText_.isEmpty())
        return;
    messageBox(std::exchange(lostPortText_, QString()));
    session_.portLossTold();
}

void frmMain::syncComMenu()
{
    const PortMenu& m = session_.ports;
    for (int n = 1; n <= 8; ++n) {
        QAction* a = mnuCom_Com[static_cast<std::size_t>(n - 1)];
        a->setChecked(m.isTicked(n));
        a->setEnabled(m.isEnabled(n) && !busy_ && !station_);
        const QString tip = portDescription(session_.link.ports(), n) + latencyNote(session_.link, n);
        a->setStatusTip(tip);
        a->setToolTip(tip);
    }
    mnuCom_Scan_Port->setEnabled(m.scanEnabled && !busy_ && !station_);
}

int frmMain::deviceIndex() const { return cmbDevice->currentIndex(); }

bool frmMain::setDeviceIndex(int index)
{
    if (index < -1 || index >= cmbDevice->count())
        return false;
    cmbDevice->setCurrentIndex(index);
    return true;
}

bool frmMain::setProtectionIndex(int index)
{
    if (index < -1 || index >= cmbProtection->count())
        return false;
    cmbProtection->setCurrentIndex(index);
    return true;
}

void frmMain::setAutoReload(bool on) { mnuOption_Auto_Reload->setChecked(on); }
void frmMain::setVerifyAfterProgram(bool on) { mnuOption_Verify_After_Program->setChecked(on); }
void frmMain::comItemClicked(int n) { mnuCom_Click(n); }

void frmMain::cmbDevice_Click()
{
    Select_Device(session_.device, cmbDevice->currentIndex());
    showDevice();
}

void frmMain::showDevice()
{
    lblMemory->setText(session_.device.memoryCaption);
    lblIsp_Mode->setText(session_.device.ispCaption);
    lblMemory->adjustSize();
    lblIsp_Mode->adjustSize();
}

void frmMain::cmdLoad_File_Click()
{
    if (busy_)
        return;
    OpenFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("CommonDialog1"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QStringLiteral("Hex File(*.hex)"), QStringLiteral("Text File(*.txt)")});
    if (!txtFile_Name->text().isEmpty())
        dialog.selectFile(txtFile_Name->text());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.front().isEmpty())
        return;
    (void)loadFile(session_, files.front());
}

void frmMain::loadFileAtStart(const QString& path)
{
    (void)loadFile(session_, QFileInfo(path).absoluteFilePath());
}

void frmMain::cmdRead_Click() { (void)readChip(session_); }
void frmMain::cmdVerify_Click() { (void)verifyChip(session_); }
void frmMain::cmdAuto_Program_Click() { (void)autoProgram(session_); }

void frmMain::mnuCom_Click(int n)
{
    (void)chooseComPort(session_, n);
    syncComMenu();
}

void frmMain::mnuCom_Scan_Port_Click()
{
    (void)scanPortMenu(session_);
    syncComMenu();
}

void frmMain::mnuAction_Production_Station_Click()
{
    if (busy_)
        return;
    if (station_) {
        station_->show();
        station_->raise();
        station_->activateWindow();
        return;
    }
    // The file as last loaded from disk: a buffer that a READ filled is no
    // job for a production line.
    StationJob job;
    job.device = deviceIndex();
    job.protection = protectionIndex();
    job.verify = verifyAfterProgram();
    if (session_.lastFile && session_.lastFile->path != QLatin1String("-"))
        job.file = session_.lastFile->path;
    // One conversation per port: the boards are the station's now.
    portBeforeStation_ = session_.link.Com_Port;
    session_.link.closePort();
    Active_Com_Menu(session_, 0);
    setPortPanel(QStringLiteral(" Station"));
    station_ = new frmStation(job, configFile(), this);
    connect(station_, &frmStation::closed, this, &frmMain::stationClosed);
    holdForStation(true);
    station_->show();
    station_->raise();
    station_->activateWindow();
}

frmStation* frmMain::stationWindow() const { return station_; }

void frmMain::holdForStation(bool open)
{
    if (open) {
        stationHeld_.clear();
        for (QWidget* w : {static_cast<QWidget*>(cmdLoad_File), static_cast<QWidget*>(cmdRead),
                           static_cast<QWidget*>(cmdVerify), static_cast<QWidget*>(cmdAuto_Program),
                           static_cast<QWidget*>(cmbDevice), static_cast<QWidget*>(cmbProtection)})
            stationHeld_.emplace_back(w, w->isEnabled());
        for (QAction* a : {mnuFile_LoadFile, mnuAction_Reset, mnuAction_Erase, mnuAction_Secure, mnuAction_Read_Checksum,
                           mnuAction_Read_Id, mnuOption_Auto_Reload, mnuOption_Verify_After_Program, mnuHelp_Firmware})
            stationHeld_.emplace_back(a, a->isEnabled());
        for (auto& [o, enabled] : stationHeld_)
            setObjectEnabled(o, false);
    } else {
        for (auto& [o, enabled] : stationHeld_)
            setObjectEnabled(o, enabled);
        stationHeld_.clear();
    }
    syncComMenu();
}

void frmMain::stationClosed()
{
    // After the station's close has finished: the window is gone by then.
    QTimer::singleShot(0, this, [this] {
        station_.clear();
        holdForStation(false);
        if (exitAfterStation_) {
            mnuFile_Exit_Click();
            return;
        }
        if (closeAfterStation_) {
            close();
            return;
        }
        if (exiting_)
            return;
        setPortPanel(QString());
        // The port this window had goes back to it.
        if (const int n = std::exchange(portBeforeStation_, 0); n > 0) {
            (void)chooseComPort(session_, n);
            syncComMenu();
        }
    });
}

void frmMain::mnuHelp_Firmware_Click() { (void)checkFirmware(session_); }

void frmMain::mnuFile_View_Buffer_Click()
{
    if (!viewer_)
        viewer_ = new frmView_Code(session_.image, session_.device, this);
    viewer_->show();
    viewer_->raise();
    viewer_->activateWindow();
}

void frmMain::tmrFile_Update_Timer()
{
    if (txtFile_Name->text().isEmpty() || !mnuOption_Auto_Reload->isChecked())
        return;
    bool ok = false;
    const QString text = fileDateText(txtFile_Name->text(), &ok);
    if (ok)
        lblFile_Date_Time->setText(text);
}

}  // namespace zendrik
