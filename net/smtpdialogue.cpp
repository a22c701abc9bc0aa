/*
 * Sends one mail at a time over the window's socket, as a state machine driven by socket signals
 * and a timer. An attempt starts with reserve() and then connectTo(); once connected, the message
 * is composed, and from then on each accepted reply sends the next command until the message goes
 * out piece by piece. Success, failure, cancel, timeout and abandon() all end in finish(), which
 * returns to Idle. The outcome is left in shared modMail variables such as MailSucceeded,
 * FailureReason and MailFinished, which a test mail does not set.
 */
#include "smtpdialogue.h"

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/views.h"
#include "net/mailmessage.h"
#include "net/mailwindow.h"
#include "net/modMail.h"
#include "net/socketcontrol.h"
#include "platform/clock.h"

#include <QPointer>
#include <QTimer>

using namespace modMail;

namespace {

// Such a character in a command argument could end the SMTP line early and turn the rest into a
// command of its own.
bool hasLineBreakOrNul(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

// The code each waiting state accepts.
int acceptedCode(SmtpDialogue::State state)
{
    using S = SmtpDialogue::State;
    switch (state) {
    case S::Greeting: return 220;
    case S::Hello: return 250;
    case S::AuthLogin: return 334;
    case S::AuthUser: return 334;
    case S::AuthPassword: return 235;
    case S::MailFrom: return 250;
    case S::RcptTo: return 250;
    case S::Data: return 354;
    case S::Message: return 250;
    // Idle, Connecting and Composing expect no reply; waitingForReply() tells them by the negative
    // value.
    default: return -1;
    }
}

bool waitingForReply(SmtpDialogue::State state)
{
    return acceptedCode(state) > 0;
}

} // namespace

SmtpDialogue::SmtpDialogue(MailWindow& window, QObject* parent) : QObject(parent), m_window(window)
{
    // The connections last as long as this object, not one attempt, so signals can arrive between
    // attempts; the slots therefore check m_state before acting on them.
    SocketControl& socket = m_window.Winsock2();
    connect(&socket, &SocketControl::OnConnect, this, &SmtpDialogue::Winsock2_Connect);
    connect(&socket, &SocketControl::OnDataArrival, this, &SmtpDialogue::Winsock2_DataArrival);
    connect(&socket, &SocketControl::OnClose, this, &SmtpDialogue::Winsock2_Close);
    connect(&socket, &SocketControl::OnError, this,
        [this](int16_t number, const QString& description, int32_t, const QString&, const QString&, int32_t, bool&) {
            Winsock2_Error(number, description);
        });
    connect(&socket, &SocketControl::OnSendProgress, this, &SmtpDialogue::Winsock2_SendProgress);
    connect(&m_window.mailTimer(), &QTimer::timeout, this, &SmtpDialogue::mailTimer_Timer);
}

SmtpDialogue::~SmtpDialogue()
{
    if (!busy())
        return;
    // The reason is stored before abandon() sets MailFinished, so whoever reacts to that flag
    // finds it.
    if (!m_testMail)
        FailureReason = QStringLiteral("The mail attempt ended: the main window was closed");
    abandon(true);
}

void SmtpDialogue::setStatus(const QString& text, bool mirrored)
{
    m_window.setMailStatus(text);
    if (RunView* run = views::runWindow(); mirrored && !m_testMail && run)
        run->setStatus(text);
}

bool SmtpDialogue::cancelled() const
{
    return !m_testMail && CancelRequested; // a test mail has no cancel control and ignores a run's
}

void SmtpDialogue::reserve(bool testMail)
{
    // compose() and a queued sendNextPiece() compare this number to notice that their attempt has
    // ended and another one has begun.
    ++m_attempt;
    m_testMail = testMail;
    m_state = State::Connecting;
    m_replies.clear();
    m_message.reset();
}

void SmtpDialogue::connectTo(const QString& host, int port)
{
    // The timer is already running when Connect is called, so an attempt that ends inside that
    // call can still stop it in finish().
    MailConnectSeconds = 0;
    m_window.mailTimer().start();
    m_window.Winsock2().Connect(host, port);
}

void SmtpDialogue::abandon(bool setFinished)
{
    const bool wasConnecting = m_state != State::Idle;
    if (wasConnecting && m_window.Winsock2().State() != clsFtpSocket::sckClosed)
        m_window.Winsock2().Close();
    if (setFinished && !m_testMail)
        MailFinished = true;
    finish();
}

void SmtpDialogue::startWaiting()
{
    MailConnectSeconds = 0;
    // A running timer is not restarted, so the first tick of a wait may come sooner than a whole
    // interval.
    if (!m_window.mailTimer().isActive())
        m_window.mailTimer().start();
}

void SmtpDialogue::Winsock2_Connect()
{
    if (m_state != State::Connecting)
        return; // a late notification of an attempt that already ended
    if (cancelled())
        return cancelExit();
    m_window.mailTimer().stop(); // composing is local work; the waits time themselves again
    MailConnectSeconds = 0;
    // While Composing, replies are collected but not acted on, so a greeting that arrives early
    // waits until compose() is done.
    m_state = State::Composing;
    compose();
}

void SmtpDialogue::compose()
{
    // The event loop runs while the attachments are read: the window may unload and
    // release this dialogue meanwhile, which then must not be touched again.
    const QPointer<SmtpDialogue> self(this);
    const quint64 attempt = m_attempt;
    mailmessage::MailMessageInput in;
    in.testMail = m_testMail;
    in.from = MailFrom;
    in.to = MailTo;
    in.product = modQuillon::BrandingProduct.toUtf8();
    in.company = modQuillon::BrandingCompany.toUtf8();
    in.webSite = modQuillon::BrandingWebSite.toUtf8();
    in.now = platform::Clock::instance().now();
    if (!m_testMail)
        in.leftOut = MailLeftOut;
    std::unique_ptr<mailmessage::MessageStream> message;
    try {
        in.subject = MailSubject;
        // Checked before the message is built. The error raised is caught below and ends the
        // attempt in the same way as one from the attachments.
        for (const auto& [name, value] :
            { std::pair { "sender", in.from }, { "recipient", in.to }, { "subject", in.subject } })
            if (hasLineBreakOrNul(value))
                Raise(errornumbers::kInvalidProcedureCall, "frmMain.Winsock2_Connect",
                    QStringLiteral("The mail %1 holds a line break and cannot be sent").arg(QLatin1String(name)));
        if (RunView* run = views::runWindow(); !m_testMail && run && !MailAttachments.isEmpty())
            run->setStatus(QStringLiteral("Encoding Attachments... please wait"));
        message = std::make_unique<mailmessage::MessageStream>(in, MailAttachments);
    } catch (...) {
        // self has to be tested first: the other two are members and must not be read once the
        // object is gone. The error of an attempt that has ended is dropped.
        if (!self || m_attempt != attempt || m_state != State::Composing)
            return;
        modErrHandler::SetErrFromCurrentException();
        const QString description = Err.Description;
        Err.Clear();
        return fail(QStringLiteral("Error: ") + description, true, description);
    }
    if (!self || m_attempt != attempt || m_state != State::Composing)
        return; // the attempt ended while the run window showed the status
    if (cancelled())
        return cancelExit();
    // Stored only now, so the message of an ended attempt dies with the local pointer instead of
    // replacing that of a newer one.
    m_message = std::move(message);
    if (m_message->carriesNothing()) { // no mail without a file: the server gets no message
        const QString reason = QString::fromLatin1(mailmessage::kNothingAttachedText);
        return fail(QStringLiteral("Error: ") + reason, true, reason);
    }
    setStatus(QStringLiteral("Connected"), true);
    m_state = State::Greeting;
    startWaiting();
    // The greeting may already lie in the parser from the composing phase, and no further arrival
    // need come to trigger its handling.
    takeReplies();
}

void SmtpDialogue::Winsock2_DataArrival(int32_t)
{
    QByteArray data;
    // The data is fetched whatever the state, then dropped in Idle and Connecting; during
    // Composing it is fed to the parser for takeReplies() to read later.
    m_window.Winsock2().GetData(data);
    if (m_state == State::Idle || m_state == State::Connecting)
        return;
    m_replies.feed(data);
    if (m_state != State::Composing)
        takeReplies();
}

void SmtpDialogue::takeReplies()
{
    // One arrival can hold several replies or part of one. onReply() moves the state on, and the
    // loop ends once no reply is expected, as after fail().
    while (waitingForReply(m_state)) {
        const SmtpReplyParser::Reply reply = m_replies.take();
        if (reply.status == SmtpReplyParser::Status::Incomplete)
            return;
        if (reply.status == SmtpReplyParser::Status::Malformed)
            return fail(QStringLiteral("Error: ") + QString::fromLatin1(reply.text), m_state != State::Greeting,
                refusal(reply.text));
        onReply(reply.code, reply.text);
    }
}

void SmtpDialogue::sendCommand(State next, const QByteArray& verb, const QByteArray& argument)
{
    if (hasLineBreakOrNul(argument))
        return fail(QStringLiteral("Error: a value of the mail holds a line break and cannot be sent"), true,
            QStringLiteral("A value of the mail holds a line break and cannot be sent"));
    // State and wait are set before SendData, so that an answer is judged against the code of this
    // command and not of the one before.
    m_state = next;
    startWaiting();
    m_window.Winsock2().SendData(verb + argument + "\r\n");
}

void SmtpDialogue::onReply(int code, const QByteArray& text)
{
    // Any other code ends the attempt, such as 550 in answer to RCPT TO. A refusal at the greeting
    // is shown in the mail window but not mirrored to the run window; for a real mail the reason
    // is kept either way.
    if (code != acceptedCode(m_state))
        return fail(QStringLiteral("Error: ") + QString::fromLatin1(text), m_state != State::Greeting, refusal(text));
    if (cancelled())
        return cancelExit();
    try {
        switch (m_state) {
        case State::Greeting:
            setStatus(QStringLiteral("Receiving Welcome Message"), true);
            // AUTH belongs to the extended protocol, which EHLO opens; without a login the plain
            // HELO is enough.
            return sendCommand(State::Hello, MailUseAuth ? "EHLO " : "HELO ",
                m_window.Winsock2().LocalHostName().toUtf8());
        case State::Hello:
            if (!MailUseAuth)
                return sendMailFrom();
            setStatus(QStringLiteral("Requesting Authentication"), true);
            return sendCommand(State::AuthLogin, "AUTH LOGIN");
        case State::AuthLogin:
            setStatus(QStringLiteral("Sending Encoded Username"), true);
            // The Base64 text is the whole line: it answers the server's 334 prompt, which takes
            // no verb.
            return sendCommand(State::AuthUser, modGeneral::Base64Encode(MailUser, 0));
        case State::AuthUser: return sendCommand(State::AuthPassword, modGeneral::Base64Encode(MailPassword, 0));
        case State::AuthPassword: setStatus(QStringLiteral("AUTH OK"), true); return sendMailFrom();
        case State::MailFrom:
            setStatus(QStringLiteral("Sending Mail TO"), true);
            return sendCommand(State::RcptTo, "RCPT TO:<", MailTo + ">");
        case State::RcptTo:
            setStatus(QStringLiteral("Sending Email Data"), false);
            return sendCommand(State::Data, "DATA");
        case State::Data: {
            setStatus(QStringLiteral("Sending Mail . . ."), true);
            setStatus(QStringLiteral("Sending Attachment"), true);
            // The state changes first, because sendNextPiece() does nothing outside Message. The
            // next reply awaited is the 250 that follows the end marker.
            m_state = State::Message;
            startWaiting();
            return sendNextPiece();
        }
        case State::Message:
            // The 250 has accepted the mail, so the attempt succeeds without waiting for an answer
            // to QUIT.
            m_window.Winsock2().SendData("QUIT\r\n");
            setStatus(QStringLiteral("Message Sent"), true);
            return succeed();
        default: return;
        }
    } catch (...) {
        modErrHandler::SetErrFromCurrentException();
        const QString description = Err.Description;
        Err.Clear();
        fail(QStringLiteral("Error: ") + description, true, description);
    }
}

QString SmtpDialogue::refusal(const QByteArray& reply)
{
    return QStringLiteral("The mail server %1 refused: %2")
        .arg(QString::fromUtf8(MailServer), QString::fromLatin1(reply).trimmed());
}

void SmtpDialogue::sendMailFrom()
{
    setStatus(QStringLiteral("Sending Mail FROM"), false);
    sendCommand(State::MailFrom, "MAIL FROM:<", MailFrom + ">");
}

// Hands the socket the next piece of the message, dot-stuffed, and after the last one the
// end marker. Called again when the socket has sent everything it was given; a socket that
// takes a piece whole inside SendData gets the next one from the event loop, not by recursion.
void SmtpDialogue::sendNextPiece()
{
    // m_message is empty once the last piece has been taken, so progress signals that follow find
    // nothing to send.
    if (m_state != State::Message || !m_message)
        return;
    // Set while SendData runs below: a progress signal raised inside it only leaves a note, and
    // the next piece is requested after the return.
    if (m_sending) {
        m_sendAgain = true;
        return;
    }
    if (cancelled())
        return cancelExit();
    QByteArray piece;
    try {
        piece = m_message->next();
    } catch (...) { // an attachment could not be read
        modErrHandler::SetErrFromCurrentException();
        const QString description = Err.Description;
        Err.Clear();
        return fail(QStringLiteral("Error: ") + description, true, description);
    }
    // Stuffing comes before the end marker is appended, or the marker's own dot would be doubled
    // and the server would not see the end.
    mailmessage::DotStuff(piece);
    if (m_message->atEnd()) {
        // The outcomes are read before the reset; finish() later finds no message and leaves them
        // as they are.
        keepAttachmentOutcomes();
        piece.append("\r\n.\r\n");
        m_message.reset();
    }
    m_sending = true;
    m_sendAgain = false;
    try {
        m_window.Winsock2().SendData(piece);
    } catch (...) { // the connection failed
        m_sending = false;
        modErrHandler::SetErrFromCurrentException();
        const int number = Err.Number;
        const QString description = Err.Description;
        Err.Clear();
        return Winsock2_Error(number, description);
    }
    m_sending = false;
    if (m_sendAgain)
        QMetaObject::invokeMethod(
            this,
            [this, attempt = m_attempt] {
                // The attempt may have ended and a new one started before the event loop gets
                // here; the old call must not request the new one's pieces.
                if (m_attempt == attempt)
                    sendNextPiece();
            },
            Qt::QueuedConnection);
}

void SmtpDialogue::Winsock2_Close()
{
    // A close while connecting is ignored; an error or the timeout ends that phase. During
    // Composing it does fail the attempt, and compose() notices by the changed state.
    if (m_state == State::Idle || m_state == State::Connecting)
        return;
    const QString reason
        = QStringLiteral("The mail server %1 closed the connection").arg(QString::fromUtf8(MailServer));
    fail(QStringLiteral("Error: ") + reason, true, reason);
}

void SmtpDialogue::Winsock2_Error(int number, const QString& description)
{
    // A socket error ends the attempt at once, naming its cause: while connecting, a server
    // name that does not resolve or a refused connection, which waiting would not change.
    if (m_state == State::Idle)
        return;
    const QString server = QString::fromUtf8(MailServer);
    const QString reason = m_state == State::Connecting
        ? QStringLiteral("Could not connect to %1: %2").arg(server, description)
        : QStringLiteral("Mail server %1: %2 %3").arg(server).arg(number).arg(description);
    fail(QStringLiteral("Error: ") + reason, true, reason);
}

void SmtpDialogue::Winsock2_SendProgress(int32_t, int32_t bytesRemaining)
{
    if (m_state != State::Message)
        return;
    MailConnectSeconds = 0; // a large message is still moving: the wait is not idle
    if (bytesRemaining == 0)
        sendNextPiece();
}

void SmtpDialogue::mailTimer_Timer()
{
    if (m_state == State::Idle || m_state == State::Composing) {
        m_window.mailTimer().stop();
        return;
    }
    // A cancel during a silent wait is noticed here, at the next tick.
    if (cancelled())
        return cancelExit();
    switch (m_state) {
    case State::Connecting:
    case State::Hello:
    case State::AuthLogin:
    case State::AuthUser:
    case State::AuthPassword:
        m_window.setMailStatus(QStringLiteral("Connecting to Mail Server %1... (%2)")
                                   .arg(m_window.Winsock2().RemoteHost())
                                   .arg(MailConnectSeconds));
        break;
    default: break; // the other waits count silently
    }
    // startWaiting() sets the count back to 0, so the limit applies to each wait by itself and not
    // to the whole dialogue.
    ++MailConnectSeconds;
    if (MailConnectSeconds >= kTimeoutTicks)
        timeOut();
}

void SmtpDialogue::CloseMailSocket()
{
    m_window.Winsock2().Close();
    m_window.enableTestMailButton();
}

void SmtpDialogue::succeed()
{
    // The result is set before MailFinished, so it is in place once that flag is seen.
    if (!m_testMail)
        MailSucceeded = true;
    CloseMailSocket();
    if (!m_testMail)
        MailFinished = true;
    finish();
}

void SmtpDialogue::fail(const QString& status, bool mirrored, const QString& reason)
{
    setStatus(status, mirrored);
    CloseMailSocket();
    if (!m_testMail) {
        if (!reason.isEmpty())
            FailureReason = reason;
        MailFinished = true;
    }
    finish();
}

void SmtpDialogue::cancelExit()
{
    // A cancel sets neither FailureReason nor MailSucceeded; CancelRequested already tells the
    // cause.
    CloseMailSocket();
    if (!m_testMail)
        MailFinished = true;
    finish();
}

void SmtpDialogue::timeOut()
{
    CloseMailSocket();
    const QString reason = QStringLiteral("Could not connect to %1 - timed out").arg(QString::fromUtf8(MailServer));
    setStatus(QStringLiteral("Error: ") + reason, false);
    if (!m_testMail) {
        FailureReason = reason; // the destination fails; the run goes on with the next
        MailFinished = true;
    }
    finish();
}

void SmtpDialogue::keepAttachmentOutcomes()
{
    MailAttachmentsChanged = m_message->changed();
    MailAttachmentsGone = m_message->gone();
    MailAttachmentsLeftOut = m_message->leftOut();
}

void SmtpDialogue::finish()
{
    // An attempt that ended before its message did still tells which attachments it found
    // gone or could not read.
    if (m_message && !m_testMail)
        keepAttachmentOutcomes();
    m_window.mailTimer().stop();
    m_state = State::Idle;
    m_replies.clear();
    m_message.reset();
    m_sending = false;
    // The password serves one attempt: it is overwritten with zeros, then emptied, and has to be
    // set again before the next one. This also happens when abandon() is called while Idle.
    MailPassword.fill('\0');
    MailPassword.clear();
    TestMailPending = false;
}
