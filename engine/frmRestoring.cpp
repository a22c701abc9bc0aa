/*
 * Shows one restore in a window and controls when that window may go away. The start timer either
 * runs the requested restore or drops the window, and the run reports back through WindowView. The
 * window can be closed while the run is still on the call stack, so guarded pointers protect late
 * reports, and m_restoring with m_unloadPending puts deletion off until the run returns. Closing
 * sets the shared CancelRequested flag, which also makes a window loaded during the unwinding
 * unload itself.
 */
#include "frmRestoring.h"

#include "RestoreRun.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "enginehost.h"
#include "frmWarning.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"
#include "restoreview.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

gui::SingleWindow<frmRestoring> s_window;

// The restore run's view of the window; the window may be closed while the run goes on.
class WindowView : public RestoreRunView
{
public:
    explicit WindowView(frmRestoring* window) : m_window(window) {}

    void setStatus(const QString& text) override
    {
        if (m_window)
            m_window->setStatus(text);
    }
    void ftpConnectStarted() override
    {
        if (m_window)
            m_window->frame().startFtpWatch();
    }
    void ftpConnectEnded() override
    {
        if (m_window)
            m_window->frame().stopFtpWatch();
    }
    bool ftpConnectTimedOut() const override
    {
        // The comparison is strict, so a tick count equal to the limit is not yet a timeout. With
        // the window gone the answer is no.
        return m_window && m_window->frame().ftpConnectTicks() > RunFrame::kWatchdogLimit;
    }
    // Turns a separate window into a blocking question by handling events until the global
    // WarningAnswer is set or the restore is cancelled. WarningAnswer must be 0 when the wait
    // begins, or it ends at once. A result of 0 therefore means cancelled without an answer, and
    // the question is then taken down here.
    int askOverwrite() override
    {
        frmWarning::instance().show();
        platform::WaitUntil([] { return WarningAnswer != 0 || CancelRequested; });
        if (WarningAnswer == 0 && frmWarning::isLoaded())
            frmWarning::instance().Unload();
        return WarningAnswer;
    }
    void finished(bool allRestored) override
    {
        if (!m_window)
            return;
        // Full success starts the closing countdown directly.
        if (allRestored) {
            m_window->tmrClose_Timer();
        } else {
            // A restore with failures says so and stays on screen until it is closed.
            m_window->lblLabel->setText(QStringLiteral("The restore could not be completed successfully."));
            m_window->lblStatus->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
            m_window->cmdClose->setText(QStringLiteral("&Close"));
        }
        m_window->cmdClose->setEnabled(true);
    }

private:
    // Turns null by itself when the window is deleted; the methods that use it test it first and
    // drop the report.
    QPointer<frmRestoring> m_window;
};

} // namespace

frmRestoring& frmRestoring::instance()
{
    // Keeps the address of a newly created window, because the holder returns null when that
    // window unloads itself while loading.
    frmRestoring* made = nullptr;
    frmRestoring* window = s_window.instance([&made] { return made = new frmRestoring; }, &frmRestoring::Form_Load);
    // The load may unload the window again at once (a cancelled restore touched it): the
    // caller still gets it, deleted once control returns to the event loop.
    return window ? *window : *made;
}

bool frmRestoring::isLoaded()
{
    return s_window.loaded() != nullptr;
}

