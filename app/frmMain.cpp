/*
 * Builds the main window, lists the backup sets, loads the selected one into shared globals
 * (CurrentSet, CurrentSetText, globalfiles, globalexcludes, globalVersions) and shows its files.
 * The constructor makes widgets, timers and helper hosts; Form_Load then takes the single-instance
 * lock, settles desktop or service mode, registers the hosts and starts the timers before it lists
 * the sets. Listing calls LoadBackup, which fills the file view in two steps: bare rows first,
 * then one look-up for all their paths. The hosts are withdrawn when the window is unloaded or
 * destroyed.
 */
#include "frmMain.h"

#include "app/artwork.h"
#include "app/fileview.h"
#include "app/mainhosts.h"
#include "app/nextrun.h"
#include "app/scheduler.h"
#include "app/service.h"
#include "app/setcommands.h"
#include "app/versionpruner.h"
#include "app/versionpruning.h"
#include "core/errornumbers.h"
#include "core/globals.h"
#include "core/masks.h"
#include "core/modEncrypt.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modWindowsVersion.h"
#include "core/setconvert.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "core/setrows.h"
#include "core/views.h"
#include "core/xfileExists.h"
#include "editors/editorhost.h"
#include "engine/enginehost.h"
#include "engine/frmProcessing.h"
#include "gui/cVBALSysImageList.h"
#include "gui/fileicon.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "gui/standardicon.h"
#include "net/modMail.h"
#include "platform/basefolder.h"
#include "platform/formats.h"
#include "platform/lookup.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "platform/servicecontrol.h"
#include "platform/settingsfile.h"
#include "ui/Form8.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSessionManager>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <memory>

namespace {

// Both accessors below go through this holder, but just instance() hands it a way to make the
// window. Code that must not bring the window up uses loaded().
gui::SingleWindow<frmMain> s_window;

// Sizes kept in twips are divided by this: the window's 13635 x 10710 becomes 909 x 714 pixels.
constexpr int kTwipsPerPixel = 15;
constexpr int kSetNameRole = Qt::UserRole;      // lstBackupSet: the set name as bytes
// Has the same value as kSetNameRole; the two do not clash because they are used on different
// lists.
constexpr int kRowTextRole = Qt::UserRole;      // lstBackupFiles: the row text as bytes
constexpr int kIconKindRole = Qt::UserRole + 1; // lstBackupFiles: fileview::IconKind
constexpr int kLineRole = Qt::UserRole + 2;     // lstBackupFiles: the line of a row not looked up yet
constexpr int kFromFileRole = Qt::UserRole + 3; // lstBackupFiles: that row's text is the line's path
// Marks a set whose run was stopped as well as a set file that cannot be used.
const QColor kInvalidRed(255, 0, 0);

// The set list's eight columns; "Item type" (the second) is designed 0 wide, so hidden.
const char* const kSetColumns[] = { "Item name", "Item type", "Last run time", "Next run time", "Next location",
    "Status", "Creation time", "Duration" };
// Must equal the number of captions above: the labels come from the array, while the widths and
// colours loop over this count.
constexpr int kSetColumnCount = 8;

// A byte text as shown: a leading 0xA0 is the no-break space, the rest UTF-8.
QString shownText(const QByteArray& bytes)
{
    // Alone, the byte 0xA0 is not valid UTF-8 and would be decoded to a replacement character, so
    // it is mapped by hand and just the rest is decoded.
    if (bytes.startsWith('\xA0'))
        return QChar(0xA0) + QString::fromUtf8(bytes.mid(1));
    return QString::fromUtf8(bytes);
}

// An error entry of the system log (the service manager's journal).
void logToSystem(const QString& text)
{
    platform::ServiceControl::LogEvent(1, 0, text);
}

void logLine(const QString& text)
{
    modGeneral::LogEvent(text);
}

} // namespace

frmMain* frmMain::instance()
{
    return s_window.instance([] { return new frmMain(); });
}

frmMain* frmMain::loaded()
{
    return s_window.loaded();
}

void frmMain::unload()
{
    // The step handed over withdraws the hosts, so that the scheduler, engine, editors and mail
    // keep no pointer to a window that is going away.
    s_window.unload(s_window.loaded(), [](frmMain& window) {
        window.clearViews();
        if (window.pctTray)
            window.pctTray->hide();
    });
}

// Makes the widgets, timers and helper hosts but registers none of the hosts; Form_Load does that
// once it holds the single-instance lock.
frmMain::frmMain()
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowIcon(artwork::AppIcon());
    // The menus have to exist before the tray icon below, which takes mnuTray as its context menu.
    buildControls();
    buildMenus();
    buildToolbar();

    auto makeTimer = [this](const char* name, int interval) {
        auto* timer = new QTimer(this);
        timer->setObjectName(QLatin1String(name));
        timer->setInterval(interval);
        return timer;
    };
    // The scheduler's and the mail path's timers start when their owners start them.
    tmrScheduler = makeTimer("tmrScheduler", 500);
    tmrProcessSchedule = makeTimer("tmrProcessSchedule", 500);
    timSchedule = makeTimer("timSchedule", 250);
    tmrTrayIcon = makeTimer("tmrTrayIcon", 5000);
    mailTimer = makeTimer("mailTimer", 1000);
    connect(tmrTrayIcon, &QTimer::timeout, this, &frmMain::tmrTrayIcon_Timer);

    // The scheduler outlives this window; the window's timers drive it while it is loaded.
    Scheduler& scheduler = Scheduler::instance();
    // The argument is true for this window's scan; the timer that startRun() adds to the run
    // window passes false.
    connect(tmrScheduler, &QTimer::timeout, this, [] { Scheduler::instance().tmrScheduler_Timer(true); });
    connect(tmrProcessSchedule, &QTimer::timeout, this, [] { Scheduler::instance().tmrProcessSchedule_Timer(); });
    connect(timSchedule, &QTimer::timeout, this, [] { Scheduler::instance().timSchedule_Timer(); });
    // Makes a slot that starts or stops the given timer according to the signal's flag, so one
    // lambda serves both of the scheduler's signals.
    const auto follow = [](QTimer* timer) { return [timer](bool on) { on ? timer->start() : timer->stop(); }; };
    connect(&scheduler, &Scheduler::runnerArmed, this, follow(tmrProcessSchedule));
    connect(&scheduler, &Scheduler::starterArmed, this, follow(timSchedule));
    // A queued set waits for the run window: it must not stay open after a failure.
    connect(&scheduler, &Scheduler::runnerArmed, this, [](bool armed) {
        // Asks with loaded(), not instance(): arming the runner must not bring up a run window
        // where there is none.
        frmProcessing* run = frmProcessing::loaded();
        if (armed && run && !Scheduler::instance().lstSchedule().isEmpty())
            run->anotherRunWaits();
    });
    // The signals report changes from now on. A scheduler that was armed before this window
    // existed is caught up with here, or its queue would wait for the next signal.
    if (scheduler.runnerEnabled())
        tmrProcessSchedule->start();
    if (scheduler.starterEnabled())
        timSchedule->start();

    pctTray = new QSystemTrayIcon(artwork::AppIcon(), this);
    pctTray->setObjectName(QStringLiteral("pctTray"));
    pctTray->setContextMenu(mnuTray);
    connect(pctTray, &QSystemTrayIcon::activated, this, &frmMain::pctTray_Activated);
    m_trayMenuDelay = new QTimer(this);
    m_trayMenuDelay->setSingleShot(true);
    // Given an action, popup() places that entry at the pointer, so Open lies under it when the
    // delay ends.
    connect(m_trayMenuDelay, &QTimer::timeout, this, [this] { mnuTray->popup(QCursor::pos(), mnuTrayOpen); });

    // The window owns these three, while registerViews() passes them on as raw pointers.
    // clearViews() therefore has to run before they are destroyed, which the destructor's body
    // does.
    m_engineHost = std::make_unique<MainEngineHost>(*this);
    m_editorHost = std::make_unique<MainEditorHost>(*this);
    m_mailWindow = std::make_unique<MainMailWindow>(*this);
    connectCommands();
    // The desktop session ends (log-off, shutdown): never refused outside service mode.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { SessionEnding(); });

    resize(13635 / kTwipsPerPixel, 10710 / kTwipsPerPixel);
}

