/*
 * Runs one backup inside a dialog and steers that dialog from loading to removal. Loading arms a
 * start timer; when it fires, RunBackup calls the run directly, so the run sits on the call stack
 * while buttons and timers can still re-enter the window. m_run, m_ended and m_unloadPending
 * record where the run stands for those calls. Buttons, Escape, the countdown and the program's
 * exit all close through closeRun, which sets the shared CancelRequested flag and asks for the
 * unload.
 */
#include "frmProcessing.h"

#include "engine/backuprun.h"
#include "engine/enginehost.h"

#include "core/globals.h"
#include "core/modGeneral.h"
#include "gui/singlewindow.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

namespace {
gui::SingleWindow<frmProcessing> s_window;

// Why the window closed, as the log tells it.
constexpr char kButtonPressed[] = "=======BACKUP CANCEL/STOP BUTTON PRESSED=========";
constexpr char kClosedAfterTheRun[] = "The backup window was closed after its run ended";
constexpr char kCountdownEnded[] = "The backup window closed at the end of its countdown";
constexpr char kProgramExits[] = "The backup window closed as the program exits";
} // namespace

frmProcessing* frmProcessing::instance()
{
    return s_window.instance([] { return new frmProcessing(); }, &frmProcessing::Form_Load);
}

frmProcessing* frmProcessing::loaded()
{
    return s_window.loaded();
}

// lblStatus is still null while m_status is constructed, so the throttle must not draw before the
// body has created the control.
frmProcessing::frmProcessing(QWidget* parent)
    : QDialog(parent),
      m_status([this](const QString& text) { lblStatus->setPlainText(text); }, [this] { return isVisible(); })
{
    setObjectName(QStringLiteral("frmProcessing"));
    setWindowTitle(QStringLiteral("Please wait..."));
    lblLabel = new QLabel(QStringLiteral("Please wait while processing the backup set..."), this);
    lblLabel->setObjectName(QStringLiteral("lblLabel"));
    lblLabel->setWordWrap(true);
    lblStatus = new QPlainTextEdit(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setReadOnly(true);
    lblStatus->setMinimumSize(420, 110);
    // tmrClose_Timer reads this text back as a number, so the label is where the countdown gets
    // its starting value.
    lblTime = new QLabel(QStringLiteral("15"), this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setVisible(false); // holds the countdown number; the button shows it
    cmdClose = new QPushButton(QStringLiteral("Cancel"), this);
    cmdClose->setObjectName(QStringLiteral("cmdClose"));
    cmdPause = new QPushButton(QStringLiteral("Pause"), this);
    cmdPause->setObjectName(QStringLiteral("cmdPause"));
    cmdMin = new QPushButton(QStringLiteral("Minimize"), this);
    cmdMin->setObjectName(QStringLiteral("cmdMin"));
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setVisible(false); // the incremental index's list; never shown

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdMin);
    buttons->addStretch();
    buttons->addWidget(cmdPause);
    buttons->addWidget(cmdClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblLabel);
    layout->addWidget(lblStatus, 1);
    layout->addWidget(lblTime);
    layout->addWidget(List1);
    layout->addLayout(buttons);

    connect(cmdClose, &QPushButton::clicked, this, &frmProcessing::cmdClose_Click);
    connect(cmdPause, &QPushButton::clicked, this, &frmProcessing::cmdPause_Click);
    connect(cmdMin, &QPushButton::clicked, this, &frmProcessing::cmdMin_Click);
    connect(&m_frame, &RunFrame::startDue, this, &frmProcessing::Timer1_Timer);
    connect(&m_frame, &RunFrame::syncTick, this, &frmProcessing::Timer3_Timer);
    connect(&m_frame, &RunFrame::ftpWatchTick, this, &frmProcessing::timFTP_Timer);
    // Each number goes back into lblTime, so the label stays in step with the frame. The focus
    // lets the keyboard close the window at once.
    connect(&m_frame, &RunFrame::countdown, this, [this](int n) {
        lblTime->setText(QString::number(n));
        cmdClose->setText(RunFrame::closeCaption(n));
        setWindowTitle(RunFrame::closingTitle(n));
        cmdClose->setVisible(true);
        cmdClose->setFocus();
    });
    connect(&m_frame, &RunFrame::closeDue, this, [this] {
        lblTime->setText(QStringLiteral("0"));
        closeRun(kCountdownEnded);
    });
}

frmProcessing::~frmProcessing()
{
    // The comparison keeps the registration of another window intact if that one has taken over as
    // the run window.
    if (views::runWindow() == this)
        views::setRunWindow(nullptr);
}

bool frmProcessing::Form_Load()
{
    // Tested before the window registers itself and arms its timer, so a load during a
    // cancellation leaves no run view and no pending start behind.
    if (CancelRequested) {
        m_frame.stopAll();
        unload();
        return false;
    }
    views::setRunWindow(this);
    m_frame.armStart();
    m_frame.setSyncEnabled(true);
    if (EngineHost* host = engine::host(); host && !host->mainWindowVisible()) {
        setVisible(false);
        platform::DoEvents();
    }
    return true;
}

void frmProcessing::unload()
{
    // A window that is no longer the loaded one has been let go already, so a repeated call does
    // nothing.
    if (s_window.loaded() != this)
        return;
    if (m_run) {
        m_unloadPending = true; // the run is still inside this window: unload when it returns
        hide();
        return;
    }
    s_window.unload(this, [](frmProcessing& window) {
        window.m_frame.stopAll();
        if (views::runWindow() == &window)
            views::setRunWindow(nullptr);
    });
}

void frmProcessing::setStatus(const QString& text)
{
    m_status.set(text);
}

void frmProcessing::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_status.flush();
}

