/*
 * Turns the readiness of non-blocking sockets into Windows-style notifications and hands them to
 * the socket objects. RegisterSocket ties a handle to an object, a serial and a pair of notifiers;
 * the Watch functions switch those notifiers on; their signals reach OnReadable or OnWritable,
 * which work out the event and pass it through Dispatch to PostSocketEvent. Host look-ups block on
 * a pool thread and come back as a queued call matched by request number. The registries are plain
 * maps without a lock, so whatever touches them must run on the program's thread; the pool thread
 * keeps to its own copies.
 */
#include "net/modFtpSocketSupport.h"

#include "core/modErrHandler.h"
#include "net/clsFtpSocket.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QThreadPool>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace modFtpSocketSupport {

namespace {

// Declared ahead because the connections made in Watcher's constructor call them.
void OnReadable(int32_t handle, quint64 serial);
void OnWritable(int32_t handle, quint64 serial);

int32_t g_liveNotifiers = 0;

// The read and write notifiers of one socket. A pair is never deleted when its socket is
// unregistered: that may happen inside one of its own signals, and a deferred delete
// would wait for the outermost handler, which inside a run is the whole run. Released
// pairs wait in a pool and watch the next registered socket instead, so a run holds no
// more pairs than it ever had sockets open at once.
struct Watcher {
    // Both notifiers start without a socket and switched off; RegisterSocket gives them one.
    Watcher() : read(QSocketNotifier::Read), write(QSocketNotifier::Write)
    {
        g_liveNotifiers += 2;
        read.setEnabled(false);
        write.setEnabled(false);
        // The handle and serial are read when the signal comes, so the connections
        // outlive each registration.
        QObject::connect(&read, &QSocketNotifier::activated, [this] { OnReadable(handle, serial); });
        QObject::connect(&write, &QSocketNotifier::activated, [this] { OnWritable(handle, serial); });
    }
    ~Watcher() { g_liveNotifiers -= 2; }
    // The connected lambdas hold this, so a pair must stay at one address. Registrations and the
    // pool therefore pass the owning pointer around and leave the pair where it is.
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    QSocketNotifier read;
    QSocketNotifier write;
    int32_t handle = -1;
    // 0 while the pair is idle. Serials start at 1, so a late signal from a pooled pair matches no
    // registration.
    quint64 serial = 0;
};

std::vector<std::unique_ptr<Watcher>>& idleWatchers()
{
    static std::vector<std::unique_ptr<Watcher>> pool;
    return pool;
}

// One registered socket: its object (guarded), the serial that tells this registration
// from a later one with the same handle, and its notifiers.
struct Registration {
    // Becomes null when the object dies; the entry itself stays until UnregisterSocket.
    QPointer<clsFtpSocket> object;
    quint64 serial = 0;
    // From SO_TYPE; decides whether OnReadable may peek for the end of a stream.
    int type = SOCK_STREAM;
    bool connecting = false; // writability or failure means FD_CONNECT
    bool closed = false;     // FD_CLOSE has been delivered; reading stops
    std::unique_ptr<Watcher> watcher;
};

std::map<int32_t, Registration>& sockets()
{
    static std::map<int32_t, Registration> registry;
    return registry;
}

// Look-ups still wanted, by request number. A missing entry means cancelled or already delivered.
std::map<int32_t, QPointer<clsFtpSocket>>& lookups()
{
    static std::map<int32_t, QPointer<clsFtpSocket>> registry;
    return registry;
}

// Accepted sockets announced but not yet taken, with the listener that announced them.
std::map<int32_t, const clsFtpSocket*>& accepted()
{
    // The listener's address is only compared, not followed, so it serves as a key.
    static std::map<int32_t, const clsFtpSocket*> registry;
    return registry;
}

quint64 g_nextSerial = 1;
int32_t g_nextRequest = 1;
bool g_started = false;
// The longest IPv4 packet, 65535 bytes, less 20 for the IP header and 8 for the UDP header.
constexpr int32_t kLargestDatagram = 65507;

// Hands one notification to the object of a registration, unless the registration has
// gone or been replaced. Nothing escapes into the event loop.
void Dispatch(int32_t handle, quint64 serial, int32_t eventCode, int32_t errorCode)
{
    // The handle alone is not enough, because the system reuses descriptor numbers. If handle 7 is
    // unregistered with serial 3 and a new socket 7 gets serial 4, an event posted for serial 3
    // ends here.
    const auto it = sockets().find(handle);
    if (it == sockets().end() || it->second.serial != serial)
        return;
    // Copied out of the registry because the handler may unregister the socket, which destroys the
    // entry. Nothing after the call may use the iterator.
    QPointer<clsFtpSocket> object = it->second.object;
    if (!object)
        return;
    try {
        object->PostSocketEvent(eventCode, errorCode);
    } catch (...) {
        // A failure inside a notification ends the notification, as a window procedure did.
    }
}

// The pointer holds until this socket is unregistered, since map entries do not move. A handler
// may do just that, so callers finish with it before they call Dispatch.
Registration* Find(int32_t handle, quint64 serial)
{
    const auto it = sockets().find(handle);
    if (it == sockets().end() || it->second.serial != serial)
        return nullptr;
    return &it->second;
}

// The socket's pending error (SO_ERROR) as a Windows socket number, 0 when none.
int32_t PendingError(int32_t handle)
{
    // Reading SO_ERROR also clears it, so the result must be kept: a second call would report 0.
    int err = 0;
    socklen_t len = sizeof(err);
    if (::getsockopt(handle, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        return ErrorFromErrno(errno);
    return err == 0 ? 0 : ErrorFromErrno(err);
}

// Either notifier can bring the end of a connect here, whichever fires first.
void OnConnectDone(int32_t handle, quint64 serial)
{
    Registration* r = Find(handle, serial);
    if (!r)
        return;
    // A wake-up before the connect has ended (a reused notifier's, say) changes nothing.
    pollfd ready { handle, POLLOUT, 0 };
    // Zero timeout: 0 means still in progress. A failed connect also counts as ready, and SO_ERROR
    // then tells it from a success.
    if (::poll(&ready, 1, 0) == 0)
        return;
    // Cleared first, so that the next writability becomes FD_WRITE and not a second FD_CONNECT.
    r->connecting = false;
    const int32_t error = PendingError(handle);
    // Connected: watch for data, and report writability once, so that data queued while
    // connecting goes out.
    r->watcher->read.setEnabled(error == 0);
    // After a failure both stay off, as the socket would remain ready and signal again and again.
    // This is set before Dispatch, whose handler may unregister the socket and leave r dangling.
    r->watcher->write.setEnabled(error == 0);
    Dispatch(handle, serial, FD_CONNECT, error);
}

// The order of the tests matters: a connect in progress comes first, then a listening socket, then
// a datagram socket, and only a connected stream is peeked.
void OnReadable(int32_t handle, quint64 serial)
{
    Registration* r = Find(handle, serial);
    if (!r || r->closed)
        return;
    if (r->connecting) {
        OnConnectDone(handle, serial);
        return;
    }
    int listening = 0;
    socklen_t len = sizeof(listening);
    // Must come before the peek: recv fails on a listening socket, and that would be taken for a
    // close.
    if (::getsockopt(handle, SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) == 0 && listening) {
        Dispatch(handle, serial, FD_ACCEPT, 0);
        return;
    }
    // An empty datagram makes recv return 0 without meaning an end, so datagram sockets skip the
    // peek.
    if (r->type != SOCK_STREAM) {
        Dispatch(handle, serial, FD_READ, 0);
        return;
    }
    // A stream tells data from the peer's close (or reset) by one peeked byte.
    char byte = 0;
    // MSG_PEEK leaves the byte queued for the object to read.
    const ssize_t n = ::recv(handle, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0) {
        // The read notifier stays on, so data the object leaves unread is signalled again.
        Dispatch(handle, serial, FD_READ, 0);
        return;
    }
    // Woken with nothing to read: no event, and watching goes on.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // 0 for an orderly close, else the error's number: a reset (ECONNRESET) gives 10054.
    const int32_t error = n == 0 ? 0 : ErrorFromErrno(errno);
    // A stream at its end stays readable, so without this the signal would repeat without end. The
    // flag also keeps WatchRead from switching reading on again. As data is peeked first, FD_CLOSE
    // comes only once the queued bytes have been read.
    r->closed = true;
    r->watcher->read.setEnabled(false);
    Dispatch(handle, serial, FD_CLOSE, error);
}

void OnWritable(int32_t handle, quint64 serial)
{
    Registration* r = Find(handle, serial);
    if (!r)
        return;
    if (r->connecting) {
        OnConnectDone(handle, serial);
        return;
    }
    // One report for each request: an idle connected socket is nearly always writable and would
    // keep the event loop busy. Switched off before Dispatch, so that a WatchWrite made by the
    // handler stays in force.
    r->watcher->write.setEnabled(false);
    Dispatch(handle, serial, FD_WRITE, 0);
}

// Runs on the program's thread. On failure address is 0, name is empty and errorCode holds a
// Windows socket number.
void DeliverLookup(int32_t request, uint32_t address, const QString& name, int32_t errorCode)
{
    const auto it = lookups().find(request);
    if (it == lookups().end())
        return; // cancelled
    QPointer<clsFtpSocket> object = it->second;
    // Removed before the object is told, so the handler can start or cancel look-ups without
    // meeting this finished one.
    lookups().erase(it);
    if (!object)
        return;
    try {
        object->PostGetHostEvent(request, address, name, errorCode);
    } catch (...) {
    }
}

} // namespace

int32_t InitWinsockService()
{
    g_started = true;
    return kLargestDatagram;
}

void CleanupWinsockService()
{
    if (sockets().empty())
        g_started = false;
}

bool RegisterSocket(int32_t socketHandle, clsFtpSocket* object)
{
    // A handle stays taken until UnregisterSocket. An owner must therefore unregister before it
    // closes the descriptor, or the system may give the number to a new socket that is then
    // refused here.
    if (socketHandle < 0 || !object || sockets().count(socketHandle))
        return false;
    const int flags = ::fcntl(socketHandle, F_GETFL);
    if (flags < 0 || ::fcntl(socketHandle, F_SETFL, flags | O_NONBLOCK) < 0)
        return false;
    int type = SOCK_STREAM;
    socklen_t len = sizeof(type);
    if (::getsockopt(socketHandle, SOL_SOCKET, SO_TYPE, &type, &len) != 0)
        return false;

    Registration r;
    r.object = object;
    r.serial = g_nextSerial++;
    r.type = type;
    // Takes a released pair if there is one; a new pair is made only when the pool is empty.
    if (idleWatchers().empty()) {
        r.watcher = std::make_unique<Watcher>();
    } else {
        r.watcher = std::move(idleWatchers().back());
        idleWatchers().pop_back();
    }
    // Handle and serial go in before a notifier is switched on, since its signal reads them.
    r.watcher->handle = socketHandle;
    r.watcher->serial = r.serial;
    // setSocket also switches a notifier off, so enabling has to come after it.
    r.watcher->read.setSocket(socketHandle);
    r.watcher->write.setSocket(socketHandle);
    r.watcher->read.setEnabled(type != SOCK_STREAM);
    sockets().emplace(socketHandle, std::move(r));
    return true;
}

// Leaves the descriptor open; closing it is up to the caller. May be called from inside a
// notification of the same socket.
bool UnregisterSocket(int32_t socketHandle)
{
    const auto it = sockets().find(socketHandle);
    if (it == sockets().end())
        return false;
    // The notifiers may be the ones whose signal is being handled: they stop now and go
    // back to the pool for the next socket.
    std::unique_ptr<Watcher> watcher = std::move(it->second.watcher);
    watcher->read.setEnabled(false);
    watcher->write.setEnabled(false);
    watcher->read.setSocket(-1);
    watcher->write.setSocket(-1);
    watcher->handle = -1;
    watcher->serial = 0;
    idleWatchers().push_back(std::move(watcher));
    // Events already posted carry the old serial, so Dispatch drops them even if the handle is
    // registered again.
    sockets().erase(it);
    return true;
}

int32_t RegisteredSocketCount()
{
    return static_cast<int32_t>(sockets().size());
}

// Follows the peak, not the present load: after three sockets open at once, closing two still
// leaves 6.
int32_t NotifierCount()
{
    return g_liveNotifiers;
}

// Does nothing for an unknown handle or once FD_CLOSE has been delivered.
void WatchRead(int32_t socketHandle)
{
    const auto it = sockets().find(socketHandle);
    if (it != sockets().end() && !it->second.closed)
        it->second.watcher->read.setEnabled(true);
}

// Call it once the connect has been started. An unconnected stream polls as ready with no pending
// error, which OnConnectDone would report as connected.
void WatchConnect(int32_t socketHandle)
{
    const auto it = sockets().find(socketHandle);
    if (it == sockets().end())
        return;
    it->second.connecting = true;
    it->second.watcher->write.setEnabled(true);
}

// Lasts for one FD_WRITE; a sender with data still queued after that must ask again.
void WatchWrite(int32_t socketHandle)
{
    const auto it = sockets().find(socketHandle);
    if (it != sockets().end())
        it->second.watcher->write.setEnabled(true);
}

void PostSocketMessage(int32_t socketHandle, int32_t eventCode, int32_t errorCode)
{
    const auto it = sockets().find(socketHandle);
    if (it == sockets().end() || !QCoreApplication::instance())
        return;
    // Taken now and carried with the event, so it reaches this registration or none. The queued
    // call also keeps the handler from running inside the caller.
    const quint64 serial = it->second.serial;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [socketHandle, serial, eventCode, errorCode] { Dispatch(socketHandle, serial, eventCode, errorCode); },
        Qt::QueuedConnection);
}

int32_t ResolveHost(const QString& hostName, clsFtpSocket* object)
{
    const int32_t request = g_nextRequest++;
    if (g_nextRequest <= 0)
        g_nextRequest = 1;
    lookups()[request] = object;
    // The pool thread gets its own copy, as hostName is only a reference and the caller may be
    // gone by then.
    const QByteArray name = hostName.toLatin1();
    // The look-up blocks in the resolver, so it runs on a pool thread; only its result
    // comes back to the program's thread, where it is matched by request.
    QThreadPool::globalInstance()->start([request, name] {
        addrinfo hints {};
        // IPv4 only, which is what makes the cast to sockaddr_in below valid.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        const int rc = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
        // Saved at once, before another call can change it; it counts only when rc is EAI_SYSTEM.
        const int savedErrno = errno;
        uint32_t address = 0;
        QString official;
        int32_t error = 0;
        if (rc == 0 && found) {
            // Only the first address is used, kept in network byte order.
            address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
            // Copied into a QString before freeaddrinfo releases the list. Without an official
            // name the requested one stands in.
            official = QString::fromLatin1(found->ai_canonname ? found->ai_canonname : name.constData());
        } else {
            error = ErrorFromLookup(rc, savedErrno);
        }
        if (found)
            ::freeaddrinfo(found);
        // Without an application object there is no event loop to deliver to, and the result is
        // dropped.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(
                app, [request, address, official, error] { DeliverLookup(request, address, official, error); },
                Qt::QueuedConnection);
        }
    });
    return request;
}