frmMain::~frmMain()
{
    // Covers a window that is destroyed without unload(). The members are still alive here, so the
    // host comparisons can use them.
    clearViews();
}

// Stacks the button strip, the set list, the combo row and the file list. Both lists have stretch
// 1, so they share the spare height.
void frmMain::buildControls()
{
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->setSpacing(6);

    Picture1 = new QFrame(central);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    auto* buttons = new QHBoxLayout(Picture1);
    buttons->setContentsMargins(0, 4, 0, 4);
    // The button comes in by reference to the member pointer, so one call both makes the widget
    // and fills the field.
    auto addButton = [&](QPushButton*& button, const char* name, const QString& caption, QStyle::StandardPixmap icon,
                         bool enabled) {
        button = namedcontrols::makeButton(QLatin1String(name), caption, Picture1);
        button->setIcon(gui::standardIcon(icon));
        // 1155 x 975 twips make a minimum of 77 x 65 pixels.
        button->setMinimumSize(1155 / kTwipsPerPixel, 975 / kTwipsPerPixel);
        button->setIconSize(QSize(24, 24));
        button->setEnabled(enabled);
        buttons->addWidget(button);
    };
    addButton(cmdNewItem, "cmdNewItem", QStringLiteral("New Item"), QStyle::SP_FileDialogNewFolder, true);
    addButton(cmdBackup, "cmdBackup", QStringLiteral("Backup"), QStyle::SP_DialogSaveButton, false);
    addButton(cmdRestore, "cmdRestore", QStringLiteral("Restore"), QStyle::SP_FileDialogBack, false);
    addButton(cmdDelete, "cmdDelete", QStringLiteral("Delete"), QStyle::SP_TrashIcon, false);
    addButton(cmdSettings, "cmdSettings", QStringLiteral("Settings"), QStyle::SP_FileDialogDetailedView, false);
    // Has no caption yet; Form_Load adds the web site's name. The stretch factor below lets this
    // button take the width the others leave.
    addButton(cmdWebsite, "cmdWebsite", QString(), QStyle::SP_DriveNetIcon, true);
    buttons->setStretchFactor(cmdWebsite, 1);
    layout->addWidget(Picture1);

    lstBackupSet = new QTreeWidget(central);
    lstBackupSet->setObjectName(QStringLiteral("lstBackupSet"));
    lstBackupSet->setRootIsDecorated(false);
    // Lets the list measure one row and use that height for all, instead of measuring every row.
    lstBackupSet->setUniformRowHeights(true);
    lstBackupSet->setAllColumnsShowFocus(true);
    measureHeaderWhenShown(lstBackupSet);
    QStringList setHeaders;
    for (const char* caption : kSetColumns)
        setHeaders << QLatin1String(caption);
    lstBackupSet->setHeaderLabels(setHeaders);
    // 2500 twips are cut to 166 pixels. These are starting widths, which restoreColumnWidths()
    // later replaces with the stored ones.
    for (int column = 0; column < kSetColumnCount; ++column)
        lstBackupSet->setColumnWidth(column, 2500 / kTwipsPerPixel);
    // Hidden but still filled: LoadBackupSets() writes a cell here and paintInvalidRow() its
    // "Invalid file" mark.
    lstBackupSet->setColumnHidden(1, true);
    layout->addWidget(lstBackupSet, 1);

    auto* comboRow = new QHBoxLayout();
    lblBackupSet = new QLabel(central);
    lblBackupSet->setObjectName(QStringLiteral("lblBackupSet"));
    imgCombo = new QComboBox(central);
    imgCombo->setObjectName(QStringLiteral("imgCombo"));
    tlbUplevel = new QToolButton(central);
    tlbUplevel->setObjectName(QStringLiteral("tlbUplevel"));
    tlbUplevel->setIcon(gui::standardIcon(QStyle::SP_FileDialogToParent));
    tlbUplevel->setAutoRaise(true);
    cmdRefresh = new QPushButton(QStringLiteral("Refresh"), central);
    cmdRefresh->setObjectName(QStringLiteral("cmdRefresh"));
    comboRow->addWidget(lblBackupSet);
    comboRow->addWidget(imgCombo, 1);
    comboRow->addWidget(tlbUplevel);
    comboRow->addWidget(cmdRefresh);
    layout->addLayout(comboRow);
    // The activated signal comes from the user's choice, not from setCurrentIndex(). LoadBackup()
    // refills this combo itself, so a signal for changes made by code would lead back into another
    // load.
    connect(imgCombo, &QComboBox::activated, this, &frmMain::imgCombo_Click);

    lstBackupFiles = new QTreeWidget(central);
    lstBackupFiles->setObjectName(QStringLiteral("lstBackupFiles"));
    lstBackupFiles->setRootIsDecorated(false);
    lstBackupFiles->setUniformRowHeights(true);
    measureHeaderWhenShown(lstBackupFiles);
    lstBackupFiles->setHeaderLabels({ QStringLiteral("File name") });
    lstBackupFiles->setIconSize(QSize(16, 16));
    lstBackupFiles->header()->setSectionsClickable(true);
    connect(lstBackupFiles->header(), &QHeaderView::sectionClicked, this, &frmMain::lstBackupFiles_ColumnClick);
    layout->addWidget(lstBackupFiles, 1);

    setCentralWidget(central);
}

QStatusBar* frmMain::StatusBar1()
{
    QStatusBar* bar = statusBar(); // made here when there is none yet
    bar->setObjectName(QStringLiteral("StatusBar1"));
    return bar;
}

// A list's header measures its font for the smallest width of a column and, while shown, for
// its height; until the window first shows it is hidden and that smallest width is none.
void frmMain::measureHeaderWhenShown(QTreeWidget* list)
{
    list->header()->setMinimumSectionSize(0);
    list->header()->hide();
}

void frmMain::setVisible(bool visible)
{
    // show() and hide() both arrive here. A start that stays in the tray passes false, so the
    // header measuring waits until the window is really opened, and it is done once.
    if (visible && !m_shownOnce) {
        m_shownOnce = true;
        StatusBar1();
        for (QTreeWidget* list : { lstBackupSet, lstBackupFiles }) {
            list->header()->setMinimumSectionSize(-1); // the font's, as a list has by default
            list->header()->show();
        }
    }
    // Comes last, so that the headers and the status bar are part of the window's first layout on
    // screen.
    QMainWindow::setVisible(visible);
}

