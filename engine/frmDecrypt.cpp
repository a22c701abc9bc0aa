/*
 * Lets the user pick an encrypted file, type its password and decrypt it beside the original. The
 * constructor builds the inputs and wires the buttons, and Form_Load applies the skin when skins
 * are on. A click on Decrypt checks the path, asks before replacing an existing target, and only
 * then enters the working state with beginWork. filetools::Decrypt does the work and its outcome
 * becomes the status text, with a message box for a failure or a busy guard; endWork closes the
 * sequence.
 */
#include "frmDecrypt.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/xfileExists.h"
#include "filetools.h"
#include "gui/modSkin.h"
#include "gui/singlewindow.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <filesystem>

namespace {
gui::SingleWindow<frmDecrypt> s_window;
} // namespace

frmDecrypt& frmDecrypt::instance()
{
    // The window is made only when it is first asked for; isLoaded() looks at the same holder
    // without making one.
    return *s_window.instance([] { return new frmDecrypt; }, &frmDecrypt::Form_Load);
}

bool frmDecrypt::isLoaded()
{
    return s_window.loaded() != nullptr;
}

frmDecrypt::frmDecrypt()
{
    setObjectName(QStringLiteral("frmDecrypt"));
    setWindowTitle(QStringLiteral("File Decryptor"));
    resize(460, 150);
    Label1 = new QLabel(QStringLiteral("Encrypted File:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Command1 = new QPushButton(QStringLiteral("..."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setToolTip(QStringLiteral("Choose the encrypted file"));
    Label3 = new QLabel(QStringLiteral("Password:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Text3 = new QLineEdit(this);
    Text3->setObjectName(QStringLiteral("Text3"));
    Text3->setEchoMode(QLineEdit::Password);
    Command2 = new QPushButton(QStringLiteral("Decrypt"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    arrangeInputs(Label1, Text1, Command1, Label3, Text3, Command2);
    connect(Command1, &QPushButton::clicked, this, &frmDecrypt::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmDecrypt::Command2_Click);
}

void frmDecrypt::Form_Load()
{
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("frmDecrypt.Form_Load", {}, [&] { modSkin::SkinForm(this); });
}

void frmDecrypt::Unload()
{
    s_window.unload(this);
}

void frmDecrypt::Command1_Click()
{
    // The picker starts in the folder of the path now in the box: "/home/a/x.bf" opens "/home/a".
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QFileInfo(Text1->text()).path(),
        QStringLiteral("Blowfish Files (*.bf);;All files (*)"));
    if (!chosen.isEmpty())
        m_cd1FileName = chosen;
    Text1->setText(m_cd1FileName); // a cancelled pick gives the previous choice back
}

void frmDecrypt::Command2_Click()
{
    // The event loop goes on running during the work, so another click can arrive before the first
    // has finished; it is dropped here.
    if (working())
        return;
    const QByteArray source = QFile::encodeName(Text1->text());
    if (!filetools::UsablePath(source))
        return;
    if (!xfileExists::FileExists(source)) {
        lblStatus->setText(QStringLiteral("Status: Zip file does not exists"));
        platform::DoEvents();
        return;
    }
    const QByteArray target = filetools::DecryptTarget(source);
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing file and is asked about. The error_code overload keeps a failed lookup from
    // throwing out of the click handler. No is the default button, so pressing Enter keeps the
    // file.
    if (std::filesystem::exists(std::filesystem::symlink_status(target.toStdString(), ec))
        && platform::MsgBox(
               QStringLiteral("The file %1 already exists.\nDo you want to replace it?").arg(QFile::decodeName(target)),
               platform::vbYesNo | platform::vbQuestion | platform::vbDefaultButton2, AppTitle)
            != platform::vbYes) {
        lblStatus->setText(QStringLiteral("Status: Not decrypted, the existing file was kept"));
        return;
    }

    // The checks that can return early stand above this call, because once it succeeds endWork has
    // to be reached.
    if (!beginWork(QStringLiteral("Status: Decrypting file"),
            QStringLiteral("The file cannot be decrypted while %1 is running.")))
        return;
    const filetools::Result result = filetools::Decrypt(source, target, Text3->text().toUtf8(),
        [this](int32_t percent) { prgProgress->setValue(percent); });
    switch (result.outcome) {
    case filetools::Outcome::Done:
        lblStatus->setText(
            QStringLiteral("Status: Finished Decrypting ") + QFile::decodeName(xfileExists::GetFileName(source)));
        break;
    case filetools::Outcome::Cancelled: lblStatus->setText(QStringLiteral("Status: Decrypting cancelled")); break;
    // Possible even after beginWork succeeded, since Decrypt takes the run guard itself; message
    // then names the holder, not an error.
    case filetools::Outcome::Busy:
        lblStatus->setText(QStringLiteral("Status: Not decrypted"));
        platform::MsgBox(QStringLiteral("The file cannot be decrypted while %1 is running.").arg(result.message),
            platform::vbExclamation, AppTitle);
        break;
    case filetools::Outcome::Failed:
        lblStatus->setText(QStringLiteral("Status: Not decrypted"));
        // Both values go into one arg() call, so a "%2" inside the file name is not mistaken for a
        // placeholder.
        platform::MsgBox(
            QStringLiteral("%1 could not be decrypted.\n%2").arg(QFile::decodeName(source), result.message),
            platform::vbExclamation, AppTitle);
        break;
    }
    endWork(); // last: it unloads the window when it was closed meanwhile
}
