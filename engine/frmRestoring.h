#pragma once

#include <QByteArray>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The restore window: holds the chosen version handed on by the file-selection window,
// starts the restore (RestoreRun) 250 ms after turnOnTimer when RestoreRequested is set,
// shows its status, offers Cancel, Pause and Minimize, watches FTP connection attempts
// (above 30 seconds it raises CancelRequested, and the run tries again), keeps itself in
// front once a second until an overwrite prompt appears, and closes itself by a countdown
// from 15 after the restore.
class frmRestoring : public QWidget
{
    Q_OBJECT

public:
    static frmRestoring& instance(); // loads (Form_Load) on first use
    static bool isLoaded();
    void Unload();

    // The chosen version (set by the file-selection window).
    QByteArray gType;
    QByteArray gDetals;
    QByteArray gNewFolder;
    QByteArray gArchive; // the version line's stored archive path
    QByteArray txtBFPass;
    QByteArray txtZip;
    QByteArray txtEnc;

    void turnOnTimer(); // the restore starts 250 ms later
    void turnOffOnTopTimer(); // the overwrite prompt has appeared
    void turnOnOnTopTimer();
    void RestoreBackup();

    void Timer1_Timer();
    void Timer3_Timer();
    void timFTP_Timer();
    void tmrClose_Timer();
    void cmdClose_Click();
    void cmdPause_Click();
    void cmdMin_Click();

    QLabel* lblLabel = nullptr;
    QPlainTextEdit* lblStatus = nullptr;
    QLabel* lblTime = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdPause = nullptr;
    QPushButton* cmdMin = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer3 = nullptr;
    QTimer* timFTP = nullptr;
    QTimer* tmrClose = nullptr;
    int16_t FtpConnectTicks = 0;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    frmRestoring();
    ~frmRestoring() override;
    void Form_Load();

    bool m_restoring = false; // inside RestoreBackup
    bool m_unloadPending = false; // unloaded during the restore: deleted once it has returned
};