void frmMain::buildMenus()
{
    auto action = [this](QMenu* menu, const char* name, const QString& caption, bool enabled = true) {
        QAction* item = menu->addAction(caption);
        item->setObjectName(QLatin1String(name));
        item->setEnabled(enabled);
        return item;
    };
    // A menu made with visible = false stays out of the menu bar, but its actions exist and can be
    // enabled or given a state. mnuTray is one of these and opens from the tray icon instead.
    auto menu = [this](const char* name, const QString& caption, bool visible) {
        auto* created = new QMenu(caption, this);
        created->setObjectName(QLatin1String(name));
        if (visible)
            menuBar()->addMenu(created);
        return created;
    };

    mnuFile = menu("mnuFile", QStringLiteral("&File"), true);
    mnuFileNewItem = action(mnuFile, "mnuFileNewItem", QStringLiteral("&New Item..."));
    // Backup, Backup All, Restore and Delete start disabled, like their toolbar buttons, and
    // follow them through SyncButtons().
    mnuFileExecute = action(mnuFile, "mnuFileExecute", QStringLiteral("&Backup"), false);
    mnuFileExecute->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F5));
    mnuBackupAll = action(mnuFile, "mnuBackupAll", QStringLiteral("Backup &All"), false);
    mnuFileRestore = action(mnuFile, "mnuFileRestore", QStringLiteral("&Restore"), false);
    mnuFileDelete = action(mnuFile, "mnuFileDelete", QStringLiteral("&Delete"), false);
    mnuFileDelete->setShortcut(QKeySequence(Qt::Key_Delete));
    mnuFileSettings = action(mnuFile, "mnuFileSettings", QStringLiteral("&Settings"), false);
    mnuFile->addSeparator();
    mnuFileExit = action(mnuFile, "mnuFileExit", QStringLiteral("E&xit"));

    mnuProject = menu("mnuProject", QStringLiteral("&Backup Set"), false);
    mnuProjectSettings = action(mnuProject, "mnuProjectSettings", QStringLiteral("&Settings..."));
    mnuProjectSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F7));

    mnuView = menu("mnuView", QStringLiteral("&View"), false);
    mnuViewToolbar = action(mnuView, "mnuViewToolbar", QStringLiteral("&Toolbar"));
    mnuViewToolbar->setCheckable(true);
    mnuViewToolbar->setChecked(true);
    mnuViewStatusBar = action(mnuView, "mnuViewStatusBar", QStringLiteral("&Status bar"));
    mnuViewStatusBar->setCheckable(true);
    mnuViewStatusBar->setChecked(true);
    mnuViewRefresh = action(mnuView, "mnuViewRefresh", QStringLiteral("&Refresh"));

    mnuTools = menu("mnuTools", QStringLiteral("&Tools"), true);
    const char* const tools[] = { "File Extractor", "File Decryptor", "View Log" };
    // The index is both the place in the array and part of the object name, so the order of the
    // captions decides which name each gets: "View Log" is mnuToolsItem_2.
    for (int i = 0; i < 3; ++i) {
        mnuToolsItem[i] = mnuTools->addAction(QLatin1String(tools[i]));
        mnuToolsItem[i]->setObjectName(QStringLiteral("mnuToolsItem_%1").arg(i));
    }
    mnuTools->addSeparator();
    mnu_Pref = action(mnuTools, "mnu_Pref", QStringLiteral("General Preferences"));

    mnuHelp = menu("mnuHelp", QStringLiteral("&Help"), true);
    mnuHelpItem = action(mnuHelp, "mnuHelpItem", QStringLiteral("View Help"));
    mnuAboutItem = action(mnuHelp, "mnuAboutItem", QStringLiteral("About this software"));

    mnuTray = menu("mnuTray", QStringLiteral("&Tray"), false);
    mnuTrayOpen = action(mnuTray, "mnuTrayOpen", QStringLiteral("&Open"));
    mnuTray->setDefaultAction(mnuTrayOpen);
    mnuTrayHide = action(mnuTray, "mnuTrayHide", QStringLiteral("&Hide window"));
    mnuTray->addSeparator()->setObjectName(QStringLiteral("mnuTraySep"));
    mnuTrayClose = action(mnuTray, "mnuTrayClose", QStringLiteral("&Exit"));
}

void frmMain::buildToolbar()
{
    tlbTools = new QToolBar(this);
    tlbTools->setObjectName(QStringLiteral("tlbTools"));
    tlbTools->setMovable(false);
    tlbTools->setFloatable(false);
    tlbTools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tlbTools->setIconSize(QSize(24, 24));
    addToolBar(Qt::BottomToolBarArea, tlbTools);

    struct Button {
        const char* key; // "" for a button without a key
        const char* caption;
        QString tooltip;
        QStyle::StandardPixmap icon;
    };
    // Copied into the tooltips while the toolbar is built, so the branding has to be set before
    // the window is made.
    const QString product = modQuillon::BrandingProduct;
    // The order of the rows is the order on screen. A row without a caption becomes a separator; a
    // row with an empty key is a button that gets a numbered name below.
    const Button buttons[] = {
        { "new", "New item...", QStringLiteral("New item..."), QStyle::SP_FileDialogNewFolder },
        { nullptr, nullptr, {}, {} },
        { "go", "Go !", QStringLiteral("Execute item"), QStyle::SP_MediaPlay },
        { "restore", "Restore", QString(), QStyle::SP_FileDialogBack },
        { "delete", "Delete", QStringLiteral("Delete item"), QStyle::SP_TrashIcon },
        { nullptr, nullptr, {}, {} },
        { "settings", "Settings...", QStringLiteral("Settings..."), QStyle::SP_FileDialogDetailedView },
        { "refresh", "Refresh", QStringLiteral("Refresh (F5)"), QStyle::SP_BrowserReload },
        { nullptr, nullptr, {}, {} },
        { "about", "About...", QStringLiteral("About ") + product, QStyle::SP_MessageBoxInformation },
        { "service", "Run as service", QStringLiteral("Run ") + product + QStringLiteral(" as a system service"),
            QStyle::SP_ComputerIcon },
        { "start", "Run on start", QStringLiteral("Run when the desktop starts..."), QStyle::SP_DesktopIcon },
        { nullptr, nullptr, {}, {} },
        { "", "Exit", QStringLiteral("Exit ") + product, QStyle::SP_DialogCloseButton },
        { "", "Visit our web site", QString(), QStyle::SP_DriveNetIcon },
    };
    // Counted from 1 with the separators included: "new" is 1, the separator after it 2, "go" 3.
    // Exit, which has no key, is therefore tlbTools_14, and inserting a row shifts the numbers
    // behind it.
    int index = 0;
    for (const Button& button : buttons) {
        ++index;
        QAction* action = button.caption
            ? tlbTools->addAction(gui::standardIcon(button.icon), QLatin1String(button.caption))
            : tlbTools->addSeparator();
        action->setObjectName(
            button.key && *button.key ? QString::fromLatin1(button.key) : QStringLiteral("tlbTools_%1").arg(index));
        action->setProperty("index", index);
        if (!button.tooltip.isEmpty())
            action->setToolTip(button.tooltip);
    }
    for (const char* key : { "go", "restore", "delete", "settings" })
        toolbarButton(QLatin1String(key))->setEnabled(false);
    toolbarButton(QStringLiteral("service"))->setCheckable(true);
}

// Finds a button by its key, which buildToolbar() stored as the object name. An unknown key gives
// null, and the callers use the result directly, so a key has to be spelled as in that table.
QAction* frmMain::toolbarButton(const QString& key) const
{
    for (QAction* action : tlbTools->actions()) {
        if (action->objectName() == key)
            return action;
    }
    return nullptr;
}

