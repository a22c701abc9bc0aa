/*
 * Exchanges one request line for one answer line over a Unix-domain stream socket. On the server
 * side a notifier on the listening socket calls accept(), which gives each connection from the
 * same user a Connection of its own; that gathers bytes up to a line end, calls the answer
 * function and goes away. askLineServer() is the blocking client side. The server works only while
 * its event loop turns, so a client call made on that loop's own thread gets no answer.
 */
#include "linechannel.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// Tested only while no line end has come: 64 bytes are kept waiting, 65 drop the connection, yet a
// 100-byte line read whole in one go is answered.
constexpr qsizetype kLongestRequest = 64; // a connection sending more without a line end is dropped

bool socketAddress(const QByteArray& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    // The size must stay below sun_path's, so that the cleared address keeps a closing zero after
    // the copied bytes.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path) || path.contains('\0'))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

// One accepted connection: reads the request line, sends the answer, closes, deletes itself.
class Connection : public QObject
{
public:
    Connection(int fd, const std::function<QByteArray(const QByteArray&)>& answer, QObject* parent)
        : QObject(parent), m_fd(fd), m_answer(answer), m_notifier(fd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Connection::read);
    }
    ~Connection() override { ::close(m_fd); }

private:
    void read()
    {
        char buffer[256];
        const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        // Nothing to read yet: the notifier calls again. A result of 0 below means the peer closed
        // before ending its line.
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (got <= 0) {
            finish();
            return;
        }
        m_request.append(buffer, got);
        const qsizetype end = m_request.indexOf('\n');
        if (end < 0) {
            if (m_request.size() > kLongestRequest)
                finish();
            return;
        }
        // One request a connection: bytes after the first line end are ignored, and read() cannot
        // run again should m_answer turn the event loop.
        m_notifier.setEnabled(false);
        const QByteArray answer = m_answer(m_request.left(end).trimmed());
        if (!answer.isEmpty()) {
            const QByteArray line = answer + '\n';
            // Without MSG_NOSIGNAL a client that has already gone would raise SIGPIPE, which by
            // default ends the program.
            [[maybe_unused]] const ssize_t sent = ::send(m_fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL);
        }
        finish();
    }
    void finish()
    {
        // Deletion waits for the event loop because this runs inside a signal of m_notifier, a
        // member; switched off, it cannot call read() again before then.
        m_notifier.setEnabled(false);
        deleteLater();
    }

    int m_fd;
    std::function<QByteArray(const QByteArray&)> m_answer;
    QSocketNotifier m_notifier;
    QByteArray m_request;
};

} // namespace

LineServer::LineServer(std::function<QByteArray(const QByteArray&)> answer, QObject* parent)
    : QObject(parent), m_answer(std::move(answer))
{
}

LineServer::~LineServer()
{
    // m_fd is set only once listen() has succeeded, so a server that never listened removes no
    // file.
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.constData());
    }
}

bool LineServer::listen(const QByteArray& path)
{
    sockaddr_un address;
    if (m_fd >= 0 || !socketAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::unlink(path.constData());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0 || ::listen(fd, 8) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_path = path;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &LineServer::accept);
    return true;
}

void LineServer::accept()
{
    for (;;) {
        // Takes every waiting connection; the listening socket is non-blocking, so an empty queue
        // ends the loop instead of holding the event loop.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Only this user's processes are heard: the mode is set just after the socket is made,
        // and another user may have connected in between.
        ucred peer {};
        socklen_t size = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        new Connection(fd, m_answer, this);
    }
}

QByteArray askLineServer(const QByteArray& path, const QByteArray& request, int timeoutMs)
{
    sockaddr_un address;
    if (!socketAddress(path, address))
        return QByteArray();
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QByteArray();
    QByteArray reply;
    const QByteArray line = request + '\n';
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::send(fd, line.constData(), size_t(line.size()), MSG_NOSIGNAL) == ssize_t(line.size())) {
        const QDeadlineTimer deadline(timeoutMs);
        pollfd watched { fd, POLLIN, 0 };
        while (!reply.contains('\n')) {
            // The time left is worked out anew each round, so interruptions and answers arriving
            // in pieces do not lengthen the wait.
            const int ready = ::poll(&watched, 1, int(deadline.remainingTime()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0) {
                reply.clear(); // no whole answer in time
                break;
            }
            char buffer[256];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0) {
                reply.clear(); // closed without an answer line
                break;
            }
            reply.append(buffer, got);
        }
    }
    ::close(fd);
    // reply is either empty or holds a line end here; whatever follows the first one is dropped.
    return reply.left(reply.indexOf('\n')).trimmed();
}

} // namespace platform
