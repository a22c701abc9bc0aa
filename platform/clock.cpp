/*
 * Serves time through one replaceable Clock: callers reach it by instance(), and setInstance()
 * swaps the pointer behind it.
 */
#include "clock.h"

#include <QElapsedTimer>
#include <algorithm>
#include <ctime>

namespace platform {

namespace {
Clock systemClock;
Clock* current = &systemClock;
} // namespace

QDateTime Clock::now() const
{
    return QDateTime::currentDateTime();
}

std::pair<QDate, QTime> Clock::localNow() const
{
    // localtime_r converts with the zone tzset read, without looking at it again.
    static const bool zoneRead = [] {
        ::tzset();
        return true;
    }();
    (void)zoneRead;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm local {};
    ::localtime_r(&now.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0. A leap second (60) is capped at 59, since QTime
    // would be invalid with it.
    return { QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday),
        QTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(now.tv_nsec / 1'000'000)) };
}

qint64 Clock::msecsSinceStart() const
{
    // Starts at the first call, which returns about 0, so only differences between two readings
    // mean anything.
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
    // Both readings move together here, while set() shifts the date alone and leaves the
    // time-outs' count as it was.
    m_now = m_now.addMSecs(msecs);
    m_msecs += msecs;
}

} // namespace platform