// The name is kept as bytes beside the shown text, because decoding a name that is not valid UTF-8
// loses bytes and the file could no longer be found by it. No row gives an empty name, which
// LoadBackup() takes as nothing selected.
QByteArray frmMain::setNameOf(const QTreeWidgetItem* row)
{
    return row ? row->data(0, kSetNameRole).toByteArray() : QByteArray();
}

// The text is empty for a row that lookUpNewRows() has not filled yet.
QByteArray frmMain::rowTextOf(const QTreeWidgetItem* row)
{
    return row ? row->data(0, kRowTextRole).toByteArray() : QByteArray();
}

namespace {

// The set list and the run window as the scheduler sees them. Rows are numbered from 1 and
// read from the plain set-list model; a queued row's column 3 ("Next run time") is emptied
// and column 4 ("Next location") shows "Running...".
class ScheduleView : public SchedulerHost
{
public:
    explicit ScheduleView(frmMain* window) : m_window(window) {}
    int rowCount() const override { return int(m_window->listedSets.size()); }
    // With at(), a row outside 1 to rowCount() throws instead of reading beyond the model; row 0
    // wraps to a huge index and throws too.
    QByteArray rowName(int row) const override { return m_window->listedSets.at(size_t(row - 1)).name; }
    QString rowNextRun(int row) const override { return m_window->listedSets.at(size_t(row - 1)).nextRun; }
    void markQueued(int row) override
    {
        // The model is changed along with the cells, because rowNextRun() answers from the model
        // and would otherwise still report the old time.
        m_window->listedSets.at(size_t(row - 1)).nextRun.clear();
        if (QTreeWidgetItem* item = m_window->lstBackupSet->topLevelItem(row - 1)) {
            item->setText(3, QString());
            item->setText(4, QStringLiteral("Running..."));
        }
    }
    void showNextRun(int row, const QString& text) override
    {
        m_window->listedSets.at(size_t(row - 1)).nextRun = text;
        if (QTreeWidgetItem* item = m_window->lstBackupSet->topLevelItem(row - 1))
            item->setText(3, text);
    }
    bool loadSet(const QByteArray& name) override
    {
        // Loading by name also moves the list's selection to that set. Errors from LoadBackup()
        // are not caught here and reach the scheduler.
        return m_window->LoadBackup(false, name) && CurrentSet.ItemName == name;
    }
    void startRun() override
    {
        frmProcessing* run = frmProcessing::instance();
        if (!run) {
            RunFinished = true; // a cancel still unwinding: nothing starts
            return;
        }
        // The run window repeats the scan while it is loaded (without the queuing log line).
        if (!run->findChild<QTimer*>(QStringLiteral("tmrScheduler"))) {
            // The run window is the parent, so the timer ends with it. The search by name above
            // keeps a later run in the same window from adding a second scan.
            auto* scan = new QTimer(run);
            scan->setObjectName(QStringLiteral("tmrScheduler"));
            scan->setInterval(500);
            QObject::connect(scan, &QTimer::timeout, run, [] { Scheduler::instance().tmrScheduler_Timer(false); });
            scan->start();
        }
        run->turnOffTimer();
        // Opened as a dialog just while the main window is visible; with the main window hidden in
        // the tray this call is left out.
        if (m_window->isVisible())
            run->exec();
    }
    void reloadAfterRun(const QByteArray& name) override
    {
        // The list is rebuilt first, because the search by name needs the new row numbers. The
        // second rebuild selects the set that ran; if it is no longer listed, the earlier
        // selection stays.
        SelectedSetIndex = m_window->SelectedRowIndex;
        m_window->LoadBackupSets(m_window->SelectedRowIndex);
        for (int row = 1; row <= rowCount(); ++row) {
            if (rowName(row) == name) {
                m_window->LoadBackupSets(int16_t(row));
                break;
            }
        }
    }

private:
    frmMain* m_window;
};

// Holds a raw pointer to the window, so it is made in registerViews() and dropped in clearViews(),
// within the window's life.
std::unique_ptr<ScheduleView> theScheduleView;

} // namespace

// Needs the helper hosts from the constructor. Form_Load calls it before startTimers(), since the
// scheduler's scans reach the set list through the host set here.
void frmMain::registerViews()
{
    views::setMainWindow(this);
    engine::setHost(m_engineHost.get());
    editors::setHost(m_editorHost.get());
    modMail::SetMailWindow(m_mailWindow.get());
    theScheduleView = std::make_unique<ScheduleView>(this);
    Scheduler::setHost(theScheduleView.get());
    modLanguages::SetFormLoader(formloader::Load);
}

void frmMain::clearViews()
{
    // The view, engine, editor, mail and scheduler hosts are compared first, so one that something
    // else has registered since stays in place.
    if (views::mainWindow() == this)
        views::setMainWindow(nullptr);
    if (engine::host() == m_engineHost.get())
        engine::setHost(nullptr);
    if (editors::host() == m_editorHost.get())
        editors::setHost(nullptr);
    if (modMail::mailWindow() == m_mailWindow.get())
        modMail::SetMailWindow(nullptr);
    if (theScheduleView && Scheduler::host() == theScheduleView.get())
        Scheduler::setHost(nullptr);
    // Destroyed after the scheduler has let go of it; the other way round the scheduler would hold
    // a dangling host.
    theScheduleView.reset();
    modLanguages::SetFormLoader(nullptr);
}

// Puts the values of a run into the current row without reading the set file. An optional value
// that is not given leaves its cell as it was, so an earlier next location or duration stays
// visible.
void frmMain::updateSelectedSetRow(const SetRowValues& values)
{
    QTreeWidgetItem* row = lstBackupSet->currentItem();
    if (!row)
        return;
    row->setText(2, values.lastRunTime);
    if (values.nextLocation)
        row->setText(4, *values.nextLocation);
    row->setText(5, values.status);
    row->setToolTip(5, values.status);
    if (values.duration)
        row->setText(7, *values.duration);
    if (values.stopped) {
        for (int column = 0; column < kSetColumnCount; ++column)
            row->setForeground(column, kInvalidRed);
    }
}

void frmMain::clearBackupFiles()
{
    // The pictures are cached by path for as long as the rows live. Clearing both lets a path that
    // has appeared or vanished since get its new picture at the next load.
    lstBackupFiles->clear();
    m_images.clear();
}

void frmMain::refreshBackupFiles()
{
    // The look-up has to come first: new rows have no text to sort by until it has filled them.
    lookUpNewRows();
    sortBackupFiles();
}

