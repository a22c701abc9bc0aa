/*
 * Lists the stored versions of the loaded set and passes the selected one to the next restore
 * window. Form_Load reads the set file once, keeps each version's raw values in item roles and its
 * password in lstPass at the same index, then selects the first row. Each change of selection
 * refreshes the disk line through showDisks. The two restore buttons call GetArchiveType to fill
 * the Archive fields, copy these and the row's values to the target window, and close this one.
 */
#include "frmVersions.h"

#include "core/globals.h"
#include "core/modEncrypt.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/setfile.h"
#include "core/versionmarks.h"
#include "frmRestoreToNew.h"
#include "frmSelectFiles.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "versionlist.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
gui::SingleWindow<frmVersions> s_window;
} // namespace

frmVersions& frmVersions::instance()
{
    // Form_Load runs when the window is created, so the rows belong to the set that was loaded
    // then; a later change of CurrentSet does not refresh an open window.
    return *s_window.instance([] { return new frmVersions; }, &frmVersions::Form_Load);
}

bool frmVersions::isLoaded()
{
    return s_window.loaded() != nullptr;
}

frmVersions::frmVersions()
{
    setObjectName(QStringLiteral("frmVersions"));
    setWindowTitle(QStringLiteral("Backup versions"));
    resize(720, 360);
    auto* layout = new QVBoxLayout(this);
    lblInstruction = new QLabel(
        QStringLiteral("Please select a backup archive to restore from (you cannot restore from email backups)."),
        this);
    lblInstruction->setObjectName(QStringLiteral("lblInstruction"));
    lblInstruction->setWordWrap(true);
    layout->addWidget(lblInstruction);
    lblHeading = new QLabel(QStringLiteral("Backup archives."), this);
    lblHeading->setObjectName(QStringLiteral("lblHeading"));
    layout->addWidget(lblHeading);
    lvArchives = new QTreeWidget(this);
    lvArchives->setObjectName(QStringLiteral("lvArchives"));
    lvArchives->setHeaderLabels({ QStringLiteral("Type"), QStringLiteral("Created Date"), QStringLiteral("Details"),
        QStringLiteral("Compression"), QStringLiteral("Encryption") });
    lvArchives->setRootIsDecorated(false);
    lvArchives->setSelectionMode(QAbstractItemView::SingleSelection);
    lvArchives->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(lvArchives, 1);
    lblDisks = new QLabel(this);
    lblDisks->setObjectName(QStringLiteral("lblDisks"));
    lblDisks->setWordWrap(true);
    lblDisks->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblDisks->setVisible(false);
    layout->addWidget(lblDisks);
    auto* buttons = new QHBoxLayout;
    const auto button = [&](QPushButton*& member, const char* name, const QString& text) {
        member = namedcontrols::makeButton(QLatin1String(name), text, this);
        buttons->addWidget(member);
    };
    buttons->addStretch(1);
    button(cmdRestoreToNewLocation, "cmdRestoreToNewLocation", QStringLiteral("Restore to New Location"));
    button(cmdContinue, "cmdContinue", QStringLiteral("Restore to Previous Location"));
    button(cmdCancel, "cmdCancel", QStringLiteral("Cancel"));
    layout->addLayout(buttons);
    connect(cmdContinue, &QPushButton::clicked, this, &frmVersions::cmdContinue_Click);
    connect(cmdRestoreToNewLocation, &QPushButton::clicked, this, &frmVersions::cmdRestoreToNewLocation_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmVersions::cmdCancel_Click);
    // Connected before Form_Load adds rows, so the selection made there already updates the disk
    // line.
    connect(lvArchives, &QTreeWidget::currentItemChanged, this, &frmVersions::showDisks);
}

void frmVersions::Form_Load()
{
    QByteArray block;
    QSet<QByteArray> incomplete;
    // The set name and the claims must be ready before a row becomes current, because showDisks
    // uses both as soon as the selection changes.
    m_set = CurrentSet.ItemName;
    m_claims = diskidentity::VersionClaims(m_set);
    // The order matters on failure: if the second read throws, the block from the first is kept
    // and the versions are still listed, with an empty set of incomplete keys.
    try {
        const std::filesystem::path file = setfile::SetFilePath(CurrentSet.ItemName);
        block = modGeneral::ReadVersions(QByteArray::fromStdString(file.string()));
        incomplete = versionmarks::IncompleteKeys(modEncrypt::DecodeSetText(setfile::ReadFile(file)));
    } catch (...) {
        // no set loaded: the list stays empty
    }
    for (const versionlist::VersionRow& version : versionlist::ParseVersionRows(block, incomplete)) {
        // GetArchiveType reads columns 0, 3 and 4 back as type, compression and encryption, so a
        // change in the order of these columns must be made there too.
        auto* row = new QTreeWidgetItem({ version.typeText,
            version.incomplete ? version.createdDate + QStringLiteral(" (incomplete)") : version.createdDate,
            version.detailsColumn, version.compressionWord, version.encryptionWord });
        if (version.incomplete)
            row->setToolTip(1, QStringLiteral("The run that stored this version left files out"));
        // The values handed on are kept as bytes in the roles of column 0, apart from the text
        // shown, so changes to the display do not alter them.
        row->setData(0, kDetailsRole, version.details);
        row->setData(0, kArchiveRole, version.archivePath);
        row->setData(0, kKeyRole, version.key);
        lvArchives->addTopLevelItem(row);
        // Row n's password is lstPass[n]. Sorting, inserting or removing rows without the same
        // change here would pair a version with another one's password.
        lstPass.push_back(version.password);
    }
    for (int c = 0; c < lvArchives->columnCount(); ++c)
        lvArchives->resizeColumnToContents(c);
    // With a first row selected at once, the restore buttons have a version to work on and
    // showDisks runs for it.
    if (lvArchives->topLevelItemCount() > 0)
        lvArchives->setCurrentItem(lvArchives->topLevelItem(0));
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("frmVersions.Form_Load", {}, [&] { modSkin::SkinForm(this); });
}

