/*
 * Lets the user pick a directory from a tree and passes its path to a callback supplied by the
 * calling window. Each change of the current node refreshes SelectedPath and the Select button,
 * and Select later works from that stored path. CalledBy and the source list have to be set before
 * Select is clicked, because both are read at that moment. Both buttons end in CloseForm, which
 * releases the window through the shared s_window holder.
 */
#include "frmFilesAndDirectories.h"

#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "gui/modSkin.h"
#include "gui/singlewindow.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
gui::SingleWindow<frmFilesAndDirectories> s_window;
}

frmFilesAndDirectories* frmFilesAndDirectories::instance()
{
    // The constructor is private; the lambda may call it because it is written inside a member
    // function.
    return s_window.instance([] { return new frmFilesAndDirectories; });
}

frmFilesAndDirectories::frmFilesAndDirectories(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFilesAndDirectories"));
    setWindowTitle(QStringLiteral("Browse for folder."));
    resize(420, 460);

    model = new QFileSystemModel(this);
    // QDir::Files is left out, so the tree shows directories only, hidden ones included.
    model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    model->setReadOnly(true);
    tvwDirs = new QTreeView(this);
    tvwDirs->setObjectName(QStringLiteral("tvwDirs"));
    tvwDirs->setModel(model);
    // Column 0 holds the name; the model's further columns are hidden.
    for (int column = 1; column < model->columnCount(); ++column)
        tvwDirs->hideColumn(column);
    tvwDirs->header()->hide();
    cmdSelectFolder = new QPushButton(QStringLiteral("Select"), this);
    cmdSelectFolder->setObjectName(QStringLiteral("cmdSelectFolder"));
    cmdSelectFolder->setEnabled(false);
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    CalledBy = new QLineEdit(this);
    CalledBy->setObjectName(QStringLiteral("CalledBy"));
    CalledBy->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdSelectFolder);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tvwDirs, 1);
    layout->addLayout(buttons);

    // Connected before Form_Load runs, so that making the home folder current there already fills
    // SelectedPath and enables Select.
    connect(tvwDirs->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &frmFilesAndDirectories::tvwDirs_NodeSelect);
    connect(cmdSelectFolder, &QPushButton::clicked, this, &frmFilesAndDirectories::cmdSelectFolder_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFilesAndDirectories::cmdCancel_Click);
    Form_Load();
}

// The tree starts at "/"; the model reads a folder only when its node is first expanded.
void frmFilesAndDirectories::Form_Load()
{
    model->setRootPath(QDir::rootPath());
    const QModelIndex home = model->index(QDir::homePath());
    tvwDirs->setCurrentIndex(home);
    tvwDirs->scrollTo(home);
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("modSkin.SkinForm(form)", { ErrArg::object(QStringLiteral("Form")) },
            [&] { modSkin::SkinForm(this); });
}

// With no valid node, filePath gives an empty string and the button is disabled.
void frmFilesAndDirectories::tvwDirs_NodeSelect()
{
    const QModelIndex node = tvwDirs->currentIndex();
    SelectedPath = model->filePath(node);
    cmdSelectFolder->setEnabled(node.isValid() && model->isDir(node));
}

void frmFilesAndDirectories::cmdSelectFolder_Click()
{
    const QString caller = CalledBy->text();
    // The root stands for a whole drive: it is not handed over.
    if ((caller == QLatin1String("frmSettings") || caller == QLatin1String("frmWizard"))
        && SelectedPath != QDir::rootPath() && !SelectedPath.isEmpty()) {
        // Calling an empty std::function throws, hence the test. The path goes out as bytes in the
        // file system's encoding.
        if (m_target.StickIconOntoListView)
            m_target.StickIconOntoListView(QFile::encodeName(SelectedPath));
        // The QPointer is null if the caller's tree was destroyed while this window stayed open.
        if (m_target.tvBackupList)
            m_target.tvBackupList->horizontalScrollBar()->setValue(0);
    }
    CloseForm();
}

void frmFilesAndDirectories::cmdCancel_Click()
{
    CloseForm();
}

void frmFilesAndDirectories::CloseForm()
{
    // The result is Rejected even after Select: the folder has already gone out through the
    // callback, so the dialog code does not tell the two buttons apart.
    s_window.unload(this, [](frmFilesAndDirectories& window) { window.done(QDialog::Rejected); });
}
