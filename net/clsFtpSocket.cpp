/*
 * Runs one IPv4 TCP or UDP socket by notifications: public calls start work, and PostSocketEvent
 * and PostGetHostEvent finish it and emit the signals. Connect goes through ConnectTo, after a
 * look-up when the host is a name, and ends in OnConnect; Listen leads to OnConnectionRequest,
 * whose handle goes to Accept. Outgoing bytes wait in m_sendQueue from m_sendOffset on; incoming
 * bytes gather in m_recvBuffer until GetData takes them. A handle of -1 means there is no socket.
 * DestroySocket closes the held handle and leaves m_state to its callers.
 */
#include "net/clsFtpSocket.h"

#include "core/modErrHandler.h"
#include "net/modFtpSocketSupport.h"

#include <QPointer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace modFtpSocketSupport;

namespace {

const char* const kBadState = "Wrong protocol or connection state for the requested transaction or request.";

// Raises a Windows socket error with its table text.
[[noreturn]] void RaiseSocketError(int32_t code, const char* source)
{
    Raise(code, QString::fromLatin1(source), GetErrorDescription(code));
}

// Runs body; a failure leaves with the same number and text under `source`.
template <typename F>
void WithSource(const char* source, F&& body)
{
    // With nested calls the outermost source wins: an error raised in ConnectTo reaches the caller
    // of Connect as "clsFtpSocket.Connect". Memory exhaustion becomes a VbError too, so callers
    // have one type to catch.
    try {
        body();
    } catch (const VbError& e) {
        Raise(e.number, QString::fromLatin1(source), e.description, e.systemError);
    } catch (const std::bad_alloc&) {
        Raise(errornumbers::kOutOfMemory, QString::fromLatin1(source));
    }
}

// Gives the value's bytes as they lie in memory: int32_t 1 becomes 01 00 00 00.
template <typename T>
QByteArray BytesOf(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    std::memcpy(bytes.data(), &value, sizeof(T)); // little-endian on every supported machine
    return bytes;
}

// Missing bytes count as zero and surplus ones are ignored: the single byte 05 read as int32_t
// gives 5.
template <typename T>
T ValueOf(const QByteArray& data)
{
    T value {};
    std::memcpy(&value, data.constData(), std::min<size_t>(sizeof(T), size_t(data.size())));
    return value;
}

// Limits the upper end only, so callers pass counts that are not negative.
int32_t ClampToInt32(qint64 value)
{
    return static_cast<int32_t>(std::min<qint64>(value, std::numeric_limits<int32_t>::max()));
}

} // namespace

clsFtpSocket::clsFtpSocket(QObject* parent) : QObject(parent)
{
    m_largestDatagram = InitWinsockService();
}

clsFtpSocket::~clsFtpSocket()
{
    // DestroySocket can raise when close fails, and an exception leaving a destructor would end
    // the program.
    try {
        DestroySocket();
    } catch (...) {
    }
    CloseAcceptedSockets(this);
    CleanupWinsockService();
}

// ---- sending -----------------------------------------------------------------------

