/*
 * Shows the folders and files of an FTP server in a modal window and gives back the folder picked
 * there. Browse loads the window and waits in exec; a short timer starts the connection, and from
 * there the client's events start the next requests. m_step names the answer being waited for:
 * handlers of those answers ignore events of another step, and folders can be opened or created
 * only while it is Idle. The opening run goes Connecting, LoginListing, ChangingFolder,
 * ReadingFolder, Listing, Idle. FtpBrowseRequested has to be true before loading, or the window
 * unloads at once.
 */
#include "frmFTPBrowse.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "frmFTPNewFolder.h"
#include "ftpbrowse.h"
#include "gui/modSkin.h"
#include "gui/singlewindow.h"
#include "net/clsFtpClient.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

gui::SingleWindow<frmFTPBrowse> s_window;

// Item data: the entry's image and its name as the server listed it.
constexpr int kImageRole = Qt::UserRole;
// Kept as raw bytes, because the shown text is decoded as UTF-8 and could not be turned back
// exactly for a name in another encoding.
constexpr int kNameRole = Qt::UserRole + 1;

// Answers 0 for no item, the slot of the blank icon, so callers can test the image before they
// touch the item.
int imageOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kImageRole).toInt() : 0;
}

} // namespace

frmFTPBrowse* frmFTPBrowse::instance()
{
    return s_window.instance([] { return new frmFTPBrowse; });
}

frmFTPBrowse* frmFTPBrowse::Load(const FtpBrowseRequest& request, QWidget* parent)
{
    // Held in a QPointer because Form_Load may unload the window before it returns.
    QPointer<frmFTPBrowse> window = instance();
    // Passing the present flags keeps it a separate dialog; setParent without them would reset the
    // flags and embed it in the parent.
    if (parent)
        window->setParent(parent, window->windowFlags());
    window->Form_Load(request);
    return window && s_window.loaded() == window ? window.data() : nullptr;
}

std::optional<QString> frmFTPBrowse::Browse(const FtpBrowseRequest& request, QWidget* parent)
{
    std::optional<QString> chosen;
    QPointer<frmFTPBrowse> window = Load(request, parent);
    if (!window)
        return chosen;
    // The lambda writes into a local of this function, so the connection is cut again before
    // returning.
    const auto taken = connect(window, &frmFTPBrowse::folderChosen, window,
        [&chosen](const QString& folder) { chosen = folder; });
    window->exec();
    disconnect(taken);
    return chosen;
}