// Runs the whole start. False means that the program is to end or that this window is gone; true
// means that the start goes on, even after an error that the catch block has logged.
bool frmMain::Form_Load()
{
    // A second instance ends before it does anything of its own: no log line, no file.
    if (!m_instance.acquire()) {
        EndStatus = endSecondStart();
        return false;
    }
    // Set as soon as the lock is held, so that a second start is answered from here on and not
    // just after the sets are loaded.
    m_instance.setShowHandler([this] { return answerSecondStart(); });

    // Until the housekeeping after the load has ended, a due minute that the start holds the
    // scans over is made up.
    Scheduler::instance().StartBegan();
    // A step that lets the event loop run (a message box, the first start's guide) may see the
    // exit sequence run (a signal, the session's end, a service stop) and this window unloaded
    // and deleted: nothing of the load goes on then.
    const QPointer<frmMain> self(this);
    // The pointer turns null when the window is deleted. The second test catches a window that the
    // exit sequence has unloaded but that still exists.
    const auto unloaded = [&self] { return !self || loaded() != self; };
    try {
        modGeneral::LoadNotificationSettings();
        // Set ahead of the first logLine() below, so that the setting covers the lines of the
        // start itself.
        if (startup::Preference(QStringLiteral("chkLog")) == "1")
            LoggingEnabled = true;
        cmdWebsite->setText(QStringLiteral("Visit ") + modQuillon::BrandingWebSite);
        startup::MakeWorkFolders();
        logLine(QStringLiteral("-----------------------------------------------------------"));
        logLine(
            QStringLiteral("Loading ") + modQuillon::BrandingProduct + QLatin1Char(' ') + modQuillon::VersionText());
        AppVersion = modQuillon::VersionText();
        AppTitle = modQuillon::AppTitleText();

        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->geometry();
            const QRect outer = frameGeometry();
            // Centred, then raised by 20 pixels (300 / 15). An outer frame 909 wide on a 1920 wide
            // screen at x 0 gets its left edge at 505.
            move(area.x() + (area.width() - outer.width()) / 2,
                area.y() + (area.height() - outer.height()) / 2 - 300 / kTwipsPerPixel);
        }
        setWindowTitle(AppTitle);
        logLine(QStringLiteral("Checking OS Version..."));

        QAction* service = toolbarButton(QStringLiteral("service"));
        QAction* start = toolbarButton(QStringLiteral("start"));
        if (modWindowsVersion::IsNTCompatible()) {
            logLine(QStringLiteral("Windows NT or compatible."));
            service->setVisible(true);
            // A blocked service counts as not installed, even when the stored parameter says it is
            // active.
            const bool installed = startup::ServiceParameterActive() == "1" && !IsServiceBlocked();
            switch (startup::DecideStartMode(installed, startup::CommandLine(), startup::StartedByServiceManager())) {
            case startup::StartMode::Desktop:
                service->setChecked(false);
                ServiceMode = false;
                start->setVisible(true);
                break;
            case startup::StartMode::RefusedService:
                platform::MsgBox(startup::ServiceRefusalText(), platform::vbOKOnly, AppTitle);
                // The message box runs the event loop, so the exit sequence may have finished
                // meanwhile; no second exit is requested then.
                if (!unloaded())
                    ExitRequested = true;
                return false;
            case startup::StartMode::NotInstalledService:
                // The service manager would wait for a readiness that never comes and start
                // the program again and again: say why in the logs and end with the status
                // the units are not restarted on.
                logLine(startup::NotInstalledServiceText());
                logToSystem(startup::NotInstalledServiceText());
                EndStatus = startup::kServiceCannotRunStatus;
                return false;
            case startup::StartMode::Service:
                ServiceMode = true;
                platform::SetUnattended(true); // no message box may wait in service mode
                service->setChecked(true);
                start->setVisible(false);
                // Called after ServiceMode and the unattended flag are set, so whatever it starts
                // already finds the program in service mode.
                Win2kService::instance().StartService();
                break;
            }
        } else {
            start->setVisible(true);
            service->setVisible(false);
            ServiceMode = false;
        }

        if (!ServiceMode) {
            // Outside service mode an end signal takes the same way as the end of the desktop
            // session, through SessionEnding().
            m_endSignals = std::make_unique<platform::EndSignals>();
            connect(m_endSignals.get(), &platform::EndSignals::received, this, &frmMain::SessionEnding);
        }
        SyncButtons();
        // Date and time come from one reading of the clock; two readings around midnight could
        // pair the old date with the new time.
        const double now = Formats::now();
        ProgramStartDate = Formats::shortDate(now);
        ProgramStartTime = Formats::longTime(now);
        registerViews();
        // Set before the first load, because LoadBackup() may request pruning at once.
        versionpruning::SetPruner(&frmMain::SyncVersions);
        startTimers(); // before the first load: a load that fails stops no schedule
        // -1 asks for no particular row, so the first one is selected and loaded.
        LoadBackupSets(-1);
        if (unloaded())
            return false;

        if (startup::CommandLine() == QLatin1String("/silent") || ServiceMode) {
            // StartHidden makes showAfterLoad() leave out its show(), which would otherwise undo
            // this right after the load.
            setVisible(false);
            StartHidden = true;
        } else {
            lstBackupSet->setFocus();
        }
        logLine(modQuillon::BrandingProduct + QStringLiteral(" Started successfull"));
        restoreColumnWidths();
        if (modQuillon::SkinEnabled)
            modSkin::SkinForm(this);
        startup::FirstStartHelp(&Form8::ViewHelp);
        if (unloaded())
            return false;
        if (startup::Preference(QStringLiteral("chkMin")) == "1") {
            setWindowState(windowState() | Qt::WindowMinimized);
            setVisible(false);
            StartHidden = true;
        }
    } catch (...) {
        // Err has to be filled from the exception before ErrorIn() reports it. It is cleared
        // afterwards, so that later code does not take this error for its own.
        modErrHandler::SetErrFromCurrentException();
        if (ServiceMode)
            Win2kService::LogError(1, 109);
        logLine(QStringLiteral("E: Error loading ") + modQuillon::BrandingProduct);
        modErrHandler::ErrorIn(QStringLiteral("frmMain.Form_Load"));
        Err.Clear();
        if (unloaded())
            return false;
        startTimers(); // the schedules and the tray icon go on whatever failed
    }
    // The housekeeping comes after the sets are listed and after the service manager's start
    // (posted by StartService before this), which tells it the service is ready. It stops once
    // the exit sequence has unloaded this window, or once the toolbar's Exit ends the process;
    // what it settles shows in the rows at once.
    startup::CleanUpAfterStart(this,
        { [this] { return loaded() == this && !Ending; }, [this](const QByteArray& set) { ShowSettledSet(set); } },
        [] { Scheduler::instance().StartEnded(); });
    return true;
}

// May be called twice, since the catch block of Form_Load calls it again. The isActive() tests
// keep a running timer from being restarted, which would push its next tick back.
void frmMain::startTimers()
{
    if (!tmrScheduler->isActive())
        tmrScheduler->start();
    if (!tmrTrayIcon->isActive()) {
        // The first tick is made by hand, so the icon appears at once and not after the timer's
        // first 5 seconds.
        tmrTrayIcon_Timer();
        tmrTrayIcon->start();
    }
}

// Gives the exit status for a start that found another instance running. A service start reports
// to the system log and ends with the status for a service that cannot run; a desktop start ends
// with 0.
int frmMain::endSecondStart()
{
    if (startup::CommandLine() == QLatin1String("/s")) {
        // The running instance keeps the base folder; the service manager learns why.
        logToSystem(startup::ServiceAlreadyRunningText());
        return startup::kServiceCannotRunStatus;
    }
    // The reply is the one that answerSecondStart() gives in the running instance. After kShown
    // that window has come up and nothing needs saying; kService means that there is no window, so
    // the user is told why.
    if (startup::SingleInstance::AskRunningInstance() == startup::SingleInstance::kService) {
        const QString text = startup::ServiceOwnsFolderText();
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        platform::MsgBox(text, platform::vbOKOnly | platform::vbInformation, modQuillon::AppTitleText());
    }
    return 0;
}

