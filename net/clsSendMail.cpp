/*
 * Sends one mail message over SMTP, with an optional POP3 login first, by driving an event-based
 * socket as if it were blocking. Commands go out from send() and ConnectToHostBody, which then
 * wait in WaitForReply while the event loop runs; the socket handlers parse the replies and set
 * the member flags those waits watch. m_abort ends every such wait after a failure. Setters check
 * their values early and collect problems in m_errors, which send() reports together through
 * SendFailed before it contacts a server.
 */
#include "net/clsSendMail.h"

#include "core/modErrHandler.h"
#include "net/icmpecho.h"
#include "net/mailmessage.h"
#include "net/modMXQuery.h"
#include "net/modUUEncode.h"
#include "net/sendmailtext.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/filecopy.h"
#include "platform/settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QTimeZone>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>

namespace {

const QString kSection = QStringLiteral("Settings");
// These texts also serve as keys: AddError and RemoveError compare whole texts, so a setter that
// gets a good value takes back exactly the error it added earlier. Two checks sharing one text
// would clear each other's error.
const QString kBadBcc = QStringLiteral("Invalid Bcc: Recipient E-mail Address");
const QString kBadCc = QStringLiteral("Invalid Cc: Recipient E-mail Address");
const QString kBadFrom = QStringLiteral("Missing or Invalid Sender E-mail Address");
const QString kBadTo = QStringLiteral("Missing or Invalid Recipient E-mail Address");
const QString kBadPop3Host = QStringLiteral("Invalid or Missing POP3 Host Name");
const QString kBadSmtpHost = QStringLiteral("Invalid or Missing SMTP Host Name");
const QString kBadPort = QStringLiteral("Invalid Remote Port");
const QString kMissingFile = QStringLiteral("The file you tried to attach does not exist");
const QString kTimeout = QStringLiteral("Timeout occurred: The SMTP Host did not respond to the request");

// The size must stay a multiple of 57. As 57 is divisible by three, each full line becomes 76
// Base64 characters and a full piece ends without padding, so the encoded pieces can simply follow
// one another.
constexpr qint64 kBase64Piece = 11400; // 200 lines of 57 bytes
constexpr qint64 kQueueLimit = 4096;   // bytes the socket may hold before the next piece

QString boolText(bool value)
{
    // The stored form is a number, and textToBool reads it back: "-1" converts to -1, which is not
    // 0, so it gives true. PersistentSettings is read with textToInt instead, where "-1" also
    // counts as on.
    return value ? QStringLiteral("-1") : QStringLiteral("0");
}

bool textToBool(const QString& text, bool fallback)
{
    // Accepts the words true and false in any case as well as numbers, because the defaults passed
    // in the constructor are the word "False" while SaveMailSetting stores "-1" or "0". Text that
    // is neither gives the fallback.
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int value = t.toInt(&ok);
    return ok ? value != 0 : fallback;
}

int32_t textToInt(const QString& text, int32_t fallback)
{
    bool ok = false;
    const int32_t value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The description of the failure being handled (inside a catch block).
QString currentFailure()
{
    // Err is shared, so the text is copied out first and Err is cleared afterwards; otherwise a
    // later reader would find this failure still standing there.
    modErrHandler::SetErrFromCurrentException();
    const QString description = Err.Description;
    Err.Clear();
    return description;
}

} // namespace

clsSendMail::clsSendMail(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &SocketControl::OnClose, this, &clsSendMail::sckMail_Close);
    connect(&m_socket, &SocketControl::OnConnect, this, &clsSendMail::sckMail_Connect);
    connect(&m_socket, &SocketControl::OnDataArrival, this, &clsSendMail::sckMail_DataArrival);
    connect(&m_socket, &SocketControl::OnError, this,
        [this](int16_t, const QString& description, int32_t, const QString&, const QString&, int32_t, bool&) {
            // Only the description is passed on; the number, source and CancelDisplay are left as
            // the socket gave them.
            sckMail_Error(description);
        });
    connect(&m_socket, &SocketControl::OnSendProgress, this, &clsSendMail::sckMail_SendProgress);

    // This switch is read before anything else. While it is 0 the other stored values are not
    // looked at and the members keep their initial values. The password is not among the values
    // read below, so the holder has to set it each time.
    m_persistent = textToInt(ReadMailSetting(QStringLiteral("PersistentSettings"), QStringLiteral("0")), 0);
    if (m_persistent != 0) {
        m_from = ReadMailSetting(QStringLiteral("From"), QString());
        m_fromName = ReadMailSetting(QStringLiteral("FromDisplayName"), QString());
        m_pop3Host = ReadMailSetting(QStringLiteral("Pop3Host"), QString());
        m_smtpHost = ReadMailSetting(QStringLiteral("RemoteHost"), QString());
        m_smtpPort = textToInt(ReadMailSetting(QStringLiteral("RemotePort"), QStringLiteral("25")), 25);
        m_hostValidation = textToInt(ReadMailSetting(QStringLiteral("SMTPHostValidation"), QStringLiteral("3")), 3);
        m_addressValidation = textToInt(ReadMailSetting(QStringLiteral("EmailValidation"), QStringLiteral("1")), 1);
        m_connectTimeout = textToInt(ReadMailSetting(QStringLiteral("ConnectTimeout"), QStringLiteral("40")), 40);
        m_messageTimeout = textToInt(ReadMailSetting(QStringLiteral("MessageTimeout"), QStringLiteral("60")), 60);
        m_connectRetry = textToInt(ReadMailSetting(QStringLiteral("ConnectRetry"), QStringLiteral("4")), 4);
        m_encodeType = textToInt(ReadMailSetting(QStringLiteral("EncodeType"), QStringLiteral("0")), 0);
        m_user = ReadMailSetting(QStringLiteral("Username"), QString());
        m_useAuth = textToBool(ReadMailSetting(QStringLiteral("UseAuthentication"), QStringLiteral("False")), false);
        m_usePopAuth = textToBool(ReadMailSetting(QStringLiteral("UsePopAuthentication"), QStringLiteral("False")),
            false);
        m_maxRecipients = textToInt(ReadMailSetting(QStringLiteral("MaxRecipients"), QStringLiteral("100")), 100);
    }
    // A stored limit of 0 or less would make send() refuse every message that has a recipient, so
    // the default takes its place.
    if (m_maxRecipients < 1)
        m_maxRecipients = 100;
    // Fixed when the object is made, as the date lines of its messages show it.
    m_timeZone = sendmailtext::TimeZoneSuffix(platform::Clock::instance().now().offsetFromUtc());
}

clsSendMail::~clsSendMail()
{
    // Closing an open connection sends QUIT, emits Status and runs the event loop for up to two
    // seconds, so destroying the object can call back into the holder's handlers.
    if (m_socket.State() > 0)
        CloseConnection();
}

// ---- error list and settings ------------------------------------------------------------

void clsSendMail::AddError(const QString& text)
{
    // Each text is listed once, compared without regard to case, so a fault reported by both a
    // setter and send() shows up as a single line in SendFailed.
    if (!m_errors.contains(text, Qt::CaseInsensitive))
        m_errors << text;
}

