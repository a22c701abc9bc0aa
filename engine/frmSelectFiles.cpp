/*
 * Shows the files of one stored version as ticked rows and turns the ticked ones into a restore.
 * The caller fills the version fields first and then calls ListFiles, which packs them into a
 * request and builds the rows from the answer. The Ok handler reads the rows back, writes the
 * restore list, copies the same fields to the restore window and starts that window's timer. Ok
 * and Cancel both end in Unload, but a refused or failed Ok leaves the window open with its ticks.
 */
#include "frmSelectFiles.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/views.h"
#include "frmRestoring.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "restorelist.h"
#include "versionfiles.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
gui::SingleWindow<frmSelectFiles> s_window;
} // namespace

frmSelectFiles& frmSelectFiles::instance()
{
    return *s_window.instance([] { return new frmSelectFiles; },
        [](frmSelectFiles& window) {
            if (modQuillon::SkinEnabled)
                modErrHandler::Guard("frmSelectFiles.Form_Load", {}, [&] { modSkin::SkinForm(&window); });
        });
}

bool frmSelectFiles::isLoaded()
{
    return s_window.loaded() != nullptr;
}

frmSelectFiles::frmSelectFiles()
{
    setObjectName(QStringLiteral("frmSelectFiles"));
    setWindowTitle(QStringLiteral("Select the files you would like to restore"));
    resize(620, 420);
    auto* layout = new QVBoxLayout(this);
    lblNote = new QLabel(this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    layout->addWidget(lblNote);
    List1 = new QTreeWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setColumnCount(1);
    List1->setHeaderLabels({ QStringLiteral("File") });
    List1->setRootIsDecorated(false);
    List1->setUniformRowHeights(true);
    layout->addWidget(List1, 1);
    auto* buttons = new QHBoxLayout;
    // Fills the member through the reference and appends the button to the row, so the order of
    // the calls below is the order on screen from left to right.
    const auto button = [&](QPushButton*& member, const char* name, const QString& text) {
        member = namedcontrols::makeButton(QLatin1String(name), text, this);
        buttons->addWidget(member);
    };
    button(cmdSelectAll, "cmdSelectAll", QStringLiteral("Select All"));
    button(cmdSelInv, "cmdSelInv", QStringLiteral("Select Inverse"));
    buttons->addStretch(1);
    button(cmdCancel, "cmdCancel", QStringLiteral("Cancel"));
    button(cmdOK, "cmdOK", QStringLiteral("Ok"));
    layout->addLayout(buttons);
    connect(cmdSelectAll, &QPushButton::clicked, this, &frmSelectFiles::cmdSelectAll_Click);
    connect(cmdSelInv, &QPushButton::clicked, this, &frmSelectFiles::cmdSelInv_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmSelectFiles::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSelectFiles::cmdCancel_Click);
}

void frmSelectFiles::ListFiles()
{
    RestoreRequest version;
    version.setName = CurrentSet.ItemName;
    version.type = gType;
    version.details = gDetals;
    version.archivePath = gArchive;
    version.versionKey = gVersionKey;
    version.compression = txtZip;
    version.encryption = txtEnc;
    // A version on a share is read by calls that run the windows' events while they wait: a
    // listing begun meanwhile, of a version chosen since, holds the window, not this one.
    const quint64 listing = ++m_listings;
    const versionfiles::OfferedFiles offered = versionfiles::FilesToOffer(version, LoadedSetSources());
    // For example, listing 1 waits on a share while listing 2 starts and fills the window; when
    // listing 1 comes back it finds 1 against 2 and leaves rows and note alone. The rows are
    // cleared only after this test for the same reason.
    if (listing != m_listings)
        return;
    List1->clear();
    // The rows are collected first and added in one call, so the tree is not updated once per file
    // in a long list.
    QList<QTreeWidgetItem*> rows;
    rows.reserve(qsizetype(offered.paths.size()));
    for (const QByteArray& path : offered.paths) {
        auto* row = new QTreeWidgetItem({ QString::fromUtf8(path) });
        row->setData(0, kPathRole, path);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        rows << row;
    }
    List1->addTopLevelItems(rows);
    // A tree row shows a check box only once it has a check state, so this call makes the boxes
    // appear as well as ticking them.
    cmdSelectAll_Click();
    QString note = offered.fromVersion
        ? QStringLiteral("The files stored in the chosen version.")
        : QStringLiteral("The chosen version cannot be read from here: these are the files of the set's last "
                         "run, and the version may hold other files.");
    // The remarks are appended independently, so one note can carry the source of the list, the
    // silent disk and the count of unlisted names together.
    if (offered.unanswered)
        note += QStringLiteral(" The chosen version's disk or share does not answer: the list was not read from it.");
    if (offered.unlisted > 0)
        note += QStringLiteral(" %1 file names with line breaks cannot be listed.").arg(offered.unlisted);
    lblNote->setText(note);
}

void frmSelectFiles::cmdSelectAll_Click()
{
    for (int i = 0; i < List1->topLevelItemCount(); ++i)
        List1->topLevelItem(i)->setCheckState(0, Qt::Checked);
}

void frmSelectFiles::cmdSelInv_Click()
{
    for (int i = 0; i < List1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = List1->topLevelItem(i);
        row->setCheckState(0, row->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void frmSelectFiles::cmdOK_Click()
{
    // This test comes before the list is written, so a refusal changes neither the restore list
    // nor the shared flags, and the user can press Ok again later.
    if (platform::RunGuard::busy()) {
        platform::MsgBox(QStringLiteral("The restore can start when %1 has ended.").arg(platform::RunGuard::holder()),
            platform::vbExclamation, AppTitle);
        return;
    }
    std::vector<QByteArray> paths;
    // Paths are taken in row order from the bytes under kPathRole, because the visible text has
    // been through a UTF-8 decoding that can replace bytes.
    for (int i = 0; i < List1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = List1->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked)
            paths.push_back(row->data(0, kPathRole).toByteArray());
    }
    // A failed write stops here, before CancelRequested and RestoreRequested are touched and
    // before the restore window is created, so no restore starts from an old list.
    try {
        restorelist::WriteRestoreList(CurrentSet.ItemName, paths);
    } catch (const VbError& e) {
        platform::MsgBox(QStringLiteral("The restore list could not be written: %1").arg(e.description),
            platform::vbCritical, AppTitle);
        return;
    }
    // This is the restore's start: a flag left by an earlier run's close no longer stops it.
    CancelRequested = false;
    frmRestoring& restoring = frmRestoring::instance();
    restoring.show();
    RestoreRequested = true;
    restoring.txtBFPass = txtBFPass;
    restoring.txtEnc = txtEnc;
    restoring.txtZip = txtZip;
    restoring.gDetals = gDetals;
    restoring.gNewFolder = gNewFolder;
    restoring.gType = gType;
    restoring.gArchive = gArchive;
    restoring.gVersionKey = gVersionKey;
    restoring.show();
    // The timer is turned on last because the restore it starts works from the fields copied
    // above; a field set after this point could come too late.
    restoring.turnOnTimer();
    Unload();
}

void frmSelectFiles::cmdCancel_Click()
{
    Unload();
}

void frmSelectFiles::Unload()
{
    s_window.unload(this);
}