QByteArray frmMain::answerSecondStart()
{
    if (ServiceMode)
        return startup::SingleInstance::kService; // the service shows no window
    // Just the minimized flag is removed, so a window that was maximized before comes back
    // maximized.
    if (isVisible() && isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    showWindowFromTray(true);
    return startup::SingleInstance::kShown;
}

void frmMain::showAfterLoad()
{
    // Uses the flag up: it holds back the show() of the start, and a later call shows the window.
    if (StartHidden) {
        StartHidden = false; // hidden in the tray from the start; never mapped on screen
        return;
    }
    show();
}

void frmMain::restoreColumnWidths()
{
    // The setting names count from 1 and the list's columns from 0: BackupSetColumn3 is the width
    // of column 2, "Last run time".
    for (int column = 1; column <= kSetColumnCount; ++column) {
        if (column == 2)
            continue; // "Item type" keeps its width 0
        const QByteArray stored = platform::GetSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"),
            QStringLiteral("BackupSetColumn%1").arg(column), "2500");
        int16_t twips = 2500;
        try {
            twips = setconvert::StrictInteger(stored);
        } catch (const VbError&) {
            // a width that is no number keeps the default
        }
        // A negative width becomes 0, and the division cuts: 1510 twips give 100 pixels.
        lstBackupSet->setColumnWidth(column - 1, std::max(0, int(twips)) / kTwipsPerPixel);
    }
}

// The toolbar buttons hold the state and the menu entries copy it. Code that enables or disables
// one of these buttons has to call this afterwards, or the menu offers something else than the
// toolbar.
void frmMain::SyncButtons()
{
    mnuFileExecute->setEnabled(toolbarButton(QStringLiteral("go"))->isEnabled());
    mnuBackupAll->setEnabled(mnuFileExecute->isEnabled());
    mnuFileRestore->setEnabled(toolbarButton(QStringLiteral("restore"))->isEnabled());
    mnuFileDelete->setEnabled(toolbarButton(QStringLiteral("delete"))->isEnabled());
    mnuProjectSettings->setEnabled(toolbarButton(QStringLiteral("settings"))->isEnabled());
}

void frmMain::tmrTrayIcon_Timer()
{
    pctTray->setToolTip(modQuillon::BrandingProduct);
    // An icon the tray host no longer shows (the host restarted) is registered again.
    if (pctTray->isVisible() && pctTray->geometry().isEmpty())
        pctTray->hide();
    // Also reached right after the hide() above; the pair of hide and show is what registers a
    // lost icon anew.
    if (!pctTray->isVisible())
        pctTray->show();
    const bool registered = QSystemTrayIcon::isSystemTrayAvailable() && !pctTray->geometry().isEmpty();
    // Tries every 5 seconds until the tray really shows the icon, then looks every 15 seconds
    // whether it is still there.
    tmrTrayIcon->setInterval(registered ? 15000 : 5000);
}

QByteArray frmMain::CalculateDate(const QByteArray& txtTemp) const
{
    return nextrun::CalculateDate(txtTemp);
}

// Rebuilds the set list from the data folder, selects a row and loads its set. ID counts from 1; a
// negative ID means the first row. Row pointers from before the call are dead afterwards, because
// clear() deletes the rows.
void frmMain::LoadBackupSets(int16_t ID)
{
    modErrHandler::Guard("frmMain.LoadBackupSets(Id)", { int(ID) }, [&] {
        lstBackupSet->clear();
        // Entry i belongs to row i of the list, and the scheduler's view relies on that. Both are
        // therefore emptied together and filled in the same order.
        listedSets.clear();
        lstBackupFiles->clear();
        m_images.clear();
        const QColor text = palette().color(QPalette::WindowText);
        for (const setrows::SetFile& file : setrows::ListSetFiles(platform::baseSubFolder("data"))) {
            const setrows::SetRow cells = setrows::ReadSetRow(file);
            auto* row = new QTreeWidgetItem(lstBackupSet);
            row->setText(0, QString::fromUtf8(file.name));
            row->setData(0, kSetNameRole, file.name);
            // Column 0 is the name, so cell 0 goes to column 1 and cell 6 to column 7.
            for (int i = 0; i < 7; ++i)
                row->setText(i + 1, cells.cells[size_t(i)]);
            // For a set with a schedule the next run time is worked out now and replaces the cell
            // written by the loop above.
            if (cells.schedule)
                row->setText(3, QString::fromUtf8(CalculateDate(*cells.schedule)));
            // Copies column 3, so it has to follow the calculation above; earlier it would store
            // the replaced text.
            listedSets.push_back({ file.name, row->text(3) });
            row->setToolTip(5, row->text(5)); // a long failure reason does not fit the column
            for (int column = 0; column < kSetColumnCount; ++column)
                row->setForeground(column, cells.invalid ? kInvalidRed : text);
        }
        if (ID > -1) {
            // 0 is refused too, as the rows count from 1. The list has already been rebuilt at
            // this point, but no set is loaded.
            if (ID < 1 || ID > lstBackupSet->topLevelItemCount())
                Raise(35600, QStringLiteral("frmMain"), QStringLiteral("Index out of bounds"));
            lstBackupSet->setCurrentItem(lstBackupSet->topLevelItem(ID - 1));
        }
        // Without a set there is nothing to load, and LoadBackup() would raise an error for the
        // empty name.
        if (lstBackupSet->topLevelItemCount() == 0) {
            lstBackupFiles->setVisible(false);
            lblBackupSet->setVisible(false);
            return;
        }
        if (!lstBackupSet->currentItem())
            lstBackupSet->setCurrentItem(lstBackupSet->topLevelItem(0));
        LoadBackup(false, QByteArray());
        // Counted from 1 like ID, so that the value can be passed back to this method, as
        // reloadAfterRun() does.
        SelectedRowIndex = int16_t(lstBackupSet->indexOfTopLevelItem(lstBackupSet->currentItem()) + 1);
    });
}

// Form_Load passes this to the housekeeping after the start, which calls it for a set it has
// settled. The row is changed in place, so the selection and the file view stay; if the set is the
// loaded one, its text and versions in memory follow.
void frmMain::ShowSettledSet(const QByteArray& set)
{
    for (int i = 0; i < lstBackupSet->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstBackupSet->topLevelItem(i);
        if (setNameOf(row) != set)
            continue;
        // Read again from the set file, which holds the settled values. If the file has become
        // unusable, the row and the loaded set stay as they are.
        const setrows::SetRow cells = setrows::ReadSetRow({ set, setfile::SetFilePath(set) });
        if (cells.invalid)
            return;
        // The next run time and location stay as the scheduler keeps them.
        for (const int column : { 2, 5, 7 })
            row->setText(column, cells.cells[size_t(column - 1)]);
        row->setToolTip(5, row->text(5));
        break;
    }
    // The loaded set also lives in the globals, which would otherwise keep the text from before
    // the change.
    if (CurrentSet.ItemName != set)
        return;
    try {
        const QByteArray stored = setfile::ReadFile(setfile::SetFilePath(set));
        if (stored.isEmpty())
            return;
        const setreader::LoadedSet loaded = setreader::ReadSet(set, modEncrypt::DecodeSetText(stored));
        // Text and versions are taken over from the same reading, so they match. The record, the
        // file list and the excludes stay as loaded.
        CurrentSetText = loaded.text;
        globalVersions = loaded.versions;
        // A version it kept (a killed run's) is offered for restore, as the set's load would.
        if (toolbarButton(QStringLiteral("go"))->isEnabled()) {
            toolbarButton(QStringLiteral("restore"))
                ->setEnabled(setcommands::OffersRestore(CurrentSet.HasRun, globalVersions));
            SyncButtons();
        }
    } catch (const std::exception&) {
        // the loaded set stays as it was loaded; the next load reads the file again
    }
}

