#include "clock.h"

#include <QElapsedTimer>

namespace platform {

namespace {
Clock systemClock;
Clock* current = &systemClock;
} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 Clock::msecsSinceStart() const
{
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

Clock& Clock::instance()
{
    return *current;
}

void Clock::setInstance(Clock* clock)
{
    current = clock ? clock : &systemClock;
}

ManualClock::ManualClock(QDateTime start) : m_now(std::move(start)) {}

void ManualClock::advance(qint64 msecs)
{
    m_now = m_now.addMSecs(msecs);
    m_msecs += msecs;
}

} // namespace platform