void frmProcessing::Timer1_Timer()
{
    // Disarmed before the run, because a further tick arriving while RunBackup is on the stack
    // would start a second run inside the first.
    m_frame.disarmStart();
    RunBackup();
}

// Leaves the window in one of three states: unloaded if a close was asked for during the run, held
// open after an unsuccessful run started by hand, or counting down to its close.
void frmProcessing::RunBackup()
{
    lblStatus->setStyleSheet(QString());
    List1->clear();
    cmdClose->setEnabled(true);
    cmdPause->setEnabled(true);
    // The run lives in this stack frame and m_run points to it only while run() executes. closeRun
    // uses the pointer to cancel and unload uses it to wait, so it must be cleared before this
    // frame ends.
    BackupRun run(BackupRun::Input::fromLoadedSet(), m_frame, *this);
    m_run = &run;
    const BackupRun::End end = run.run();
    m_run = nullptr;
    m_ended = true;
    m_status.flush();
    // Kept in the window because the run object is gone by the time lngFileSize() is asked.
    m_lngFileSize = run.lngFileSize;
    // Nothing was run, so waiting callers are released here. Unless an unload is pending, the
    // window then goes on to its countdown like a successful run.
    if (end == BackupRun::End::Busy) {
        platform::MsgBox(QStringLiteral("Another backup or restore is running. Please wait until it has finished."),
            platform::vbOKOnly | platform::vbExclamation);
        RunFinished = true;
    } else if (end == BackupRun::End::Failure || end == BackupRun::End::Cancelled) {
        // The wording follows the reason, not the end alone: a Cancelled end whose reason does not
        // finish with "CANCELLED)" gets the failure text.
        const bool cancelled = end == BackupRun::End::Cancelled
            && run.failureReason().endsWith(QLatin1String("CANCELLED)"));
        lblLabel->setText(cancelled ? QStringLiteral("The backup was cancelled.")
                                    : QStringLiteral("The backup could not be completed successfully."));
        lblStatus->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
        // The run has ended: the title no longer asks to wait, and there is nothing to pause.
        setWindowTitle(lblLabel->text());
        cmdPause->setEnabled(false);
    }
    // This works only now that m_run is null; earlier, unload would just set the flag again. The
    // return keeps a countdown from starting on a window that is being let go.
    if (m_unloadPending) {
        unload();
        return;
    }
    if (m_keepOpenAfterFailure && (end == BackupRun::End::Failure || end == BackupRun::End::Cancelled)) {
        // A person's own run that did not succeed stays on screen until it is closed; nothing
        // waits for it.
        m_heldOpen = true;
        cmdClose->setText(QStringLiteral("&Close"));
        cmdClose->setVisible(true);
    } else {
        tmrClose_Timer();
    }
    cmdClose->setEnabled(true);
    platform::DoEvents();
}

