#pragma once

#include "app/startup.h"
#include "core/views.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <optional>

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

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

    // The start-up, in its fixed order. False when the program must end now (another
    // instance runs, or it is installed as a service and was not started with "/s").
    bool Form_Load();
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
    // Writes data/<selected set>.sfl from the file view's rows; failures are ignored.
    void SaveFileList();
    // Adds one row to the file view for the path before the first TAB of strFile (which is
    // cut to that path). grayed and Refresh do not change the row.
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

    // The loaded set's exclusion masks; none when its Exclude is empty. (globalfiles and
    // globalVersions are kept in core for the run's write-back.)
    std::optional<QByteArrayList> globalexcludes;
    int16_t SelectedRowIndex = 0; // row last selected by a rebuild or SelectSetByName
    int16_t iKeep = 0;            // versions to keep, handed to pruning
    int16_t iQuantity = 0;        // version lines of the loaded set, handed to pruning
    bool ExitRequested = false;   // the next close really exits

    // Controls, named as their objectName.
    QFrame* Picture1 = nullptr;
    QPushButton* cmdNewItem = nullptr;
    QPushButton* cmdBackup = nullptr;
    QPushButton* cmdRestore = nullptr;
    QPushButton* cmdDelete = nullptr;
    QPushButton* cmdSettings = nullptr;
    QPushButton* cmdWebsite = nullptr;
    QTreeWidget* lstBackupSet = nullptr;
    QComboBox* imgCombo = nullptr;
    QLabel* lblBackupSet = nullptr;
    QToolButton* tlbUplevel = nullptr;
    QPushButton* cmdRefresh = nullptr;
    QTreeWidget* lstBackupFiles = nullptr;
    QToolBar* tlbTools = nullptr;
    QStatusBar* StatusBar1 = nullptr;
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

private:
    frmMain();
    ~frmMain() override;

    void buildMenus();
    void buildToolbar();
    void buildControls();
    void registerViews();
    void clearViews();

    void loadSteps();
    void restoreColumnWidths();
    void paintInvalidRow(QTreeWidgetItem* row);
    void disableSetCommands();
    void clearLoadedSet(bool invalid);
    void sortBackupFiles();
    void lstBackupFiles_ColumnClick(int column);
    void imgCombo_Click(int index);
    QIcon iconFor(int kind, const QByteArray& path);

    startup::SingleInstance m_instance;
    QFileIconProvider m_iconProvider;
    QHash<QByteArray, QIcon> m_images; // ilImages: one picture per row path
    bool m_filesSorted = false;        // a column click switched sorting on
    Qt::SortOrder m_filesOrder = Qt::AscendingOrder;
};