void clsSendMail::RemoveError(const QString& text)
{
    m_errors.removeIf([&text](const QString& e) { return e.compare(text, Qt::CaseInsensitive) == 0; });
}

QString clsSendMail::ReadMailSetting(const QString& key, const QString& defaultValue) const
{
    return QString::fromLatin1(
        platform::GetSetting(QString::fromLatin1(kSettingsApp), kSection, key, defaultValue.toLatin1()));
}

void clsSendMail::SaveMailSetting(const QString& key, const QString& value) const
{
    // Setters call this unconditionally; the test here is what keeps them from writing while
    // persistence is off.
    if (m_persistent != 0)
        platform::SaveSetting(QString::fromLatin1(kSettingsApp), kSection, key, value.toLatin1());
}

QStringList clsSendMail::splitList(const QString& value) const
{
    if (value.isEmpty())
        return {};
    // QString::split with an empty separator would cut the text into single characters, so without
    // a delimiter the whole value counts as one entry.
    if (m_delimiter.isEmpty())
        return { value };
    // Empty parts are kept: with ";" as the delimiter, "a;;b" gives three entries, the middle one
    // empty. The delimiter in force when a setter runs is the one used, so it has to be set before
    // the lists.
    return value.split(m_delimiter, Qt::KeepEmptyParts, Qt::CaseInsensitive);
}

void clsSendMail::ValidateAddress(const QString& value, const QString& errorText)
{
    // The old error goes first, even with validation off, so that correcting a value or disabling
    // the check before setting it again unblocks send(). An empty value has no entries and
    // therefore adds no error here; send() looks for a missing sender or recipient itself.
    RemoveError(errorText);
    if (m_addressValidation != 1)
        return;
    for (const QString& entry : splitList(value))
        if (!sendmailtext::IsValidEmailAddress(entry)) {
            AddError(errorText);
            return;
        }
}

// ---- properties -------------------------------------------------------------------------

void clsSendMail::setAttachment(const QString& value)
{
    // Paths, names and embedded marks are parallel lists indexed together by sendMessage, so all
    // three get the same length before the loop, which may return early.
    m_attachmentPaths = splitList(value);
    m_attachmentBytes = 0;
    m_attachmentNameLength = 0;
    RemoveError(kMissingFile);
    const qsizetype count = m_attachmentPaths.size();
    m_attachmentNames = QStringList(count, QString());
    m_embedded = QList<bool>(count, false);
    for (qsizetype i = 0; i < count; ++i) {
        const QFileInfo file(m_attachmentPaths[i]);
        if (!file.isFile()) {
            // The first missing file ends the scan, leaving later names empty and the byte count
            // partial. That does no harm to a message, because the error added here stops send()
            // until an attachment list without missing files is set or the error list is emptied.
            AddError(kMissingFile);
            return;
        }
        // Takes what follows the last slash: in "/tmp/a.txt" the slash is at 4, so mid(5) gives
        // "a.txt". Without a slash lastIndexOf returns -1 and the whole text is the name.
        m_attachmentNames[i] = m_attachmentPaths[i].mid(m_attachmentPaths[i].lastIndexOf(QLatin1Char('/')) + 1);
        m_attachmentBytes += file.size();
        m_attachmentNameLength += m_attachmentNames[i].size();
    }
}

void clsSendMail::setBccRecipient(const QString& value)
{
    m_bcc = sendmailtext::CleanList(splitList(value));
    ValidateAddress(value, kBadBcc);
}

void clsSendMail::setCcDisplayName(const QString& value)
{
    m_ccNames = sendmailtext::CleanList(splitList(value));
}

void clsSendMail::setCcRecipient(const QString& value)
{
    m_cc = sendmailtext::CleanList(splitList(value));
    ValidateAddress(value, kBadCc);
}

void clsSendMail::setConnectRetry(int32_t value)
{
    if (value >= 1 && value <= 20)
        m_connectRetry = value;
    SaveMailSetting(QStringLiteral("ConnectRetry"), QString::number(value));
}

void clsSendMail::setConnectTimeout(int32_t value)
{
    if (value >= 1 && value <= 120)
        m_connectTimeout = value;
    SaveMailSetting(QStringLiteral("ConnectTimeout"), QString::number(value));
}

void clsSendMail::setContentBase(const QString& value)
{
    m_contentBase = sendmailtext::NormalizeContentBase(value);
}

void clsSendMail::setEmailAddressValidation(int32_t value)
{
    m_addressValidation = value;
    SaveMailSetting(QStringLiteral("EmailValidation"), QString::number(value));
}

void clsSendMail::setEncodeType(int32_t value)
{
    m_encodeType = value;
    SaveMailSetting(QStringLiteral("EncodeType"), QString::number(value));
}

void clsSendMail::setFrom(const QString& value)
{
    m_from = value.trimmed();
    ValidateAddress(value, kBadFrom);
    SaveMailSetting(QStringLiteral("From"), value);
}

void clsSendMail::setFromDisplayName(const QString& value)
{
    m_fromName = value.trimmed();
    SaveMailSetting(QStringLiteral("FromDisplayName"), value);
}

void clsSendMail::setMaxRecipients(int32_t value)
{
    // The sign is dropped, so -50 means 50. INT32_MIN has no positive counterpart in 32 bits and
    // std::abs of it is undefined, hence the separate case.
    m_maxRecipients = value == INT32_MIN ? INT32_MAX : std::abs(value);
    SaveMailSetting(QStringLiteral("MaxRecipients"), QString::number(m_maxRecipients));
}

void clsSendMail::setMessage(const QString& value)
{
    m_body = sendmailtext::PrepareBody(value);
    const QByteArray bytes = bodyBytes();
    // Judged on the encoded bytes, not on the characters, because this decides between 7bit and
    // 8bit in the header. An "é" is the single byte 233 in Latin-1 and sets the flag; so does a
    // DEL, 127.
    m_eightBit = std::any_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) > 126; });
}

// The body's bytes: ISO-8859-1, or UTF-8 when it holds a character outside it.
QByteArray clsSendMail::bodyBytes() const
{
    // headerBlock picks the charset line with the same IsLatin1 test on m_body. Both must change
    // together, or the message would declare one encoding and carry another.
    return sendmailtext::IsLatin1(m_body) ? m_body.toLatin1() : m_body.toUtf8();
}

void clsSendMail::setMessageTimeout(int32_t value)
{
    m_messageTimeout = value == INT32_MIN ? INT32_MAX : std::abs(value);
    SaveMailSetting(QStringLiteral("MessageTimeout"), QString::number(value));
}

void clsSendMail::setPersistentSettings(bool value)
{
    // Stored directly, because SaveMailSetting writes nothing once m_persistent is 0. Switching on
    // stores only the switch itself; values set earlier reach the settings when their setters are
    // called again.
    const bool wasOn = m_persistent != 0;
    m_persistent = value ? -1 : 0;
    // Switching off is stored too: the next object must not start with them on again.
    if (value || wasOn)
        platform::SaveSetting(QString::fromLatin1(kSettingsApp), kSection, QStringLiteral("PersistentSettings"),
            boolText(value).toLatin1());
}

