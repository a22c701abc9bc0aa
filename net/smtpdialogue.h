#pragma once

#include "net/mailmessage.h"
#include "net/smtpreply.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class MailWindow;

// The client side of the SMTP conversation of the live mail path, run by the notifications
// of the window's socket and the ticks of its mail timer. One attempt at a time:
//   connecting -> composing -> greeting -> [EHLO, AUTH LOGIN, user, password | HELO]
//   -> MAIL FROM -> RCPT TO -> DATA -> message -> QUIT.
// The message is made while it is sent (mailmessage::MessageStream): the next piece is
// encoded and handed to the socket when the socket has sent the last one, so memory stays
// bounded whatever the attachments' size.
// Each state waits for one whole reply (SmtpReplyParser) and accepts one code; the next
// step is sent directly from the reply handler. Every wait is timed by the mail timer:
// the 30th tick without a reply ends the attempt as timed out (a large message's transfer
// resets the count as it progresses). A server name that does not resolve, a refused, lost
// or failing connection, an unexpected or malformed reply, a refused value and a local
// error each end the attempt at once, naming the cause; every ending
// closes the socket, enables the preferences dialog's test button and clears
// TestMailPending, and for a backup mail sets MailFinished. Reads the mail values of
// modMail; never logs or shows the password.
class SmtpDialogue : public QObject
{
    Q_OBJECT
public:
    enum class State {
        Idle,
        Connecting,   // connection requested, waiting for Connected
        Composing,    // checking the message's attachments; replies collect meanwhile
        Greeting,     // waiting for 220
        Hello,        // EHLO or HELO sent, waiting for 250
        AuthLogin,    // AUTH LOGIN sent, waiting for 334
        AuthUser,     // user name sent, waiting for 334
        AuthPassword, // password sent, waiting for 235
        MailFrom,     // waiting for 250
        RcptTo,       // waiting for 250
        Data,         // waiting for 354
        Message,      // sending the message and its end marker, then waiting for 250
    };
    Q_ENUM(State)

    static constexpr int kTimeoutTicks = 30;

    explicit SmtpDialogue(MailWindow& window, QObject* parent = nullptr);
    ~SmtpDialogue() override;

    State state() const { return m_state; }
    bool busy() const { return m_state != State::Idle; }
    bool testMail() const { return m_testMail; }

    // Marks an attempt as begun (SendMail is preparing it); refused attempts test busy().
    void reserve(bool testMail);
    // Enables the mail timer and asks the socket to connect; throws what the socket throws.
    void connectTo(const QString& host, int port);
    // Ends a reserved attempt that never connected (SendMail's early returns and errors).
    void abandon(bool setFinished);

    // Handlers of the socket's and the timer's notifications.
    void Winsock2_Connect();
    void Winsock2_DataArrival(int32_t bytesTotal);
    void Winsock2_Close();
    void Winsock2_Error(int number, const QString& description);
    void Winsock2_SendProgress(int32_t bytesSent, int32_t bytesRemaining);
    void mailTimer_Timer();
    // Closes the socket and enables the preferences dialog's test button.
    void CloseMailSocket();

    // The status text; marked texts are mirrored into the run window for a backup mail.
    void setStatus(const QString& text, bool mirrored);

private:
    void compose();
    void takeReplies();
    void onReply(int code, const QByteArray& text);
    void sendCommand(State next, const QByteArray& verb, const QByteArray& argument = {});
    void sendMailFrom();
    void sendNextPiece();
    // Hands the message's changed, gone and left-out attachments to modMail's lists.
    void keepAttachmentOutcomes();
    // The failure reason of a reply that refuses the step: the server and its reply.
    static QString refusal(const QByteArray& reply);
    bool cancelled() const;
    void startWaiting();

    void succeed();
    void fail(const QString& status, bool mirrored, const QString& reason = {});
    void cancelExit();
    void timeOut();
    void finish();

    MailWindow& m_window;
    State m_state = State::Idle;
    bool m_testMail = false; // kind of the running attempt, fixed when it begins
    quint64 m_attempt = 0;   // counts attempts, so a handler can tell that its attempt ended
    SmtpReplyParser m_replies;
    std::unique_ptr<mailmessage::MessageStream> m_message; // the message still to send; null once its end marker is out
    bool m_sending = false;                                // inside the socket's SendData of a piece
    bool m_sendAgain = false;                              // the socket took a piece whole while SendData ran
};