void clsFtpSocket::SendData(const QVariant& varData)
{
    WithSource("clsFtpSocket.SendData", [&] {
        // UDP needs no connection, so its socket is made on first use; TCP must already have one.
        if (m_protocol == 1) {
            if (!EnsureSocket())
                RaiseSocketError(m_lastError ? m_lastError : 10038, "clsFtpSocket.SendData");
        } else if (m_socketHandle == -1) {
            Raise(40006, QStringLiteral("clsFtpSocket.SendData"), QString::fromLatin1(kBadState));
        }
        QByteArray bytes;
        // Numbers go out in binary, not as digits. True is the 16-bit value -1, bytes FF FF. A
        // type not listed leaves bytes empty, so nothing is queued and no signal follows.
        switch (varData.typeId()) {
        case QMetaType::QByteArray: bytes = varData.toByteArray(); break;
        case QMetaType::QString: bytes = varData.toString().toLatin1(); break;
        case QMetaType::Short: bytes = BytesOf<int16_t>(varData.value<short>()); break;
        case QMetaType::Bool: bytes = BytesOf<int16_t>(varData.toBool() ? -1 : 0); break;
        case QMetaType::Int: bytes = BytesOf<int32_t>(varData.toInt()); break;
        case QMetaType::Float: bytes = BytesOf<float>(varData.toFloat()); break;
        case QMetaType::Double: bytes = BytesOf<double>(varData.toDouble()); break;
        case QMetaType::LongLong: bytes = BytesOf<qint64>(varData.toLongLong()); break;
        case QMetaType::UChar: bytes = BytesOf<uint8_t>(varData.value<uchar>()); break;
        default: break;
        }
        if (bytes.isEmpty())
            return;
        // All earlier bytes are sent, so the queue starts afresh instead of growing behind a
        // finished part.
        if (m_sendOffset == m_sendQueue.size()) {
            m_sendQueue.clear();
            m_sendOffset = 0;
        }
        m_sendQueue.append(bytes);
        m_sendPending = true;
        SendBufferedData();
    });
}

// Makes one attempt to send the unsent tail and leaves the rest to later FD_WRITE notifications.
// With 10000 bytes queued and 4000 accepted, m_sendOffset becomes 4000 and OnSendProgress reports
// 4000 sent and 6000 left.
void clsFtpSocket::SendBufferedData()
{
    // Stays set until FD_WRITE finds the queue empty, which is what makes OnSendComplete come once
    // for a finished queue.
    m_sendPending = true;
    const qsizetype remaining = m_sendQueue.size() - m_sendOffset;
    if (remaining <= 0)
        return;
    const char* data = m_sendQueue.constData() + m_sendOffset;
    ssize_t count = 0;
    if (m_protocol != 1) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE
        // and could end the process; now it comes back as an error.
        count = ::send(m_socketHandle, data, size_t(remaining), MSG_NOSIGNAL);
    } else if (m_remoteHostIP.isEmpty()) {
        // The value 1 tells PostGetHostEvent to come back here once the address is known; 0 would
        // make it connect. The bytes stay queued meanwhile.
        m_pendingContinuation = 1;
        CancelResolve(m_pendingLookup);
        m_pendingLookup = ResolveHost(m_remoteHost, this);
        return;
    } else {
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(UnsignedToInteger(m_remotePort)));
        uint32_t address = 0;
        if (!ParseDotted(m_remoteHostIP, &address))
            RaiseSocketError(10049, "clsFtpSocket.SendData");
        to.sin_addr.s_addr = address;
        count = ::sendto(m_socketHandle, data, size_t(remaining), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
            sizeof(to));
    }
    if (count < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            WatchWrite(m_socketHandle); // the next writability sends the rest
            return;
        }
        m_lastError = ErrorFromErrno(errno);
        RaiseSocketError(m_lastError, "clsFtpSocket.SendData");
    }
    // Sent bytes are skipped by the offset rather than cut from the front, so the remainder need
    // not be moved after each partial send.
    m_sendOffset += count;
    const qsizetype left = m_sendQueue.size() - m_sendOffset;
    if (left == 0) {
        m_sendQueue.clear();
        m_sendOffset = 0;
        // Completion is posted, so that a holder that sends its next block from
        // OnSendComplete does not recurse once per block.
        PostSocketMessage(m_socketHandle, FD_WRITE, 0);
    } else {
        WatchWrite(m_socketHandle);
    }
    // Emitted last, because the handler may send more or close the socket; no member is touched
    // afterwards.
    emit OnSendProgress(ClampToInt32(count), ClampToInt32(left));
}

// ---- receiving ---------------------------------------------------------------------