void clsSendMail::setPriority(int32_t value)
{
    m_priority = value;
    if (value == 1)
        m_priorityText = QStringLiteral("High");
    else if (value == 3)
        m_priorityText = QStringLiteral("Normal");
    else if (value == 5)
        m_priorityText = QStringLiteral("Low");
}

void clsSendMail::setRecipient(const QString& value)
{
    m_to = sendmailtext::CleanList(splitList(value));
    ValidateAddress(value, kBadTo);
}

void clsSendMail::setRecipientDisplayName(const QString& value)
{
    m_toNames = sendmailtext::CleanList(splitList(value));
}

bool clsSendMail::CheckHost(QString& host)
{
    // A NUL inside the name is removed before any check. An empty name passes: for SMTP,
    // ConnectToHostBody then asks MXQuery for a host, while for POP3 it reports the missing name
    // at that point.
    host.remove(QChar(0));
    if (host.isEmpty())
        return true;
    // Mode 1 checks only the form of the name, mode 2 needs an echo reply, mode 3 needs the name
    // to resolve, and any other value accepts the host as it stands. Modes 2 and 3 use the
    // network, so setting a host can take time.
    switch (m_hostValidation) {
    case 1: return sendmailtext::IsValidDomain(host);
    case 2: {
        // Ping writes to its arguments, so it works on a copy and the caller's host changes only
        // on success. The host then becomes the dotted address that answered, and that address is
        // what is stored and connected to.
        QString address = host, roundTrip, size;
        bool match = false;
        if (!Ping(address, roundTrip, size, match))
            return false;
        host = address;
        return true;
    }
    case 3: {
        QString name = host;
        if (GetIPAddress(name).isEmpty())
            return false;
        host = host.trimmed();
        return true;
    }
    default: return true;
    }
}

void clsSendMail::setPOP3Host(const QString& value)
{
    QString host = value;
    // A rejected host leaves the earlier one in place, but the listed error still makes the next
    // send() fail instead of quietly using the old host.
    if (!CheckHost(host))
        return AddError(kBadPop3Host);
    SaveMailSetting(QStringLiteral("Pop3Host"), host);
    RemoveError(kBadPop3Host);
    m_pop3Host = host;
}

void clsSendMail::setPOP3Port(int32_t value)
{
    if (value >= 1 && value <= 65535)
        m_pop3Port = value;
}

void clsSendMail::setSMTPHost(const QString& value)
{
    QString host = value;
    if (!CheckHost(host))
        return AddError(kBadSmtpHost);
    SaveMailSetting(QStringLiteral("RemoteHost"), host);
    RemoveError(kBadSmtpHost);
    m_smtpHost = host;
}

void clsSendMail::setSMTPHostValidation(int32_t value)
{
    m_hostValidation = value;
    SaveMailSetting(QStringLiteral("SMTPHostValidation"), QString::number(value));
    // The present host is judged again under the new mode, which may add or remove its error and,
    // in mode 2, replace the name by its address.
    if (!m_smtpHost.isEmpty())
        setSMTPHost(m_smtpHost);
}

void clsSendMail::setSMTPPort(int32_t value)
{
    // Unlike setPOP3Port, which ignores a bad number, this lists an error, so 0 or 70000 keeps the
    // old port and makes the next send() fail.
    if (value < 1 || value > 65535)
        return AddError(kBadPort);
    m_smtpPort = value;
    SaveMailSetting(QStringLiteral("RemotePort"), QString::number(value));
    RemoveError(kBadPort);
}

void clsSendMail::setUseAuthentication(bool value)
{
    m_useAuth = value;
    SaveMailSetting(QStringLiteral("UseAuthentication"), boolText(value));
}

void clsSendMail::setUsePopAuthentication(bool value)
{
    m_usePopAuth = value;
    SaveMailSetting(QStringLiteral("UsePopAuthentication"), boolText(value));
}

void clsSendMail::setUsername(const QString& value)
{
    m_user = value;
    SaveMailSetting(QStringLiteral("Username"), value);
}

// ---- look-ups ---------------------------------------------------------------------------

QString clsSendMail::GetContentType(const QString& strFile, const QString& strDefault) const
{
    return sendmailtext::GetContentType(strFile, strDefault);
}

QString clsSendMail::GetIPHost() const
{
    return QSysInfo::machineHostName();
}

QString clsSendMail::GetIPAddress(QString& sHostName) const
{
    // The argument is also a result: an empty name is replaced by this machine's own, and any name
    // comes back trimmed. Callers that need their text unchanged pass a copy, as CheckHost does.
    if (sHostName.isEmpty())
        sHostName = GetIPHost();
    sHostName = sHostName.trimmed();
    const std::optional<uint32_t> address = modMXQuery::ResolveHost(sHostName);
    if (!address)
        return QString();
    // The address goes into in_addr unchanged, so it has to be in network byte order. inet_ntop
    // then writes the dotted form.
    in_addr a { *address };
    char text[INET_ADDRSTRLEN] = {};
    return QString::fromLatin1(inet_ntop(AF_INET, &a, text, sizeof text));
}

bool clsSendMail::IsValidEmailAddress(const QString& AddressString) const
{
    return sendmailtext::IsValidEmailAddress(AddressString);
}

QString clsSendMail::MXQuery(const QString& IPDomain)
{
    const QString domain = IPDomain.trimmed();
    emit Status(domain.isEmpty() ? QStringLiteral("Performing MX Query")
                                 : QStringLiteral("Performing MX Query, Domain: ") + domain);
    try {
        return modMXQuery::MXQuery(domain);
    } catch (...) {
        // A failed query is only shown as Status. The empty result is what tells ConnectToHostBody
        // that there is no host to use.
        emit Status(currentFailure());
        return QString();
    }
}

bool clsSendMail::Ping(QString& Address, QString& RoundTripTime, QString& DataSize, bool& DataMatch)
{
    // A name is resolved first, and GetIPAddress may already change Address while doing so; an
    // unknown name returns before anything is sent.
    const QString target = sendmailtext::IsDottedQuad(Address) ? Address : GetIPAddress(Address);
    if (target.isEmpty())
        return false;
    QByteArray data(32, Qt::Uninitialized);
    // bounded(255) gives 0 to 254, so the bytes run from 1 to 255 and no zero occurs. Random
    // content lets the comparison below tell this echo's data from other data.
    for (char& c : data)
        c = char(1 + QRandomGenerator::global()->bounded(255));
    const icmpecho::EchoReply reply = icmpecho::Echo(sendmailtext::IPToLong(target), data, 255);
    RoundTripTime = QString::number(reply.roundTripMs);
    in_addr from { reply.from };
    char text[INET_ADDRSTRLEN] = {};
    Address = QString::fromLatin1(inet_ntop(AF_INET, &from, text, sizeof text));
    DataSize = QString::number(reply.data.size()) + QStringLiteral(" bytes");
    // Without a reply DataMatch keeps the caller's value, while Address, RoundTripTime and
    // DataSize have been overwritten all the same.
    if (reply.replied)
        DataMatch = reply.data == data;
    // An answer from some other address does not count as success. Changed data does not make the
    // ping fail; it shows only in DataMatch.
    return reply.replied && reply.from == sendmailtext::IPToLong(target);
}

