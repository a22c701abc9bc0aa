#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>

// One TCP (Protocol 0) or UDP (Protocol 1) socket driven without blocking. Every
// operation returns at once; what happens on the network afterwards reaches the holder
// through the signals below, emitted on the program's one thread while it runs its event
// loop (the main loop or a platform::WaitUntil inside a holder's handler). Signals are
// emitted directly (connect with the default or a direct connection, never queued), so
// a handler may call back into the object: GetData inside OnDataArrival, CloseSocket and
// Accept inside OnConnectionRequest, even delete the object (deleteLater is kinder).
//
// Failures are thrown as VbError (core/modErrHandler.h) with the Windows socket error
// number and its text from modFtpSocketSupport::GetErrorDescription; public operations
// rethrow with their own source ("clsFtpSocket.Connect", ...). A failure that happens
// while a notification is handled is reported as OnError or dropped, never thrown into
// the event loop.
//
// States (SocketState): 0 closed, 2 listening, 4 resolving, 5 resolved, 6 connecting,
// 7 connected, 8 closing, 9 error (1 open and 3 pending are never set).
//
// Typical client:
//     clsFtpSocket s;
//     connect(&s, &clsFtpSocket::OnConnect, ...);
//     s.Connect("ftp.example", 21);           // state 4 or 6 at once
//     platform::WaitUntil([&]{ return s.State() == s.sckConnected || s.State() == s.sckError; }, 30000);
// Typical active-mode data listener:
//     s.Bind(0, localIp); s.setExpectedPeerIP(serverIp); s.Listen();
//     on OnConnectionRequest(id): s.CloseSocket(); s.Accept(id);
class clsFtpSocket : public QObject
{
    Q_OBJECT

public:
    // varType values of GetData/PeekData (the variant type numbers).
    enum VarType : int32_t {
        vbInteger = 2,     // 16-bit little-endian -> short
        vbLong = 3,        // 32-bit little-endian -> int
        vbSingle = 4,      // IEEE single -> float
        vbDouble = 5,      // IEEE double -> double
        vbCurrency = 6,    // 64-bit count of ten-thousandths -> qint64 (the raw count)
        vbDate = 7,        // IEEE double days since 30 Dec 1899 -> double
        vbString = 8,      // text, one byte per character (Latin-1) -> QString
        vbBoolean = 11,    // 16-bit, -1 true, 0 false -> bool
        vbByte = 17,       // first byte -> uchar
        vbByteArray = 8209 // the bytes unchanged -> QByteArray
    };

    // Values of State.
    enum SocketState : int32_t {
        sckClosed = 0,
        sckOpen = 1,
        sckListening = 2,
        sckConnectionPending = 3,
        sckResolvingHost = 4,
        sckHostResolved = 5,
        sckConnecting = 6,
        sckConnected = 7,
        sckClosing = 8,
        sckError = 9,
    };

    explicit clsFtpSocket(QObject* parent = nullptr);
    ~clsFtpSocket() override;

    // Appends the value's bytes to the send queue and starts sending; data leave in call
    // order.
    // QByteArray as is; QString one byte per character (Latin-1); short, bool (2 bytes),
    // int, float, double, qint64 (8 bytes) and uchar in little-endian memory form.
    // TCP without a socket: 40006 "Wrong protocol or connection state for the requested
    // transaction or request."; any other failure is thrown with the socket's code and
    // the source "clsFtpSocket.SendData". OnSendProgress follows each send call (the
    // first one inside SendData), OnSendComplete (posted, never from inside SendData)
    // once everything has gone out.
    void SendData(const QVariant& varData);
    void SendData(const QByteArray& data) { SendData(QVariant(data)); }
    void SendData(const QString& text) { SendData(QVariant(text)); }
    void SendData(const char* text) { SendData(QVariant(QString::fromLatin1(text))); }

    // Copies (PeekData) or takes (GetData) the first maxLen bytes of the receive buffer,
    // all of it when maxLen is missing, 0, negative or larger than the buffer. varType
    // missing: varData becomes text (QString); otherwise see VarType. An empty buffer
    // leaves varData unchanged. BytesReceived becomes what remains.
    void PeekData(QVariant& varData, const QVariant& varType = QVariant(), const QVariant& maxLen = QVariant());
    void GetData(QVariant& varData, const QVariant& varType = QVariant(), const QVariant& maxLen = QVariant());
    // Byte and text forms of GetData for holders that know what they want (an empty
    // buffer leaves the argument unchanged).
    void GetData(QByteArray& data, int32_t maxLen = 0);
    void GetData(QString& text, int32_t maxLen = 0);

    // Listens (backlog 5) on LocalIP:LocalPort, binding first when not bound; State 2.
    void Listen();
    // Starts a connect to a dotted address (State 6) or a host name (State 4, look-up
    // first). Arguments override RemoteHost / RemotePort when given (a port is taken
    // when it converts to a number). Empty host: 10049. No socket could be made: 10038.
    void Connect(const QVariant& strRemoteHost = QVariant(), const QVariant& lngRemotePort = QVariant());
    // Connected: shuts the sending side down (State 8); the peer's close then ends in
    // OnClose. Any other state: the socket is closed at once, State 0, no OnClose.
    void CloseSocket();
    // Closes the socket at once whatever the state: State 0, no OnClose, pending
    // notifications dropped. (For the socket control's Close.)
    void Abort();
    // Binds to strLocalIP (empty: any) and lngLocalPort (0: keep LocalPort).
    void Bind(int32_t lngLocalPort = 0, const QString& strLocalIP = QString());
    // Takes over a socket that OnConnectionRequest announced: State 7. A socket the
    // object still holds (the listener) is closed first. Only handles
    // announced by a listening clsFtpSocket are taken; when ExpectedPeerIP is set, a
    // socket whose peer has another address is closed and refused (10013).
    void Accept(int32_t requestID);

