/*
 * Lets the user pick an archive and a folder and extracts the one into the other. Picking an
 * archive also proposes the folder, which can be edited before extracting. A click on Extract
 * checks both paths, enters the working state with beginWork and calls filetools::Extract, whose
 * hooks come back here to move the progress bar and to ask about existing files. The outcome then
 * sets the status text, and endWork ends the working state.
 */
#include "frmExtract.h"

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

namespace {
gui::SingleWindow<frmExtract> s_window;
} // namespace

frmExtract& frmExtract::instance()
{
    // Passing both the maker and Form_Load lets the holder build the window on first use; later
    // calls get the one it already holds.
    return *s_window.instance([] { return new frmExtract; }, &frmExtract::Form_Load);
}

bool frmExtract::isLoaded()
{
    return s_window.loaded() != nullptr;
}

frmExtract::frmExtract()
{
    setObjectName(QStringLiteral("frmExtract"));
    setWindowTitle(QStringLiteral("File Extractor"));
    resize(460, 150);
    Label1 = new QLabel(QStringLiteral("Zip File:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Text1 = new QLineEdit(this);
    Text1->setObjectName(QStringLiteral("Text1"));
    Command1 = new QPushButton(QStringLiteral("..."), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setToolTip(QStringLiteral("Choose the archive"));
    Label2 = new QLabel(QStringLiteral("Save To:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Text2 = new QLineEdit(this);
    Text2->setObjectName(QStringLiteral("Text2"));
    Command2 = new QPushButton(QStringLiteral("Extract"), this);
    Command2->setObjectName(QStringLiteral("Command2"));
    arrangeInputs(Label1, Text1, Command1, Label2, Text2, Command2);
    connect(Command1, &QPushButton::clicked, this, &frmExtract::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmExtract::Command2_Click);
}

void frmExtract::Form_Load()
{
    if (modQuillon::SkinEnabled)
        modErrHandler::Guard("frmExtract.Form_Load", {}, [&] { modSkin::SkinForm(this); });
}

void frmExtract::Unload()
{
    s_window.unload(this);
}

void frmExtract::Command1_Click()
{
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Open"), QFileInfo(Text1->text()).path(),
        QStringLiteral("Zip Files (*.zip);;All files (*)"));
    if (!chosen.isEmpty())
        m_cd1FileName = chosen;
    Text1->setText(m_cd1FileName); // a cancelled pick gives the previous choice back
    // Each pick replaces the folder, including one typed by hand: "/a/b.zip" proposes "/a/b", and
    // "/a/b.tar" proposes "/a/b.tar.extracted". With no choice made yet the box is emptied, since
    // an empty name would otherwise become just ".extracted".
    Text2->setText(m_cd1FileName.isEmpty()
            ? QString()
            : QFile::decodeName(filetools::ExtractFolderFor(QFile::encodeName(m_cd1FileName))));
}

void frmExtract::Command2_Click()
{
    // Extraction lets events through, so a second click could otherwise start while the first is
    // still inside this method.
    if (working())
        return;
    const QByteArray archive = QFile::encodeName(Text1->text());
    const QByteArray folder = QFile::encodeName(Text2->text());
    // Both paths must be absolute. Only the archive is then checked for existence, because the
    // extraction makes a missing folder.
    if (!filetools::UsablePath(archive) || !filetools::UsablePath(folder))
        return;
    if (!xfileExists::FileExists(archive)) {
        lblStatus->setText(QStringLiteral("Status: Zip file does not exists"));
        platform::DoEvents();
        return;
    }

    if (!beginWork(QStringLiteral("Status: Unzipping Files..."),
            QStringLiteral("The archive cannot be extracted while %1 is running.")))
        return;
    filetools::ExtractHooks hooks;
    hooks.entry = [this](int32_t number, int32_t count, const QString&) {
        // The entry count is known only once the archive has been read, so the maximum is set from
        // the hook. The hook runs before its entry is written, hence number - 1: at entry 3 of 5
        // the bar stands at 2 of 5.
        prgProgress->setMaximum(count);
        prgProgress->setValue(number - 1);
    };
    // Capturing folder by reference holds because Extract blocks until it is finished, so the hook
    // is not called after this method's locals are gone. An answer other than Yes keeps the
    // existing file, and No is the default button.
    hooks.replace = [&folder](const QString& name) {
        return platform::MsgBox(QStringLiteral("The file %1 already exists in %2.\nDo you want to replace it?")
                                    .arg(name, QFile::decodeName(folder)),
                   platform::vbYesNo | platform::vbQuestion | platform::vbDefaultButton2, AppTitle)
            == platform::vbYes;
    };
    const filetools::Result result = filetools::Extract(archive, folder, hooks);
    const QString name = QFile::decodeName(xfileExists::GetFileName(archive));
    switch (result.outcome) {
    case filetools::Outcome::Done:
        // Done means the extraction ran to its end, not that everything was written: entries that
        // were refused, skipped or kept back by an error are counted in the status and listed in
        // full in the message box.
        if (result.notWritten.isEmpty()) {
            lblStatus->setText(QStringLiteral("Status: Finished Extracting ") + name);
        } else {
            lblStatus->setText(
                QStringLiteral("Status: Finished Extracting %1 - %2 not written")
                    .arg(name,
                        result.notWritten.size() == 1 ? QStringLiteral("1 entry")
                                                      : QStringLiteral("%1 entries").arg(result.notWritten.size())));
            platform::MsgBox(QStringLiteral("These entries of %1 were not written:\n%2")
                                 .arg(name, result.notWritten.join(QLatin1Char('\n'))),
                platform::vbExclamation, AppTitle);
        }
        break;
    case filetools::Outcome::Cancelled: lblStatus->setText(QStringLiteral("Status: Extracting cancelled")); break;
    // Extract takes the run guard itself, so it can still find it held after beginWork; message is
    // then the holder's name.
    case filetools::Outcome::Busy:
        lblStatus->setText(QStringLiteral("Status: Not extracted"));
        platform::MsgBox(QStringLiteral("The archive cannot be extracted while %1 is running.").arg(result.message),
            platform::vbExclamation, AppTitle);
        break;
    case filetools::Outcome::Failed:
        lblStatus->setText(QStringLiteral("Status: Not extracted"));
        // The single arg() call fills both places at once, so percent signs in the path cannot
        // disturb the reason that follows.
        platform::MsgBox(
            QStringLiteral("%1 could not be extracted.\n%2").arg(QFile::decodeName(archive), result.message),
            platform::vbExclamation, AppTitle);
        break;
    }
    endWork(); // last: it unloads the window when it was closed meanwhile
}