QString clsSendMail::DecodeBase64String(const QString& str2Decode) const
{
    return sendmailtext::DecodeBase64String(str2Decode);
}

// ---- connection -------------------------------------------------------------------------

bool clsSendMail::Connect()
{
    // Set before connecting, so send() leaves the connection open for further messages until
    // Disconnect. It stays set even if this attempt fails, and a later send() that connects by
    // itself then keeps its connection too.
    m_held = true;
    return ConnectToHost();
}

void clsSendMail::Disconnect()
{
    m_held = false;
    CloseConnection();
}

// The flag is taken by reference because a socket handler sets it while the event loop runs here;
// a copy would never change. Callers clear the flag before they send the command, so that an
// earlier reply cannot satisfy the wait.
bool clsSendMail::WaitForReply(const bool& flag, int32_t seconds, bool raiseOnTimeout)
{
    if (seconds < 1) {
        // No time to wait is a time-out at once, reported like any other.
        if (raiseOnTimeout)
            RaiseTimeout();
        return false;
    }
    // The time is computed in 64 bits and capped: 40 seconds give 40000 ms, while 3000000 seconds
    // would exceed the int range and become INT32_MAX.
    const bool ended = platform::WaitUntil([&] { return flag || m_abort; },
        int(std::min<qint64>(seconds * 1000LL, INT32_MAX)));
    if (flag)
        return true;
    // A wait ended by m_abort returns false without a time-out message, since whatever set m_abort
    // has dealt with the failure already.
    if (!ended && raiseOnTimeout)
        RaiseTimeout();
    return false;
}

// Holds the next piece back while the socket still queues more than kQueueLimit bytes; the
// message time-out counts from the last progress.
bool clsSendMail::WaitWhileQueued()
{
    while (m_bytesWaiting > kQueueLimit && !m_abort) {
        // Each pass waits for a change in the count, not for the limit itself, so a slow but
        // moving transfer never times out. With 9000 bytes queued, a drop to 6000 starts a fresh
        // time-out, and a drop to 4000 ends the loop.
        const qint64 waiting = m_bytesWaiting;
        const bool moved = platform::WaitUntil([&] { return m_bytesWaiting != waiting || m_abort; },
            int(std::min<qint64>(m_messageTimeout * 1000LL, INT32_MAX)));
        if (!moved) {
            RaiseTimeout();
            return false;
        }
    }
    return !m_abort;
}

bool clsSendMail::sendAll(const QByteArray& bytes)
{
    // Counted before SendData, because a progress signal raised during that call replaces the
    // count with the true remainder. Adding afterwards would count bytes that have already left.
    m_bytesWaiting += bytes.size();
    m_socket.SendData(bytes);
    return WaitWhileQueued();
}

bool clsSendMail::ConnectToHost()
{
    try {
        return ConnectToHostBody();
    } catch (...) {
        // Cleared because an exception can leave the POP3 stage half done, and later arrivals
        // would then go to onPop3Line instead of the SMTP reply parser.
        m_pop3Phase = false;
        emit Status(QStringLiteral("Connect error: ") + currentFailure());
        return false;
    }
}

bool clsSendMail::connectWithRetries()
{
    // Returns false only after an abort. Running out of attempts also returns true, so the result
    // does not prove a connection; the SMTP stage tests the socket state and m_connected itself.
    // With 4 attempts of 40 seconds the waits add up to at most 160 seconds.
    for (int32_t attempt = 0; attempt < m_connectRetry; ++attempt) {
        if (m_socket.State() == 7) {
            m_connected = true;
            break;
        }
        m_connected = false;
        // Connect is called only on a closed socket. An attempt still in progress is not
        // restarted; the next round just waits for it longer.
        if (m_socket.State() == 0)
            m_socket.Connect();
        if (WaitForReply(m_connected, m_connectTimeout, false))
            break;
        if (m_abort)
            return false;
        // A socket in the error state has to be closed to get back to state 0, or the next round
        // would not call Connect.
        if (m_socket.State() == 9)
            m_socket.Close();
        platform::DoEvents();
    }
    return true;
}

bool clsSendMail::ConnectToHostBody()
{
    if (m_socket.State() == 7)
        return true;
    // Anything between closed and connected is left over from an earlier attempt and is dropped,
    // so that the steps below start from a closed socket.
    if (m_socket.State() > 0) {
        m_socket.Close();
        platform::DoEvents();
    }
    if (m_smtpHost.isEmpty())
        m_smtpHost = MXQuery(QString());
    if (m_smtpHost.isEmpty()) {
        AddError(kBadSmtpHost);
        RaiseSendFailed();
        return false;
    }

    if (m_usePopAuth) {
        emit Status(QStringLiteral("Connecting to POP3 Server (") + m_pop3Host + QStringLiteral(")..."));
        // Cleared before connecting, as the POP3 server speaks first and onPop3Line picks its
        // answer by m_pop3Step.
        m_abort = m_connected = m_pop3Done = false;
        m_pop3Step = 0;
        if (m_pop3Host.isEmpty()) {
            AddError(kBadPop3Host);
            RaiseSendFailed();
            return false;
        }
        // Must be set before the connection opens, so that the greeting is routed to onPop3Line.
        // The same socket serves both servers, one after the other, and this flag alone tells
        // their replies apart.
        m_pop3Phase = true;
        m_pop3Buffer.clear();
        m_socket.setRemoteHost(m_pop3Host);
        m_socket.setRemotePort(m_pop3Port);
        if (!connectWithRetries()) {
            m_pop3Phase = false;
            return false;
        }
        WaitForReply(m_pop3Done, m_connectTimeout, false);
        // The socket is closed here because it is needed next for the SMTP host.
        m_socket.Close();
        m_pop3Phase = false;
        platform::DoEvents();
        if (m_abort)
            return false;
        emit Status(QStringLiteral("POP3 Authentication Successful..."));
    }

    // All flags are reset before connecting and m_reply is not cleared again until the greeting
    // has been awaited. The server speaks first, so its 220 may arrive while connectWithRetries or
    // DoEvents runs; clearing later would lose it.
    m_reply = m_dataGoAhead = m_loginOffered = m_loginAccepted = m_abort = m_connected = false;
    if (m_socket.State() > 0) {
        m_socket.Close();
        platform::DoEvents();
    }
    // An unfinished reply from an earlier connection would otherwise be joined to this server's
    // greeting.
    m_replies.clear();
    m_socket.setRemoteHost(m_smtpHost);
    m_socket.setRemotePort(m_smtpPort);
    platform::DoEvents();
    emit Status(QStringLiteral("Connecting to SMTP Server (") + m_smtpHost + QStringLiteral(")..."));
    if (!connectWithRetries())
        return false;
    platform::DoEvents();
    const bool greeted = WaitForReply(m_reply, m_connectTimeout, false);
    if (m_socket.State() != 7 || m_abort || !m_connected || !greeted) {
        RaiseTimeout();
        return false;
    }

    emit Status(QStringLiteral("Initializing Communications..."));
    // The greeting has set m_reply, so it is cleared before the next command is sent.
    m_reply = false;
    const QString domain = m_from.mid(m_from.indexOf(QLatin1Char('@')) + 1);
    // EHLO is needed for the login, because only its reply lists the extensions in which onReply
    // looks for AUTH LOGIN.
    m_socket.SendData((m_useAuth ? "EHLO " : "HELO ") + domain.toLatin1() + "\r\n");
    if (!WaitForReply(m_reply, m_connectTimeout, true))
        return false;

    if (m_useAuth) {
        // The whole EHLO reply has arrived, so whether it offers the login is known now.
        if (m_loginOffered) {
            emit Status(QStringLiteral("Sending Login Authentication..."));
            // Counts the 334 prompts from the start of this login; onReply picks the user name or
            // the password by it.
            m_authPrompts = 0;
            m_socket.SendData("AUTH LOGIN\r\n"); // mechanism names are upper case (some servers compare exactly)
            // onReply carries on the whole exchange from here, answering the prompts, and this
            // waits up to five seconds for the final 235, whatever the connect time-out is.
            if (!WaitForReply(m_loginAccepted, 5, false)) {
                emit Status(QStringLiteral("Host Login Failed!"));
                m_abort = true;
                return false;
            }
            emit Status(QStringLiteral("Host Login OK!"));
            if (m_abort)
                return false;
        } else {
            emit Status(QStringLiteral("Login Not Supported by Host, Continuing..."));
        }
    }
    return true;
}