    int32_t State() const { return m_state; }
    int32_t SocketHandle() const { return m_socketHandle; }
    int32_t RemotePort() const { return m_remotePort; }
    void setRemotePort(int32_t NewValue) { m_remotePort = NewValue; }
    QString RemoteHostIP() const { return m_remoteHostIP; }
    QString RemoteHost() const { return m_remoteHost; }
    // Also sets RemoteHostIP when NewValue is a dotted address; UDP: broadcasting on
    // for an address ending in ".255", off otherwise.
    void setRemoteHost(const QString& NewValue);
    int32_t Protocol() const { return m_protocol; }
    void setProtocol(int32_t NewValue); // ignored while a socket exists
    int32_t LocalPort() const { return m_localPort; }
    void setLocalPort(int32_t NewValue) { m_localPort = NewValue; }
    QString LocalIP() const { return m_localIP; }
    // The local end's host name, looked up (once per connection) on first read; LocalIP
    // when the address has no name.
    QString LocalHostName() const;
    int32_t BytesReceived() const { return m_bytesReceived; }

    // A listening socket accepts connections from this dotted address only (empty: any).
    // Connections from other addresses are closed at once and not announced.
    QString ExpectedPeerIP() const { return m_expectedPeerIP; }
    void setExpectedPeerIP(const QString& ip) { m_expectedPeerIP = ip; }

    // Creates and registers a new socket of the present Protocol; its handle or -1.
    int32_t vbSocket();

    // For modFtpSocketSupport's dispatcher only: one socket notification (event bits
    // 1 read, 2 write, 8 accept, 16 connect, 32 close; error a Windows socket number),
    // and the end of a host look-up (address in network byte order).
    void PostSocketEvent(int32_t eventCode, int32_t errorCode);
    void PostGetHostEvent(int32_t requestHandle, uint32_t address, const QString& hostName, int32_t errorCode);

signals:
    void OnClose();
    void OnConnect();
    void OnConnectionRequest(int32_t requestID);
    void OnDataArrival(int32_t bytesTotal);
    // Scode, HelpFile, HelpContext are 0/empty; CancelDisplay is false and may be set.
    // An error notification (refused, reset...) has already closed the socket (State 9,
    // SocketHandle -1); a failed look-up leaves it. (Connect a lambda or slot: QSignalSpy
    // cannot record the bool& argument.)
    void OnError(int16_t Number, const QString& Description, int32_t Scode, const QString& Source,
        const QString& HelpFile, int32_t HelpContext, bool& CancelDisplay);
    void OnSendComplete();
    void OnSendProgress(int32_t bytesSent, int32_t bytesRemaining);

private:
    bool EnsureSocket();
    void GetBufferSizes();
    int32_t RecvToBuffer();
    void GetBufferData(QVariant& varData, const QVariant& varType, const QVariant& maxLen, bool take);
    void DestroySocket();
    void SendBufferedData();
    void ConnectTo(uint32_t address); // address in network byte order
    void ReadLocalEnd();
    void RaiseError(int32_t number, const QString& description, const QString& source);
    void HandleClose();

    int32_t m_pendingContinuation = 0; // after a look-up: 0 connect, 1 send (UDP)
    int32_t m_protocol = 0;            // 0 TCP, 1 UDP
    int32_t m_state = 0;               // see the table above
    int32_t m_bytesReceived = 0;       // bytes counted into the receive buffer
    mutable QString m_localHostName;   // looked up lazily from m_localIP
    mutable bool m_localHostNameKnown = false;
    QString m_localIP;       // local end; also what Bind uses
    int32_t m_localPort = 0; // local end; also what Bind uses
    QString m_remoteHost;    // host to reach; after a look-up its official name
    QString m_remoteHostIP;  // dotted address of the remote end
    int32_t m_remotePort = 0;
    int32_t m_socketHandle = -1;   // -1: no socket
    int32_t m_pendingLookup = 0;   // request of the look-up in progress, 0 none
    QByteArray m_sendQueue;        // handed to SendData, not yet accepted by the network
    qsizetype m_sendOffset = 0;    // bytes of m_sendQueue already sent
    int32_t m_lastError = 0;       // Windows socket number of the last failed call
    QByteArray m_recvBuffer;       // received, not yet taken by GetData
    int32_t m_sendSize = 0;        // SO_SNDBUF (UDP: largest datagram)
    int32_t m_recvSize = 0;        // SO_RCVBUF (UDP: largest datagram); one receive's size
    int32_t m_largestDatagram = 0; // from the socket service
    bool m_bound = false;          // Bind succeeded on the present socket
    bool m_sendPending = false;    // set by every send, cleared with OnSendComplete
    bool m_broadcast = false;      // SO_BROADCAST is on (UDP)
    QString m_expectedPeerIP;      // listening: the only peer accepted; empty any
};