// Compares the stored bytes, not the shown text. If no row has the name, the selection and
// SelectedRowIndex stay as they were.
void frmMain::SelectSetByName(const QByteArray& name)
{
    for (int i = 0; i < lstBackupSet->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstBackupSet->topLevelItem(i);
        if (setNameOf(row) == name) {
            lstBackupSet->setCurrentItem(row);
            SelectedRowIndex = int16_t(i + 1);
            return;
        }
    }
}

void frmMain::clearLoadedSet(bool invalid)
{
    // The record is replaced first and marked afterwards; the other way round the new record would
    // wipe out the flag.
    CurrentSet = BackupSetRecord();
    CurrentSet.IsInvalid = invalid;
    CurrentSetText.clear();
    globalfiles.clear();
    // Reset, not just emptied: LoadBackup() tests whether there is an exclude list before it reads
    // it.
    globalexcludes.reset();
    globalVersions.clear();
}

// Gives a row the look of an unusable set. Columns 2 to 5, from the last run time to the status,
// are emptied because their values can no longer be vouched for; creation time and duration stay.
void frmMain::paintInvalidRow(QTreeWidgetItem* row)
{
    if (!row)
        return;
    for (int column = 0; column < kSetColumnCount; ++column)
        row->setForeground(column, kInvalidRed);
    row->setText(1, QStringLiteral("Invalid file"));
    for (int column = 2; column <= 5; ++column)
        row->setText(column, QString());
}

// Delete is not in the list: its button keeps the state it had, so it does not depend on whether
// the set can be read.
void frmMain::disableSetCommands()
{
    for (const char* key : { "go", "restore", "settings" })
        toolbarButton(QLatin1String(key))->setEnabled(false);
    SyncButtons();
}

// Loads the named set, or the current row's for an empty name, into the globals and both lists.
// bFromFile takes the file rows from the side file when there is one. An empty set file gives
// false; no name at all or a failed read raises an error, the latter after the old set has been
// cleared.
bool frmMain::LoadBackup(bool bFromFile, QByteArray strBackupname)
{
    if (!strBackupname.isEmpty())
        SelectSetByName(strBackupname);
    else
        strBackupname = setNameOf(lstBackupSet->currentItem());
    if (strBackupname.isEmpty())
        Raise(errornumbers::kObjectNotSet, QStringLiteral("frmMain"));
    // Taken after a named set has been selected, so this is that set's row. The end of the method
    // returns the selection to it.
    QTreeWidgetItem* remembered = lstBackupSet->currentItem();

    lstBackupFiles->clear();
    imgCombo->clear();
    // This entry gets index 0, the one for which imgCombo_Click() loads the set again.
    imgCombo->addItem(style()->standardIcon(QStyle::SP_DirIcon), QStringLiteral("(All files)"), QStringLiteral("*.*"));
    imgCombo->setCurrentIndex(0);
    m_images.clear();

    QByteArray text;
    // The set is first read into locals. The globals are replaced when all of it has been read, so
    // a failure halfway cannot leave a mix of two sets.
    setreader::LoadedSet loaded;
    try {
        text = setfile::ReadFile(setfile::SetFilePath(strBackupname));
        if (!text.isEmpty())
            text = modEncrypt::DecodeSetText(text);
        // Tested a second time because the decoded text can be empty as well; both cases end in
        // the branch for an empty text below.
        if (!text.isEmpty())
            loaded = setreader::ReadSet(strBackupname, text);
    } catch (...) {
        // Nothing of another set stays in use, and the row says the set cannot be used.
        clearLoadedSet(true);
        if (lstBackupSet->topLevelItemCount() > 0)
            paintInvalidRow(lstBackupSet->currentItem());
        disableSetCommands();
        // Passed on after the clean-up, so that the caller still learns the reason.
        throw;
    }
    if (text.isEmpty()) {
        // An empty file is treated like an unreadable one, except that the caller gets false and
        // no error.
        clearLoadedSet(true);
        if (lstBackupSet->topLevelItemCount() > 0)
            paintInvalidRow(lstBackupSet->currentItem());
        disableSetCommands();
        return false;
    }

    CurrentSet = loaded.record;
    CurrentSetText = loaded.text;
    globalfiles = loaded.files;
    globalexcludes = loaded.excludes;
    globalVersions = loaded.versions;

    const QByteArray sfl = QByteArray::fromStdString(
        setfile::SetFilePath(strBackupname).replace_extension(".sfl").string());
    // A missing side file is no error: the rows are then built from the set's own file lines.
    if (bFromFile && xfileExists::FileExists(sfl)) {
        QByteArray content;
        try {
            content = setfile::ReadFile(sfl.toStdString());
        } catch (const VbError&) {
            content.clear(); // an unreadable side file lists nothing
        }
        for (const QByteArray& field : fileview::SflRows(content)) {
            // PathOf() cuts at the first TAB, so the added one closes the field the way a set's
            // own line separates its path from what follows.
            QByteArray line = field + '\t';
            StickIconOntoListView(line, false, false, true);
        }
    } else {
        // The patterns are built once before the loop, so each mask is prepared a single time
        // however many files the set names.
        std::vector<masks::LikePattern> excludes;
        if (globalexcludes) {
            for (const QByteArray& mask : *globalexcludes)
                excludes.emplace_back(mask);
        }
        for (const QByteArray& element : std::as_const(globalfiles)) {
            if (element.isEmpty())
                continue;
            const QByteArray path = setfile::FilesLinePath(element);
            const bool grayed = std::any_of(excludes.begin(), excludes.end(),
                [&](const masks::LikePattern& exclude) { return exclude.matches(path); });
            // A copy, because StickIconOntoListView() cuts its argument down to the path, while
            // globalfiles has to keep the full line.
            QByteArray line = element;
            StickIconOntoListView(line, grayed, false, false);
        }
    }
    // Gives the rows their texts. It has to run before SaveFileList() below, which would otherwise
    // store empty ones.
    refreshBackupFiles();

    if (QTreeWidgetItem* row = lstBackupSet->currentItem()) {
        const QString nextRun = CurrentSet.Scheduler ? QString::fromUtf8(CalculateDate(loaded.scheduler)) : QString();
        row->setText(3, nextRun);
        // Keeps the scheduler's model in step with the cell; a set without a schedule gets an
        // empty time in both.
        listedSets.at(size_t(lstBackupSet->indexOfTopLevelItem(row))).nextRun = nextRun;
    }

    // Old versions are pruned for sets that use time stamps and ask for the deletion of backups.
    // Due() is asked first, so a load with nothing to prune makes no request.
    if (CurrentSet.UseTimeStamp && CurrentSet.DeleteBackups == 1) {
        iKeep = CurrentSet.KeepVersions;
        if (VersionPruner::Due(globalVersions, CurrentSetText, iKeep))
            versionpruning::Request(CurrentSet.ItemName); // runs once this load has returned
    }

    for (const char* key : { "go", "delete", "settings" })
        toolbarButton(QLatin1String(key))->setEnabled(true);
    toolbarButton(QStringLiteral("restore"))->setEnabled(setcommands::OffersRestore(CurrentSet.HasRun, globalVersions));
    lstBackupFiles->setVisible(true);
    lblBackupSet->setVisible(true);
    SyncButtons();
    CurrentSet.IsInvalid = false;
    // Rows built from the set itself refresh the side file; rows that came from the side file
    // would just be written back to it.
    if (!bFromFile)
        SaveFileList();
    // A row that is no longer in the list gives -1, and the selection is then left as it is.
    if (remembered && lstBackupSet->indexOfTopLevelItem(remembered) >= 0)
        lstBackupSet->setCurrentItem(remembered);
    return true;
}