// The resolver call itself is not interrupted: it runs to its end on the pool thread, and
// DeliverLookup then finds no entry.
void CancelResolve(int32_t requestHandle)
{
    lookups().erase(requestHandle);
}

QString ReverseLookup(const QString& dottedAddress)
{
    sockaddr_in sa {};
    sa.sin_family = AF_INET;
    uint32_t address = 0;
    if (!ParseDotted(dottedAddress, &address))
        return QString();
    sa.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    // NI_NAMEREQD makes an address without a name fail; otherwise the digits would come back as if
    // they were its name.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof(sa), host, sizeof(host), nullptr, 0, NI_NAMEREQD)
        != 0)
        return QString();
    return QString::fromLatin1(host);
}

void NoteAcceptedSocket(int32_t socketHandle, const clsFtpSocket* listener)
{
    accepted()[socketHandle] = listener;
}

// Drops only the note: the descriptor stays open and now belongs to the caller. False when the
// handle was not announced or has been taken already.
bool TakeAcceptedSocket(int32_t socketHandle)
{
    return accepted().erase(socketHandle) > 0;
}

void CloseAcceptedSockets(const clsFtpSocket* listener)
{
    for (auto it = accepted().begin(); it != accepted().end();) {
        if (it->second == listener) {
            ::close(it->first);
            // erase returns the next entry, which keeps the loop valid while it removes.
            it = accepted().erase(it);
        } else {
            ++it;
        }
    }
}

