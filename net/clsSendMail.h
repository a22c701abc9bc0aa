#pragma once

#include "net/mailmessage.h"
#include "net/smtpreply.h"
#include "net/socketcontrol.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

// A self-contained mail sender: one object holds one message (sender, recipient lists,
// subject, body, attachments, priority, receipt request) and its connection settings
// (SMTP host and port, optional POP3 login before SMTP, optional AUTH LOGIN, time-outs,
// retries). Property writes check what they are given and collect every problem in the
// object's error list; send() composes a MIME or plain message and delivers it over the
// object's own socket, waiting for each whole reply in the event loop (every wait has a
// time-out). The outcome arrives as SendSuccesful or SendFailed (the error list's entries,
// each followed by CR LF, after which the list is empty). Settings marked "saved" go to
// the per-user settings store under kSettingsApp while PersistentSettings is on; the
// password is never stored, logged or shown. CR, LF or NUL in any header value, address,
// attachment name or POP3 login value is refused before anything is sent. Text outside
// ISO-8859-1 goes out as UTF-8 in names and the subject (encoded words) and in a MIME body
// (declared charset); in an address, an attachment name, the login or a plain-form body it
// is refused, naming the field.
class clsSendMail : public QObject
{
    Q_OBJECT

public:
    // The store's application name of these settings (section "Settings").
    static constexpr char kSettingsApp[] = "Tarvex Mail Message";

    explicit clsSendMail(QObject* parent = nullptr);
    ~clsSendMail() override;

    bool AsHTML() const { return m_asHtml; }
    void setAsHTML(bool value) { m_asHtml = value; }
    QString Attachment() const { return m_attachmentPaths.join(m_delimiter); }
    void setAttachment(const QString& value);
    // The attachments of the last send() that changed while they were read (each through a
    // platform::SourceReader): each went into the message as it was read.
    const mailmessage::ChangedAttachments& ChangedAttachments() const { return m_changed; }
    QString BccRecipient() const { return m_bcc.join(m_delimiter); }
    void setBccRecipient(const QString& value);
    QString CcDisplayName() const { return m_ccNames.join(m_delimiter); }
    void setCcDisplayName(const QString& value);
    QString CcRecipient() const { return m_cc.join(m_delimiter); }
    void setCcRecipient(const QString& value);
    int32_t ConnectRetry() const { return m_connectRetry; }
    void setConnectRetry(int32_t value);
    int32_t ConnectTimeout() const { return m_connectTimeout; }
    void setConnectTimeout(int32_t value);
    QString ContentBase() const { return m_contentBase; }
    void setContentBase(const QString& value);
    QString Delimiter() const { return m_delimiter; }
    void setDelimiter(const QString& value) { m_delimiter = value.left(1); }
    int32_t EmailAddressValidation() const { return m_addressValidation; }
    void setEmailAddressValidation(int32_t value);
    int32_t EncodeType() const { return m_encodeType; }
    void setEncodeType(int32_t value);
    QString from() const { return m_from; }
    void setFrom(const QString& value);
    QString FromDisplayName() const { return m_fromName; }
    void setFromDisplayName(const QString& value);
    int32_t MaxRecipients() const { return m_maxRecipients; }
    void setMaxRecipients(int32_t value);
    QString Message() const { return m_body; }
    void setMessage(const QString& value);
    int32_t MessageTimeout() const { return m_messageTimeout; }
    void setMessageTimeout(int32_t value);
    QString Password() const { return m_password; }
    void setPassword(const QString& value) { m_password = value; }
    bool PersistentSettings() const { return m_persistent != 0; }
    void setPersistentSettings(bool value);
    int32_t Priority() const { return m_priority; }
    void setPriority(int32_t value);
    bool Receipt() const { return m_receipt; }
    void setReceipt(bool value) { m_receipt = value; }
    QString Recipient() const { return m_to.join(m_delimiter); }
    void setRecipient(const QString& value);
    QString RecipientDisplayName() const { return m_toNames.join(m_delimiter); }
    void setRecipientDisplayName(const QString& value);
    QString ReplyToAddress() const { return m_replyTo; }
    void setReplyToAddress(const QString& value) { m_replyTo = value.trimmed(); }
    QString POP3Host() const { return m_pop3Host; }
    void setPOP3Host(const QString& value);
    // The POP3 server's port (110 unless changed; not saved).
    int32_t POP3Port() const { return m_pop3Port; }
    void setPOP3Port(int32_t value);
    QString SMTPHost() const { return m_smtpHost; }
    void setSMTPHost(const QString& value);
    int32_t SMTPHostValidation() const { return m_hostValidation; }
    void setSMTPHostValidation(int32_t value);
    int32_t SMTPPort() const { return m_smtpPort; }
    void setSMTPPort(int32_t value);
    QString Subject() const { return m_subject; }
    void setSubject(const QString& value) { m_subject = value; }
    bool UseAuthentication() const { return m_useAuth; }
    void setUseAuthentication(bool value);
    bool UsePopAuthentication() const { return m_usePopAuth; }
    void setUsePopAuthentication(bool value);
    QString Username() const { return m_user; }
    void setUsername(const QString& value);

    // Opens the connection (POP3 login, greeting, SMTP login) and keeps it open across sends.
    bool Connect();
    // Ends the conversation and closes the connection.
    void Disconnect();