// As lblStatus is created in the body, the throttle must not draw before then.
frmRestoring::frmRestoring()
    : m_status([this](const QString& text) { lblStatus->setPlainText(text); }, [this] { return isVisible(); })
{
    setObjectName(QStringLiteral("frmRestoring"));
    setWindowTitle(QStringLiteral("Restoring backup, please wait..."));
    resize(520, 300);
    auto* layout = new QVBoxLayout(this);
    lblLabel = new QLabel(QStringLiteral("Please wait while restoring the backup set..."), this);
    lblLabel->setObjectName(QStringLiteral("lblLabel"));
    layout->addWidget(lblLabel);
    lblStatus = new QPlainTextEdit(this);
    lblStatus->setObjectName(QStringLiteral("lblStatus"));
    lblStatus->setReadOnly(true);
    layout->addWidget(lblStatus, 1);
    auto* buttons = new QHBoxLayout;
    // Also the store for the countdown's starting value, which tmrClose_Timer reads back from the
    // text.
    lblTime = new QLabel(QStringLiteral("15"), this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->hide(); // holds the countdown; the Close button shows it
    // Sets the member through the reference and appends the button to the row, so the order of the
    // calls is the order on screen.
    const auto button = [&](QPushButton*& member, const char* name, const QString& text) {
        member = namedcontrols::makeButton(QLatin1String(name), text, this);
        buttons->addWidget(member);
    };
    button(cmdPause, "cmdPause", QStringLiteral("Pause"));
    button(cmdMin, "cmdMin", QStringLiteral("Minimize"));
    buttons->addStretch(1);
    button(cmdClose, "cmdClose", QStringLiteral("Cancel"));
    layout->addLayout(buttons);
    connect(cmdClose, &QPushButton::clicked, this, &frmRestoring::cmdClose_Click);
    connect(cmdPause, &QPushButton::clicked, this, &frmRestoring::cmdPause_Click);
    connect(cmdMin, &QPushButton::clicked, this, &frmRestoring::cmdMin_Click);

    connect(&m_frame, &RunFrame::startDue, this, &frmRestoring::Timer1_Timer);
    connect(&m_frame, &RunFrame::syncTick, this, &frmRestoring::Timer3_Timer);
    connect(&m_frame, &RunFrame::ftpWatchTick, this, &frmRestoring::timFTP_Timer);
    connect(&m_frame, &RunFrame::countdown, this, [this](int n) {
        lblTime->setText(QString::number(n));
        cmdClose->setText(RunFrame::closeCaption(n));
        setWindowTitle(RunFrame::closingTitle(n));
    });
    connect(&m_frame, &RunFrame::closeDue, this, [this] {
        lblTime->setText(QStringLiteral("0"));
        modErrHandler::Guard("frmRestoring.tmrClose_Timer", {},
            [&] { closeWindow("The restore window closed at the end of its countdown"); });
    });
}

void frmRestoring::Form_Load()
{
    if (CancelRequested) {
        Unload(); // a cancelled restore that is still unwinding touched the window
        return;
    }
    // Drops a request left from before, so a caller that wants a restore has to set
    // RestoreRequested after the window is loaded and before the start timer fires.
    RestoreRequested = false;
    m_frame.setSyncEnabled(true);
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("frmRestoring.Form_Load", {}, [&] { modSkin::SkinForm(this); });
}

void frmRestoring::turnOnTimer()
{
    m_frame.armStart();
}

// Needed while another window must stay in front, since Timer3_Timer raises this one on each tick.
// frmRestoreToNew turns the timer on again when it unloads.
void frmRestoring::turnOffOnTopTimer()
{
    m_frame.setSyncEnabled(false);
}

void frmRestoring::turnOnOnTopTimer()
{
    m_frame.setSyncEnabled(true);
}

void frmRestoring::Timer1_Timer()
{
    // Disarmed first, so that a further tick cannot start a second restore while this one is on
    // the stack.
    m_frame.disarmStart();
    modErrHandler::Guard("frmRestoring.Timer1_Timer", {}, [&] {
        if (RestoreRequested)
            RestoreBackup();
        else
            Unload();
    });
}

void frmRestoring::RestoreBackup()
{
    RestoreRequest request;
    request.setName = CurrentSet.ItemName;
    request.type = gType;
    request.details = gDetals;
    request.newFolder = gNewFolder;
    request.archivePath = gArchive;
    request.versionKey = gVersionKey;
    request.compression = txtZip;
    request.encryption = txtEnc;
    request.key = txtBFPass;
    request.zipName = CurrentSet.ZIPName;
    request.sources = LoadedSetSources();
    // Destinations count from 1. A value outside 1 to kMaxDestinations, such as 0, selects none,
    // and request.passive keeps its default.
    if (CurrentSet.CurrentDestination >= 1 && CurrentSet.CurrentDestination <= BackupSetRecord::kMaxDestinations)
        request.passive = CurrentSet.Dest(CurrentSet.CurrentDestination).FTPPassive;

    // The window may be deleted during the run. The view then drops its reports, and self tells
    // this method that no member may be touched after run() returns.
    QPointer<frmRestoring> self(this);
    WindowView view(this);
    RestoreRun run(request, view);
    // Set before the run, so that an Unload arriving during it postpones the deletion, and a close
    // during it is logged as stopping the restore.
    m_restoring = true;
    m_ended = false;
    cmdClose->setEnabled(true);
    run.run();
    if (!self)
        return;
    m_status.flush();
    m_restoring = false;
    m_ended = true;
    // Unload has already hidden the window, stopped its timers and made the holder forget it; only
    // the deletion is left.
    if (m_unloadPending)
        deleteLater();
}

void frmRestoring::Timer3_Timer()
{
    // Follows the main window's minimised state, not its visibility, then comes to the front.
    if (EngineHost* host = engine::host()) {
        // If just one of the two windows is minimized, that one is restored, whichever it is.
        if (host->mainWindowMinimized()) {
            if (!isMinimized())
                host->restoreMainWindow();
        } else if (isMinimized()) {
            showNormal();
        }
    }
    if (isVisible() && !isMinimized())
        raise();
}

void frmRestoring::timFTP_Timer(int ticks)
{
    setStatus(RunFrame::connectingStatus(ticks));
}

void frmRestoring::setStatus(const QString& text)
{
    m_status.set(text);
}

void frmRestoring::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_status.flush();
}

