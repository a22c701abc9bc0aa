/*
 * Collects the details of one FTP destination and hands them to an editor's list as a row.
 * SetCaller has to run before the dialog is created, since the constructor passes the stored
 * caller to DestinationDialog. The boxes start from the saved preferences, and LoadDetails then
 * replaces them when an existing row is to be changed. Ok checks the boxes, writes the row back,
 * fills the preferences that are still empty and unloads; the browse button uses the typed login
 * to pick a folder on the server.
 */
#include "frmAddFTP.h"

#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "frmFTPBrowse.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "platform/msgbox.h"
#include "skinstep.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

namespace {

gui::SingleWindow<frmAddFTP> s_window;
// Read when the dialog is constructed; a QPointer turns null by itself if the caller's window is
// destroyed first.
QPointer<QWidget> s_caller;

const QString kSettings = QStringLiteral("Settings");

// The fallback matters to the callers: Form_Load passes the starting values, while cmdOK_Click
// passes an empty one to see whether a preference still has no value.
QByteArray preference(const char* name, const QByteArray& fallback)
{
    return modSettings::GetRegSetting(modQuillon::BrandingProduct, kSettings, QString::fromLatin1(name), fallback);
}

// Used both to store the password preference and to read it back, so the code relies on scrambling
// twice giving the original text.
QByteArray scrambled(QByteArray text)
{
    return modSettings::ScramblePassword(text);
}

} // namespace

frmAddFTP* frmAddFTP::instance()
{
    return s_window.instance([] { return new frmAddFTP; });
}

void frmAddFTP::unload()
{
    s_window.unload(this);
}

void frmAddFTP::SetCaller(QWidget* frmName)
{
    s_caller = frmName;
}

frmAddFTP::frmAddFTP(QWidget* parent) : DestinationDialog(s_caller, parent)
{
    setObjectName(QStringLiteral("frmAddFTP"));
    setWindowTitle(QStringLiteral("Add FTP Destination"));
    setModal(true);

    const auto edit = [this](const char* name, const char* tip) {
        auto* box = namedcontrols::makeEdit(QString::fromLatin1(name), this);
        box->setToolTip(QString::fromLatin1(tip));
        return box;
    };
    txtFTPHost = edit("txtFTPHost", "Specify the host to connect to");
    txtFTPPort = edit("txtFTPPort", "Specify the port number (default is 21)");
    txtFTPPort->setText(QStringLiteral("21"));
    txtFTPUsername = edit("txtFTPUsername", "Enter username");
    txtFTPPassword = edit("txtFTPPassword", "Enter password for the user");
    txtFTPPassword->setEchoMode(QLineEdit::Password);
    txtFTPFolder = edit("txtFTPFolder", "Specify the location");
    txtFTPFolder->setText(QStringLiteral("/"));
    txtFTPHost->setMinimumWidth(260);
    chkFTPPassive = new QCheckBox(QStringLiteral("Passive Mode"), this);
    chkFTPPassive->setObjectName(QStringLiteral("chkFTPPassive"));
    cmdBrowse = new QPushButton(QStringLiteral("..."), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    cmdBrowse->setFixedWidth(32);
    cmdBrowse->setToolTip(QStringLiteral("Browse for folder on the FTP location specified"));
    cmdOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    // Captions and boxes pair up by index, and the buddy makes the mnemonic work: with i = 1,
    // Alt+T moves the focus to txtFTPPort. A change in one array needs the same change in the
    // other and in the size of lblInfo.
    const char* const captions[] = { "&Host:", "Por&t:", "&Username:", "&Password:", "&Folder:" };
    QLineEdit* const boxes[] = { txtFTPHost, txtFTPPort, txtFTPUsername, txtFTPPassword, txtFTPFolder };
    auto* grid = new QGridLayout(this);
    for (int i = 0; i < 5; ++i) {
        lblInfo[i] = new QLabel(QString::fromLatin1(captions[i]), this);
        lblInfo[i]->setObjectName(QStringLiteral("lblInfo_%1").arg(i));
        lblInfo[i]->setBuddy(boxes[i]);
        grid->addWidget(lblInfo[i], i, 0);
        grid->addWidget(boxes[i], i, 1);
    }
    grid->addWidget(cmdBrowse, 4, 2);
    grid->addWidget(chkFTPPassive, 5, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 6, 0, 1, 3);

    connect(cmdOK, &QPushButton::clicked, this, &frmAddFTP::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAddFTP::cmdCancel_Click);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmAddFTP::cmdBrowse_Click);
    // Comes last because it writes into the boxes made above.
    Form_Load();
}