int32_t clsFtpSocket::RecvToBuffer()
{
    // Appends what one receive call delivers to m_recvBuffer and returns its length. The result 0
    // covers no socket, no data at present and the end of the stream alike; FD_CLOSE is what
    // reports the end.
    if (m_socketHandle == -1)
        return 0;
    const int32_t size = m_recvSize > 0 ? m_recvSize : 65536;
    const qsizetype before = m_recvBuffer.size();
    // Room is added behind the unread bytes and trimmed after the call: with 100 bytes held and 20
    // received, the buffer ends at 120.
    m_recvBuffer.resize(before + size);
    ssize_t count = 0;
    if (m_protocol != 1) {
        count = ::recv(m_socketHandle, m_recvBuffer.data() + before, size_t(size), 0);
    } else {
        sockaddr_in from {};
        socklen_t len = sizeof(from);
        count = ::recvfrom(m_socketHandle, m_recvBuffer.data() + before, size_t(size), 0,
            reinterpret_cast<sockaddr*>(&from), &len);
        if (count >= 0) {
            // The sender of the latest datagram becomes the remote end, so a following SendData
            // answers it.
            m_remotePort = ntohs(from.sin_port);
            m_remoteHostIP = FormatDotted(from.sin_addr.s_addr);
            const QString name = ReverseLookup(m_remoteHostIP);
            m_remoteHost = name.isEmpty() ? m_remoteHostIP : name;
        }
    }
    // Saved at once, since the resize below may change errno.
    const int savedErrno = errno;
    // A failed call returns -1; taking it as 0 keeps the earlier unread bytes whole.
    m_recvBuffer.resize(before + std::max<ssize_t>(count, 0));
    if (count >= 0)
        return static_cast<int32_t>(count);
    if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK || savedErrno == EINTR)
        return 0;
    m_lastError = ErrorFromErrno(savedErrno);
    RaiseSocketError(m_lastError, "clsFtpSocket.RecvToBuffer");
}

void clsFtpSocket::GetBufferData(QVariant& varData, const QVariant& varType, const QVariant& maxLen, bool take)
{
    // varData stays untouched when nothing is buffered; the typed GetData overloads rely on this
    // to leave their target as it was.
    if (m_recvBuffer.isEmpty())
        return;
    // A limit that is missing, null, zero, negative or larger than the buffer means everything.
    // With 10 bytes held, 4 yields the first 4 and GetData leaves 6, while 20 yields all 10.
    const qint64 limit = maxLen.isValid() && !maxLen.isNull() ? maxLen.toLongLong() : 0;
    const bool part = limit > 0 && limit <= m_recvBuffer.size();
    const QByteArray data = part ? m_recvBuffer.left(limit) : m_recvBuffer;
    if (take) {
        if (part)
            m_recvBuffer.remove(0, limit);
        else
            m_recvBuffer.clear();
    }
    if (!varType.isValid() || varType.isNull()) {
        varData = QString::fromLatin1(data);
    } else {
        // The numeric types read just the first bytes of data, so to take one vbLong from a longer
        // buffer pass a maxLen of 4; otherwise GetData removes the whole buffer with it.
        switch (varType.toInt()) {
        case vbByteArray: varData = data; break;
        case vbString: varData = QString::fromLatin1(data); break;
        case vbByte: varData = QVariant::fromValue<uchar>(ValueOf<uint8_t>(data)); break;
        case vbInteger: varData = QVariant::fromValue<short>(ValueOf<int16_t>(data)); break;
        case vbBoolean: varData = ValueOf<int16_t>(data) != 0; break;
        case vbLong: varData = ValueOf<int32_t>(data); break;
        case vbSingle: varData = ValueOf<float>(data); break;
        case vbDouble:
        case vbDate: varData = ValueOf<double>(data); break;
        case vbCurrency: varData = QVariant::fromValue<qint64>(ValueOf<qint64>(data)); break;
        default: break;
        }
    }
    // From here on the count means bytes still unread, not bytes received in total.
    m_bytesReceived = ClampToInt32(m_recvBuffer.size());
}

void clsFtpSocket::PeekData(QVariant& varData, const QVariant& varType, const QVariant& maxLen)
{
    WithSource("clsFtpSocket.PeekData", [&] { GetBufferData(varData, varType, maxLen, false); });
}