void frmRestoring::tmrClose_Timer()
{
    modErrHandler::Guard("frmRestoring.tmrClose_Timer", {}, [&] {
        // Starts from the number in lblTime, 15 in a new window. The frame's countdown signal
        // writes each later number back there.
        m_frame.setCountdownValue(lblTime->text().toInt());
        m_frame.countdownStep();
    });
}

void frmRestoring::cmdClose_Click()
{
    modErrHandler::Guard("frmRestoring.cmdClose_Click", {}, [&] {
        closeWindow(m_ended ? "The restore window was closed after its restore ended"
                            : "============RESTORE CANCEL/STOP BUTTON PRESSED===============");
    });
}

void frmRestoring::closeWindow(const char* why)
{
    modGeneral::LogEvent(why);
    // Set before events are handled, so whatever checks the flag during DoEvents sees the
    // cancellation.
    CancelRequested = true;
    // Handling events can delete this window, so self is tested before any member is used again.
    QPointer<frmRestoring> self(this);
    platform::DoEvents();
    if (!self)
        return;
    m_frame.disarmStart();
    m_frame.setSyncEnabled(false);
    m_frame.stopCountdown(); // the FTP watchdog stays as it is
    Unload();
}

void frmRestoring::cmdPause_Click()
{
    // While a restore is on the stack below this handler, it cannot go on there until the message
    // box is answered.
    platform::MsgBox(QStringLiteral("Restore Paused.  Click OK to continue."), platform::vbOKOnly);
}

void frmRestoring::cmdMin_Click()
{
    // The main window goes down too, because Timer3_Timer would restore it or this window if their
    // states differed.
    if (EngineHost* host = engine::host())
        host->minimizeMainWindow();
    showMinimized();
}

void frmRestoring::closeEvent(QCloseEvent* event)
{
    // Refusing Qt's own close sends the close box through the same logging and cancelling as the
    // button.
    event->ignore();
    cmdClose_Click();
}

void frmRestoring::Unload()
{
    hide();
    m_frame.stopAll();
    // After this, the next instance() creates a new window, even while this one still waits to be
    // deleted.
    s_window.forget(this);
    // Deletion is deferred in both cases, because Unload is also reached from this window's own
    // handlers, which still have to return through it.
    if (m_restoring)
        m_unloadPending = true; // the restore returns through this window's frame first
    else
        deleteLater();
}