void clsSendMail::CloseConnection()
{
    try {
        if (m_socket.State() > 0)
            emit Status(QStringLiteral("Closing Connection..."));
        // m_closing also guards against re-entry: handlers run during the wait below, and a second
        // call from one of them must not send QUIT again.
        if (m_socket.State() == 7 && !m_closing) {
            m_reply = false;
            // The answer to QUIT has to reach the SMTP parser, so that onReply can see the 221.
            m_pop3Phase = false;
            m_closing = true;
            m_socket.SendData("QUIT\r\n");
            const bool abort = m_abort;
            // WaitForReply returns at once while m_abort is set, so the flag is lowered for these
            // two seconds and put back afterwards, as the interrupted send still has to see it.
            m_abort = false; // the QUIT reply is awaited even after a failure
            WaitForReply(m_reply, 2, false);
            m_abort = abort;
        }
    } catch (...) {
        currentFailure(); // a connection that is already gone needs no QUIT
    }
    m_closing = false;
    m_socket.Close();
    m_pop3Phase = false;
    platform::DoEvents();
}

void clsSendMail::RaiseSendFailed()
{
    // All collected errors go out in one signal, one per line.
    QString explanation;
    for (const QString& e : m_errors)
        explanation += e + QStringLiteral("\r\n");
    emit SendFailed(explanation);
    // From here on every wait in progress further up the call chain ends, and its caller returns
    // false. The flag stays set until send() or the next connection attempt clears it.
    m_abort = true;
    m_errors.clear();
    if (m_socket.State() > 0)
        CloseConnection();
    // Set again because CloseConnection runs the event loop, where a holder's handler may have
    // started something that cleared the flag.
    m_abort = true;
}

void clsSendMail::RaiseTimeout()
{
    AddError(kTimeout);
    RaiseSendFailed();
}

// ---- socket notifications ---------------------------------------------------------------

void clsSendMail::sckMail_Close()
{
    // Only the flag changes. A wait in progress is not ended by the peer's close and runs on to
    // its time-out.
    m_connected = false;
}

void clsSendMail::sckMail_Connect()
{
    m_connected = true;
}

void clsSendMail::sckMail_Error(const QString& description)
{
    // Once QUIT is under way a dropped connection is an acceptable end, so it must not turn a
    // delivered message into a failure.
    if (m_closing)
        return;
    AddError(description);
    RaiseSendFailed();
}

void clsSendMail::sckMail_SendProgress(int32_t bytesSent, int32_t bytesRemaining)
{
    m_bytesSent += bytesSent;
    int32_t percent = 0;
    // The total is an estimate, so the share is capped at 100. For example, 2540 of 10000 bytes
    // give 25, and no new signal follows until the rounded value changes.
    if (m_totalEstimate > 0)
        percent = int32_t(std::min<qint64>(100, qRound64(double(m_bytesSent) / double(m_totalEstimate) * 100.0)));
    if (percent != m_lastPercent && m_socket.State() == 7) {
        m_lastPercent = percent;
        emit Progress(percent);
    }
    // This is the count that WaitWhileQueued watches; the socket's own figure replaces the sum
    // kept by sendAll.
    m_bytesWaiting = bytesRemaining;
}