// The table holds more codes than the two mapping functions below return, 10093 for one.
QString GetErrorDescription(int32_t errorCode)
{
    static const std::map<int32_t, const char*> texts = {
        { 10004, "Interrupted function call." },
        { 10013, "Permission denied." },
        { 10014, "Bad address." },
        { 10022, "Invalid argument." },
        { 10024, "Too many open files." },
        { 10035, "Resource temporarily unavailable." },
        { 10036, "Operation now in progress." },
        { 10037, "Operation already in progress." },
        { 10038, "Socket operation on nonsocket." },
        { 10039, "Destination address required." },
        { 10040, "Message too long." },
        { 10041, "Protocol wrong type for socket." },
        { 10042, "Bad protocol option." },
        { 10043, "Protocol not supported." },
        { 10044, "Socket type not supported." },
        { 10045, "Operation not supported." },
        { 10046, "Protocol family not supported." },
        { 10047, "Address family not supported by protocol family." },
        { 10048, "Address already in use." },
        { 10049, "Cannot assign requested address." },
        { 10050, "Network is down." },
        { 10051, "Network is unreachable." },
        { 10052, "Network dropped connection on reset." },
        { 10053, "Software caused connection abort." },
        { 10054, "Connection reset by peer." },
        { 10055, "No buffer space available." },
        { 10056, "Socket is already connected." },
        { 10057, "Socket is not connected." },
        { 10058, "Cannot send after socket shutdown." },
        { 10060, "Connection timed out." },
        { 10061, "Connection refused." },
        { 10064, "Host is down." },
        { 10065, "No route to host." },
        { 10067, "Too many processes." },
        { 10091, "Network subsystem is unavailable." },
        { 10092, "Winsock.dll version out of range." },
        { 10093, "Successful WSAStartup not yet performed." },
        { 10101, "Graceful shutdown in progress." },
        { 10107, "System call failure." },
        { 10109, "Class type not found." },
        { 11001, "Host not found." },
        { 11002, "Nonauthoritative host not found." },
        { 11003, "This is a nonrecoverable error." },
        { 11004, "Valid name, no data record of requested type." },
    };
    const auto it = texts.find(errorCode);
    return QString::fromLatin1(it == texts.end() ? "Unknown error." : it->second);
}