    QString GetContentType(const QString& strFile,
        const QString& strDefault = QStringLiteral("application/octet-stream")) const;
    // The first IPv4 address of the host as a dotted quad, empty when it does not resolve; an
    // empty name is replaced (in sHostName) by this computer's name; sHostName is trimmed.
    QString GetIPAddress(QString& sHostName) const;
    // This computer's host name.
    QString GetIPHost() const;
    bool IsValidEmailAddress(const QString& AddressString) const;
    // The preferred mail exchanger of the domain (empty: this computer's DNS domain); failures
    // become a Status text and an empty result.
    QString MXQuery(const QString& IPDomain = QString());
    // One ICMP echo of 32 random bytes with a 255 ms time-out to Address (a dotted quad, or a
    // name that is looked up). Address then holds the replying address, RoundTripTime the
    // milliseconds, DataSize the echoed size and " bytes"; DataMatch whether the data came
    // back unchanged. True when the target answered.
    bool Ping(QString& Address, QString& RoundTripTime, QString& DataSize, bool& DataMatch);
    // Composes and delivers the message; the outcome arrives as SendSuccesful or SendFailed.
    void send();
    QString DecodeBase64String(const QString& str2Decode) const;

signals:
    void SendSuccesful();
    void SendFailed(const QString& Explanation);
    void Status(const QString& Status);
    void Progress(int32_t PercentComplete);

private:
    void AddError(const QString& text);
    void RemoveError(const QString& text);
    void RaiseSendFailed();
    void RaiseTimeout();
    QString ReadMailSetting(const QString& key, const QString& defaultValue) const;
    void SaveMailSetting(const QString& key, const QString& value) const;
    void ValidateAddress(const QString& value, const QString& errorText);
    // The host check of SMTPHost and POP3Host: the accepted text, or false.
    bool CheckHost(QString& host);
    QStringList splitList(const QString& value) const;

    bool ConnectToHost();
    bool ConnectToHostBody();
    bool connectWithRetries();
    void CloseConnection();
    bool WaitForReply(const bool& flag, int32_t seconds, bool raiseOnTimeout);
    bool WaitWhileQueued();
    bool sendAll(const QByteArray& bytes);
    bool SendFile(int index, int mode);
    void noteChange(const QString& path, const platform::ReadingEnd& reading);
    bool sendMessage(bool multipart, bool related);
    QByteArray headerBlock(bool multipart, bool related, const QByteArray& boundary) const;
    QByteArray MakeMessageID() const;
    QByteArray addressList(const QStringList& addresses, const QStringList& names) const;
    QByteArray fromValue() const;
    QString refusedField() const;
    QString unencodableField() const;
    QByteArray bodyBytes() const;

    void sckMail_Close();
    void sckMail_Connect();
    void sckMail_DataArrival(int32_t bytesTotal);
    void sckMail_Error(const QString& description);
    void sckMail_SendProgress(int32_t bytesSent, int32_t bytesRemaining);
    void onReply(int code, const QByteArray& text);
    void onPop3Line(const QByteArray& line);

    // Message fields.
    QStringList m_to, m_toNames, m_cc, m_ccNames, m_bcc;
    QString m_from, m_fromName, m_replyTo, m_subject, m_body;
    QStringList m_attachmentPaths, m_attachmentNames;
    QList<bool> m_embedded;
    mailmessage::ChangedAttachments m_changed;
    qint64 m_attachmentBytes = 0;
    qint64 m_attachmentNameLength = 0;
    int32_t m_priority = 3;
    QString m_priorityText;
    bool m_asHtml = false;
    bool m_receipt = false;
    bool m_eightBit = false;
    QString m_contentBase;

    // Connection settings.
    QString m_delimiter = QStringLiteral(";");
    QString m_smtpHost, m_pop3Host, m_user, m_password;
    int32_t m_smtpPort = 25;
    int32_t m_pop3Port = 110;
    int32_t m_connectTimeout = 40;
    int32_t m_connectRetry = 4;
    int32_t m_messageTimeout = 60;
    int32_t m_encodeType = 0;
    int32_t m_addressValidation = 1;
    int32_t m_hostValidation = 3;
    int32_t m_maxRecipients = 100;
    bool m_useAuth = false;
    bool m_usePopAuth = false;
    int32_t m_persistent = 0;

    // Connection state.
    bool m_abort = false;
    bool m_connected = false;
    bool m_held = false;
    bool m_reply = false;
    bool m_dataGoAhead = false;
    bool m_loginOffered = false;
    bool m_loginAccepted = false;
    bool m_pop3Done = false;
    bool m_pop3Phase = false; // the socket talks to the POP3 server
    bool m_closing = false;   // QUIT sent; replies are no longer judged
    int m_pop3Step = 0;
    int m_authPrompts = 0; // 334 prompts answered since AUTH LOGIN
    qint64 m_bytesSent = 0;
    qint64 m_bytesWaiting = 0;
    qint64 m_totalEstimate = 0;
    int32_t m_lastPercent = 0;
    QByteArray m_timeZone;

    QStringList m_errors; // compared without regard to case
    SmtpReplyParser m_replies;
    QByteArray m_pop3Buffer;
    SocketControl m_socket;
};