void clsSendMail::sckMail_DataArrival(int32_t)
{
    if (m_socket.State() != 7)
        return;
    QByteArray data;
    m_socket.GetData(data);
    if (m_pop3Phase) {
        m_pop3Buffer += data;
        qsizetype lf;
        // A line may arrive in parts, so "+OK re" stays buffered until "ady" and the line feed
        // follow. Each line is taken out of the buffer before it is handled, and the loop ends as
        // soon as onPop3Line leaves the POP3 phase.
        while (m_pop3Phase && (lf = m_pop3Buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_pop3Buffer.left(lf + 1);
            m_pop3Buffer.remove(0, lf + 1);
            onPop3Line(line);
        }
        // Limits what a server can pile up without ever ending a line; the first kMaxLine bytes
        // become the error text.
        if (m_pop3Buffer.size() > SmtpReplyParser::kMaxLine) {
            AddError(QString::fromLatin1(m_pop3Buffer.left(SmtpReplyParser::kMaxLine)));
            m_pop3Buffer.clear();
            RaiseSendFailed();
        }
        return;
    }
    m_replies.feed(data);
    // One arrival may hold several replies or only part of one, so complete replies are taken
    // until the parser reports Incomplete. The rest stays in m_replies for the next arrival.
    while (true) {
        const SmtpReplyParser::Reply reply = m_replies.take();
        if (reply.status == SmtpReplyParser::Status::Incomplete)
            return;
        if (reply.status == SmtpReplyParser::Status::Malformed) {
            // While closing, unreadable input is simply discarded, since the outcome of the
            // message no longer depends on it.
            if (m_closing)
                return m_replies.clear();
            AddError(QString::fromLatin1(reply.text));
            return RaiseSendFailed();
        }
        onReply(reply.code, reply.text);
    }
}

void clsSendMail::onReply(int code, const QByteArray& text)
{
    if (m_closing) { // the answer to QUIT is not judged
        // Only 221 ends the wait in CloseConnection. A late reply to an earlier command leaves
        // m_reply as it was.
        m_reply = m_reply || code == 221;
        return;
    }
    try {
        // The code alone decides which flag is set, not the command it answers, so one command
        // must be finished before the next is sent. 250 and 251 both accept a recipient, 235 ends
        // the login and 354 allows the message text.
        switch (code) {
        case 220:
        case 221:
        case 251: m_reply = true; break;
        case 250:
            m_reply = true;
            // A line such as "AUTH PLAIN LOGIN" contains both words and sets the flag, in upper or
            // lower case. The flag is read only when authentication is switched on.
            if (text.toLower().contains("auth") && text.toLower().contains("login"))
                m_loginOffered = true;
            break;
        case 235: m_loginAccepted = true; break;
        case 334: {
            // The login's prompts ask for the user name, then the password, whatever their
            // wording ("Username:", "User Name"); a third prompt cancels the exchange.
            QByteArray answer = "*\r\n";
            if (m_authPrompts == 0)
                answer = sendmailtext::EncodeBase64String(m_user);
            else if (m_authPrompts == 1)
                answer = sendmailtext::EncodeBase64String(m_password);
            ++m_authPrompts;
            // When the encoded answer is empty, a bare line end is sent so that the server still
            // gets a line to react to; otherwise both sides would wait for each other.
            m_socket.SendData(answer.isEmpty() ? QByteArray("\r\n") : answer);
            break;
        }
        case 354: m_dataGoAhead = true; break;
        // Help and status replies carry no decision, so they neither end a wait nor count as a
        // failure.
        case 211:
        case 214: break;
        // Any other code fails the whole message, with the server's text as the explanation. One
        // refused recipient therefore stops the sending to all of them.
        default: AddError(QString::fromLatin1(text)); RaiseSendFailed();
        }
    } catch (...) {
        AddError(currentFailure());
        RaiseSendFailed();
    }
}

void clsSendMail::onPop3Line(const QByteArray& line)
{
    try {
        if (line.startsWith("+OK")) {
            // Each "+OK" moves the dialogue one step: the greeting is answered with USER, then
            // come PASS and QUIT, and the fourth "+OK" confirms the QUIT. m_pop3Step says which
            // answer is due.
            switch (m_pop3Step) {
            case 0:
                m_socket.SendData("USER " + m_user.toLatin1() + "\r\n");
                m_pop3Step = 1;
                break;
            case 1:
                m_socket.SendData("PASS " + m_password.toLatin1() + "\r\n");
                m_pop3Step = 2;
                break;
            case 2:
                m_socket.SendData("QUIT\r\n");
                m_pop3Step = 3;
                break;
            default:
                m_pop3Done = true;
                m_pop3Step = 0;
                // Leaving the phase also stops the line loop in sckMail_DataArrival.
                m_pop3Phase = false;
            }
            return;
        }
        if (line.startsWith("-ER")) {
            m_pop3Done = false;
            m_pop3Step = 0;
            m_abort = true;
        }
        // Reached by "-ERR" and by any line that does not begin with "+OK"; both end the login and
        // report the line as the error. The phase is left first, because RaiseSendFailed closes
        // the connection and runs the event loop.
        m_pop3Phase = false;
        AddError(QString::fromLatin1(line));
        RaiseSendFailed();
    } catch (...) {
        m_pop3Phase = false;
        AddError(currentFailure());
        RaiseSendFailed();
    }
}

// ---- sending ----------------------------------------------------------------------------

// The first field holding CR, LF or NUL, named for the error list; empty when none does.
QString clsSendMail::refusedField() const
{
    using sendmailtext::HasLineBreakOrNul;
    const auto anyOf = [](const QStringList& list) { return std::any_of(list.begin(), list.end(), HasLineBreakOrNul); };
    // These values are placed in command and header lines. A line break inside one would end its
    // line early, and the server would read the rest as another header or command.
    if (HasLineBreakOrNul(m_from) || HasLineBreakOrNul(m_fromName))
        return QStringLiteral("the sender");
    if (anyOf(m_to) || anyOf(m_toNames) || anyOf(m_cc) || anyOf(m_ccNames) || anyOf(m_bcc))
        return QStringLiteral("a recipient");
    if (HasLineBreakOrNul(m_subject))
        return QStringLiteral("the subject");
    if (HasLineBreakOrNul(m_replyTo))
        return QStringLiteral("the reply-to address");
    if (HasLineBreakOrNul(m_contentBase))
        return QStringLiteral("the content base");
    if (anyOf(m_attachmentNames))
        return QStringLiteral("an attachment name");
    // USER and PASS carry the login as plain text lines, so a line break matters here. The SMTP
    // login is sent as Base64 and needs no such check.
    if (m_usePopAuth && (HasLineBreakOrNul(m_user) || HasLineBreakOrNul(m_password)))
        return QStringLiteral("the POP3 login");
    return QString();
}

// The first field holding text outside ISO-8859-1 where the message cannot declare UTF-8
// (addresses, attachment names, the login, the body of the plain form), named for the error
// list; empty when none does. Names, the subject and a MIME body are sent as UTF-8.
QString clsSendMail::unencodableField() const
{
    using sendmailtext::IsLatin1;
    // toLatin1 cannot represent characters outside Latin-1 and may replace or drop them without
    // notice, so such text is refused instead of being sent altered.
    const auto anyOf = [](const QStringList& list) {
        return !std::all_of(list.begin(), list.end(), [](const QString& s) { return IsLatin1(s); });
    };
    if (!IsLatin1(m_from))
        return QStringLiteral("the sender");
    if (anyOf(m_to) || anyOf(m_cc) || anyOf(m_bcc))
        return QStringLiteral("a recipient");
    if (!IsLatin1(m_replyTo))
        return QStringLiteral("the reply-to address");
    if (!IsLatin1(m_contentBase))
        return QStringLiteral("the content base");
    if (anyOf(m_attachmentNames))
        return QStringLiteral("an attachment name");
    if ((m_useAuth || m_usePopAuth) && (!IsLatin1(m_user) || !IsLatin1(m_password)))
        return QStringLiteral("the login");
    // Without MIME headers no charset is declared, so the receiver could not know that the body is
    // UTF-8.
    if (m_encodeType != 0 && !IsLatin1(m_body))
        return QStringLiteral("the message without MIME encoding");
    return QString();
}

void clsSendMail::send()
{
    try {
        // Only a MIME message with attachments is split into parts. In the plain form the files
        // follow the text as UU blocks in the same body.
        const bool multipart = m_encodeType == 0 && !m_attachmentPaths.isEmpty();
        if (m_from.isEmpty())
            AddError(kBadFrom);
        if (m_asHtml && m_encodeType == 1)
            AddError(QStringLiteral("Sending HTML requires MIME encoding"));
        if (m_to.isEmpty() && m_cc.isEmpty() && m_bcc.isEmpty())
            AddError(QStringLiteral("No Recipient E-mail Address Specified"));
        // All three lists count together: 60 To, 30 Cc and 20 Bcc make 110 and exceed a limit of
        // 100.
        if (m_to.size() + m_cc.size() + m_bcc.size() > m_maxRecipients)
            AddError(QStringLiteral("Too many recipients"));
        const QString refused = refusedField();
        if (!refused.isEmpty())
            AddError(QStringLiteral("CR, LF or NUL is not allowed in ") + refused);
        const QString unencodable = unencodableField();
        if (!unencodable.isEmpty())
            AddError(QStringLiteral("Text outside Latin-1 cannot be sent in ") + unencodable);
        // Names pair with addresses by position. Missing ones are filled with empty names, for
        // which addressList shows the address, and surplus ones are cut off.
        if (!m_to.isEmpty())
            m_toNames.resize(m_to.size());
        if (!m_cc.isEmpty())
            m_ccNames.resize(m_cc.size());
        // The checks above only collect, so the holder learns of every problem at once. Errors
        // left by setters count too, and nothing has been sent yet.
        if (!m_errors.isEmpty())
            return RaiseSendFailed();

        const bool related = !m_attachmentPaths.isEmpty() && m_asHtml
            && sendmailtext::EmbedHtmlFiles(m_body, m_attachmentNames, m_embedded);

        sendmailtext::EstimateInput estimate;
        estimate.sender = m_from;
        estimate.senderName = m_fromName;
        estimate.subject = m_subject;
        estimate.body = m_body;
        estimate.replyTo = m_replyTo;
        estimate.contentBase = m_contentBase;
        estimate.user = m_user;
        estimate.password = m_password;
        estimate.to = m_to;
        estimate.toNames = m_toNames;
        estimate.cc = m_cc;
        estimate.ccNames = m_ccNames;
        estimate.bcc = m_bcc;
        estimate.useAuthentication = m_useAuth;
        estimate.mime = m_encodeType == 0;
        estimate.asHtml = m_asHtml;
        estimate.receipt = m_receipt;
        estimate.attachmentBytes = m_attachmentBytes;
        estimate.attachmentNameLength = m_attachmentNameLength;
        estimate.attachmentCount = m_attachmentPaths.size();
        m_totalEstimate = sendmailtext::EstimateTotalBytes(estimate);
        // An earlier failure leaves m_abort set, and every wait below would then end at once.
        m_abort = false;
        m_changed.clear();

        // A connection held open by Connect, or kept from the previous message, is used again
        // without a new greeting or login.
        if (m_socket.State() != 7 && !ConnectToHost())
            return;

        m_bytesSent = 0;
        m_bytesWaiting = 0;
        emit Status(QStringLiteral("Sending Sender Information..."));
        m_reply = false;
        m_socket.SendData("MAIL FROM: <" + m_from.toLatin1() + ">\r\n");
        // WaitForReply returns true whenever the flag is set, even if a failure has also set
        // m_abort meanwhile, so both are tested.
        if (!WaitForReply(m_reply, m_messageTimeout, true) || m_abort)
            return;

        emit Status(QStringLiteral("Sending Recipient Information..."));
        // Every address gets its own RCPT TO and its own reply. The Bcc addresses appear only
        // here; headerBlock does not write them, which keeps them hidden from the other
        // recipients.
        for (const QStringList* list : { &m_to, &m_cc, &m_bcc })
            for (const QString& address : *list) {
                m_reply = false;
                m_socket.SendData("RCPT TO: <" + address.toLatin1() + ">\r\n");
                if (!WaitForReply(m_reply, m_messageTimeout, true) || m_abort)
                    return;
            }

        emit Status(QStringLiteral("Sending Message..."));
        // DATA is answered with 354, which sets m_dataGoAhead and not m_reply. The message text
        // may start only after that.
        m_dataGoAhead = false;
        m_socket.SendData("DATA\r\n");
        if (!WaitForReply(m_dataGoAhead, m_messageTimeout, true) || m_abort)
            return;

        m_reply = false;
        if (!sendMessage(multipart, related))
            return;
        m_reply = false;
        // A line holding only a dot ends the message. The server accepts the mail with its reply
        // to this line, so success is reported only after it.
        m_socket.SendData(".\r\n");
        if (!WaitForReply(m_reply, m_messageTimeout, true))
            return;
        emit Progress(100);
        emit Status(QStringLiteral("Transmission Complete..."));
        // The connection is closed before SendSuccesful is emitted, so a handler that sends the
        // next message starts with a new connection.
        if (!m_held)
            CloseConnection();
        emit SendSuccesful();
    } catch (...) {
        AddError(currentFailure());
        RaiseSendFailed();
    }
}

QByteArray clsSendMail::fromValue() const
{
    const QByteArray name = m_fromName.trimmed().isEmpty() ? '"' + m_from.toLatin1() + '"'
                                                           : sendmailtext::EncodeHeaderWord(m_fromName, true);
    return name + " <" + m_from.toLatin1() + '>';
}

QByteArray clsSendMail::addressList(const QStringList& addresses, const QStringList& names) const
{
    QByteArrayList entries;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QString name = i < names.size() ? names[i] : QString();
        const QByteArray shown = name.isEmpty() ? '"' + addresses[i].trimmed().toLatin1() + '"'
                                                : sendmailtext::EncodeHeaderWord(name, true);
        entries << shown + " <" + addresses[i].toLatin1() + '>';
    }
    // Every address after the first goes on a line of its own that begins with a tab. Mail readers
    // take such a line as the continuation of the same header; without the tab it would be read as
    // a new header.
    return entries.join(", \r\n\t");
}

