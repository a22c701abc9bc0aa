/*
 * Edits a backup destination that is a local or LAN folder and writes it back to the calling
 * window as a destination row. SetCaller has to come before the instance is created, since the
 * constructor passes the caller on to DestinationDialog. The field starts with a stored setting,
 * which LoadDetails replaces with the folder of the caller's selected row. Ok then checks the
 * folder, deals with a disk remembered as no longer mounted, writes the row and closes. m_opened
 * and m_picked record whether the user chose the folder anew or merely left it as shown.
 */
#include "frmLanAdd.h"

#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "engine/mountcheck.h"
#include "gui/modBrowseFolder.h"
#include "gui/singlewindow.h"
#include "platform/msgbox.h"
#include "skinstep.h"

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {
gui::SingleWindow<frmLanAdd> s_window;
// A QPointer, so a caller that has been destroyed reads as null rather than dangling.
QPointer<QWidget> s_caller;
} // namespace

frmLanAdd* frmLanAdd::instance()
{
    return s_window.instance([] { return new frmLanAdd; });
}

void frmLanAdd::unload()
{
    s_window.unload(this);
}

void frmLanAdd::SetCaller(QWidget* frmName)
{
    s_caller = frmName;
}

frmLanAdd::frmLanAdd(QWidget* parent) : DestinationDialog(s_caller, parent)
{
    setObjectName(QStringLiteral("frmLanAdd"));
    setWindowTitle(QStringLiteral("Add LAN / Local folder"));
    setModal(true);

    lblInfo[0] = new QLabel(QStringLiteral("Select a folder on the local machine or LAN to backup"), this);
    lblInfo[1] = new QLabel(QStringLiteral("&Folder:"), this);
    lblInfo[0]->setObjectName(QStringLiteral("lblInfo_0"));
    lblInfo[1]->setObjectName(QStringLiteral("lblInfo_1"));
    txtFolderBackup = new QLineEdit(this);
    txtFolderBackup->setObjectName(QStringLiteral("txtFolderBackup"));
    txtFolderBackup->setToolTip(QStringLiteral("Specify the location"));
    txtFolderBackup->setMinimumWidth(320);
    // The "&" in the label's text makes Alt+F move the focus to this field.
    lblInfo[1]->setBuddy(txtFolderBackup);
    tbSearchFolder = new QToolButton(this);
    tbSearchFolder->setObjectName(QStringLiteral("tbSearchFolder"));
    tbSearchFolder->setToolTip(QStringLiteral("Browse for folder on local/LAN"));
    tbSearchFolder->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    cmdOK = new QPushButton(QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    cmdCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));

    auto* grid = new QGridLayout(this);
    grid->addWidget(lblInfo[0], 0, 0, 1, 3);
    grid->addWidget(lblInfo[1], 1, 0);
    grid->addWidget(txtFolderBackup, 1, 1);
    grid->addWidget(tbSearchFolder, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 2, 0, 1, 3);

    connect(tbSearchFolder, &QToolButton::clicked, this, &frmLanAdd::tbSearchFolder_ButtonClick);
    connect(cmdOK, &QPushButton::clicked, this, &frmLanAdd::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmLanAdd::cmdCancel_Click);
    Form_Load();
}

void frmLanAdd::Form_Load()
{
    showOpened(QFile::decodeName(modSettings::GetRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"),
        QStringLiteral("txtLanFolder"), QByteArray())));
    editors::SkinStep(this);
}

// Sets the field and its baseline together. If only the text were set, a folder nobody touched
// would count as chosen again.
void frmLanAdd::showOpened(const QString& folder)
{
    txtFolderBackup->setText(folder);
    m_opened = folder;
}

void frmLanAdd::LoadDetails()
{
    // With no selected row, the folder from Form_Load stays in the field.
    if (const auto row = callerSelectedRow())
        showOpened(QFile::decodeName(destinations::FolderFromTag(row->tag)));
}

void frmLanAdd::tbSearchFolder_ButtonClick()
{
    QByteArray folder;
    modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, this, QString(),
        QFile::encodeName(txtFolderBackup->text().trimmed()));
    // An empty result leaves both the text and m_picked as they were.
    if (folder.isEmpty())
        return;
    txtFolderBackup->setText(QFile::decodeName(folder));
    // Picking the same folder again leaves the text equal to m_opened, so only this flag can
    // record that choice.
    m_picked = true;
}

// Opened with "/mnt/a": left alone gives false, edited to "/mnt/b" gives true, and "/mnt/a" picked
// again with the folder button gives true through m_picked.
bool frmLanAdd::chosenAgain() const
{
    return m_picked || txtFolderBackup->text() != m_opened;
}

// Returns true without asking when no missing mount is remembered for the folder. Otherwise only
// Yes passes, and the second button, No, is the default, so a hasty Enter declines. Both paths go
// into one arg call, which fills the markers in a single pass: a path that itself contains "%2" is
// not substituted again.
bool frmLanAdd::confirmedAway(const QByteArray& folder) const
{
    const QByteArray away = mountcheck::RememberedAway(folder);
    return away.isEmpty()
        || platform::MsgBox(QStringLiteral("Nothing is mounted on %1 now. The backups to %2 then go onto the disk "
                                           "beneath that mount point (the system disk), not onto the disk that was "
                                           "mounted there. Choose this folder all the same?")
                                .arg(QString::fromUtf8(away), QString::fromUtf8(folder)),
               platform::vbYesNo | platform::vbExclamation | platform::vbDefaultButton2)
        == platform::vbYes;
}

void frmLanAdd::cmdOK_Click()
{
    const QByteArray folder = QFile::encodeName(txtFolderBackup->text());
    // The check also takes the caller's sources. A refusal ends here with the dialog open and
    // nothing written.
    if (const auto refusal = destinations::CheckFolder(folder, callerSources())) {
        // This refusal carries the default title, not AppTitle.
        platform::MsgBox(*refusal, platform::vbInformation | platform::vbCritical);
        return;
    }
    // The folder chosen again is written as it is now: a disk it was once mounted from,
    // retired since, no longer fails the destination. Ok on the folder shown while that disk
    // is away asks as the folder button does (the failure's way out names Details).
    if (chosenAgain() || !mountcheck::RememberedAway(folder).isEmpty()) {
        // Asked before Forget, so that answering No leaves the remembered mount in place. A folder
        // chosen again with no missing mount passes without a question and is still forgotten; an
        // untouched folder with none skips this block.
        if (!confirmedAway(folder))
            return; // the dialog stays open, the disk still awaited
        // A failure to forget is only logged; the destination is still written below.
        if (const QString error = mountcheck::Forget(folder); !error.isEmpty())
            modGeneral::LogEvent(error.toUtf8());
    }
    writeBack(destinations::FolderRow(folder));
    unload();
}

void frmLanAdd::cmdCancel_Click()
{
    // Leaves without writing a row or forgetting a remembered mount.
    unload();
}