void clsFtpSocket::GetData(QVariant& varData, const QVariant& varType, const QVariant& maxLen)
{
    WithSource("clsFtpSocket.GetData", [&] { GetBufferData(varData, varType, maxLen, true); });
}

void clsFtpSocket::GetData(QByteArray& data, int32_t maxLen)
{
    QVariant value;
    GetData(value, int32_t(vbByteArray), maxLen);
    if (value.isValid())
        data = value.toByteArray();
}

void clsFtpSocket::GetData(QString& text, int32_t maxLen)
{
    QVariant value;
    GetData(value, int32_t(vbString), maxLen);
    if (value.isValid())
        text = value.toString();
}

// ---- connecting, listening ---------------------------------------------------------

void clsFtpSocket::Connect(const QVariant& strRemoteHost, const QVariant& lngRemotePort)
{
    WithSource("clsFtpSocket.Connect", [&] {
        if (!EnsureSocket())
            RaiseSocketError(m_lastError ? m_lastError : 10038, "clsFtpSocket.Connect");
        // Host and port left out, or an empty host, keep the values set earlier. A port given as
        // the text "21" is converted; a text that is no number is ignored.
        if (strRemoteHost.isValid() && !strRemoteHost.toString().isEmpty())
            m_remoteHost = strRemoteHost.toString();
        if (lngRemotePort.isValid()) {
            bool numeric = false;
            const int32_t port = lngRemotePort.toInt(&numeric);
            if (numeric)
                m_remotePort = port;
        }
        if (m_remoteHost.isEmpty())
            RaiseSocketError(10049, "clsFtpSocket.Connect");
        // Makes PostGetHostEvent go on to ConnectTo instead of sending queued data.
        m_pendingContinuation = 0;
        uint32_t address = 0;
        // A dotted address needs no look-up, so the connection starts at once.
        if (ParseDotted(m_remoteHost, &address)) {
            ConnectTo(address);
            return;
        }
        // The call returns before the name is resolved; later failures arrive through OnError, not
        // as an exception from Connect.
        m_state = sckResolvingHost;
        CancelResolve(m_pendingLookup);
        m_pendingLookup = 0;
        m_pendingLookup = ResolveHost(m_remoteHost, this);
    });
}

void clsFtpSocket::ConnectTo(uint32_t address)
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(UnsignedToInteger(m_remotePort)));
    to.sin_addr.s_addr = address;
    // EINPROGRESS is the normal answer of a non-blocking connect, not a failure; FD_CONNECT tells
    // how it ended.
    if (::connect(m_socketHandle, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) != 0 && errno != EINPROGRESS
        && errno != EAGAIN) {
        m_lastError = ErrorFromErrno(errno);
        RaiseSocketError(m_lastError, "clsFtpSocket.ConnectTo");
    }
    // Done or under way: the notification of its end finishes the work.
    m_state = sckConnecting;
    WatchConnect(m_socketHandle);
}

void clsFtpSocket::Bind(int32_t lngLocalPort, const QString& strLocalIP)
{
    WithSource("clsFtpSocket.Bind", [&] {
        if (!EnsureSocket())
            RaiseSocketError(m_lastError ? m_lastError : 10038, "clsFtpSocket.Bind");
        // An empty address or a port of 0 keeps the stored value, which is how Listen can call
        // Bind(0, QString()) and still use the settings made before.
        if (!strLocalIP.isEmpty())
            m_localIP = strLocalIP;
        if (lngLocalPort > 0)
            m_localPort = lngLocalPort;
        // Without a local address the socket is bound on all interfaces.
        uint32_t address = htonl(INADDR_ANY);
        if (!m_localIP.isEmpty() && !ParseDotted(m_localIP, &address))
            RaiseSocketError(10049, "clsFtpSocket.Bind");
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<uint16_t>(UnsignedToInteger(m_localPort)));
        at.sin_addr.s_addr = address;
        if (::bind(m_socketHandle, reinterpret_cast<const sockaddr*>(&at), sizeof(at)) != 0) {
            m_lastError = ErrorFromErrno(errno);
            RaiseSocketError(m_lastError, "clsFtpSocket.Bind");
        }
        // Keeps Listen from binding a second time, which the system would refuse.
        m_bound = true;
        if (m_localPort == 0)
            ReadLocalEnd(); // the port the system chose
    });
}

