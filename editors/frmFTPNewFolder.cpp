/*
 * Shows a small modal prompt and gives back a folder name as a plain string. The result travels
 * through m_name alone: Create fills it once the name has passed validation, while Cancel and the
 * close box empty it, and Ask reads it after the dialog's own event loop ends. The text box's
 * focus events reach the dialog through an event filter, which selects the text on entry and trims
 * it on exit.
 */
#include "frmFTPNewFolder.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "ftpbrowse.h"
#include "gui/modSkin.h"
#include "platform/msgbox.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QString frmFTPNewFolder::Ask(QWidget* parent)
{
    // exec runs a nested event loop in which parent may be destroyed, taking this child dialog
    // with it. The QPointer then turns null, and Ask returns an empty name instead of touching
    // freed memory.
    QPointer<frmFTPNewFolder> dialog = new frmFTPNewFolder(parent);
    dialog->exec();
    if (!dialog)
        return QString();
    // The result code of exec is not looked at: an empty m_name is what means no folder. It is
    // copied out before the dialog is handed over for deletion.
    const QString name = dialog->m_name;
    dialog->deleteLater();
    return name;
}

frmFTPNewFolder::frmFTPNewFolder(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFTPNewFolder"));
    setWindowTitle(QStringLiteral("Create new FTP folder..."));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Please enter folder name:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtFolderName = new QLineEdit(this);
    txtFolderName->setObjectName(QStringLiteral("txtFolderName"));
    txtFolderName->setMaxLength(250);
    txtFolderName->setMinimumWidth(300);
    txtFolderName->installEventFilter(this);
    cmdCreate = new QPushButton(QStringLiteral("Create"), this);
    cmdCreate->setObjectName(QStringLiteral("cmdCreate"));
    cmdCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    // Neither button is the default: Enter in the name does nothing.
    for (QPushButton* button : { cmdCreate, cmdCancel }) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdCreate);
    buttons->addWidget(cmdCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(txtFolderName);
    layout->addLayout(buttons);
    setTabOrder(txtFolderName, cmdCreate);
    setTabOrder(cmdCreate, cmdCancel);
    txtFolderName->setFocus();

    connect(cmdCreate, &QPushButton::clicked, this, &frmFTPNewFolder::cmdCreate_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFTPNewFolder::cmdCancel_Click);
    Form_Load();
}

void frmFTPNewFolder::Form_Load()
{
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("modSkin.SkinForm(form)", { ErrArg::object(QStringLiteral("Form")) },
            [&] { modSkin::SkinForm(this); });
}

// The filter only listens: the event goes on to the base class, so the line edit still gets its
// own focus handling.
bool frmFTPNewFolder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == txtFolderName) {
        if (event->type() == QEvent::FocusIn)
            txtFolderName_GotFocus();
        else if (event->type() == QEvent::FocusOut)
            txtFolderName_LostFocus();
    }
    return QDialog::eventFilter(watched, event);
}

void frmFTPNewFolder::keyPressEvent(QKeyEvent* event)
{
    // No cancel button either: Escape does nothing.
    if (event->key() == Qt::Key_Escape)
        return event->accept();
    QDialog::keyPressEvent(event);
}

// Without the base call the window would not end the exec that Ask is waiting in.
void frmFTPNewFolder::closeEvent(QCloseEvent* event)
{
    m_name.clear();
    QDialog::closeEvent(event);
}

void frmFTPNewFolder::txtFolderName_GotFocus()
{
    txtFolderName->selectAll();
}

void frmFTPNewFolder::txtFolderName_LostFocus()
{
    // Only the ends are trimmed: "  my files " becomes "my files", with the inner blank kept.
    txtFolderName->setText(txtFolderName->text().trimmed());
}

void frmFTPNewFolder::cmdCreate_Click()
{
    txtFolderName_LostFocus(); // as the click's focus change does
    const QString name = txtFolderName->text();
    if (!ftpbrowse::ValidateFolderName(name)) {
        platform::MsgBox(ftpbrowse::InvalidFolderNameMessage(), platform::vbExclamation, AppTitle);
        return;
    }
    // Assigned only past the check, so a refused name never reaches Ask.
    m_name = name;
    accept();
}

void frmFTPNewFolder::cmdCancel_Click()
{
    m_name.clear();
    reject();
}