void frmAddFTP::Form_Load()
{
    txtFTPFolder->setText(QString::fromUtf8(preference("txtFTPFolder", "/")));
    txtFTPUsername->setText(QString::fromUtf8(preference("txtFTPUsername", QByteArray())));
    txtFTPPassword->setText(QString::fromUtf8(scrambled(preference("txtFTPPassword", QByteArray()))));
    txtFTPPort->setText(QString::fromUtf8(preference("txtFTPPort", "21")));
    txtFTPHost->setText(QString::fromUtf8(preference("txtFTPHost", QByteArray())));
    // The port box must not start blank, even when the preference yields an empty text.
    if (txtFTPPort->text().isEmpty())
        txtFTPPort->setText(QStringLiteral("21"));
    editors::SkinStep(this);
}

void frmAddFTP::LoadDetails()
{
    // With no row selected in the caller, the boxes keep the preferences from Form_Load.
    const auto row = callerSelectedRow();
    if (!row)
        return;
    const destinations::FtpFields f = destinations::FtpFromTag(row->tag);
    txtFTPHost->setText(QString::fromUtf8(f.host));
    txtFTPPort->setText(QString::fromUtf8(f.port));
    txtFTPUsername->setText(QString::fromUtf8(f.user));
    txtFTPPassword->setText(QString::fromUtf8(f.password));
    txtFTPFolder->setText(QString::fromUtf8(f.folder));
    chkFTPPassive->setChecked(f.passive);
}

destinations::FtpFields frmAddFTP::fields() const
{
    // Positional, so the order has to follow FtpFields: host, port, user, password, folder,
    // passive. Swapping two of the texts would still compile.
    return { txtFTPHost->text().toUtf8(), txtFTPPort->text().toUtf8(), txtFTPUsername->text().toUtf8(),
        txtFTPPassword->text().toUtf8(), txtFTPFolder->text().toUtf8(), chkFTPPassive->isChecked() };
}

void frmAddFTP::cmdOK_Click()
{
    const destinations::FtpFields f = fields();
    // A refusal leaves the dialog open with the entries as typed, and neither the row nor the
    // preferences are touched.
    if (const auto refusal = destinations::CheckFtp(f)) {
        platform::MsgBox(*refusal, platform::vbExclamation, AppTitle);
        return;
    }
    writeBack(destinations::FtpRow(f));

    // The first values accepted become the defaults wherever a default is still empty.
    const std::pair<const char*, QByteArray> defaults[] = {
        { "txtFTPFolder", f.folder },
        { "txtFTPUsername", f.user },
        { "txtFTPPort", f.port },
        { "txtFTPPassword", scrambled(f.password) },
        { "txtFTPHost", f.host },
    };
    // Each preference is decided on its own: with a stored port of 2121 and no stored host, the
    // new host is saved and 2121 stays.
    for (const auto& [name, value] : defaults) {
        if (preference(name, QByteArray()).isEmpty())
            modSettings::SaveRegSetting(modQuillon::BrandingProduct, kSettings, QString::fromLatin1(name), value);
    }
    unload();
}

void frmAddFTP::cmdCancel_Click()
{
    unload();
}

void frmAddFTP::cmdBrowse_Click()
{
    if (txtFTPHost->text().isEmpty()) {
        platform::MsgBox(QString::fromLatin1(destinations::kFtpFieldsText), platform::vbExclamation, AppTitle);
        return;
    }
    // Must be set before Browse, because frmFTPBrowse::Form_Load unloads the window again when it
    // is false.
    FtpBrowseRequested = true;
    const FtpBrowseRequest request { txtFTPHost->text(), txtFTPPort->text(), txtFTPUsername->text(),
        txtFTPPassword->text(), txtFTPFolder->text(), chkFTPPassive->isChecked() };
    // No value means the browser was left without a choice, and the typed folder stays.
    if (const std::optional<QString> folder = frmFTPBrowse::Browse(request, this))
        txtFTPFolder->setText(*folder);
    txtFTPFolder->setFocus();
}
