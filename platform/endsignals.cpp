#include "endsignals.h"

#include "leavable.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr int kSignals[] = { SIGTERM, SIGINT, SIGHUP };

int endPipe[2] = { -1, -1 };
int endAsked = -1; // the EndRequest's eventfd
struct sigaction previousActions[std::size(kSignals)];

extern "C" void onEndSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(endPipe[1], &byte, 1); // a full pipe already holds a request
    EndRequest::Ask();
    errno = saved;
}

} // namespace

EndRequest::EndRequest()
{
    if (endAsked >= 0 || (endAsked = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0)
        return;
    m_holds = true;
    SetEndAsked(endAsked);
}

EndRequest::~EndRequest()
{
    if (!m_holds)
        return;
    SetEndAsked(-1);
    ::close(endAsked);
    endAsked = -1;
}

void EndRequest::Ask()
{
    const int saved = errno;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t asked = ::write(endAsked, &one, sizeof one); // never read: it stays asked
    errno = saved;
}

EndSignals::EndSignals(QObject* parent) : QObject(parent)
{
    if (endPipe[0] >= 0 || ::pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(endPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &EndSignals::read);
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a call the signal meets returns (EINTR) rather than waiting on, so that
    // the end asked is seen where the work waits.
    action.sa_flags = 0;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &previousActions[i]);
}

EndSignals::~EndSignals()
{
    if (!m_notifier)
        return;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &previousActions[i], nullptr);
    delete m_notifier;
    for (int& fd : endPipe) {
        ::close(fd);
        fd = -1;
    }
}

void EndSignals::read()
{
    char bytes[64];
    while (::read(endPipe[0], bytes, sizeof bytes) > 0) {}
    if (m_raised)
        return; // the exit sequence has begun: a repeated signal changes nothing
    m_raised = true;
    emit received();
}

} // namespace platform
