// The main window's commands (menus, large buttons, toolbar) and the states of the
// commands that need a set.
#include "frmMain.h"

#include "app/scheduler.h"
#include "app/setcommands.h"
#include "app/startup.h"
#include "app/versionpruner.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/xfileExists.h"
#include "editors/frmSettings.h"
#include "editors/frmWizard.h"
#include "engine/backuprun.h"
#include "engine/frmDecrypt.h"
#include "engine/frmExtract.h"
#include "engine/frmProcessing.h"
#include "engine/frmVersions.h"
#include "gui/modExecShell.h"
#include "platform/basefolder.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "ui/Form8.h"
#include "ui/frmAbout.h"
#include "ui/frmPrefs2.h"
#include "ui/website.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

void frmMain::connectCommands()
{
    const auto on = [this](QAction* action, void (frmMain::*handler)()) {
        connect(action, &QAction::triggered, this, handler);
    };
    on(mnuFileExecute, &frmMain::mnuFileExecute_Click);
    on(mnuBackupAll, &frmMain::mnuBackupAll_Click);
    on(mnuFileRestore, &frmMain::cmdRestore_Click);
    on(mnuFileDelete, &frmMain::mnuFileDelete_Click);
    on(mnuFileNewItem, &frmMain::mnuFileNewItem_Click);
    on(mnuProjectSettings, &frmMain::mnuProjectSettings_Click);
    on(mnuFileSettings, &frmMain::mnuProjectSettings_Click);
    on(mnuViewRefresh, &frmMain::mnuViewRefresh_Click);
    on(mnuViewToolbar, &frmMain::mnuViewToolbar_Click);
    on(mnuViewStatusBar, &frmMain::mnuViewStatusBar_Click);
    on(mnu_Pref, &frmMain::mnu_Pref_Click);
    on(mnuAboutItem, &frmMain::mnuAboutItem_Click);
    on(mnuHelpItem, &frmMain::mnuHelpItem_Click);
    on(mnuFileExit, &frmMain::mnuFileExit_Click);
    on(mnuTrayOpen, &frmMain::mnuTrayOpen_Click);
    on(mnuTrayHide, &frmMain::mnuTrayHide_Click);
    on(mnuTrayClose, &frmMain::mnuTrayClose_Click);
    for (int i = 0; i < 3; ++i)
        connect(mnuToolsItem[i], &QAction::triggered, this, [this, i] { mnuToolsItem_Click(i); });

    connect(cmdBackup, &QPushButton::clicked, this, &frmMain::mnuFileExecute_Click);
    connect(cmdRestore, &QPushButton::clicked, this, &frmMain::cmdRestore_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmMain::mnuFileDelete_Click);
    connect(cmdNewItem, &QPushButton::clicked, this, &frmMain::mnuFileNewItem_Click);
    connect(cmdSettings, &QPushButton::clicked, this, &frmMain::mnuProjectSettings_Click);
    connect(cmdRefresh, &QPushButton::clicked, this, &frmMain::cmdRefresh_Click);
    connect(cmdWebsite, &QPushButton::clicked, this, &frmMain::cmdWebsite_Click);
    connect(tlbTools, &QToolBar::actionTriggered, this,
        [this](QAction* button) { tlbTools_ButtonClick(button->property("index").toInt()); });

    // The Backup Set menu is never shown; its shortcut works through the window.
    addAction(mnuProjectSettings);

    // Mouse presses and releases over the rows; keys that move the selection.
    lstBackupSet->viewport()->installEventFilter(this);
    lstBackupSet->installEventFilter(this);
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (lstBackupSet && watched == lstBackupSet->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: lstBackupSet_MouseDown(static_cast<QMouseEvent*>(event)->button()); break;
        case QEvent::MouseButtonDblClick:
            lstBackupSet_MouseDown(static_cast<QMouseEvent*>(event)->button());
            // After the view's own handling, as the double-click follows the press.
            QTimer::singleShot(0, this, &frmMain::lstBackupSet_DblClick);
            break;
        case QEvent::MouseButtonRelease: {
            const QPoint point = static_cast<QMouseEvent*>(event)->position().toPoint();
            // After the view has moved its selection to the row under the point.
            QTimer::singleShot(0, this, [this, point] {
                if (QTreeWidgetItem* row = lstBackupSet->itemAt(point))
                    lstBackupSet_ItemClick(row);
                lstBackupSet_MouseUp(point);
            });
            break;
        }
        default: break;
        }
    } else if (lstBackupSet && watched == lstBackupSet && event->type() == QEvent::KeyPress) {
        // A selection moved with the keyboard loads its set like a click on its row.
        m_keyRow = lstBackupSet->currentItem();
        QTimer::singleShot(0, this, [this] {
            QTreeWidgetItem* row = lstBackupSet->currentItem();
            if (row && row != m_keyRow)
                lstBackupSet_ItemClick(row);
            m_keyRow = nullptr;
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmMain::mnuFileExecute_Click()
{
    CancelRequested = false;
    QTreeWidgetItem* row = lstBackupSet->currentItem();
    if (row && row->isSelected())
        SelectedSetIndex = lstBackupSet->indexOfTopLevelItem(row) + 1;
    // Pruning and the start's clean-up end by themselves, but this click may have come inside
    // their waits: a run window opened here would be refused the run guard, and hold them
    // until it closed. The run is queued instead (its row says "Running...") and starts once
    // they have ended.
    const QString holder = platform::RunGuard::holder();
    if (row && row->isSelected()
        && (holder == QLatin1String(VersionPruner::kGuardName)
            || holder == QLatin1String(startup::kCleanUpGuardName))) {
        Scheduler::instance().queueRow(lstBackupSet->indexOfTopLevelItem(row) + 1);
        return;
    }
    // From the click to the window's close no queued set may load itself into this window.
    const Scheduler::HandRun handRun;
    if (frmProcessing* run = frmProcessing::instance()) {
        // Only a run that no queued set waits for may stay on screen after a failure.
        if (Scheduler::instance().lstSchedule().isEmpty())
            run->keepOpenAfterFailure();
        run->exec(); // the window starts the run of the loaded set by itself
    }
}

void frmMain::mnuBackupAll_Click()
{
    const int answer = platform::MsgBox(
        QStringLiteral(
            "Are you sure you want to backup all items now?\r\n\r\n"
            "They will be scheduled to begin immediately.  Large backups could take a long time to complete"),
        platform::vbYesNo, QStringLiteral("Really Start All Backups?"));
    if (answer != platform::vbYes)
        return;
    Scheduler::instance().BackupAll();
}

void frmMain::mnuFileDelete_Click()
{
    QTreeWidgetItem* row = lstBackupSet->currentItem();
    if (!row || !row->isSelected())
        return;
    const QByteArray name = setNameOf(row);
    // The run's write-back would bring a set deleted now back.
    if (!name.isEmpty() && BackupRun::RunningSet() == name) {
        platform::MsgBox(QStringLiteral("The backup set \"%1\" is being backed up; it can be deleted when the "
                                        "backup has ended.")
                             .arg(QString::fromUtf8(name)),
            platform::vbOKOnly | platform::vbExclamation, AppTitle);
        return;
    }
    const int answer = platform::MsgBox(
        QStringLiteral("Are you sure you want to delete the backup set \"%1\"?").arg(QString::fromUtf8(name)),
        platform::vbYesNo | platform::vbExclamation | platform::vbDefaultButton2, AppTitle);
    if (answer != platform::vbYes)
        return;
    modErrHandler::Guard("frmMain.mnuFileDelete_Click", {}, [&] {
        for (const std::filesystem::path& kept : setcommands::DeleteSetFiles(name))
            modGeneral::LogEvent(QStringLiteral("E: Could not delete ") + QString::fromStdString(kept.string()));
    });
    for (const char* key : { "go", "restore", "delete", "settings" })
        toolbarButton(QLatin1String(key))->setEnabled(false);
    for (QPushButton* button : { cmdRestore, cmdBackup, cmdSettings, cmdDelete })
        button->setEnabled(false);
    SyncButtons();
    LoadBackupSets(-1);
}

void frmMain::mnuFileNewItem_Click()
{
    // A finished wizard lists the sets again and selects the new one itself (EditorHost);
    // a cancelled one leaves the list as it was.
    modErrHandler::Guard("frmMain.mnuFileNewItem_Click", {}, [&] { frmWizard::instance()->exec(); });
}

void frmMain::mnuProjectSettings_Click()
{
    modErrHandler::Guard("frmMain.mnuProjectSettings_Click", {}, [&] { frmSettings::Open(this); });
}

void frmMain::lstBackupSet_DblClick()
{
    modErrHandler::Guard("frmMain.lstBackupSet_DblClick", {}, [&] {
        if (LeftButtonPressed && mnuProjectSettings->isEnabled())
            mnuProjectSettings_Click();
    });
}

void frmMain::cmdRestore_Click()
{
    CancelRequested = false;
    if (frmVersions::isLoaded())
        frmVersions::instance().Unload();
    frmVersions& versions = frmVersions::instance();
    versions.show();
    versions.raise();
}

void frmMain::cmdRefresh_Click()
{
    modErrHandler::Guard("frmMain.cmdRefresh_Click", {}, [&] { LoadBackup(false, QByteArray()); });
}

void frmMain::mnuViewRefresh_Click()
{
    LoadBackupSets(-1);
}

void frmMain::mnu_Pref_Click()
{
    showPreferences(false);
}

void frmMain::mnuAboutItem_Click()
{
    frmAbout::ShowModeless();
}

void frmMain::mnuHelpAbout_Click()
{
    frmAbout::ShowModal();
}

void frmMain::mnuHelpItem_Click()
{
    Form8::ViewHelp();
}

void frmMain::cmdWebsite_Click()
{
    website::Open();
}

void frmMain::showPreferences(bool modal)
{
    if (modal)
        frmPrefs2::ShowModal();
    else
        frmPrefs2::ShowModeless();
}

void frmMain::enableTestMailButton()
{
    frmPrefs2::EnableTestButton();
}

void frmMain::mnuToolsItem_Click(int Index)
{
    switch (Index) {
    case 0: frmExtract::instance().show(); return;
    case 1: frmDecrypt::instance().show(); return;
    case 2: {
        const std::filesystem::path log = platform::baseFolder() / "status.log";
        if (xfileExists::FileExists(QByteArray::fromStdString(log.string()))) {
            modExecShell::OpenFileOrSayWhere(QString::fromStdString(log.string()), QStringLiteral("The log"));
            return;
        }
        const int answer = platform::MsgBox(
            QStringLiteral("Log file does not exist.  Would you like to turn logging on now?"), platform::vbYesNo);
        if (answer != platform::vbYes)
            return;
        LoggingEnabled = true;
        modSettings::SaveRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QStringLiteral("chkLog"),
            "1");
        modGeneral::LogEvent("Started Logging");
        return;
    }
    default: return;
    }
}

void frmMain::mnuFileExit_Click()
{
    modErrHandler::Guard("frmMain.mnuFileExit_Click", {}, [&] { ExitProgram(); });
}

void frmMain::lstBackupSet_ItemClick(QTreeWidgetItem* Item)
{
    try {
        LoadBackup(false, QByteArray());
        SelectedRowIndex = int16_t(lstBackupSet->indexOfTopLevelItem(Item) + 1);
    } catch (...) {
        SelectedRowIndex = int16_t(SelectedSetIndex);
    }
}

void frmMain::lstBackupSet_MouseDown(Qt::MouseButton Button)
{
    LeftButtonPressed = Button == Qt::LeftButton;
}

void frmMain::lstBackupSet_MouseUp(const QPoint& point)
{
    const bool row = lstBackupSet->itemAt(point) != nullptr;
    if (!row) {
        lstBackupSet->clearSelection();
    }
    applyStates(setcommands::AfterRelease(row, CurrentSet.IsInvalid,
        setcommands::OffersRestore(CurrentSet.HasRun, globalVersions)));
    SyncButtons();
}

void frmMain::applyStates(const setcommands::CommandStates& states)
{
    toolbarButton(QStringLiteral("go"))->setEnabled(states.backup);
    cmdBackup->setEnabled(states.backup);
    toolbarButton(QStringLiteral("restore"))->setEnabled(states.restore);
    cmdRestore->setEnabled(states.restore);
    toolbarButton(QStringLiteral("delete"))->setEnabled(states.remove);
    cmdDelete->setEnabled(states.remove);
    toolbarButton(QStringLiteral("settings"))->setEnabled(states.settings);
    cmdSettings->setEnabled(states.settings);
    mnuFileDelete->setEnabled(states.remove);
    mnuFileSettings->setEnabled(states.settings);
    mnuFileRestore->setEnabled(states.fileRestore);
    mnuFileExecute->setEnabled(states.backup);
    mnuBackupAll->setEnabled(states.backup);
}

void frmMain::tlbTools_ButtonClick(int index)
{
    switch (index) {
    case 1: mnuFileNewItem_Click(); break;
    case 3: mnuFileExecute_Click(); break;
    case 4: cmdRestore_Click(); break;
    case 5: mnuFileDelete_Click(); break;
    case 7: mnuProjectSettings_Click(); break;
    case 8: mnuViewRefresh_Click(); break;
    case 10: modErrHandler::Guard("frmMain.mnuHelpAbout_Click", {}, [&] { mnuHelpAbout_Click(); }); break;
    case 11:
        // Pressed tells whether the program runs as a service, as the start set it: a click,
        // which toggles a checkable button, changes nothing.
        toolbarButton(QStringLiteral("service"))->setChecked(ServiceMode);
        break;
    case 14: ToolbarExit(); break;
    default: break; // separators, the start-up button, the web-site caption
    }
}

// Each toggle inverts its bar and keeps the check mark in step with it (a checkable item
// has already flipped its own mark when it was triggered).
void frmMain::mnuViewStatusBar_Click()
{
    const bool shown = StatusBar1()->isHidden();
    StatusBar1()->setVisible(shown);
    mnuViewStatusBar->setChecked(shown);
}

void frmMain::mnuViewToolbar_Click()
{
    const bool shown = tlbTools->isHidden();
    tlbTools->setVisible(shown);
    mnuViewToolbar->setChecked(shown);
}
