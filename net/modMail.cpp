#include "modMail.h"

#include "platform/formats.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "net/mailwindow.h"
#include "net/smtpdialogue.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"

#include <QPointer>
#include <QStringList>

#include <memory>

namespace modMail {

QByteArray MailTo;
QByteArray MailFrom;
QByteArray MailServer;
QByteArray MailPort;
QByteArray MailUser;
QByteArray MailPassword;
bool MailUseAuth = false;
int16_t MailConnectSeconds = 0;
bool TestMailPending = false;
QByteArray MailAttachments;
QByteArray MailSubject;
mailmessage::ChangedAttachments MailAttachmentsChanged;
QByteArrayList MailAttachmentsGone;
mailmessage::LeftOutAttachments MailAttachmentsLeftOut;
mailmessage::LeftOutAttachments MailLeftOut;

namespace {

MailWindow* window = nullptr;
std::unique_ptr<SmtpDialogue> smtp;

// The Boolean conversion of a stored check-box value: "True"/"False" in any case, or a
// number (0 is False, any other True). Anything else is a type mismatch.
bool toBoolean(const QByteArray& text)
{
    const auto value = Formats::parseBoolean(text);
    if (!value)
        Raise(errornumbers::kTypeMismatch, "modMail.LoadMailSettings");
    return *value;
}

// The numeric value of the port text's leading digits; 0 when it has none.
int portNumber(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    qsizetype n = 0;
    while (n < t.size() && n < 9 && t[n] >= '0' && t[n] <= '9')
        ++n;
    return n ? t.left(n).toInt() : 0;
}

// A value of the program's mail preferences ("Settings" under the product name).
QByteArray preference(const char* key, const QByteArray& def)
{
    return modSettings::GetRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QString::fromLatin1(key),
        def);
}

// Why a mail cannot be sent when SendMail finds mail values missing: names each one.
QString missingSettingsText()
{
    QStringList missing;
    for (const auto& [value, name] :
        { std::pair { &MailFrom, "sender" }, { &MailTo, "recipient" }, { &MailServer, "server" } })
        if (value->isEmpty())
            missing << QLatin1String(name);
    return QStringLiteral("Mail not sent: the preferences lack the mail %1").arg(missing.join(QStringLiteral(" and ")));
}

} // namespace

void LoadMailSettings(const DestinationRecord* destination)
{
    const DestinationRecord& dest = destination ? *destination : CurrentSet.Dest(CurrentSet.CurrentDestination);
    MailSubject = dest.Subject;
    if (!TestMailPending)
        MailTo = dest.EmailID;
    else
        MailTo = preference("txtEmailTo", "");
    MailFrom = preference("txtEmailFrom", "");
    MailServer = preference("txtServer", "");
    MailPort = preference("txtPort", "25");
    MailUser = preference("txtUsername", "");
    QByteArray password = preference("txtPassword2", "");
    MailPassword = modSettings::ScramblePassword(password); // the stored text turned back
    MailUseAuth = toBoolean(preference("chkAuth", "0"));
}

bool MailInProgress()
{
    return smtp && smtp->busy();
}

void SetMailWindow(MailWindow* mailWindow)
{
    smtp.reset();
    window = mailWindow;
    if (window)
        smtp = std::make_unique<SmtpDialogue>(*window);
}

MailWindow* mailWindow()
{
    return window;
}

SmtpDialogue* dialogue()
{
    return smtp.get();
}

void SendMail(const DestinationRecord* destination)
{
    const bool testMail = TestMailPending;
    if (MailInProgress()) {
        // Refused before anything of the running attempt changes; the test buttons have
        // already set TestMailPending, so it is put back to the running attempt's kind.
        TestMailPending = smtp->testMail();
        platform::MsgBox(QString::fromLatin1(kBusyText), platform::vbOKOnly | platform::vbExclamation);
        if (!testMail) {
            MailSucceeded = false;
            FailureReason = QString::fromLatin1(kBusyText);
            MailFinished = true;
        }
        return;
    }
    if (!smtp) {
        // No window to run the dialogue in: nothing can be sent.
        const QString reason = QStringLiteral("Mail not sent: the main window is not loaded");
        modGeneral::LogEvent(reason);
        if (!testMail) {
            MailSucceeded = false;
            FailureReason = reason;
            MailFinished = true;
        }
        TestMailPending = false;
        return;
    }
    MailAttachmentsChanged.clear();
    MailAttachmentsGone.clear();
    MailAttachmentsLeftOut.clear();
    smtp->reserve(testMail);
    const QPointer<SmtpDialogue> attempt(smtp.get());
    modErrHandler::Guard("modMail.SendMail()", {}, [&] {
        try {
            LoadMailSettings(destination);
            if (MailFrom.isEmpty() || MailTo.isEmpty() || MailServer.isEmpty()) {
                platform::MsgBox(QStringLiteral("You must fill out email server preferences before sending mail."),
                    platform::vbOKOnly);
                if (!attempt)
                    return; // the box let the window unload; its dialogue has ended the attempt
                window->showPrefsModeless();
                if (!testMail) {
                    MailSucceeded = false;
                    FailureReason = missingSettingsText();
                }
                smtp->abandon(true);
                return;
            }
            modGeneral::LogEvent("To: " + MailTo);
            modGeneral::LogEvent("From: " + MailFrom);
            modGeneral::LogEvent("Server: " + MailServer);
            window->setMailStatus(QStringLiteral("Connecting to Mail Server..."));
            platform::DoEvents();
            if (!attempt)
                return; // the window unloaded meanwhile; its dialogue has ended the attempt
            MailConnectSeconds = 0;
            if (!testMail && CancelRequested) {
                smtp->abandon(true);
                return;
            }
            smtp->connectTo(QString::fromUtf8(MailServer), portNumber(MailPort));
        } catch (...) {
            modErrHandler::SetErrFromCurrentException();
            if (!attempt)
                throw;
            window->setMailStatus(QStringLiteral("ERROR: %1 %2").arg(Err.Number).arg(Err.Description));
            if (!testMail)
                FailureReason = QStringLiteral("ERROR: %1 %2").arg(Err.Number).arg(Err.Description);
            smtp->abandon(true);
            throw;
        }
    });
}

} // namespace modMail
