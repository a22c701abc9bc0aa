/*
 * Forwards the mail path's socket calls to one clsFtpSocket and passes its signals on unchanged.
 * Connecting requires a closed socket and sending a connected one; both are checked here before
 * the call goes on. Received bytes stay in the inner socket until GetData fetches them, and Close
 * aborts the connection so that the same object can serve the next one.
 */
#include "net/socketcontrol.h"

#include "core/modErrHandler.h"

#include <QSysInfo>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

SocketControl::SocketControl(QObject* parent) : QObject(parent)
{
    connect(&m_socket, &clsFtpSocket::OnConnect, this, &SocketControl::OnConnect);
    connect(&m_socket, &clsFtpSocket::OnDataArrival, this, &SocketControl::OnDataArrival);
    connect(&m_socket, &clsFtpSocket::OnClose, this, &SocketControl::OnClose);
    connect(&m_socket, &clsFtpSocket::OnError, this, &SocketControl::OnError);
    connect(&m_socket, &clsFtpSocket::OnSendProgress, this, &SocketControl::OnSendProgress);
}

SocketControl::~SocketControl() = default;

// The target is stored before the state is checked, so even a refused call changes what a later
// Connect() without arguments uses.
void SocketControl::Connect(const QString& host, int32_t port)
{
    m_remoteHost = host;
    m_remotePort = port;
    Connect();
}

void SocketControl::Connect()
{
    if (m_socket.State() != clsFtpSocket::sckClosed)
        Raise(40020, QStringLiteral("SocketControl.Connect"), QStringLiteral("Invalid operation at current state"));
    m_socket.Connect(m_remoteHost, m_remotePort);
}

QString SocketControl::LocalHostName() const
{
    return QSysInfo::machineHostName();
}

QString SocketControl::LocalIP() const
{
    // The local end of the connection; before one stands, this machine's first IPv4
    // address that is not the loopback.
    if (!m_socket.LocalIP().isEmpty() && m_socket.LocalIP() != QLatin1String("0.0.0.0"))
        return m_socket.LocalIP();
    // Returned when the interfaces can't be listed or none of them qualifies.
    QString found = QStringLiteral("127.0.0.1");
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return found;
    for (const ifaddrs* i = interfaces; i; i = i->ifa_next) {
        // An interface without an address has a null ifa_addr, so that test must come first.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        const in_addr address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr;
        if ((ntohl(address.s_addr) >> 24) == 127)
            continue; // a loopback address
        char text[INET_ADDRSTRLEN];
        if (::inet_ntop(AF_INET, &address, text, sizeof text)) {
            found = QString::fromLatin1(text);
            break;
        }
    }
    ::freeifaddrs(interfaces);
    return found;
}

int16_t SocketControl::State() const
{
    return static_cast<int16_t>(m_socket.State());
}

// Characters outside Latin-1 don't survive the conversion; text in another encoding must be passed
// as a QByteArray.
void SocketControl::SendData(const QString& text)
{
    SendData(text.toLatin1());
}

void SocketControl::SendData(const QByteArray& data)
{
    if (m_socket.State() != clsFtpSocket::sckConnected)
        Raise(40006, QStringLiteral("SocketControl.SendData"),
            QStringLiteral("Wrong protocol or connection state for the requested transaction or request."));
    m_socket.SendData(data);
}

void SocketControl::GetData(QString& data, int32_t varType)
{
    QVariant value;
    m_socket.GetData(value, varType);
    // An invalid QVariant converts to an empty string, which would overwrite the caller's text.
    if (value.isValid())
        data = value.toString();
}

void SocketControl::GetData(QByteArray& data)
{
    m_socket.GetData(data);
}

int32_t SocketControl::BytesReceived() const
{
    return m_socket.BytesReceived();
}

void SocketControl::Close()
{
    m_socket.Abort();
}
