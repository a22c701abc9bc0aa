#pragma once

#include "engine/runframe.h"

#include <QByteArray>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

// The restore window: holds the chosen version handed on by the file-selection window,
// starts the restore (RestoreRun) 250 ms after turnOnTimer when RestoreRequested is set,
// shows its status, offers Cancel, Pause and Minimize, watches FTP connection attempts
// (above 30 seconds it raises CancelRequested, and the run tries again), follows the main
// window's minimised state (through EngineHost) and keeps itself in front once a second
// until an overwrite prompt appears, and closes itself by a countdown from 15 after the
// restore. Its timers are the shared RunFrame.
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
    QByteArray gArchive;    // the version line's stored archive path
    QByteArray gVersionKey; // the version line's key (its file list, its disk)
    QByteArray txtBFPass;
    QByteArray txtZip;
    QByteArray txtEnc;

    // The restore's status text into lblStatus: drawn at most every 100 ms and not while the
    // window is hidden; the newest text is drawn when the window is shown and at the end.
    void setStatus(const QString& text);

    void turnOnTimer();       // the restore starts 250 ms later
    void turnOffOnTopTimer(); // the overwrite prompt has appeared
    void turnOnOnTopTimer();
    void RestoreBackup();

    void Timer1_Timer();
    void Timer3_Timer();
    void timFTP_Timer(int ticks);
    void tmrClose_Timer(); // one step of the closing countdown
    void cmdClose_Click();
    void cmdPause_Click();
    void cmdMin_Click();

    QLabel* lblLabel = nullptr;
    QPlainTextEdit* lblStatus = nullptr;
    QLabel* lblTime = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdPause = nullptr;
    QPushButton* cmdMin = nullptr;

    RunFrame& frame() { return m_frame; } // the window's timers (tests move their clock)

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    frmRestoring();
    void Form_Load();
    // Logs why the window closes (a person's Cancel or close box that stops a restore, a
    // person's close after it ended, the countdown's end), stops the restore at its next step
    // and unloads the window.
    void closeWindow(const char* why);

    RunFrame m_frame;
    StatusThrottle m_status;
    bool m_restoring = false;     // inside RestoreBackup
    bool m_ended = false;         // the restore has ended: closing the window stops nothing
    bool m_unloadPending = false; // unloaded during the restore: deleted once it has returned
};