void frmVersions::showDisks()
{
    const QTreeWidgetItem* row = lvArchives->currentItem();
    const QByteArray key = row ? row->data(0, kKeyRole).toByteArray() : QByteArray();
    // A key without claims gives an empty list, which hides the label instead of showing an empty
    // line.
    const QList<diskidentity::Place> claims = m_claims.value(key);
    lblDisks->setVisible(!claims.isEmpty());
    if (claims.isEmpty()) {
        lblDisks->clear();
        return;
    }
    // A text from VersionAway takes precedence; the plain list of disks is shown only when it
    // returns nothing.
    const std::optional<QString> away = diskidentity::VersionAway(m_set, key, row->data(0, kDetailsRole).toByteArray());
    lblDisks->setText(away ? *away : QStringLiteral("This version is on %1.").arg(diskidentity::Shown(claims)));
}

int frmVersions::GetArchiveType()
{
    QTreeWidgetItem* row = lvArchives->currentItem();
    if (!row) {
        ArchiveDetails.clear();
        return -1;
    }
    // The current compression and encryption go in together with kind -1, and whatever comes back
    // replaces them below.
    const versionlist::ArchiveType type = versionlist::ArchiveTypeOf(row->text(0), row->text(3), row->text(4),
        { -1, ArchiveCompression, ArchiveEncryption });
    // The details change only for a recognised kind above 0; otherwise they keep their former
    // value, while a missing selection clears them.
    if (type.kind > 0)
        ArchiveDetails = row->data(0, kDetailsRole).toByteArray();
    ArchiveCompression = type.compression;
    ArchiveEncryption = type.encryption;
    return type.kind;
}

void frmVersions::cmdContinue_Click()
{
    // With an empty list there is nothing to hand on and the button just closes the window.
    if (lvArchives->topLevelItemCount() > 0) {
        // Must run before the copies below, since it sets ArchiveDetails, ArchiveEncryption and
        // ArchiveCompression from the selected row.
        const int kind = GetArchiveType();
        // The index is -1 when no row is current; the password, archive path and key are then
        // passed as empty instead of reading outside lstPass.
        const int index = lvArchives->indexOfTopLevelItem(lvArchives->currentItem());
        frmSelectFiles& files = frmSelectFiles::instance();
        files.gDetals = ArchiveDetails;
        files.txtEnc = ArchiveEncryption;
        files.txtZip = ArchiveCompression;
        files.txtBFPass = index >= 0 ? lstPass[size_t(index)] : QByteArray();
        files.gArchive = index >= 0 ? lvArchives->currentItem()->data(0, kArchiveRole).toByteArray() : QByteArray();
        files.gVersionKey = index >= 0 ? lvArchives->currentItem()->data(0, kKeyRole).toByteArray() : QByteArray();
        // Only kinds 1 and 2 are written as a type; 3 and -1 leave gType untouched.
        if (kind == 1 || kind == 2)
            files.gType = QByteArray::number(kind);
        // An empty folder means the former place, so a target folder set earlier in that window
        // must not remain.
        files.gNewFolder.clear();
        // ListFiles builds its request from the fields set above, so it has to come after all of
        // them.
        files.ListFiles();
        files.show();
    }
    Unload();
}

void frmVersions::cmdRestoreToNewLocation_Click()
{
    // Unlike cmdContinue_Click, an empty list leaves this window open.
    if (lvArchives->topLevelItemCount() == 0)
        return;
    const int kind = GetArchiveType();
    const int index = lvArchives->indexOfTopLevelItem(lvArchives->currentItem());
    frmRestoreToNew& folder = frmRestoreToNew::instance();
    folder.txtDetails = ArchiveDetails;
    folder.txtEnc = ArchiveEncryption;
    folder.txtZip = ArchiveCompression;
    folder.txtBFPass = index >= 0 ? lstPass[size_t(index)] : QByteArray();
    folder.txtArchive = index >= 0 ? lvArchives->currentItem()->data(0, kArchiveRole).toByteArray() : QByteArray();
    folder.txtVersionKey = index >= 0 ? lvArchives->currentItem()->data(0, kKeyRole).toByteArray() : QByteArray();
    // No files are listed at this point, because the target folder is still to be chosen in the
    // folder window.
    if (kind == 1 || kind == 2)
        folder.txtType = QByteArray::number(kind);
    folder.show();
    Unload();
}

void frmVersions::cmdCancel_Click()
{
    Unload();
}

void frmVersions::Unload()
{
    s_window.unload(this);
}