int32_t ErrorFromErrno(int errnoValue)
{
    switch (errnoValue) {
    case EINTR: return 10004;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    // EWOULDBLOCK has the same value as EAGAIN on Linux, so a case of its own would not compile
    // there.
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK:
    case EBADF: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // An errno of 0 would land here too and give 10107, so PendingError tests for 0 before it
    // calls.
    default: return 10107;
    }
}

int32_t ErrorFromLookup(int gaiResult, int errnoValue)
{
    switch (gaiResult) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    // Not every system's netdb.h defines this name or the next, hence the guards.
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_MEMORY: return 10055;
    // The only result for which errnoValue is looked at.
    case EAI_SYSTEM: return ErrorFromErrno(errnoValue);
    default: return 11003;
    }
}

int16_t UnsignedToInteger(int32_t value)
{
    if (value < 0 || value > 65535)
        Raise(errornumbers::kOverflow, QStringLiteral("MSocketSupport.UnsignedToInteger"));
    // 32767 stays as it is; 40000 becomes 40000 - 65536 = -25536, which IntegerToUnsigned turns
    // back into 40000.
    return static_cast<int16_t>(value > 32767 ? value - 65536 : value);
}

int32_t IntegerToUnsigned(int16_t value)
{
    return value < 0 ? value + 65536 : value;
}

// For 0x00120034 this gives 0x34 (52) and HiWord gives 0x12 (18).
int32_t LoWord(int32_t value)
{
    return value & 0xFFFF;
}

int32_t HiWord(int32_t value)
{
    // Shifted as unsigned so that zeros come in from the left: -65536 is 0xFFFF0000 and gives
    // 65535.
    return static_cast<int32_t>((static_cast<uint32_t>(value) >> 16) & 0xFFFF);
}

// inet_pton wants all four decimal parts, so "10.1" is refused. On false *address keeps its old
// value.
bool ParseDotted(const QString& text, uint32_t* address)
{
    in_addr a {};
    if (text.isEmpty() || ::inet_pton(AF_INET, text.toLatin1().constData(), &a) != 1)
        return false;
    *address = a.s_addr;
    return true;
}

QString FormatDotted(uint32_t address)
{
    in_addr a {};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof(text));
    return QString::fromLatin1(text);
}

} // namespace modFtpSocketSupport