QByteArray clsSendMail::MakeMessageID() const
{
    // Twenty numbers from 0 to 60, together with the time in UTC, form the part before the "@" and
    // keep two messages of the same moment apart.
    QList<uint32_t> random;
    for (int i = 0; i < 20; ++i)
        random << QRandomGenerator::global()->bounded(61u);
    const QDateTime now = platform::Clock::instance().now();
    // The local address is known only on a connected socket, so this runs after the connection is
    // made. If that address has no name, the remote host's name is used.
    QString host = modMXQuery::HostFromIP(m_socket.LocalIP());
    if (host.isEmpty())
        host = m_socket.RemoteHost();
    return sendmailtext::MessageIdLocalPart(now.toUTC(), random) + '@' + host.toLatin1();
}

QByteArray clsSendMail::headerBlock(bool multipart, bool related, const QByteArray& boundary) const
{
    QByteArray h;
    h += "Message-ID: <" + MakeMessageID() + ">\r\n";
    h += "From: " + fromValue() + "\r\n";
    h += "To: " + addressList(m_to, m_toNames) + "\r\n";
    const QByteArray cc = addressList(m_cc, m_ccNames);
    // An empty list gives an empty value, and then the Cc header is left out.
    if (!cc.isEmpty())
        h += "Cc: " + cc + "\r\n";
    h += "Subject: " + sendmailtext::EncodeHeaderWord(m_subject, false) + "\r\n";
    if (!m_replyTo.isEmpty())
        h += "Reply-to: <" + m_replyTo.toLatin1() + ">\r\n";
    h += "Date: " + sendmailtext::FormatMailDate(platform::Clock::instance().now(), m_timeZone) + "\r\n";
    // Everything in this block exists only in the MIME form. The plain form ends its header after
    // the date.
    if (m_encodeType == 0) {
        h += "MIME-Version: 1.0\r\n";
        if (m_priority != 3) {
            h += "X-Priority: " + QByteArray::number(m_priority) + "\r\n";
            h += "X-MSMail-Priority: " + m_priorityText.toLatin1() + "\r\n";
        }
        if (m_receipt)
            h += "Disposition-Notification-To: " + fromValue() + "\r\n";
        if (multipart) {
            h += related ? "Content-Type: multipart/related;\r\n" : "Content-Type: multipart/mixed;\r\n";
            // The blank line ends the message header, and the next boundary line opens the first
            // part. The content lines further down then belong to that part; without attachments
            // the same lines still belong to the message header.
            h += "\tboundary=\"" + boundary + "\"\r\n\r\n";
            h += "This is a multi-part message in MIME format.\r\n\r\n";
            h += "--" + boundary + "\r\n";
        }
        h += m_asHtml ? "Content-Type: text/html;\r\n" : "Content-Type: text/plain;\r\n";
        h += sendmailtext::IsLatin1(m_body) ? "\tcharset=\"iso-8859-1\"\r\n" : "\tcharset=\"utf-8\"\r\n";
        h += m_eightBit ? "Content-Transfer-Encoding: 8bit\r\n" : "Content-Transfer-Encoding: 7bit\r\n";
        if (m_asHtml && !m_contentBase.isEmpty())
            h += "Content-Base: \"" + m_contentBase.toLatin1() + "\"\r\n";
    }
    // Ends the header, or the first part's header in a multipart message, so that the body can
    // follow directly.
    h += "\r\n";
    return h;
}

