#pragma once

#include "app/setcommands.h"
#include "app/setlistmodel.h"
#include "app/startup.h"
#include "core/views.h"
#include "platform/endsignals.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class MainEditorHost;
class MainEngineHost;
class MainMailWindow;

// The main window: the list of backup sets (lstBackupSet), the loaded set's files
// (lstBackupFiles), menus, toolbar and tray icon. Its load (Form_Load) is the program's
// real start. One instance, loaded on first use by instance(); unload() hides it and
// deletes it later. The rules it shows live in widget-free units (setlist, setreader,
// nextrun, fileview, startup); the window reads and fills its controls only.
class frmMain : public QMainWindow, public MainWindowView
{
    Q_OBJECT

public:
    static frmMain* instance(); // loads the window on first use (creation only; see Form_Load)
    static frmMain* loaded();   // the instance, or nullptr when not loaded
    static void unload();       // hides the window and deletes it once control returns

    // Who asks the window to close: the close box, the program itself, the desktop
    // session ending (log-off or shutdown), a task manager.
    enum class UnloadMode { CloseBox = 0, Program = 1, SessionEnd = 2, TaskManager = 3 };
    // The close request of mode followed, when nothing cancels it, by the exit sequence:
    // what unloading the main window does.
    void UnloadWindow(UnloadMode mode);
    // The program's real exit, without a click (File Exit, tray Exit, a service stop):
    // sets ExitRequested and unloads the window, so the exit sequence runs.
    void ExitProgram();
    // The desktop session ends (log-off, shutdown). Outside service mode the program exits
    // through the exit sequence; in service mode the window goes and the process stays.
    void SessionEnding();
    // What ending the process does. The program's default leaves every event loop
    // (QCoreApplication::exit(0)), so that work in progress unwinds; tests record it.
    static void SetEndProcess(std::function<void()> end);

    // The start-up, in its fixed order. False when the program must end now, with the
    // exit status EndStatus: another instance runs (a desktop start has asked it to show
    // itself), it is installed as a service and was not started with "/s", or the service
    // manager started it with "/s" while it is not installed as a service.
    bool Form_Load();
    int EndStatus = 0;
    // Shows the window after its load unless it starts hidden in the tray (StartHidden,
    // which this consumes).
    void showAfterLoad();

    // Rebuilds the set list from data/*.sbd; selects row ID (from 1; -1: none explicitly)
    // and loads the selected row's set. Failures are reported, never thrown.
    void LoadBackupSets(int16_t ID);
    // Selects the first row named name (exact bytes); nothing changes when there is none.
    void SelectSetByName(const QByteArray& name);
    // Makes set strBackupname (empty: the selected row's) the loaded set and shows its
    // files. False when its file is empty. A set that cannot be read throws VbError; the
    // loaded set is then cleared and marked invalid, its row painted "Invalid file".
    bool LoadBackup(bool bFromFile, QByteArray strBackupname);
    // The load's removal of old versions (versionpruning::PruneFn; LoadBackup asks for it and
    // it runs from the event loop): the named set as its file holds it now, when it keeps the
    // last versions, pruned by VersionPruner. False, and nothing done, while a run, restore or
    // pruning holds the run guard or a run waits to start. When the loaded set is this set
    // and unchanged, CurrentSetText and globalVersions follow the saved text.
    static bool SyncVersions(const QByteArray& setName);
    // What the start's clean-up wrote into set's file (a killed run's Status and time, a kept
    // version) shows: its row's Last run time, Status and Duration, and when it is the loaded
    // set, CurrentSetText and globalVersions. A set that is not listed or cannot be read
    // changes nothing.
    void ShowSettledSet(const QByteArray& set);
    // Writes data/<selected set>.sfl from the file view's rows; failures are ignored.
    void SaveFileList();
    // Adds one row to the file view for the path before the first TAB of strFile (which is
    // cut to that path); the row gets its text and picture when the view is refreshed
    // (refreshBackupFiles), which looks the new rows' paths up together. grayed and Refresh
    // do not change the row.
    void StickIconOntoListView(QByteArray& strFile, bool grayed, bool Refresh, bool bFromFile) override;