void clsFtpSocket::Listen()
{
    WithSource("clsFtpSocket.Listen", [&] {
        if (!EnsureSocket())
            RaiseSocketError(m_lastError ? m_lastError : 10038, "clsFtpSocket.Listen");
        if (!m_bound)
            Bind(0, QString());
        if (::listen(m_socketHandle, 5) != 0) {
            m_lastError = ErrorFromErrno(errno);
            m_state = sckError;
            RaiseSocketError(m_lastError, "clsFtpSocket.Listen");
        }
        m_state = sckListening;
        WatchRead(m_socketHandle);
    });
}

void clsFtpSocket::Accept(int32_t requestID)
{
    WithSource("clsFtpSocket.Accept", [&] {
        // Only a socket that a listener of this program accepted and announced.
        if (!TakeAcceptedSocket(requestID))
            RaiseSocketError(10038, "clsFtpSocket.Accept");
        sockaddr_in peer {};
        socklen_t len = sizeof(peer);
        const bool peerKnown = ::getpeername(requestID, reinterpret_cast<sockaddr*>(&peer), &len) == 0;
        // When a peer is expected, one whose address cannot be read counts as wrong. The handle is
        // closed here because it has already been taken from the accepted list and no object holds
        // it.
        if (!m_expectedPeerIP.isEmpty() && (!peerKnown || FormatDotted(peer.sin_addr.s_addr) != m_expectedPeerIP)) {
            ::close(requestID);
            RaiseSocketError(10013, "clsFtpSocket.Accept");
        }
        DestroySocket(); // a listener still held would otherwise leak and stay watched
        m_socketHandle = requestID;
        m_sendQueue.clear();
        m_sendOffset = 0;
        ReadLocalEnd();
        // The address stands in for the host name, which spares a reverse look-up. This must
        // follow ReadLocalEnd, which resets the flag.
        m_localHostName = m_localIP;
        m_localHostNameKnown = true;
        if (peerKnown) {
            m_remotePort = ntohs(peer.sin_port);
            m_remoteHostIP = FormatDotted(peer.sin_addr.s_addr);
            m_remoteHost = m_remoteHostIP;
        }
        int type = 0;
        socklen_t typeLen = sizeof(type);
        if (::getsockopt(requestID, SOL_SOCKET, SO_TYPE, &type, &typeLen) == 0)
            m_protocol = type == SOCK_STREAM ? 0 : 1;
        // Has to come after m_protocol is set, since the sizes depend on it.
        GetBufferSizes();
        if (RegisterSocket(requestID, this)) {
            WatchRead(requestID);
            m_state = sckConnected;
        }
    });
}

