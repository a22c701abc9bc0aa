/*
 * Ties the process to systemd. StartService makes a pipe, watches its read end with a notifier and
 * installs a SIGTERM handler that writes a byte into it, so a stop travels from signal context to
 * the event loop, where readStopRequest raises Stop. The start is queued as an event too, and
 * READY=1 follows when its handler accepts. The pipe and the saved signal action belong to the
 * whole process, which is why one instance can be started at a time.
 */
#include "servicecontrol.h"

#include "platform/settingsfile.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace platform {

namespace {

// The self-pipe: the SIGTERM handler writes one byte into stopPipe[1]; the notifier of the
// started ServiceControl reads stopPipe[0] on the event loop.
int stopPipe[2] = { -1, -1 };
struct sigaction previousTermAction;

// A function-local static is built on first use, so a sink can be set or read even during static
// initialisation elsewhere.
ServiceControl::EventSink& eventSink()
{
    static ServiceControl::EventSink sink;
    return sink;
}

extern "C" void onTerm(int)
{
    // The signal may land between a failing call and the interrupted code's look at errno, so the
    // handler leaves errno as it found it.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(stopPipe[1], &byte, 1); // a full pipe already holds a request
    EndRequest::Ask();
    errno = saved;
}

void closeStopPipe()
{
    for (int& fd : stopPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

// Sends state to the service manager's notification socket, when the unit gave one.
void notifyManager(const QByteArray& state)
{
    const QByteArray address = qgetenv("NOTIFY_SOCKET");
    sockaddr_un to {};
    if (address.isEmpty() || size_t(address.size()) >= sizeof(to.sun_path)
        || (address.at(0) != '/' && address.at(0) != '@'))
        return;
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address.constData(), size_t(address.size()));
    if (to.sun_path[0] == '@')
        to.sun_path[0] = '\0'; // an abstract socket
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The length counts the address's own bytes: an abstract name is taken by length, so trailing
    // zeros would become part of it. For "@abc" it is the offset of sun_path plus 4.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(address.size()));
    [[maybe_unused]] const ssize_t sent = ::sendto(fd, state.constData(), size_t(state.size()), MSG_NOSIGNAL,
        reinterpret_cast<sockaddr*>(&to), length);
    ::close(fd);
}

} // namespace

QString ServiceParametersKey(const QString& serviceName)
{
    return QStringLiteral("SYSTEM\\CurrentControlSet\\Services\\%1\\Parameters").arg(serviceName);
}

QByteArray ServiceParameter(const QString& serviceName, const QString& name, const QByteArray& defaultValue)
{
    try {
        const auto file = registryFile(HKEY_LOCAL_MACHINE);
        if (!file)
            return defaultValue;
        const auto value = file->value(ServiceParametersKey(serviceName), name);
        return value && value->type == SettingsValue::String ? value->text : defaultValue;
    } catch (const std::exception&) {
        return defaultValue;
    }
}

ServiceControl::ServiceControl(QObject* parent) : QObject(parent) {}

ServiceControl::~ServiceControl()
{
    if (!m_started)
        return;
    ::sigaction(SIGTERM, &previousTermAction, nullptr);
    // SIGTERM's old action is back by now, so no handler writes to a pipe being closed; the
    // notifier goes before the descriptor it watches.
    delete m_notifier;
    closeStopPipe();
}

bool ServiceControl::StartService()
{
    if (m_started || stopPipe[0] >= 0)
        return false;
    // Non-blocking at both ends: a full pipe cannot stall the signal handler, and the draining
    // loop in readStopRequest ends once the pipe is empty.
    if (::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        closeStopPipe();
        return false;
    }
    m_notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ServiceControl::readStopRequest);
    struct sigaction action {};
    action.sa_handler = onTerm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTermAction);
    m_started = true;
    // The manager's start reaches the program as an event, after the caller has returned.
    QMetaObject::invokeMethod(this, &ServiceControl::raiseStart, Qt::QueuedConnection);
    return true;
}

void ServiceControl::raiseStart()
{
    bool success = false;
    emit Start(success);
    if (success)
        notifyManager("READY=1");
}

void ServiceControl::reportStopping()
{
    notifyManager("STOPPING=1");
}

void ServiceControl::readStopRequest()
{
    char bytes[64];
    // Emptied whole, since the notifier fires again for as long as bytes remain.
    while (::read(stopPipe[0], bytes, sizeof bytes) > 0) {}
    if (m_stopRaised)
        return; // one stop: a repeated SIGTERM while stopping changes nothing
    m_stopRaised = true;
    emit Stop();
}

void ServiceControl::LogEvent(int eventType, int /*eventId*/, const QString& text)
{
    const int priority = eventType == 2 ? LOG_WARNING : eventType == 4 ? LOG_INFO : LOG_ERR;
    const QByteArray bytes = text.toUtf8();
    if (const EventSink& sink = eventSink()) {
        sink(priority, bytes);
        return;
    }
    ::openlog(nullptr, LOG_PID, LOG_DAEMON);
    ::syslog(priority, "%s", bytes.constData());
}

void ServiceControl::SetEventSink(EventSink sink)
{
    eventSink() = std::move(sink);
}

} // namespace platform
