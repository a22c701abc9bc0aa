#pragma once

#include "core/views.h"
#include "engine/runframe.h"

#include <QDialog>
#include <QPointer>
#include <memory>

class BackupRun;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The backup run window: shows one run of the loaded set (BackupRun) with its status text,
// Cancel/Close, Pause and Minimize, follows the main window (through EngineHost) every
// second, and closes itself 14 seconds after the run through the countdown from 15, at every
// end, except a failed run started by hand with no other run waiting, which stays on screen
// until it is closed. Every close logs why: the stop line only when a person closed it
// (Cancel/Close, the close box, Escape). The run starts 250 ms after the window
// loads (or after turnOffTimer). One instance; unload hides it and deletes it later, never
// under a run still waiting inside it.
class frmProcessing : public QDialog, public RunView
{
    Q_OBJECT

public:
    // The single window, loaded on first use. While CancelRequested is set a load unloads
    // the window again at once (a cancelled run unwinding); instance() then returns nullptr.
    static frmProcessing* instance();
    static frmProcessing* loaded(); // the window if it is loaded, else nullptr
    void unload();

    void turnOffTimer();   // starts a run in the loaded window (the scheduler's call)
    void cmdClose_Click(); // Cancel during the run, Close during the countdown
    void closeForExit();   // the program's exit sequence closes the window (cancelling its run)
    void tmrClose_Timer(); // one step of the closing countdown

    // The run in this window was started by hand and no other run waits: a failure keeps the
    // window open until it is closed. turnOffTimer (a queued run) withdraws it.
    void keepOpenAfterFailure();
    // Another run now waits for this window (a set was queued): it ends with its countdown,
    // and a window kept open after a failure starts its countdown now.
    void anotherRunWaits();

    int64_t lngFileSize() const;          // size of the file the last run last sent by FTP or e-mail
    RunFrame& frame() { return m_frame; } // the window's timers (tests move their clock)
    bool running() const { return m_run != nullptr; }

    // The run's status text into lblStatus: drawn at most every 100 ms and not while the
    // window is hidden; the newest text is drawn when the window is shown and at the run's end.
    void setStatus(const QString& text) override;

    // Controls, named as designed.
    QLabel* lblLabel = nullptr;
    QPlainTextEdit* lblStatus = nullptr;
    QLabel* lblTime = nullptr;
    QPushButton* cmdClose = nullptr;
    QPushButton* cmdPause = nullptr;
    QPushButton* cmdMin = nullptr;
    QListWidget* List1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    // Ends the run (cancelling it when still under way), logs why (a person's button that
    // stops a run, a person's close after the run ended, the countdown's end, the program's
    // exit) and unloads the window.
    void closeRun(const char* why);
    explicit frmProcessing(QWidget* parent = nullptr);
    ~frmProcessing() override;
    bool Form_Load();
    void Timer1_Timer();
    void Timer3_Timer();
    void timFTP_Timer(int ticks);
    void cmdPause_Click();
    void cmdMin_Click();
    void RunBackup();

    RunFrame m_frame;
    StatusThrottle m_status;
    BackupRun* m_run = nullptr;          // the run in progress, owned by RunBackup
    bool m_keepOpenAfterFailure = false; // a lone run started by hand
    bool m_heldOpen = false;             // the run failed and the window waits for Close
    bool m_ended = false;                // the run has ended: closing the window stops nothing
    int64_t m_lngFileSize = 0;
    bool m_unloadPending = false; // unload asked for while the run was still inside the window
};
