/*
 * Collects the address and subject of one e-mail destination and hands them, with a body the user
 * does not see, to an editor's list as a row. SetCaller has to come before the dialog is created,
 * since the constructor reads the stored caller. The address box is tied to a preference in both
 * directions: Form_Load fills the box from it, and every change of the text is saved at once,
 * whether or not the dialog ends with Ok.
 */
#include "frmEmailAdd.h"

#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "gui/singlewindow.h"
#include "net/modMail.h"
#include "platform/msgbox.h"
#include "skinstep.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

namespace {

gui::SingleWindow<frmEmailAdd> s_window;
QPointer<QWidget> s_caller;

const QString kSettings = QStringLiteral("Settings");
const QString kEmailTo = QStringLiteral("txtEmailTo");
// The hidden body a new destination carries. A set file's line cannot hold a line break,
// so it is the word alone.
const QString kInitialBody = QStringLiteral("Body");

} // namespace

frmEmailAdd* frmEmailAdd::instance()
{
    return s_window.instance([] { return new frmEmailAdd; });
}

void frmEmailAdd::unload()
{
    s_window.unload(this);
}

void frmEmailAdd::SetCaller(QWidget* frmName)
{
    s_caller = frmName;
}

frmEmailAdd::frmEmailAdd(QWidget* parent) : DestinationDialog(s_caller, parent)
{
    setObjectName(QStringLiteral("frmEmailAdd"));
    setWindowTitle(QStringLiteral("Add email destination"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Email To:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    txtEmail = new QLineEdit(this);
    txtEmail->setObjectName(QStringLiteral("txtEmail"));
    txtEmail->setMinimumWidth(280);
    Label2 = new QLabel(QStringLiteral("Subject:"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    txtSub = new QLineEdit(this);
    txtSub->setObjectName(QStringLiteral("txtSub"));
    Label3 = new QLabel(QStringLiteral("Body:"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->hide();
    // Stays hidden and out of the layout, yet its text travels: LoadDetails fills it and
    // cmdOK_Click writes it back, so an existing destination keeps its body.
    txtBody = new QPlainTextEdit(kInitialBody, this);
    txtBody->setObjectName(QStringLiteral("txtBody"));
    txtBody->hide();
    cmdSend = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("Send Test Message"), this);
    cmdSend->setObjectName(QStringLiteral("cmdSend"));
    cmdOK = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("Ok"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), QStringLiteral("Cancel"), this);
    cmdCancel->setObjectName(QStringLiteral("cmdCancel"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(txtEmail, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(txtSub, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSend);
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    buttons->addWidget(cmdCancel);
    grid->addLayout(buttons, 2, 0, 1, 2);

    // Connected before Form_Load runs, so the address set there is already saved as the
    // preference, the sample address included when it serves as the fallback.
    connect(txtEmail, &QLineEdit::textChanged, this, &frmEmailAdd::txtEmail_Change);
    connect(cmdSend, &QPushButton::clicked, this, &frmEmailAdd::cmdSend_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmEmailAdd::cmdOK_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmEmailAdd::cmdCancel_Click);
    Form_Load();
}

void frmEmailAdd::Form_Load()
{
    txtEmail->setText(QString::fromUtf8(modSettings::GetRegSetting(modQuillon::BrandingProduct, kSettings, kEmailTo,
        QByteArray(modSettings::kSampleMailAddress))));
    txtSub->setText(modQuillon::BrandingProduct + QStringLiteral(" - Backup Files"));
    editors::SkinStep(this);
}

void frmEmailAdd::LoadDetails()
{
    // Without a selected row the boxes keep what Form_Load set.
    const auto row = callerSelectedRow();
    if (!row)
        return;
    const destinations::EmailFields f = destinations::EmailFromTag(row->tag);
    // Setting the box fires txtEmail_Change when the text differs, so opening an existing
    // destination also makes its address the new preference.
    txtEmail->setText(QString::fromUtf8(f.address));
    txtSub->setText(QString::fromUtf8(f.subject));
    txtBody->setPlainText(QString::fromUtf8(f.body));
}

void frmEmailAdd::txtEmail_Change()
{
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, kSettings, kEmailTo, txtEmail->text().toUtf8());
}

void frmEmailAdd::cmdSend_Click()
{
    // SendMail takes no arguments, so the flag is what marks this as a test and has to be set
    // before the call.
    modMail::TestMailPending = true;
    modMail::SendMail();
}

void frmEmailAdd::cmdOK_Click()
{
    // Positional: address, subject, body, in the order EmailFields declares them.
    const destinations::EmailFields f { txtEmail->text().toUtf8(), txtSub->text().toUtf8(),
        txtBody->toPlainText().toUtf8() };
    // A refused value keeps the dialog open and writes no row; the typed address has already been
    // saved as the preference by then.
    if (const auto refusal = destinations::CheckEmail(f)) {
        platform::MsgBox(*refusal, platform::vbExclamation, AppTitle);
        return;
    }
    writeBack(destinations::EmailRow(f));
    unload();
}

// Writes no row, but the address preference keeps what was typed.
void frmEmailAdd::cmdCancel_Click()
{
    unload();
}
