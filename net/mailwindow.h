#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QTimer;

// What the mail path needs of the window it runs in (the main window): its socket control,
// its mail timer, its status bar, and the preferences dialog. The main window implements
// MailWindow and registers it with modMail::SetMailWindow when it loads (nullptr when it
// unloads); everything is called on the program's one thread.

// The socket control as the mail dialogue uses it: an asynchronous TCP socket whose
// notifications arrive as signals on the program's thread.
class MailSocket : public QObject
{
    Q_OBJECT
public:
    enum { sckClosed = 0, sckConnected = 7, sckError = 9 };

    using QObject::QObject;
    // Starts connecting and returns at once; Connected follows once the connection stands.
    // Throws VbError when the socket is not closed or the request cannot be made.
    virtual void Connect(const QString& host, int port) = 0;
    virtual QString RemoteHost() const = 0;
    virtual QString LocalHostName() const = 0;
    virtual int State() const = 0; // sckClosed, sckConnected, sckError, or another value while busy
    // Queues the bytes; they leave in call order. Throws VbError when the socket cannot send.
    virtual void SendData(const QByteArray& data) = 0;
    virtual QByteArray GetData() = 0; // everything received so far, removed from the socket
    virtual void Close() = 0;         // closes; the socket can connect again afterwards

signals:
    void Connected();
    void DataArrival(qint64 bytesTotal);
    void Closed();                                   // the peer closed the connection
    void Error(int number, const QString& description);
    void SendProgress(qint64 bytesSent, qint64 bytesRemaining);
};

class MailWindow
{
public:
    virtual ~MailWindow() = default;
    virtual MailSocket& Winsock2() = 0;        // the socket control used only by the mail path
    virtual QTimer& mailTimer() = 0;           // a 1000 ms timer, disabled until the mail path enables it
    virtual void setMailStatus(const QString& text) = 0; // first panel of the status bar
    virtual void enableTestMailButton() = 0;   // enables the preferences dialog's cmdSend
    virtual void showPrefsModeless() = 0;      // loads the preferences dialog and shows it without waiting
};