void frmProcessing::Timer3_Timer()
{
    EngineHost* host = engine::host();
    if (!host)
        return;
    // A difference is settled in favour of the window that is not minimized: with the main window
    // minimized and this one not, the main window is restored; the other way round, this one is.
    if (host->mainWindowMinimized()) {
        if (!isMinimized()) {
            host->restoreMainWindow();
            raise();
        }
    } else if (isMinimized()) {
        showNormal();
    }
    setVisible(host->mainWindowVisible());
}

void frmProcessing::timFTP_Timer(int ticks)
{
    setStatus(RunFrame::connectingStatus(ticks));
}

void frmProcessing::cmdClose_Click()
{
    closeRun(m_ended ? kClosedAfterTheRun : kButtonPressed);
}

void frmProcessing::closeForExit()
{
    closeRun(kProgramExits);
}

void frmProcessing::closeRun(const char* why)
{
    // Set before events are handled, so code that looks at the flag during DoEvents already sees
    // the cancellation.
    CancelRequested = true;
    if (m_run)
        m_run->cancel();
    platform::DoEvents();
    modGeneral::LogEvent(why);
    // Timers stop before the window is hidden, since a later sync tick would make it visible again
    // through Timer3_Timer.
    m_frame.stopAll();
    // Closed before its run started (or after it ended), the window runs nothing more: whoever
    // waits for the run's end, the scheduler among them, is let go.
    if (!m_run)
        RunFinished = true;
    // During a run this call is nested inside run.run(), so m_run is still set and unload only
    // hides the window; RunBackup finishes the job when the run returns.
    unload();
}

void frmProcessing::tmrClose_Timer()
{
    m_frame.setCountdownValue(lblTime->text().toInt());
    m_frame.countdownStep();
}

// Prepares the loaded window for another run in place. The countdown must stop or it would close
// the window under the new run, and clearing m_ended makes a later close count as stopping a run
// again.
void frmProcessing::turnOffTimer()
{
    m_keepOpenAfterFailure = false;
    m_heldOpen = false;
    m_ended = false;
    m_frame.stopCountdown();
    cmdClose->setText(QStringLiteral("Cancel"));
    m_status.set(QString());
    m_status.flush();
    m_frame.armStart();
    platform::DoEvents();
}

void frmProcessing::keepOpenAfterFailure()
{
    m_keepOpenAfterFailure = true;
}

void frmProcessing::anotherRunWaits()
{
    m_keepOpenAfterFailure = false;
    // The flag is cleared as it is read, so queuing several sets starts the countdown only once.
    if (std::exchange(m_heldOpen, false))
        tmrClose_Timer();
}

void frmProcessing::cmdPause_Click()
{
    // The message box is the pause: during a run, run.run() lies below this handler on the stack
    // and cannot go on there until the box is answered.
    platform::MsgBox(QStringLiteral("Backup Paused.  Click OK to continue."), platform::vbOKOnly);
}

void frmProcessing::cmdMin_Click()
{
    // Both windows are minimized together, because Timer3_Timer would otherwise see a difference
    // and restore one of them.
    if (EngineHost* host = engine::host())
        host->minimizeMainWindow();
    showMinimized();
}

int64_t frmProcessing::lngFileSize() const
{
    return m_lngFileSize;
}

// Ignoring the event leaves hiding and deletion to unload, which may have to wait for the run.
void frmProcessing::closeEvent(QCloseEvent* event)
{
    // The close box acts as the Cancel/Close button.
    event->ignore();
    cmdClose_Click();
}

void frmProcessing::reject()
{
    cmdClose_Click(); // Escape
}