void clsFtpSocket::ReadLocalEnd()
{
    sockaddr_in local {};
    socklen_t len = sizeof(local);
    // On failure the previous local address and port stay in place.
    if (::getsockname(m_socketHandle, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return;
    m_localPort = ntohs(local.sin_port);
    m_localIP = FormatDotted(local.sin_addr.s_addr);
    // The cached name belonged to the former address; LocalHostName looks it up again when next
    // asked.
    m_localHostNameKnown = false;
}

QString clsFtpSocket::LocalHostName() const
{
    // The look-up is put off until the name is wanted and then kept, an address without a name
    // being kept as its own text.
    if (!m_localHostNameKnown && !m_localIP.isEmpty()) {
        const QString name = ReverseLookup(m_localIP);
        m_localHostName = name.isEmpty() ? m_localIP : name;
        m_localHostNameKnown = true;
    }
    return m_localHostName;
}

// ---- closing -----------------------------------------------------------------------

void clsFtpSocket::CloseSocket()
{
    // With no socket there is only a look-up to drop; m_state is not changed.
    if (m_socketHandle == -1) {
        CancelResolve(m_pendingLookup);
        m_pendingLookup = 0;
        return;
    }
    try {
        // A connected socket is closed in two steps: shutdown ends sending while the peer's
        // remaining data can still arrive, then FD_CLOSE leads to HandleClose and OnClose. A
        // second call finds sckClosing, not sckConnected, and so destroys the socket at once
        // without OnClose.
        if (m_state == sckConnected) {
            m_state = sckClosing;
            if (::shutdown(m_socketHandle, SHUT_WR) != 0)
                return;
        } else {
            DestroySocket();
            m_state = sckClosed;
        }
    } catch (...) {
    }
}

// Ends everything at once, with neither exception nor signal. Received bytes stay in m_recvBuffer
// and can still be fetched.
void clsFtpSocket::Abort()
{
    try {
        DestroySocket();
    } catch (...) {
    }
    // Repeated here because DestroySocket returns early when there is no socket and would then
    // leave the look-up and the queue.
    CancelResolve(m_pendingLookup);
    m_pendingLookup = 0;
    m_sendQueue.clear();
    m_sendOffset = 0;
    m_sendPending = false;
    m_state = sckClosed;
}

void clsFtpSocket::DestroySocket()
{
    if (m_socketHandle == -1)
        return;
    // Comes before close, because the system may give the same number to a new socket at once, and
    // its notifications must not reach this object.
    UnregisterSocket(m_socketHandle);
    CancelResolve(m_pendingLookup);
    m_pendingLookup = 0;
    const int32_t handle = m_socketHandle;
    // Forgotten before close, so that an error raised below leaves no handle that could be closed
    // twice.
    m_socketHandle = -1;
    m_bound = false;
    m_broadcast = false;
    m_sendQueue.clear();
    m_sendOffset = 0;
    // On Linux the descriptor is gone even after EINTR, so this is neither reported nor tried
    // again.
    if (::close(handle) != 0 && errno != EINTR) {
        m_lastError = ErrorFromErrno(errno);
        RaiseSocketError(m_lastError, "clsFtpSocket.DestroySocket");
    }
}

// ---- the socket itself -------------------------------------------------------------

bool clsFtpSocket::EnsureSocket()
{
    if (m_socketHandle != -1)
        return true;
    // On failure vbSocket has put the reason in m_lastError, which the callers raise.
    const int32_t handle = vbSocket();
    if (handle == -1)
        return false;
    m_socketHandle = handle;
    GetBufferSizes();
    return true;
}

int32_t clsFtpSocket::vbSocket()
{
    // SOCK_CLOEXEC keeps the descriptor from passing to programs this process starts.
    const int handle = m_protocol == 1 ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                                       : ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (handle < 0) {
        m_lastError = ErrorFromErrno(errno);
        return -1;
    }
    // An unregistered socket would get no notifications, so it is closed again.
    if (!RegisterSocket(handle, this)) {
        m_lastError = 10107;
        ::close(handle);
        return -1;
    }
    return handle;
}

void clsFtpSocket::GetBufferSizes()
{
    // A datagram longer than the receive buffer is cut and its rest lost, so UDP reads with the
    // largest size; TCP can use the system's buffer size because a stream goes on with the next
    // read.
    if (m_protocol == 1) {
        m_recvSize = m_largestDatagram;
        m_sendSize = m_largestDatagram;
        return;
    }
    int size = 0;
    socklen_t len = sizeof(size);
    if (::getsockopt(m_socketHandle, SOL_SOCKET, SO_RCVBUF, &size, &len) == 0)
        m_recvSize = size;
    // getsockopt overwrites the length, so it is set again for each call.
    len = sizeof(size);
    if (::getsockopt(m_socketHandle, SOL_SOCKET, SO_SNDBUF, &size, &len) == 0)
        m_sendSize = size;
}

void clsFtpSocket::setProtocol(int32_t NewValue)
{
    // The kind of a socket is fixed when it is made, so a change is ignored while one exists.
    if (m_socketHandle == -1)
        m_protocol = NewValue;
}

void clsFtpSocket::setRemoteHost(const QString& NewValue)
{
    m_remoteHost = NewValue;
    uint32_t address = 0;
    if (NewValue.isEmpty() || !ParseDotted(NewValue, &address))
        return;
    m_remoteHostIP = NewValue;
    if (m_protocol != 1 || !EnsureSocket())
        return;
    // The system refuses datagrams to a broadcast address unless SO_BROADCAST is set. An address
    // ending in .255 turns it on, and the next other address turns it off.
    const bool wanted = NewValue.endsWith(QLatin1String(".255"));
    if (wanted == m_broadcast)
        return;
    const int on = wanted ? 1 : 0;
    if (::setsockopt(m_socketHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
        m_lastError = ErrorFromErrno(errno);
        RaiseSocketError(m_lastError, "clsFtpSocket.RemoteHost");
    }
    // Recorded after success, so a failed change is tried again next time.
    m_broadcast = wanted;
}

// ---- notifications -----------------------------------------------------------------

void clsFtpSocket::RaiseError(int32_t number, const QString& description, const QString& source)
{
    bool cancelDisplay = false;
    // The signal carries the number in 16 bits: 10054 fits, but a number above 32767 would not
    // arrive unchanged.
    emit OnError(static_cast<int16_t>(number), description, 0, source, QString(), 0, cancelDisplay);
}

void clsFtpSocket::PostSocketEvent(int32_t eventCode, int32_t errorCode)
{
    if (errorCode >= 1) {
        m_state = sckError;
        // The socket is gone before OnError, so the handler may connect anew. A failing close is
        // swallowed so that the first error is the one reported.
        try {
            DestroySocket();
        } catch (...) {
        }
        RaiseError(errorCode, GetErrorDescription(errorCode), QString());
        return;
    }
    // A failed receive or send while handling a notification ends the connection with
    // OnError instead of passing silently.
    const auto fail = [this](const VbError& e) {
        m_state = sckError;
        try {
            DestroySocket();
        } catch (...) {
        }
        RaiseError(e.number, e.description, e.source);
    };
    switch (eventCode) {
    case FD_READ: {
        int32_t count = 0;
        try {
            count = RecvToBuffer();
        } catch (const VbError& e) {
            fail(e);
            return;
        }
        if (count > 0) {
            m_bytesReceived = ClampToInt32(qint64(m_bytesReceived) + count);
            // Reports all unread bytes, not just the new ones: 30 left over and 20 arriving give
            // 50.
            emit OnDataArrival(ClampToInt32(m_recvBuffer.size()));
        }
        break;
    }
    case FD_WRITE:
        // The same notification serves two ends: it sends what is still queued, or, with the queue
        // empty, reports completion. The flag is cleared before the signal because the handler may
        // send again and set it.
        if (m_sendQueue.size() > m_sendOffset) {
            try {
                SendBufferedData();
            } catch (const VbError& e) {
                fail(e);
            }
        } else if (m_sendPending) {
            m_sendPending = false;
            emit OnSendComplete();
        }
        break;
    case FD_ACCEPT: {
        sockaddr_in peer {};
        socklen_t len = sizeof(peer);
        const int handle = ::accept4(m_socketHandle, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (handle < 0) {
            // No connection is waiting any more, or the caller withdrew; the listener simply goes
            // on.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNABORTED)
                return;
            // The value -1 tells the holder that accepting failed; it is no handle to pass to
            // Accept.
            emit OnConnectionRequest(-1);
            return;
        }
        if (!m_expectedPeerIP.isEmpty() && FormatDotted(peer.sin_addr.s_addr) != m_expectedPeerIP) {
            ::close(handle); // not the peer this listener waits for
            return;
        }
        // Must come before the signal, whose handler usually calls Accept, which refuses a handle
        // that was not noted.
        NoteAcceptedSocket(handle, this);
        emit OnConnectionRequest(handle);
        break;
    }
    case FD_CONNECT:
        // The system may choose the local address and port during connect, so they are read before
        // OnConnect lets the holder use them.
        ReadLocalEnd();
        m_state = sckConnected;
        emit OnConnect();
        break;
    case FD_CLOSE: HandleClose(); break;
    default: break;
    }
}

void clsFtpSocket::HandleClose()
{
    // A handler may delete this object, so self is tested after the signals and before any member
    // is used again.
    const QPointer<clsFtpSocket> self(this);
    const int32_t handle = m_socketHandle;
    // Every byte still in the socket reaches the holder before OnClose.
    for (;;) {
        int32_t count = 0;
        try {
            count = RecvToBuffer();
        } catch (const VbError& e) {
            m_state = sckError;
            try {
                DestroySocket();
            } catch (...) {
            }
            RaiseError(e.number, e.description, e.source);
            return;
        }
        // Either the stream has ended or nothing more is waiting; both finish the draining.
        if (count <= 0)
            break;
        m_bytesReceived = ClampToInt32(qint64(m_bytesReceived) + count);
        try {
            emit OnDataArrival(ClampToInt32(m_recvBuffer.size()));
        } catch (...) {
            // A failing handler does not keep the close from ending in OnClose.
        }
        if (!self || m_socketHandle != handle)
            return; // the holder closed or released the socket meanwhile
    }
    // Here the peer closed first, so unsent bytes get one last attempt whose failure is ignored,
    // the connection being over. In sckClosing, CloseSocket has already ended sending.
    if (m_state != sckClosing) {
        m_state = sckClosing;
        if (m_sendQueue.size() > m_sendOffset) {
            try {
                SendBufferedData();
            } catch (...) {
            }
            if (!self || m_socketHandle != handle)
                return;
        }
    }
    try {
        DestroySocket();
    } catch (const VbError& e) {
        m_socketHandle = -1;
        m_state = sckError;
        RaiseError(e.number, e.description, e.source);
        return;
    }
    // Socket and state are settled before OnClose, so its handler may start a new connection.
    m_state = sckClosed;
    emit OnClose();
}

void clsFtpSocket::PostGetHostEvent(int32_t requestHandle, uint32_t address, const QString& hostName, int32_t errorCode)
{
    // Only the pending look-up counts; a superseded or cancelled one is dropped.
    if (requestHandle == 0 || requestHandle != m_pendingLookup)
        return;
    // Cleared first, so a second answer to the same request is dropped.
    m_pendingLookup = 0;
    // A failed look-up is still usable when the host text is itself a dotted address, which then
    // replaces the result.
    if (errorCode > 0) {
        uint32_t dotted = 0;
        if (!ParseDotted(hostName, &dotted)) {
            m_state = sckError;
            RaiseError(errorCode, GetErrorDescription(errorCode), QString());
            return;
        }
        address = dotted;
    }
    m_state = sckHostResolved;
    if (!hostName.isEmpty())
        m_remoteHost = hostName;
    // Must be set before SendBufferedData runs, which would otherwise find no address and start
    // another look-up.
    m_remoteHostIP = FormatDotted(address);
    if (m_pendingContinuation == 0) {
        try {
            if (!EnsureSocket())
                RaiseSocketError(m_lastError ? m_lastError : 10038, "clsFtpSocket.PostGetHostEvent");
            ConnectTo(address);
        } catch (const VbError& e) {
            // The call that began the look-up returned long ago, so the error goes out through
            // OnError instead of as an exception.
            RaiseError(e.number, e.description, QStringLiteral("clsFtpSocket.PostGetHostEvent"));
        }
    } else {
        try {
            SendBufferedData();
        } catch (const VbError& e) {
            RaiseError(e.number, e.description, QStringLiteral("clsFtpSocket.PostGetHostEvent"));
        }
    }
}
