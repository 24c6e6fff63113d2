#pragma once

#include "operations/config_ops.h"
#include "operations/frontend.h"
#include "operations/session.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace zendrik {

class frmStation;
class frmView_Code;

// The main window. Its handlers are thin: they call the operations and apply
// what comes back; the window itself is the operations' front end.
class frmMain : public QMainWindow, public FrontEnd, public ConfigTarget {
    Q_OBJECT
public:
    struct Options {
        // Empty: the file of windowSettingsFile() (the user's own, unless
        // told otherwise). A file named here is named on purpose: missing,
        // it is reported.
        QString configPath;
        // How File, Exit ends the program; tests replace it.
        std::function<void()> endProgram = [] { QCoreApplication::exit(0); };
    };

    frmMain();
    explicit frmMain(const Options& options, QWidget* parent = nullptr);
    ~frmMain() override;

    // Start-up: lists, default device, port scan, page tables, settings.
    void Form_Load();
    // A HEX file named on the command line, loaded after Form_Load as LOAD
    // FILE loads the file chosen in its dialog.
    void loadFileAtStart(const QString& path);

    Session& session() { return session_; }
    int configSaves() const { return configSaves_; }
    QString portPanelText() const;
    QString messagePanelText() const;

    // Display
    void setStatus(const QString& text) override;
    void setPortPanel(const QString& text) override;
    void setProgress(float maximum, float value) override;
    void messageBox(const QString& text) override;
    void alert(int kind) override;
    void letEventsRun() override;
    void showLoadedFile(const QString& path, const QString& dateText, const QString& checksumCaption) override;
    void setBusy(bool busy) override;

    // Choices
    int protectionIndex() const override;
    bool autoReload() const override;
    bool verifyAfterProgram() const override;
    QString fileName() const override;

    // ConfigTarget
    int deviceIndex() const override;
    bool setDeviceIndex(int index) override;
    bool setProtectionIndex(int index) override;
    void setAutoReload(bool on) override;
    void setVerifyAfterProgram(bool on) override;
    void comItemClicked(int n) override;

    // Handlers, named after their controls.
    void cmdLoad_File_Click();
    void cmdRead_Click();
    void cmdVerify_Click();
    void cmdAuto_Program_Click();
    void cmbDevice_Click();
    void mnuCom_Click(int n);
    void mnuCom_Scan_Port_Click();
    void mnuHelp_Firmware_Click();
    void mnuFile_View_Buffer_Click();
    void mnuFile_Exit_Click();
    void tmrFile_Update_Timer();
    // Action, "Production Station…": the station window, with the job as
    // this window holds it; the port is its while it is open.
    void mnuAction_Production_Station_Click();
    frmStation* stationWindow() const;

    // The session ends (SIGTERM, SIGHUP): the program ends as File, Exit
    // ends it, at once when idle, else once the operation under way is over.
    void endSession();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void buildMenus();
    void syncComMenu();
    void showDevice();
    // The message panel's tool tip: its whole text when the text runs on
    // under the progress bar, none when it fits.
    void fitStatusTip();
    void portLost(int n);
    // While the station is open it has the boards: this window's port is
    // closed and every control that would talk to a board is disabled.
    void holdForStation(bool open);
    void stationClosed();
    void tellLostPort();
    QString configFile() const;
    void Form_Unload();
    void saveConfig();

    Options options_;
    Session session_{*this};
    bool busy_ = false;
    bool closeWhenIdle_ = false;
    bool endWhenIdle_ = false;
    bool exiting_ = false;
    int configSaves_ = 0;
    std::vector<std::pair<QObject*, bool>> savedEnabled_;
    // The controls held still during an operation, with their focus policy.
    std::vector<std::pair<QWidget*, Qt::FocusPolicy>> heldStill_;
    // What to tell the user about a port that went away, once the operation
    // under way has ended.
    QString lostPortText_;
    // Where the keyboard focus was when the operation started.
    QPointer<QWidget> focusBefore_;

    QWidget* central_ = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* txtFile_Name = nullptr;
    QLabel* lblFile_Update = nullptr;
    QLabel* lblFile_Date_Time = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* cmbDevice = nullptr;
    QPushButton* cmdLoad_File = nullptr;
    QGroupBox* Frame1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* lblMemory = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* lblChecksum = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* lblIsp_Mode = nullptr;
    QLabel* Label6 = nullptr;
    QComboBox* cmbProtection = nullptr;
    QPushButton* cmdRead = nullptr;
    QPushButton* cmdVerify = nullptr;
    QPushButton* cmdAuto_Program = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QLabel* panel1_ = nullptr;
    QLabel* panel2_ = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QTimer tmrFile_Update;

    QMenu* mnuFile = nullptr;
    QAction* mnuFile_LoadFile = nullptr;
    QAction* mnuFile_View_Buffer = nullptr;
    QAction* mnuFile_Exit = nullptr;
    QMenu* mnuAction = nullptr;
    QAction* mnuAction_Reset = nullptr;
    QAction* mnuAction_Erase = nullptr;
    QAction* mnuAction_Secure = nullptr;
    QAction* mnuAction_Read_Checksum = nullptr;
    QAction* mnuAction_Read_Id = nullptr;
    QAction* mnuAction_Production_Station = nullptr;
    QMenu* mnuCom = nullptr;
    std::array<QAction*, 8> mnuCom_Com{};
    QAction* mnuCom_Scan_Port = nullptr;
    QMenu* mnuOption = nullptr;
    QAction* mnuOption_Auto_Reload = nullptr;
    QAction* mnuOption_Verify_After_Program = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelp_Zendrik = nullptr;
    QAction* mnuHelp_Firmware = nullptr;
    QAction* mnuHelp_About = nullptr;

    QPointer<frmView_Code> viewer_;
    QPointer<frmStation> station_;
    // The port this window had open when the station opened, until it has
    // it back (0: none); the settings keep it meanwhile.
    int portBeforeStation_ = 0;
    // What to do once the station has closed: end the program (File, Exit,
    // the end of the session) or close this window.
    bool exitAfterStation_ = false;
    bool closeAfterStation_ = false;
    std::vector<std::pair<QObject*, bool>> stationHeld_;
};

}  // namespace zendrik