frmFTPBrowse::frmFTPBrowse(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFTPBrowse"));
    setModal(true);
    resize(560, 380);

    Label1 = new QLabel(QStringLiteral("Please select the FTP destination folder:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setIconSize(QSize(16, 16));
    ListView1->setHeaderLabels(
        { QStringLiteral("File Name"), QStringLiteral("File Size (bytes)"), QStringLiteral("Last Modified") });
    // The names take the room the size and date columns leave.
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView1->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ListView1->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    lblFolder = new QLabel(this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    lblFolder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cmdMKDIR = new QPushButton(QStringLiteral("New"), this);
    cmdMKDIR->setObjectName(QStringLiteral("cmdMKDIR"));
    cmdSelect = new QPushButton(QStringLiteral("Ok"), this);
    cmdSelect->setObjectName(QStringLiteral("cmdSelect"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Otherwise Enter in the list could press one of these buttons instead of opening the selected
    // entry.
    for (QPushButton* button : { cmdMKDIR, cmdSelect, cmdCancel })
        button->setAutoDefault(false);
    stBar = new QStatusBar(this);
    stBar->setObjectName(QStringLiteral("stBar"));
    stBar->setSizeGripEnabled(false);
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // The connection attempt waits for the event loop, so in Browse it starts under exec, after
    // Load has returned.
    Timer1->setInterval(100);
    Timer1->setSingleShot(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdMKDIR);
    buttons->addStretch();
    buttons->addWidget(cmdSelect);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(lblFolder);
    layout->addWidget(ListView1, 1);
    layout->addLayout(buttons);
    layout->addWidget(stBar);

    connect(cmdMKDIR, &QPushButton::clicked, this, &frmFTPBrowse::cmdMKDIR_Click);
    connect(cmdSelect, &QPushButton::clicked, this, &frmFTPBrowse::cmdSelect_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFTPBrowse::cmdCancel_Click);
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, &frmFTPBrowse::ListView1_DblClick);
    // Return and the keypad's Enter are different keys to Qt, so each gets a shortcut; the widget
    // context limits them to the list itself having the focus.
    auto* open = new QShortcut(QKeySequence(Qt::Key_Return), ListView1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(open, &QShortcut::activated, this, &frmFTPBrowse::ListView1_DblClick);
    auto* openKeypad = new QShortcut(QKeySequence(Qt::Key_Enter), ListView1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(openKeypad, &QShortcut::activated, this, &frmFTPBrowse::ListView1_DblClick);
    auto* up = new QShortcut(QKeySequence(Qt::Key_Backspace), ListView1, nullptr, nullptr, Qt::WidgetShortcut);
    connect(up, &QShortcut::activated, this, &frmFTPBrowse::goUp);
    connect(Timer1, &QTimer::timeout, this, &frmFTPBrowse::Timer1_Timer);
}

void frmFTPBrowse::Form_Load(const FtpBrowseRequest& request)
{
    IsConnected = false;
    setWindowTitle(AppTitle + QStringLiteral(" - Browse for folder..."));
    if (!FtpBrowseRequested)
        return unload();

    mFTP = new clsFtpClient(this);
    connect(mFTP, &clsFtpClient::OnConnect, this, &frmFTPBrowse::mFTP_OnConnect);
    connect(mFTP, &clsFtpClient::OnSetCurrentDirectory, this, &frmFTPBrowse::mFTP_OnSetCurrentDirectory);
    connect(mFTP, &clsFtpClient::OnGetCurrentDirectory, this, &frmFTPBrowse::mFTP_OnGetCurrentDirectory);
    connect(mFTP, &clsFtpClient::OnCreateDirectory, this, &frmFTPBrowse::mFTP_OnCreateDirectory);
    connect(mFTP, &clsFtpClient::OnEnumFiles, this, &frmFTPBrowse::mFTP_OnEnumFiles);
    connect(mFTP, &clsFtpClient::OnStateChange, this, &frmFTPBrowse::mFTP_OnStateChange);
    connect(mFTP, &clsFtpClient::OnQuitSession, this, &frmFTPBrowse::mFTP_OnQuitSession);
    connect(mFTP, &clsFtpClient::SessionProtocolMessage, this, &frmFTPBrowse::mFTP_SessionProtocolMessage);
    HostName = request.host;
    PortText = request.port;
    UserName = request.user.toUtf8();
    Password = request.password.toUtf8();
    StartFolder = request.folder;
    UsePassive = request.passive;
    Timer1->start();

    ListView1->clear();

    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("modSkin.SkinForm(form)", { ErrArg::object(QStringLiteral("Form")) },
            [&] { modSkin::SkinForm(this); });
}

// The connection: every later step runs from the client's completion events.
void frmFTPBrowse::Timer1_Timer()
{
    Timer1->stop();
    setCursor(Qt::WaitCursor);
    mFTP->setFtpServer(HostName);
    // A port text that yields no number leaves the client's port as it is.
    if (const auto port = ftpbrowse::PortFromText(PortText))
        mFTP->setRemotePort(*port);
    // A blank user name leaves the client's own login settings alone, and a typed password is then
    // not passed on.
    if (!UserName.isEmpty()) {
        mFTP->setUsername(UserName);
        mFTP->setPassword(Password);
    }
    // The data connections of the very first listing already follow the user's choice.
    mFTP->setPassiveMode(UsePassive);
    stBar->showMessage(QStringLiteral("Connecting..."));
    if (IsConnected)
        return finish();
    // The step is set before the call so that an event arriving during it is not ignored.
    begin(Step::Connecting);
    try {
        mFTP->Connect();
    } catch (const VbError& e) {
        m_errorReply = e.description;
        fail();
    }
}

void frmFTPBrowse::mFTP_OnConnect(int32_t status)
{
    if (m_step != Step::Connecting)
        return;
    if (status != clsFtpClient::ftpResultOk)
        return fail();
    IsConnected = true;
    stBar->showMessage(QStringLiteral("Connected!"));
    // The login folder is listed first; StartFolder is entered once this listing has ended.
    begin(Step::LoginListing);
    mFTP->EnumFiles();
}

void frmFTPBrowse::mFTP_OnEnumFiles(int32_t status)
{
    if (m_step != Step::LoginListing && m_step != Step::Listing)
        return;
    // At login a failed listing is put up with as long as the session is open, and the move to the
    // start folder goes ahead. With the session closed, or in a later listing, the failure is
    // reported and the run ends.
    const bool atLogin = m_step == Step::LoginListing;
    if (status == clsFtpClient::ftpResultOk) {
        fillList();
    } else if (!atLogin || mFTP->FtpSessionState() == clsFtpClient::ftpClosed) {
        fillList(); // a folder the server lists nothing for still offers the way up
        return fail();
    }
    if (atLogin)
        return changeFolder(ftpbrowse::StartFolder(StartFolder));
    finish();
}

void frmFTPBrowse::mFTP_OnSetCurrentDirectory(int32_t status)
{
    if (m_step != Step::ChangingFolder)
        return;
    if (status != clsFtpClient::ftpResultOk)
        return fail();
    // A folder opened from the list is sent as a bare name, so the server is asked where that led
    // before its content is listed.
    begin(Step::ReadingFolder);
    mFTP->GetCurrentDirectory();
}

void frmFTPBrowse::mFTP_OnGetCurrentDirectory(int32_t)
{
    if (m_step != Step::ReadingFolder)
        return;
    begin(Step::Listing);
    mFTP->EnumFiles();
}

// A folder the server refused to make is reported; the list is read again either way.
void frmFTPBrowse::mFTP_OnCreateDirectory(int32_t status)
{
    if (m_step != Step::CreatingFolder)
        return;
    if (status != clsFtpClient::ftpResultOk) {
        // Kept in m_note as well, because state changes during the following listing rewrite the
        // status bar and bring the note back.
        m_note = m_errorReply.isEmpty() ? mFTP->LastFtpError().Description : m_errorReply;
        stBar->showMessage(m_note);
    }
    ListView1->clear();
    begin(Step::Listing);
    mFTP->EnumFiles();
}

void frmFTPBrowse::mFTP_OnStateChange(int32_t sessionState)
{
    stBar->showMessage(
        sessionState == clsFtpClient::ftpListing ? QStringLiteral("Retrieving directory information...") : m_note);
}

void frmFTPBrowse::mFTP_OnQuitSession(int32_t)
{
    IsConnected = false;
}

void frmFTPBrowse::mFTP_SessionProtocolMessage(const QString& message, int32_t type)
{
    // Error replies alone are kept, the latest replacing the one before; fail() prefers it to the
    // client's own text.
    if (type == clsFtpClient::ftpReplyError)
        m_errorReply = message.trimmed();
}

void frmFTPBrowse::begin(Step step)
{
    m_step = step;
}

void frmFTPBrowse::finish()
{
    m_step = Step::Idle;
    unsetCursor();
}

// Shows the server's answer (or, when the server gave none, the client's error text).
void frmFTPBrowse::fail()
{
    m_note = m_errorReply.isEmpty() ? mFTP->LastFtpError().Description : m_errorReply;
    stBar->showMessage(m_note);
    finish();
}

void frmFTPBrowse::changeFolder(const QByteArray& target)
{
    begin(Step::ChangingFolder);
    mFTP->SetCurrentDirectory(target);
}

void frmFTPBrowse::fillList()
{
    const QStyle* look = style();
    // Indexed by an entry's image number, with slot 0 blank, so the order has to match the img
    // constants and the numbers GetFileIconIndex returns.
    const QIcon icons[] = { {}, look->standardIcon(QStyle::SP_FileDialogToParent),
        look->standardIcon(QStyle::SP_DirIcon), look->standardIcon(QStyle::SP_FileDialogDetailedView),
        look->standardIcon(QStyle::SP_FileIcon) };
    const auto add = [&](const QString& text, int image, const QByteArray& name) {
        auto* item = new QTreeWidgetItem(ListView1);
        item->setText(0, text);
        item->setIcon(0, icons[image]);
        item->setData(0, kImageRole, image);
        item->setData(0, kNameRole, name);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        return item;
    };
    ListView1->clear();
    const QByteArray folder = mFTP->CurrentDirectory();
    lblFolder->setText(QStringLiteral("Folder: ") + QString::fromUtf8(folder));
    // The root and an unknown folder get no way up: "/data" has the row, "/" does not.
    if (!folder.isEmpty() && folder != "/")
        add(QStringLiteral("Go to parent directory"), ftpbrowse::imgParent, QByteArray());
    // Runs on every way out, the early return without files included, so the keyboard has a row to
    // start from whenever the list is not empty.
    const auto showFirst = qScopeGuard([this] {
        if (ListView1->topLevelItemCount() > 0 && !ListView1->currentItem())
            ListView1->setCurrentItem(ListView1->topLevelItem(0));
    });
    const clsFtpFiles* files = mFTP->CurrentDirectoryFiles();
    if (!files)
        return;
    // Two passes put folders before files and keep the client's order inside each group: a.txt,
    // sub, b.txt becomes sub, a.txt, b.txt. Item counts from 1.
    for (const bool folders : { true, false }) {
        for (int i = 1; i <= files->Count(); ++i) {
            const auto file = files->Item(i);
            if (file->IsDirectory != folders)
                continue;
            auto* item = add(QString::fromUtf8(file->Filename),
                folders ? ftpbrowse::imgFolder : ftpbrowse::GetFileIconIndex(file->Filename), file->Filename);
            item->setText(1, ftpbrowse::FormatSize(file->FileSize));
            item->setText(2, ftpbrowse::FormatDate(file->LastWriteTime));
        }
    }
}

void frmFTPBrowse::goUp()
{
    // The text alone is not proof, since a server folder may bear the same name; the image tells
    // them apart. At the root such a folder would be found, and the method returns.
    const auto found = ListView1->findItems(QStringLiteral("Go to parent directory"), Qt::MatchExactly, 0);
    if (found.isEmpty() || imageOf(found[0]) != ftpbrowse::imgParent)
        return;
    ListView1->setCurrentItem(found[0]);
    ListView1_DblClick();
}

void frmFTPBrowse::ListView1_DblClick()
{
    const QTreeWidgetItem* item = ListView1->selectedItems().value(0);
    const int image = imageOf(item);
    // Files are not opened, which relies on their image numbers lying above imgFolder, and a
    // request still running blocks a new one.
    if (!item || image > ftpbrowse::imgFolder || m_step != Step::Idle || mFTP->Busy())
        return;
    // Copied before the list is cleared, since clear() deletes item.
    const QByteArray target = image == ftpbrowse::imgParent ? ftpbrowse::ParentFolder(mFTP->CurrentDirectory())
                                                            : item->data(0, kNameRole).toByteArray();
    m_note.clear();
    m_errorReply.clear();
    ListView1->clear();
    changeFolder(target);
}

void frmFTPBrowse::cmdMKDIR_Click()
{
    if (m_step != Step::Idle)
        return;
    const QPointer<frmFTPBrowse> self(this);
    folderName = frmFTPNewFolder::Ask(this);
    if (!self || s_window.loaded() != this || folderName.isEmpty() || m_step != Step::Idle)
        return;
    m_note.clear();
    m_errorReply.clear();
    begin(Step::CreatingFolder);
    mFTP->CreateDirectory(ftpbrowse::JoinPath(mFTP->CurrentDirectory(), folderName.toUtf8()));
}

void frmFTPBrowse::cmdSelect_Click()
{
    // Without a working connection there is no server folder to give: the typed one stays.
    QString result = StartFolder;
    if (IsConnected && !mFTP->CurrentDirectory().isEmpty()) {
        const QTreeWidgetItem* item = ListView1->selectedItems().value(0);
        const QByteArray folder = mFTP->CurrentDirectory();
        // Only a selected folder row adds its name: in /data with sub selected the result joins
        // both, while a file, the parent row or no selection gives /data.
        result = QString::fromUtf8(imageOf(item) == ftpbrowse::imgFolder
                ? ftpbrowse::JoinPath(folder, item->data(0, kNameRole).toByteArray())
                : folder);
    }
    FtpBrowseRequested = false;
    const QPointer<frmFTPBrowse> self(this);
    // Emitted before unload, so Browse has its answer when exec returns; a receiver may also
    // destroy the window, which is why self is tested afterwards.
    emit folderChosen(result);
    if (self)
        unload();
}

void frmFTPBrowse::cmdCancel_Click()
{
    // No folderChosen is emitted on this way out, so Browse answers with no value.
    FtpBrowseRequested = false;
    unload();
}

// Escape and the window's close button end in QDialog::reject, so they too have to go through the
// full teardown.
void frmFTPBrowse::reject()
{
    unload();
}

void frmFTPBrowse::Form_QueryUnload()
{
    // Closed while the window still receives the client's events; Form_Unload cuts those
    // afterwards.
    if (mFTP)
        mFTP->CloseControlConnection();
}

// The client stays a child of the window, released with it; from now on none of its
// events reach the window.
void frmFTPBrowse::Form_Unload()
{
    if (mFTP)
        mFTP->disconnect(this);
    IsConnected = false;
}

void frmFTPBrowse::unload()
{
    s_window.unload(this, [](frmFTPBrowse& window) {
        // The timer stops first, so it cannot start a connection during the teardown. done() ends
        // the exec() in Browse; its Rejected code is not read, even after Ok, as the folder
        // travels by signal.
        window.Timer1->stop();
        window.Form_QueryUnload();
        window.Form_Unload();
        window.unsetCursor();
        window.QDialog::done(QDialog::Rejected);
    });
}
