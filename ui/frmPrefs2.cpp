/*
 * Lets the user edit the general preferences for mail, FTP, the LAN folder, startup and logging,
 * with no OK or Cancel step: a text is stored when its editing ends, a tick as soon as it changes.
 * A widget's object name is also the key of its preference, so loading and saving need no separate
 * table of keys. m_stored remembers, for each text box, the plain text last loaded or saved;
 * StoreText() compares with it to skip unchanged fields and falls back on it when a port is
 * refused. The values are read again whenever the program shows the dialog, and texts still
 * pending are stored before a test mail and on unloading.
 */
#include "frmPrefs2.h"

#include "core/AddRemove.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/portnumber.h"
#include "gui/modBrowseFolder.h"
#include "gui/modSkin.h"
#include "gui/namedcontrols.h"
#include "gui/singlewindow.h"
#include "net/modMail.h"
#include "platform/msgbox.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

gui::SingleWindow<frmPrefs2> s_window;

// Section name for the run-at-log-on setting. FillFromStore() reads and SetRunAtStart() writes
// with it, so both must keep using the same one.
const QString kSettings = QStringLiteral("Settings");

// The two text boxes whose values are stored scrambled.
bool isPassword(const QLineEdit* field)
{
    // The test goes by object name, so renaming either box would change its preference key and
    // also stop its value from being scrambled. Loading and saving both ask here and must get the
    // same answer.
    return field->objectName() == u"txtPassword2" || field->objectName() == u"txtFTPPassword";
}

QLabel* tip(const QString& text, const char* name, QWidget* parent)
{
    return namedcontrols::makeLabel(QString::fromLatin1(name), text, parent);
}

QLabel* caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

frmPrefs2* frmPrefs2::instance()
{
    return s_window.instance([] { return new frmPrefs2; });
}

frmPrefs2* frmPrefs2::loaded()
{
    return s_window.loaded();
}

void frmPrefs2::unload()
{
    // StoreAllTexts goes along for the dialog being unloaded, because a box that still has the
    // focus may hold text for which editingFinished has not fired yet.
    s_window.unload(s_window.loaded(), &frmPrefs2::StoreAllTexts);
}

void frmPrefs2::ShowModeless()
{
    frmPrefs2* window = instance();
    window->show();
    window->raise();
    window->activateWindow();
}

void frmPrefs2::ShowModal()
{
    frmPrefs2* window = instance();
    // Modality only takes effect on a hidden window: one already open without it is hidden
    // first, so that it is not left behind the modal window that asks for it.
    if (window->isVisible() && !window->isModal())
        window->hide();
    window->setWindowModality(Qt::ApplicationModal);
    // Returns once the dialog is closed. closeEvent() has unloaded it by then, so window must not
    // be used after this call.
    window->exec();
}

// Uses loaded() and not instance(), so a call made while the dialog is not loaded does nothing
// instead of creating it.
void frmPrefs2::EnableTestButton()
{
    if (frmPrefs2* window = loaded())
        window->cmdSend->setEnabled(true);
}

// The name is more than a label: FillFromStore() and StoreText() use the object name as the
// preference key, and isPassword() tests it. Changing a name here loses the connection with values
// already stored.
QLineEdit* frmPrefs2::addField(const char* name, const QString& toolTip)
{
    auto* field = namedcontrols::makeEdit(QString::fromLatin1(name), this);
    field->setToolTip(toolTip);
    return field;
}

