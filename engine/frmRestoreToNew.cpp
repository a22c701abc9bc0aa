/*
 * Asks for a target folder and passes it on, together with the version fields stored in this
 * window, to the file-selection window. The version fields are only carried through, not examined.
 * OK tests the folder, fills the selection window and lets it list the files before showing it.
 * OK, Cancel and the close box all end in Unload, which hands the front position back to the
 * restore window.
 */
#include "frmRestoreToNew.h"

#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/targetfolders.h"
#include "frmRestoring.h"
#include "frmSelectFiles.h"
#include "gui/modBrowseFolder.h"
#include "gui/modSkin.h"
#include "gui/singlewindow.h"
#include "platform/msgbox.h"

#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>

namespace {
gui::SingleWindow<frmRestoreToNew> s_window;
} // namespace

frmRestoreToNew& frmRestoreToNew::instance()
{
    return *s_window.instance([] { return new frmRestoreToNew; }, &frmRestoreToNew::Form_Load);
}

bool frmRestoreToNew::isLoaded()
{
    return s_window.loaded() != nullptr;
}

frmRestoreToNew::frmRestoreToNew()
{
    setObjectName(QStringLiteral("frmRestoreToNew"));
    setWindowTitle(QStringLiteral("Restore to new location"));
    resize(480, 130);
    auto* grid = new QGridLayout(this);
    lblSelect = new QLabel(QStringLiteral("Select a folder to restore the selected backup"), this);
    lblSelect->setObjectName(QStringLiteral("lblSelect"));
    grid->addWidget(lblSelect, 0, 0, 1, 3);
    lblFolder = new QLabel(QStringLiteral("&Folder:"), this);
    lblFolder->setObjectName(QStringLiteral("lblFolder"));
    grid->addWidget(lblFolder, 1, 0);
    txtnewFolder = new QLineEdit(this);
    txtnewFolder->setObjectName(QStringLiteral("txtnewFolder"));
    lblFolder->setBuddy(txtnewFolder);
    grid->addWidget(txtnewFolder, 1, 1);
    tbSearchFolder = new QToolBar(this);
    tbSearchFolder->setObjectName(QStringLiteral("tbSearchFolder"));
    QAction* browse = tbSearchFolder->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Browse for a folder"));
    grid->addWidget(tbSearchFolder, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cmdOK = new QPushButton(QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 2, 0, 1, 3);
    // The toolbar holds a single action, so whichever action is triggered means browsing.
    connect(tbSearchFolder, &QToolBar::actionTriggered, this, [this] { tbSearchFolder_ButtonClick(); });
    connect(cmdOK, &QPushButton::clicked, this, &frmRestoreToNew::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmRestoreToNew::cmdCancel_Click);
}

void frmRestoreToNew::Form_Load()
{
    txtnewFolder->clear();
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("frmRestoreToNew.Form_Load", {}, [&] { modSkin::SkinForm(this); });
}

void frmRestoreToNew::tbSearchFolder_ButtonClick()
{
    QByteArray folder;
    modBrowseFolder::BrowseForFolder(0, 64, folder, nullptr,
        QStringLiteral("Select a folder to restore selected archive:"));
    // Text already in the field wins over the folder picked: with a path typed in, the field has
    // to be emptied before a pick shows up. If nothing is picked, folder is still empty and so is
    // the field.
    if (txtnewFolder->text().isEmpty())
        txtnewFolder->setText(QFile::decodeName(folder));
}

void frmRestoreToNew::cmdOK_Click()
{
    // An empty field is ignored without a message and the window stays open.
    if (txtnewFolder->text().isEmpty())
        return;
    // A refusal comes back as the text to show, and the window stays open for another folder. The
    // path is tested in the same encoded form that is handed on below.
    if (const auto refusal = targetfolders::RefuseRestoreFolder(QFile::encodeName(txtnewFolder->text()))) {
        platform::MsgBox(*refusal, platform::vbExclamation);
        return;
    }
    // ListFiles takes no arguments, so the selection window's fields have to be filled before it
    // is called. This window is unloaded last because the values are read from it.
    frmSelectFiles& files = frmSelectFiles::instance();
    files.gDetals = txtDetails;
    files.txtEnc = txtEnc;
    files.txtZip = txtZip;
    files.gType = txtType;
    files.txtBFPass = txtBFPass;
    files.gNewFolder = QFile::encodeName(txtnewFolder->text());
    files.gArchive = txtArchive;
    files.gVersionKey = txtVersionKey;
    files.ListFiles();
    files.show();
    Unload();
}

void frmRestoreToNew::cmdCancel_Click()
{
    Unload();
}

void frmRestoreToNew::closeEvent(QCloseEvent* event)
{
    event->ignore();
    Unload();
}

void frmRestoreToNew::Unload()
{
    s_window.unload(this);
    // Asking isLoaded first matters, since instance() would create a restore window where none
    // exists.
    if (frmRestoring::isLoaded())
        frmRestoring::instance().turnOnOnTopTimer();
}
