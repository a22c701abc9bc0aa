// The main window's tray icon, its close request and the exit sequence.
#include "frmMain.h"

#include "app/frmSplash.h"
#include "app/frmStillRunning.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "editors/frmAddFTP.h"
#include "editors/frmEmailAdd.h"
#include "editors/frmFTPBrowse.h"
#include "editors/frmFilesAndDirectories.h"
#include "editors/frmLanAdd.h"
#include "editors/frmSettings.h"
#include "editors/frmTimeStampSettings.h"
#include "editors/frmWizard.h"
#include "engine/frmProcessing.h"
#include "engine/frmRestoreToNew.h"
#include "engine/frmRestoring.h"
#include "engine/frmVersions.h"
#include "engine/frmWarning.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"
#include "platform/settingsfile.h"
#include "ui/Form8.h"
#include "ui/frmAbout.h"
#include "ui/frmPrefs2.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QTreeWidget>

namespace {

constexpr int kTwipsPerPixel = 15;

std::function<void()>& endProcess()
{
    static std::function<void()> end = [] { QCoreApplication::exit(0); };
    return end;
}

// A preference of the program's store that the close request reads, "0" when absent.
QByteArray preference(const char* name)
{
    return modSettings::GetRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QLatin1String(name),
        "0");
}

// Closes a loaded top-level window by its name, so that its own close handling runs.
void closeWindowNamed(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == name)
            window->close();
    }
}

} // namespace

void frmMain::SetEndProcess(std::function<void()> end)
{
    endProcess() = end ? std::move(end) : [] { QCoreApplication::exit(0); };
}

void frmMain::pctTray_Activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // A left click opens the tray menu once it is clear that no double-click follows
        // (an open menu would take the second click). A right click opens it at once: the
        // icon does that itself.
        m_trayMenuDelay->start(QApplication::doubleClickInterval());
        break;
    case QSystemTrayIcon::DoubleClick:
        m_trayMenuDelay->stop();
        mnuTray->hide();
        if (!isVisible()) {
            show();
            mnuTrayHide->setEnabled(true);
        }
        raise();
        activateWindow();
        break;
    default: break;
    }
}

void frmMain::showWindowFromTray(bool restoreState)
{
    if (!isVisible()) {
        if (restoreState)
            setWindowState(MainWindowState == 2 ? Qt::WindowMaximized : Qt::WindowNoState);
        show();
        mnuTrayHide->setEnabled(true);
    }
    raise();
    activateWindow();
}

void frmMain::mnuTrayOpen_Click()
{
    showWindowFromTray(true);
}

bool frmMain::otherWindowShown() const
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window == this || !window->isVisible())
            continue;
        if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip)
            continue;
        if (window->inherits("QSystemTrayIconSys"))
            continue; // the tray icon's own window in the tray host
        return true;
    }
    return false;
}

void frmMain::mnuTrayHide_Click()
{
    modErrHandler::Guard("frmMain.mnuTrayHide_Click", {}, [&] {
        // A window of the program on screen (a run, a dialog) keeps the main window up.
        if (otherWindowShown()) {
            raise();
            activateWindow();
            return;
        }
        hide();
        mnuTrayHide->setEnabled(false);
        if (preference("chkAlwaysExit") == "0" && preference("chkNoShow") == "0")
            if (frmStillRunning* notice = frmStillRunning::instance())
                notice->show();
    });
}

void frmMain::mnuTrayClose_Click()
{
    modErrHandler::Guard("frmMain.mnuTrayClose_Click", {}, [&] { ExitProgram(); });
}

void frmMain::ExitProgram()
{
    ExitRequested = true;
    UnloadWindow(UnloadMode::Program);
}

void frmMain::SessionEnding()
{
    UnloadWindow(UnloadMode::SessionEnd);
}

void frmMain::UnloadWindow(UnloadMode mode)
{
    if (!Form_QueryUnload(mode))
        Form_Unload();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    const bool cancel = Form_QueryUnload(UnloadMode::CloseBox);
    event->ignore(); // the exit sequence decides what becomes of the window
    if (!cancel)
        Form_Unload();
}

