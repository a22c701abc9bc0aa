#pragma once

#include "net/clsFtpSocket.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>

// The asynchronous TCP socket control of the mail path: a thin adapter over clsFtpSocket
// with the control's members. Connect returns at once; the notifications arrive as the
// signals below, emitted directly on the program's one thread while it runs its event
// loop (a holder may run its whole dialogue inside OnConnect, waiting with
// platform::WaitUntil; the other notifications, timers and Close work inside that wait).
// Failures are thrown as VbError.
//
// States: 0 closed (also right after Close), 4 resolving, 6 connecting, 7 connected,
// 8 closing (the peer closed), 9 error.
class SocketControl : public QObject
{
    Q_OBJECT

public:
    explicit SocketControl(QObject* parent = nullptr);
    ~SocketControl() override;

    // Connects to host:port, or to RemoteHost:RemotePort when called without arguments.
    // While the control is not closed (State 0): error 40020 "Invalid operation at
    // current state". Close it first; a control in state 9 (error) must be closed too.
    void Connect(const QString& host, int32_t port);
    void Connect();

    QString RemoteHost() const { return m_remoteHost; }
    void setRemoteHost(const QString& host) { m_remoteHost = host; }
    int32_t RemotePort() const { return m_remotePort; }
    void setRemotePort(int32_t port) { m_remotePort = port; }
    QString LocalHostName() const; // this machine's name
    QString LocalIP() const;       // the connection's local address; before one, the machine's

    int16_t State() const;

    // Queues the bytes (text one byte per character) behind what is still queued; data
    // leave in call order. Not connected: error 40006 "Wrong protocol or connection state
    // for the requested transaction or request."; a socket failure is thrown.
    void SendData(const QString& text);
    void SendData(const QByteArray& data);
    void SendData(const char* text) { SendData(QString::fromLatin1(text)); }

    // Everything received so far, removed from the control; type 8 (text) only, as the
    // callers use it. An empty buffer leaves data unchanged.
    void GetData(QString& data, int32_t varType = clsFtpSocket::vbString);
    void GetData(QByteArray& data);
    int32_t BytesReceived() const;

    // Closes at once (State 0, no OnClose); the control can connect again afterwards.
    void Close();

signals:
    void OnConnect();
    void OnDataArrival(int32_t bytesTotal);
    void OnClose();
    void OnError(int16_t Number, const QString& Description, int32_t Scode, const QString& Source,
        const QString& HelpFile, int32_t HelpContext, bool& CancelDisplay);
    void OnSendProgress(int32_t bytesSent, int32_t bytesRemaining);

private:
    QString m_remoteHost;
    int32_t m_remotePort = 0;
    clsFtpSocket m_socket; // reused for every connection
};