    // The rest of what the lower layers ask of the main window (MainWindowView).
    void updateSelectedSetRow(const SetRowValues& values) override;
    void clearBackupFiles() override;
    void refreshBackupFiles() override;
    // The menus follow the toolbar's enabled states.
    void SyncButtons();
    // Puts the tray icon up (again), every 15 s while that works, every 5 s while not.
    void tmrTrayIcon_Timer();
    // The next run time of a SCHEDULER section's text (nextrun::CalculateDate).
    QByteArray CalculateDate(const QByteArray& txtTemp) const;
    bool IsServiceBlocked() const { return false; }

    // The commands of the menus, the large buttons and the toolbar.
    void mnuFileExecute_Click();     // runs the loaded set in the run window, modally
    void mnuBackupAll_Click();       // queues every listed set after asking
    void mnuFileDelete_Click();      // deletes the selected set's files after asking
    void mnuFileNewItem_Click();     // the new-set wizard, modally
    void mnuProjectSettings_Click(); // the settings dialog of the loaded set
    void lstBackupSet_DblClick();    // Settings, for a left double-click
    void cmdRestore_Click();         // the versions window, the first step of a restore
    void cmdRefresh_Click();         // loads the selected set again
    void mnuViewRefresh_Click();     // lists the sets again
    void mnu_Pref_Click();
    void mnuAboutItem_Click();
    void mnuHelpAbout_Click(); // the toolbar's About
    void mnuHelpItem_Click();
    void cmdWebsite_Click();
    void mnuToolsItem_Click(int Index); // 0 File Extractor, 1 File Decryptor, 2 View Log
    void mnuFileExit_Click();
    void lstBackupSet_ItemClick(QTreeWidgetItem* Item);
    // The control states: a press remembers the button, a release sets the states of the
    // commands from the row under the point and the loaded set (setcommands::AfterRelease).
    void lstBackupSet_MouseDown(Qt::MouseButton Button);
    void lstBackupSet_MouseUp(const QPoint& point);
    void tlbTools_ButtonClick(int index); // by the button's index, from 1
    void mnuViewStatusBar_Click();
    void mnuViewToolbar_Click();
    // The toolbar's Exit: asks, then ends the process without the exit sequence (a run in
    // progress is cancelled first so that it removes its temporary files).
    void ToolbarExit();

    // The tray: its icon's clicks by activation reason, and its menu.
    void pctTray_Activated(QSystemTrayIcon::ActivationReason reason);
    void mnuTrayOpen_Click();
    void mnuTrayHide_Click();
    void mnuTrayClose_Click();
    // The close request: true cancels the close (the window stays loaded, hidden in the tray).
    bool Form_QueryUnload(UnloadMode mode);
    // The exit sequence: column widths saved, the other windows unloaded in their fixed
    // order, then (unless KeepServiceAlive) the tray icon removed, "<product> closed"
    // logged and the process ended.
    void Form_Unload();

    // The preferences dialog (modal or not), and its test-mail button, for the mail path
    // and the editors.
    void showPreferences(bool modal);
    void enableTestMailButton();

    // The loaded set's exclusion masks; none when its Exclude is empty. (globalfiles and
    // globalVersions are kept in core for the run's write-back.)
    std::optional<QByteArrayList> globalexcludes;
    int16_t SelectedRowIndex = 0;   // row last selected by a rebuild or SelectSetByName
    int iKeep = 0;                  // versions to keep, handed to pruning
    bool ExitRequested = false;     // the next close really exits
    bool Ending = false;            // the toolbar's Exit ends the process: the start's clean-up stops
    bool KeepServiceAlive = false;  // the window may go, the process stays (service mode)
    bool LeftButtonPressed = false; // the last button pressed over the set list was the left one

    // Controls, named as their objectName.
    QFrame* Picture1 = nullptr;
    QPushButton* cmdNewItem = nullptr;
    QPushButton* cmdBackup = nullptr;
    QPushButton* cmdRestore = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdSettings = nullptr;
    QPushButton* cmdWebsite = nullptr;
    QTreeWidget* lstBackupSet = nullptr;
    SetListModel listedSets; // lstBackupSet's names and next run times, for the scheduler
    QComboBox* imgCombo = nullptr;
    QLabel* lblBackupSet = nullptr;
    QToolButton* tlbUplevel = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QTreeWidget* lstBackupFiles = nullptr;
    QToolBar* tlbTools = nullptr;
    // The status bar, made on first use or before the window first shows: making one measures
    // its font, which the window idling hidden in the tray does not need.
    QStatusBar* StatusBar1();
    QSystemTrayIcon* pctTray = nullptr;