// As with the text boxes, StoreCheck() saves under the object name, so the name given here must
// stay the same for stored ticks to be found again.
QCheckBox* frmPrefs2::addCheck(const char* name, const QString& text)
{
    auto* box = new QCheckBox(text, this);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Works in a fixed order: create the widgets, lay them out, connect the signals, then load the
// values through Form_Load(). Loading comes last because it touches all the text boxes and the
// connected check boxes, which must exist by then.
frmPrefs2::frmPrefs2(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmPrefs2"));
    setWindowTitle(QStringLiteral("General Preferences"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    // Email Configuration.
    fraEmail = new QGroupBox(QStringLiteral("Email Configuration"), this);
    fraEmail->setObjectName(QStringLiteral("fraEmail"));
    txtServer = addField("txtServer");
    txtPort = addField("txtPort");
    txtPort->setMaximumWidth(70);
    txtEmailFrom = addField("txtEmailFrom");
    txtEmailTo = addField("txtEmailTo");
    txtUsername = addField("txtUsername");
    txtPassword2 = addField("txtPassword2");
    txtPassword2->setEchoMode(QLineEdit::Password);
    chkAuth = addCheck("chkAuth", QStringLiteral("Use Authentication"));
    chkAttachment = addCheck("chkAttachment", QStringLiteral("Send as Attachment"));
    chkAttachment->setChecked(true);
    chkAttachment->hide();
    cmdSend = new QPushButton(style()->standardIcon(QStyle::SP_ArrowRight), QStringLiteral("Test"), this);
    cmdSend->setObjectName(QStringLiteral("cmdSend"));
    // Push buttons in a QDialog are auto-default unless told otherwise. Left that way, Enter in a
    // text box could press a button, here sending a test mail, instead of just ending the edit.
    cmdSend->setAutoDefault(false);
    lblServer = caption(QStringLiteral("Mail Server:"), this);
    lblPort = caption(QStringLiteral("Port:"), this);
    lblEmailFrom = caption(QStringLiteral("Email From:"), this);
    lblEmailTo = caption(QStringLiteral("Email To:"), this);
    lblUsername = caption(QStringLiteral("Username:"), this);
    lblPassword2 = caption(QStringLiteral("Password:"), this);
    Label1 = tip(QStringLiteral("TIP: The mail server's name usually begins with \"mail.\" or \"smtp.\" followed by "
                                "your provider's domain, for example mail.example.com or smtp.example.net.  "
                                "The port is generally 25 or 1025."),
        "Label1", this);
    Label4 = tip(
        QStringLiteral("TIP: Authentication is optional.  Try sending a test message without authentication first."),
        "Label4", this);
    Label2 = tip(QStringLiteral("TIP: The TO field is for testing only.  You will specify the TO value for each backup "
                                "set.  The value entered here will be the default."),
        "Label2", this);
    Label5 = tip(QStringLiteral(
                     "TIP: If you are having trouble, try a free email provider.  Also, try searching your email "
                     "provider's website for their mail servers, or for instructions on setting up a mail "
                     "client with your mail provider (the servers and ports will be the same)"),
        "Label5", this);
    // The widgets were created as children of the dialog; adding them to this layout makes them
    // children of fraEmail, so they move, hide and get deleted with the box.
    auto* mail = new QGridLayout(fraEmail);
    mail->addWidget(lblServer, 0, 0);
    mail->addWidget(txtServer, 0, 1);
    mail->addWidget(lblPort, 0, 2);
    mail->addWidget(txtPort, 0, 3);
    mail->addWidget(lblEmailFrom, 1, 0);
    mail->addWidget(txtEmailFrom, 1, 1);
    mail->addWidget(lblEmailTo, 1, 2);
    mail->addWidget(txtEmailTo, 1, 3);
    mail->addWidget(lblUsername, 2, 0);
    mail->addWidget(txtUsername, 2, 1);
    mail->addWidget(lblPassword2, 2, 2);
    mail->addWidget(txtPassword2, 2, 3);
    mail->addWidget(chkAuth, 3, 1);
    mail->addWidget(chkAttachment, 3, 3);
    // Spans rows 0 and 1 in the fifth column, beside the server and address rows. The tips below
    // span all five columns.
    mail->addWidget(cmdSend, 0, 4, 2, 1, Qt::AlignTop);
    mail->addWidget(Label1, 4, 0, 1, 5);
    mail->addWidget(Label4, 5, 0, 1, 5);
    mail->addWidget(Label2, 6, 0, 1, 5);
    mail->addWidget(Label5, 7, 0, 1, 5);
    // The two columns of text boxes share the spare width equally, while the caption columns keep
    // their natural size.
    mail->setColumnStretch(1, 1);
    mail->setColumnStretch(3, 1);

    // Default FTP Values.
    fraFTP = new QGroupBox(QStringLiteral("Default FTP Values"), this);
    fraFTP->setObjectName(QStringLiteral("fraFTP"));
    txtFTPHost = addField("txtFTPHost", QStringLiteral("Specify the host to connect to"));
    txtFTPFolder = addField("txtFTPFolder", QStringLiteral("Specify the location"));
    txtFTPPort = addField("txtFTPPort", QStringLiteral("Specify the port number (default is 21)"));
    txtFTPPort->setMaximumWidth(70);
    txtFTPUsername = addField("txtFTPUsername", QStringLiteral("Enter username"));
    txtFTPPassword = addField("txtFTPPassword", QStringLiteral("Enter password for the user"));
    txtFTPPassword->setEchoMode(QLineEdit::Password);
    auto* ftp = new QGridLayout(fraFTP);
    // These captions are not kept in members; fraFTP is their parent and deletes them.
    ftp->addWidget(caption(QStringLiteral("Host:"), fraFTP), 0, 0);
    ftp->addWidget(txtFTPHost, 0, 1);
    ftp->addWidget(caption(QStringLiteral("Folder:"), fraFTP), 0, 2);
    ftp->addWidget(txtFTPFolder, 0, 3);
    ftp->addWidget(caption(QStringLiteral("Port:"), fraFTP), 0, 4);
    ftp->addWidget(txtFTPPort, 0, 5);
    ftp->addWidget(caption(QStringLiteral("Username:"), fraFTP), 1, 0);
    ftp->addWidget(txtFTPUsername, 1, 1);
    ftp->addWidget(caption(QStringLiteral("Password:"), fraFTP), 1, 2);
    ftp->addWidget(txtFTPPassword, 1, 3);
    ftp->setColumnStretch(1, 1);
    ftp->setColumnStretch(3, 1);

    // Default LAN Backup Folder.
    fraLan = new QGroupBox(QStringLiteral("Default LAN Backup Folder"), this);
    fraLan->setObjectName(QStringLiteral("fraLan"));
    txtLanFolder = addField("txtLanFolder");
    cmdBrowse = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QStringLiteral("Browse"), this);
    cmdBrowse->setObjectName(QStringLiteral("cmdBrowse"));
    // Off for the same reason as on cmdSend: Enter in a text box must not open the folder browser.
    cmdBrowse->setAutoDefault(false);
    auto* lan = new QHBoxLayout(fraLan);
    lan->addWidget(caption(QStringLiteral("Folder:"), fraLan));
    lan->addWidget(txtLanFolder, 1);
    lan->addWidget(cmdBrowse);

    // Startup Options.
    fraStartup = new QGroupBox(QStringLiteral("Startup Options"), this);
    fraStartup->setObjectName(QStringLiteral("fraStartup"));
    chkRunAtStart = addCheck("chkRunAtStart", QStringLiteral("Run at Log-on (recommended)"));
    chkMin = addCheck("chkMin", QStringLiteral("Open minimized to the system Tray"));
    chkSplash = addCheck("chkSplash", QStringLiteral("Don't show the splash screen"));
    auto* startup = new QHBoxLayout(fraStartup);
    startup->addWidget(chkRunAtStart);
    startup->addWidget(chkMin);
    startup->addWidget(chkSplash);
    startup->addStretch();

    // Miscellaneous Options.
    fraMisc = new QGroupBox(QStringLiteral("Miscellaneous Options"), this);
    fraMisc->setObjectName(QStringLiteral("fraMisc"));
    chkNoShow = addCheck("chkNoShow", QStringLiteral("Don't show a reminder when I close the program."));
    chkLog = addCheck("chkLog", QStringLiteral("Enable Logging"));
    chkAlwaysExit = addCheck("chkAlwaysExit",
        QStringLiteral("Always exit completely when I close the program, don't run scheduled events after closing."));
    auto* misc = new QGridLayout(fraMisc);
    misc->addWidget(chkNoShow, 0, 0);
    misc->addWidget(chkLog, 0, 1);
    misc->addWidget(chkAlwaysExit, 1, 0, 1, 2);
    misc->setColumnStretch(1, 1);

    auto* main = new QVBoxLayout(this);
    for (QGroupBox* frame : { fraEmail, fraFTP, fraLan, fraStartup, fraMisc })
        main->addWidget(frame);
    // Takes up extra height when the dialog is enlarged, so the group boxes stay together at the
    // top.
    main->addStretch();
    resize(640, sizeHint().height());

    // A text box is stored when the user is done with it (Enter, or focus leaving it).
    const std::pair<QLineEdit*, void (frmPrefs2::*)()> texts[] = {
        { txtServer, &frmPrefs2::txtServer_Change },
        { txtPort, &frmPrefs2::txtPort_Change },
        { txtEmailFrom, &frmPrefs2::txtEmailFrom_Change },
        { txtEmailTo, &frmPrefs2::txtEmailTo_Change },
        { txtUsername, &frmPrefs2::txtUsername_Change },
        { txtPassword2, &frmPrefs2::txtPassword2_Change },
        { txtFTPHost, &frmPrefs2::txtFTPHost_Change },
        { txtFTPPort, &frmPrefs2::txtFTPPort_Change },
        { txtFTPUsername, &frmPrefs2::txtFTPUsername_Change },
        { txtFTPPassword, &frmPrefs2::txtFTPPassword_Change },
        { txtFTPFolder, &frmPrefs2::txtFTPFolder_Change },
        { txtLanFolder, &frmPrefs2::txtLanFolder_Change },
    };
    // editingFinished comes from the user's editing and not from setText(). Loading therefore
    // triggers no saving, but code that sets a text and wants it stored must call the handler
    // itself, as cmdBrowse_Click() does.
    for (const auto& [field, handler] : texts)
        connect(field, &QLineEdit::editingFinished, this, handler);
    const std::pair<QCheckBox*, void (frmPrefs2::*)()> checks[] = {
        { chkAuth, &frmPrefs2::chkAuth_Click },
        { chkSplash, &frmPrefs2::chkSplash_Click },
        { chkMin, &frmPrefs2::chkMin_Click },
        { chkLog, &frmPrefs2::chkLog_Click },
        { chkNoShow, &frmPrefs2::chkNoShow_Click },
        { chkAlwaysExit, &frmPrefs2::chkAlwaysExit_Click },
        { chkRunAtStart, &frmPrefs2::chkRunAtStart_Click },
    };
    // toggled, unlike clicked, also fires when code changes the tick, which is why FillFromStore()
    // blocks these signals while it loads.
    for (const auto& [box, handler] : checks)
        connect(box, &QCheckBox::toggled, this, handler);
    connect(cmdBrowse, &QPushButton::clicked, this, &frmPrefs2::cmdBrowse_Click);
    connect(cmdSend, &QPushButton::clicked, this, &frmPrefs2::cmdSend_Click);

    Form_Load();
}

// The skin is applied once per instance, here. The values are loaded here too, but again on each
// later show, which is why that part is a function of its own.
void frmPrefs2::Form_Load()
{
    FillFromStore();
    if (modQuillon::SkinEnabled) {
        modErrHandler::Guard("modSkin.SkinForm(form)", { ErrArg::object(QStringLiteral("Form")) },
            [&] { modSkin::SkinForm(this); });
    }
}

// Shows the stored values (a value never stored shows its default) without writing any.
void frmPrefs2::FillFromStore()
{
    modErrHandler::Guard("frmPrefs2.Form_Load()", {}, [&] {
        // The blockers last until the end of this lambda. Without them each setChecked() that
        // changes a tick would run its handler and write the value back, and for chkRunAtStart it
        // would also add or remove the log-on entry.
        const QSignalBlocker blockers[] = { QSignalBlocker(chkAuth), QSignalBlocker(chkNoShow),
            QSignalBlocker(chkAlwaysExit), QSignalBlocker(chkMin), QSignalBlocker(chkSplash),
            QSignalBlocker(chkRunAtStart), QSignalBlocker(chkLog) };
        for (QLineEdit* field : { txtEmailFrom, txtEmailTo, txtPassword2, txtPort, txtServer, txtUsername, txtFTPFolder,
                 txtFTPHost, txtFTPPassword, txtFTPPort, txtFTPUsername, txtLanFolder }) {
            QByteArray value = modSettings::GetPreference(field->objectName());
            // Undoes the scrambling on the raw bytes, before they are decoded as UTF-8.
            // StoreText() goes the opposite way, encoding first and scrambling after; the two
            // orders must remain mirror images.
            if (isPassword(field))
                modSettings::ScramblePassword(value);
            const QString text = QString::fromUtf8(value);
            field->setText(text);
            // Records what is now shown, so a box the user leaves alone compares equal in
            // StoreText() and is not written.
            m_stored[field] = text;
        }
        // A stored value that is not a whole number reads as unticked.
        const auto ticked = [](const QByteArray& value) { return value.trimmed().toInt() != 0; };
        // toInt() gives 0 for text it cannot convert: "1" and " 1 " tick the box, while "0", an
        // empty value and "yes" leave it unticked.
        for (QCheckBox* box : { chkAuth, chkNoShow, chkAlwaysExit, chkMin, chkSplash, chkLog })
            box->setChecked(ticked(modSettings::GetPreference(box->objectName())));
        // This tick is kept apart from the other preferences, under the name from
        // RunAtStartAppName(). The application name, section and key must match those in
        // SetRunAtStart(). With nothing stored, "0" leaves it unticked.
        chkRunAtStart->setChecked(ticked(modSettings::GetRegSetting(modSettings::RunAtStartAppName(), kSettings,
            QStringLiteral("chkRunAtStart"), QByteArrayLiteral("0"))));
    });
}

// Saves one text box if its text differs from m_stored. A bad port is put back to its last stored
// text and reported; any other text is encoded, scrambled if it is a password, saved and then
// remembered.
void frmPrefs2::StoreText(QLineEdit* field)
{
    const QString text = field->text();
    // editingFinished can fire twice for one edit, on Enter and again when the focus leaves. The
    // second call finds the text already recorded and ends here.
    if (m_stored.value(field) == text)
        return;
    // Only the two port boxes are checked. "25" goes through and so does an empty box, while "abc"
    // or "70000" is refused.
    if ((field == txtPort || field == txtFTPPort) && !text.isEmpty() && !PortNumber(text.toUtf8())) {
        // An empty port stands for the usual one; anything else must be a port.
        field->setText(m_stored.value(field));
        // The old text is already back in the box at this point. The message takes the focus away,
        // which can fire editingFinished again; that nested call then finds text equal to m_stored
        // and returns, instead of showing a second message.
        platform::MsgBox(QStringLiteral("%1 Port: please type a port number from 1 to 65535.")
                             .arg(field == txtPort ? QStringLiteral("Email") : QStringLiteral("FTP")),
            platform::vbExclamation);
        field->setFocus();
        return;
    }
    // Scrambling changes the byte array in place, so it works on this separate copy. The box and
    // m_stored keep the plain text.
    QByteArray value = text.toUtf8();
    if (isPassword(field))
        modSettings::ScramblePassword(value);
    modSettings::SavePreference(field->objectName(), value);
    // Updated after the save, and with the plain text, since later comparisons are made with what
    // the box shows.
    m_stored[field] = text;
}

// FillFromStore() has entered the text boxes in m_stored, so its keys serve as the list of fields.
// StoreText() only assigns to keys that exist already, so nothing is inserted during the walk. A
// refused port does not stop the loop; the remaining boxes are still stored.
void frmPrefs2::StoreAllTexts()
{
    for (auto it = m_stored.keyBegin(); it != m_stored.keyEnd(); ++it)
        StoreText(*it);
}

// Writes without comparing first, because toggled fires only when the tick has really changed.
void frmPrefs2::StoreCheck(QCheckBox* box)
{
    modSettings::SavePreference(box->objectName(), modSettings::CheckValue(box->isChecked()));
}

// This and the handlers below take no arguments so that they fit the tables of member pointers in
// the constructor. The checking and saving is in StoreText() and StoreCheck().
void frmPrefs2::txtServer_Change()
{
    StoreText(txtServer);
}
void frmPrefs2::txtPort_Change()
{
    StoreText(txtPort);
}
void frmPrefs2::txtEmailFrom_Change()
{
    StoreText(txtEmailFrom);
}
void frmPrefs2::txtEmailTo_Change()
{
    StoreText(txtEmailTo);
}
void frmPrefs2::txtUsername_Change()
{
    StoreText(txtUsername);
}
void frmPrefs2::txtPassword2_Change()
{
    StoreText(txtPassword2);
}
void frmPrefs2::txtFTPHost_Change()
{
    StoreText(txtFTPHost);
}
void frmPrefs2::txtFTPPort_Change()
{
    StoreText(txtFTPPort);
}
void frmPrefs2::txtFTPUsername_Change()
{
    StoreText(txtFTPUsername);
}
void frmPrefs2::txtFTPPassword_Change()
{
    StoreText(txtFTPPassword);
}
void frmPrefs2::txtFTPFolder_Change()
{
    StoreText(txtFTPFolder);
}
// Also called directly by cmdBrowse_Click(), after it has filled the box from code.
void frmPrefs2::txtLanFolder_Change()
{
    StoreText(txtLanFolder);
}

void frmPrefs2::chkAuth_Click()
{
    StoreCheck(chkAuth);
}
void frmPrefs2::chkSplash_Click()
{
    StoreCheck(chkSplash);
}
void frmPrefs2::chkMin_Click()
{
    StoreCheck(chkMin);
}
void frmPrefs2::chkNoShow_Click()
{
    StoreCheck(chkNoShow);
}
void frmPrefs2::chkAlwaysExit_Click()
{
    StoreCheck(chkAlwaysExit);
}

void frmPrefs2::chkLog_Click()
{
    StoreCheck(chkLog);
    // The running program's flag is set along with the stored value, so the two agree after a
    // click. Loading the dialog does not touch the flag, because the signals are blocked then.
    LoggingEnabled = chkLog->isChecked();
}

// Does not use StoreCheck(), since this tick is stored elsewhere and also has a log-on entry to
// keep in step.
void frmPrefs2::chkRunAtStart_Click()
{
    SetRunAtStart();
}

// Stores the run-at-log-on preference and adds or removes the log-on entry that starts
// this program.
void frmPrefs2::SetRunAtStart()
{
    const bool ticked = chkRunAtStart->isChecked();
    modSettings::SaveRegSetting(modSettings::RunAtStartAppName(), kSettings, QStringLiteral("chkRunAtStart"),
        modSettings::CheckValue(ticked));
    // Adding and removing must use the same entry name; otherwise clearing the tick would leave
    // the old entry in place and the program would still start at log-on.
    AddRemove registry;
    if (ticked)
        registry.AddToRun2(AddRemove::LogOnEntryName(), AddRemove::LogOnEntryProgram());
    else
        registry.RemoveFromRun2(AddRemove::LogOnEntryName());
}

void frmPrefs2::cmdBrowse_Click()
{
    QByteArray folder;
    modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, this, QString());
    // With no folder returned, the text box and the stored value stay as they were.
    if (folder.isEmpty())
        return;
    txtLanFolder->setText(QFile::decodeName(folder));
    // setText() does not emit editingFinished, so without this call the chosen folder would be
    // shown but not stored until the dialog is next tested or unloaded.
    txtLanFolder_Change();
}

// The mail path reads the store, so whatever the user has typed is stored first.
void frmPrefs2::cmdSend_Click()
{
    StoreAllTexts();
    // Must be set before SendMail() is called, so that the flag is already up when the mail code
    // runs.
    modMail::TestMailPending = true;
    modMail::SendMail();
}

// Sends Escape through close() and so through closeEvent(), where pending texts get their chance
// to be stored.
void frmPrefs2::reject()
{
    close();
}

// Refills only for shows requested by the program. A spontaneous show comes from the window
// system, for instance when a minimised window is restored, and reloading then would overwrite
// text the user is still typing.
void frmPrefs2::showEvent(QShowEvent* event)
{
    // Another window may have stored values since the dialog was loaded hidden or last shown.
    if (!event->spontaneous())
        FillFromStore();
    QDialog::showEvent(event);
}

void frmPrefs2::closeEvent(QCloseEvent* event)
{
    event->accept();
    // unload() acts on whichever dialog s_window holds, so it is called only while that is this
    // one. The base handler is not called, as it would lead through reject() back to close().
    if (loaded() == this)
        unload();
}