// Removes surplus versions of one set, working from its file and not from the loaded set. False
// comes back before anything is read, while a run is under way or pending; every other case gives
// true, including a set that cannot be read or a pruning that failed.
bool frmMain::SyncVersions(const QByteArray& setName)
{
    if (platform::RunGuard::busy() || Scheduler::instance().runPending())
        return false;
    setreader::LoadedSet loaded;
    try {
        const QByteArray stored = setfile::ReadFile(setfile::SetFilePath(setName));
        if (stored.isEmpty())
            return true;
        loaded = setreader::ReadSet(setName, modEncrypt::DecodeSetText(stored));
    } catch (const std::exception&) {
        return true; // a set that is gone or cannot be read keeps its versions
    }
    // Asked again of the fresh file, since the set may have been edited between the request in
    // LoadBackup() and this call.
    if (!loaded.record.UseTimeStamp || loaded.record.DeleteBackups != 1)
        return true;
    VersionPruner pruner(loaded.record, loaded.text);
    try {
        if (!pruner.run(loaded.versions, loaded.record.KeepVersions))
            return true;
        // The loaded set follows the saved text, unless it changed meanwhile (another set
        // loaded, a run's write-back): a run of the loaded set then cannot write the removed
        // lines back.
        if (CurrentSet.ItemName == setName && CurrentSetText == loaded.text) {
            // The saved text is parsed again, so that the version list and the text put into the
            // globals describe the same state.
            const setreader::LoadedSet pruned = setreader::ReadSet(setName, pruner.text());
            CurrentSetText = pruned.text;
            globalVersions = pruned.versions;
        }
    } catch (const std::exception&) {
        // the set file stays as it was; the next load asks again
    }
    return true;
}

// Stores the texts of the file view for the current row's set. It relies on the view showing that
// same set, as it does at the end of LoadBackup().
void frmMain::SaveFileList()
{
    try {
        const QByteArray name = setNameOf(lstBackupSet->currentItem());
        if (name.isEmpty())
            return;
        // Taken in the order on screen, so a view that has been sorted is stored sorted.
        QByteArrayList rows;
        for (int i = 0; i < lstBackupFiles->topLevelItemCount(); ++i)
            rows << rowTextOf(lstBackupFiles->topLevelItem(i));
        setfile::WriteFileAtomic(setfile::SetFilePath(name).replace_extension(".sfl"), fileview::SflText(rows));
    } catch (...) {
        // the side file is a cache of the view: a failure loses only the cache
    }
}

// Just an existing path is handed to the system image list. The other kinds get a general picture
// without the path being used, so a share that did not answer is not asked again here.
QIcon frmMain::iconFor(int kind, const QByteArray& path, bool isFolder)
{
    switch (fileview::IconKind(kind)) {
    case fileview::IconKind::Own: {
        cVBALSysImageList list;
        // Without the image list the row is shown with no picture, which is no reason to fail the
        // load.
        if (!list.Create())
            return QIcon();
        return list.ItemCopyOfIcon(
            list.ItemIndex(path, isFolder ? platform::PathKind::Folder : platform::PathKind::File));
    }
    case fileview::IconKind::Unknown: return m_iconProvider.icon(QFileIconProvider::File);
    case fileview::IconKind::NoAnswer: return NoAnswerIcon();
    case fileview::IconKind::Folder: break;
    }
    return m_iconProvider.icon(QFileIconProvider::Folder);
}

// Adds a bare row that carries its line in two data roles; it has no text or picture until
// lookUpNewRows() runs. On return strFile has been cut down to the path, so a caller that needs
// the whole line has to pass a copy.
void frmMain::StickIconOntoListView(QByteArray& strFile, bool grayed, bool Refresh, bool bFromFile)
{
    Q_UNUSED(grayed)
    Q_UNUSED(Refresh)
    // The row's path is looked up with the other new rows' when the list is refreshed
    // (lookUpNewRows): one short wait for them all, however many a share holds.
    auto* row = new QTreeWidgetItem(lstBackupFiles);
    // Doubles as the mark of an unfinished row: lookUpNewRows() picks the rows where this role is
    // set.
    row->setData(0, kLineRole, strFile);
    row->setData(0, kFromFileRole, bFromFile);
    strFile = fileview::PathOf(strFile);
}

// Completes the rows that StickIconOntoListView() added: collects their paths, looks all of them
// up in one call, then sets text, picture and tooltip. Rows completed earlier are passed over, so
// repeated calls do no extra work.
void frmMain::lookUpNewRows()
{
    // Both lists are filled side by side, so result i of the look-up belongs to path i and row i.
    QList<QTreeWidgetItem*> rows;
    QByteArrayList paths;
    for (int i = 0; i < lstBackupFiles->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstBackupFiles->topLevelItem(i);
        if (const QVariant line = row->data(0, kLineRole); line.isValid()) {
            rows << row;
            paths << fileview::PathOf(line.toByteArray());
        }
    }
    if (rows.isEmpty())
        return;
    const std::vector<platform::PathKind> found = platform::LookUp(paths);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QTreeWidgetItem* row = rows.at(i);
        const fileview::FileRow file = fileview::RowFor(row->data(0, kLineRole).toByteArray(),
            row->data(0, kFromFileRole).toBool(), found[size_t(i)]);
        // Clearing the roles marks the row as done. The line is read just above, so this must not
        // move ahead of that.
        row->setData(0, kLineRole, QVariant());
        row->setData(0, kFromFileRole, QVariant());
        // Two lines with the same path share one picture, so the icon is fetched once for each
        // path.
        auto image = m_images.constFind(file.path);
        if (image == m_images.constEnd())
            image = m_images.insert(file.path, iconFor(int(file.icon), file.path, file.isFolder));
        // The list shows the decoded text, while the original bytes go into the role below.
        // SaveFileList() writes those bytes, so a name that does not decode cleanly still
        // survives.
        row->setText(0, shownText(file.text));
        row->setData(0, kRowTextRole, file.text);
        row->setData(0, kIconKindRole, int(file.icon));
        row->setIcon(0, *image);
        if (file.icon == fileview::IconKind::NoAnswer)
            row->setToolTip(0, NoAnswerTip());
    }
}

void frmMain::sortBackupFiles()
{
    // Until a header click asks for sorting, the rows keep the order in which the set or its side
    // file names them.
    if (m_filesSorted)
        lstBackupFiles->sortItems(0, m_filesOrder);
}

// Each click reverses the order and switches sorting on. Nothing here switches it off again, so
// the file lists of later loads are sorted too, through refreshBackupFiles().
void frmMain::lstBackupFiles_ColumnClick(int column)
{
    Q_UNUSED(column) // the view has one column
    m_filesOrder = m_filesOrder == Qt::DescendingOrder ? Qt::AscendingOrder : Qt::DescendingOrder;
    m_filesSorted = true;
    lstBackupFiles->header()->setSortIndicatorShown(true);
    lstBackupFiles->header()->setSortIndicator(0, m_filesOrder);
    sortBackupFiles();
}

void frmMain::imgCombo_Click(int index)
{
    if (index != 0)
        return;
    // The empty name stands for the current row, so choosing the entry rereads that set and looks
    // its files up again.
    modErrHandler::Guard("frmMain.imgCombo_Click", {}, [&] { LoadBackup(false, QByteArray()); });
}