bool clsSendMail::sendMessage(bool multipart, bool related)
{
    // Made once and handed on, because the header, each part and the closing line must carry the
    // same boundary.
    const QByteArray boundary = multipart ? sendmailtext::Boundary(platform::Clock::instance().now()) : QByteArray();
    if (!sendAll(headerBlock(multipart, related, boundary)))
        return false;
    // The added line end makes sure that a boundary, or the final dot of send(), starts on a new
    // line even if the body does not end with one.
    if (!sendAll(bodyBytes() + "\r\n"))
        return false;
    if (!m_attachmentPaths.isEmpty()) {
        if (!sendAll("\r\n"))
            return false;
        for (qsizetype i = 0; i < m_attachmentPaths.size(); ++i) {
            const QString& name = m_attachmentNames[i];
            emit Status((m_embedded.value(i) ? QStringLiteral("Sending Embedded File, ")
                                             : QStringLiteral("Sending Attachment, "))
                + name + QStringLiteral("..."));
            if (m_encodeType != 0) {
                // No boundary or part header is written here, as a UU block marks its own
                // beginning and end.
                if (!SendFile(int(i), 1))
                    return false;
                continue;
            }
            QByteArray part = "--" + boundary + "\r\n";
            part += "Content-Type: " + GetContentType(name).toLatin1() + ";\r\n";
            part += "\tname=\"" + name.toLatin1() + "\"\r\n";
            part += "Content-Transfer-Encoding: base64\r\n";
            part += "Content-Disposition: attachment;\r\n";
            part += "\tfilename=\"" + name.toLatin1() + "\"\r\n";
            // The Content-ID is the file's name; it is what lets the HTML text refer to a file
            // sent along in a related message.
            if (m_embedded.value(i) && related)
                part += "Content-ID: <" + name.toLatin1() + ">\r\n";
            part += "\r\n";
            if (!sendAll(part) || !SendFile(int(i), 0) || !sendAll("\r\n"))
                return false;
        }
    }
    // The two extra hyphens mark this boundary as the last one, after which no further part
    // follows.
    if (multipart && !sendAll("--" + boundary + "--\r\n"))
        return false;
    return !m_abort;
}

// Streams one attachment: mode 0 Base64 lines, mode 1 a UU block ("begin 600 <name>", the
// data lines, "`", "end"), piece by piece, never the whole file at once.
bool clsSendMail::SendFile(int index, int mode)
{
    try {
        const QString& path = m_attachmentPaths[index];
        if (mode == 0) {
            const platform::ReadOnlyFile file(QFile::encodeName(path).toStdString());
            // Raised into this method's own catch block, which lists the text and reports
            // SendFailed. A file can vanish between setAttachment and here.
            if (!file.isOpen())
                Raise(53, QStringLiteral("clsSendMail.SendFile"), QStringLiteral("File not found: ") + path);
            platform::SourceReader reader(file.fd(), file.path());
            reader.begin();
            QByteArray piece(kBase64Piece, Qt::Uninitialized);
            while (const size_t n = reader.read(piece.data(), size_t(piece.size()))) {
                // Tested for each piece, because sendAll may have run the event loop and the
                // connection may have ended there.
                if (m_socket.State() != 7)
                    Raise(40006, QStringLiteral("clsSendMail.SendFile"), QStringLiteral("Socket not Open"));
                if (!sendAll(sendmailtext::EncodeBase64Bytes(piece.first(qsizetype(n)))))
                    return false;
            }
            // Noted only after the last read. A file that changed while it was read does not stop
            // the message; it is recorded in m_changed.
            noteChange(path, { reader.end(), reader.size() });
            return true;
        }
        modUUEncode::UUEncoder encoder(path.toLocal8Bit());
        bool first = true;
        while (!encoder.atEnd()) {
            QByteArray part;
            encoder.appendNext(part, 45 * 256);
            // The search text is ten characters long, which is what replace removes. Only the
            // first piece can hold the block's heading, so data that happens to look like it later
            // on is left alone.
            if (first && part.startsWith("begin 664 "))
                part.replace(0, 10, "begin 600 "); // the mode the receiver gives the file
            first = false;
            // The server removes one leading dot from each line, and a line with only a dot would
            // end the message. Doubling the dot prevents both; Base64 has no dot, so mode 0 does
            // without this.
            mailmessage::DotStuff(part); // a data line may begin with "."
            if (m_socket.State() != 7)
                Raise(40006, QStringLiteral("clsSendMail.SendFile"), QStringLiteral("Socket not Open"));
            if (!sendAll(part))
                return false;
        }
        noteChange(path, encoder.reading());
        return true;
    } catch (...) {
        AddError(currentFailure());
        RaiseSendFailed();
        m_abort = true;
        return false;
    }
}

void clsSendMail::noteChange(const QString& path, const platform::ReadingEnd& reading)
{
    // Files that stayed the same are not recorded, and send() empties the list at its start, so it
    // describes the latest message only.
    if (reading.state != platform::SourceState::Unchanged)
        m_changed.emplace_back(QFile::encodeName(path), reading);
}