bool frmMain::Form_QueryUnload(UnloadMode mode)
{
    const bool sessionEnds = mode == UnloadMode::SessionEnd || mode == UnloadMode::TaskManager;
    if (sessionEnds && ServiceMode) {
        KeepServiceAlive = true;
        return false;
    }
    KeepServiceAlive = false;
    if (ExitRequested)
        return false;
    // Outside service mode the end of the session is never refused: the program exits.
    if (sessionEnds)
        return false;
    bool cancel = false;
    modErrHandler::Guard("frmMain.Form_QueryUnload(Cancel,UnloadMode)", { false, int(mode) }, [&] {
        if (QSystemTrayIcon::isSystemTrayAvailable()) {
            hide();
            mnuTrayHide->setEnabled(false);
        } else {
            // No tray to come back from: the window goes to the taskbar instead.
            setWindowState(windowState() | Qt::WindowMinimized);
        }
        if (preference("chkAlwaysExit") == "0") {
            if (preference("chkNoShow") == "0")
                if (frmStillRunning* notice = frmStillRunning::instance())
                    notice->show();
            cancel = true;
        }
    });
    return cancel;
}

void frmMain::saveColumnWidths()
{
    for (int column = 1; column <= lstBackupSet->columnCount(); ++column) {
        const int twips = lstBackupSet->isColumnHidden(column - 1)
            ? 0
            : lstBackupSet->columnWidth(column - 1) * kTwipsPerPixel;
        platform::SaveSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"),
            QStringLiteral("BackupSetColumn%1").arg(column), QByteArray::number(twips));
    }
}

void frmMain::unloadOtherWindows()
{
    // In the fixed order of their names; a window that is not loaded is left alone.
    Form8::unload();
    frmAbout::unload();
    closeWindowNamed(QStringLiteral("frmAddFTP"));
    closeWindowNamed(QStringLiteral("frmEmailAdd"));
    closeWindowNamed(QStringLiteral("frmFilesAndDirectories"));
    closeWindowNamed(QStringLiteral("frmFTPBrowse"));
    closeWindowNamed(QStringLiteral("frmFTPNewFolder"));
    closeWindowNamed(QStringLiteral("frmLanAdd"));
    frmPrefs2::unload();
    if (frmProcessing* run = frmProcessing::loaded())
        run->closeForExit(); // cancels a run in progress; the run removes its temporary files
    if (frmRestoreToNew::isLoaded())
        frmRestoreToNew::instance().Unload();
    if (frmRestoring::isLoaded()) {
        CancelRequested = true; // a restore in progress stops at its next step
        platform::WakeWaiters();
        frmRestoring::instance().Unload();
    }
    frmSettings::Unload();
    frmSplash::unload();
    frmStillRunning::unload();
    closeWindowNamed(QStringLiteral("frmTimeStampSettings"));
    if (frmVersions::isLoaded())
        frmVersions::instance().Unload();
    if (frmWarning::isLoaded())
        frmWarning::instance().Unload();
    closeWindowNamed(QStringLiteral("frmWizard"));
}

void frmMain::Form_Unload()
{
    modErrHandler::Guard("frmMain.Form_Unload(Cancel)", { false }, [&] {
        saveColumnWidths();
        unloadOtherWindows();
        if (KeepServiceAlive) {
            // The session ended under a running service: the window goes from the screen,
            // the process, its tray icon and its scheduler stay.
            KeepServiceAlive = false;
            hide();
            return;
        }
        pctTray->hide();
        modGeneral::LogEvent(modQuillon::BrandingProduct + QStringLiteral(" closed"));
        ExitRequested = false;
        unload();
        endProcess()();
    });
}

void frmMain::cancelWorkInProgress()
{
    if (frmProcessing* run = frmProcessing::loaded(); run && run->running())
        run->closeForExit();
    if (frmRestoring::isLoaded()) {
        CancelRequested = true;
        platform::WakeWaiters();
    }
}

void frmMain::ToolbarExit()
{
    const int answer = platform::MsgBox(QStringLiteral("Are you sure, you want to exit this program?"),
        platform::vbYesNo | platform::vbCritical);
    if (answer != platform::vbYes)
        return;
    cancelWorkInProgress();
    Ending = true;
    endProcess()();
}

void frmMain::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && !isMinimized())
        MainWindowState = isMaximized() ? 2 : 0;
    QMainWindow::changeEvent(event);
}