    QMenu* mnuFile = nullptr;
    QAction* mnuFileNewItem = nullptr;
    QAction* mnuFileExecute = nullptr;
    QAction* mnuBackupAll = nullptr;
    QAction* mnuFileRestore = nullptr;
    QAction* mnuFileDelete = nullptr;
    QAction* mnuFileSettings = nullptr;
    QAction* mnuFileExit = nullptr;
    QMenu* mnuProject = nullptr;
    QAction* mnuProjectSettings = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuViewToolbar = nullptr;
    QAction* mnuViewStatusBar = nullptr;
    QAction* mnuViewRefresh = nullptr;
    QMenu* mnuTools = nullptr;
    QAction* mnuToolsItem[3] = {};
    QAction* mnu_Pref = nullptr;
    QMenu* mnuHelp = nullptr;
    QAction* mnuHelpItem = nullptr;
    QAction* mnuAboutItem = nullptr;
    QMenu* mnuTray = nullptr;
    QAction* mnuTrayOpen = nullptr;
    QAction* mnuTrayHide = nullptr;
    QAction* mnuTrayClose = nullptr;

    QTimer* tmrScheduler = nullptr;
    QTimer* tmrProcessSchedule = nullptr;
    QTimer* timSchedule = nullptr;
    QTimer* tmrTrayIcon = nullptr;
    QTimer* mailTimer = nullptr;

    // The toolbar button with key ("new", "go", "restore", "delete", "settings",
    // "refresh", "about", "service", "start"), or nullptr.
    QAction* toolbarButton(const QString& key) const;

    // The set name (bytes) of a set-list row.
    static QByteArray setNameOf(const QTreeWidgetItem* row);
    // The row text (bytes, as the side file stores it) of a file-view row.
    static QByteArray rowTextOf(const QTreeWidgetItem* row);

    // Before the first show: makes the status bar and lets the lists' headers measure their font.
    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmMain();
    ~frmMain() override;

    static void measureHeaderWhenShown(QTreeWidget* list);
    void connectCommands();
    void applyStates(const setcommands::CommandStates& states);
    bool otherWindowShown() const;
    void unloadOtherWindows();
    void saveColumnWidths();
    void cancelWorkInProgress();
    void showWindowFromTray(bool restoreState);
    // A second start on the base folder: what this one (the second) does, its exit status.
    static int endSecondStart();
    // What the running instance does when a second start asks it to show itself.
    QByteArray answerSecondStart();

    void buildMenus();
    void buildToolbar();
    void buildControls();
    void registerViews();
    void clearViews();

    void loadSteps();
    void startTimers(); // the scan and the tray icon's timer, once
    void restoreColumnWidths();
    void paintInvalidRow(QTreeWidgetItem* row);
    void disableSetCommands();
    void clearLoadedSet(bool invalid);
    void sortBackupFiles();
    void lstBackupFiles_ColumnClick(int column);
    void imgCombo_Click(int index);
    QIcon iconFor(int kind, const QByteArray& path, bool isFolder);
    // Completes the rows StickIconOntoListView added since the last time: their paths are
    // looked up together (platform::LookUp), and each row gets its text and picture.
    void lookUpNewRows();

    startup::SingleInstance m_instance;
    QFileIconProvider m_iconProvider;
    QHash<QByteArray, QIcon> m_images; // ilImages: one picture per row path
    bool m_filesSorted = false;        // a column click switched sorting on
    bool m_shownOnce = false;          // setVisible(true) has run once
    Qt::SortOrder m_filesOrder = Qt::AscendingOrder;
    QTimer* m_trayMenuDelay = nullptr;   // a left click on the tray icon opens the menu when it runs out
    QTreeWidgetItem* m_keyRow = nullptr; // the set row before a key press in the set list
    std::unique_ptr<MainEngineHost> m_engineHost;
    std::unique_ptr<MainEditorHost> m_editorHost;
    std::unique_ptr<MainMailWindow> m_mailWindow;
    // Desktop mode: SIGTERM, SIGINT and SIGHUP end the program as the session's end does.
    std::unique_ptr<platform::EndSignals> m_endSignals;
};
