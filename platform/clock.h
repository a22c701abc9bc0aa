#pragma once

#include <QDateTime>
#include <utility>

// The clock that timers and date logic read. Tests replace it with a clock they move by
// hand (setInstance), so that schedules and time-outs run in virtual time.
namespace platform {

class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const; // local date and time
    // The local date and time as now() gives them, the time zone read once in the process:
    // for stamps taken often (each log line's), where now() looks at the zone again each time.
    virtual std::pair<QDate, QTime> localNow() const;
    virtual qint64 msecsSinceStart() const; // monotonic milliseconds, for time-outs

    static Clock& instance();
    // Installs a clock (not owned); nullptr restores the system clock.
    static void setInstance(Clock* clock);
};

// A clock that stands still until advanced; for tests.
class ManualClock : public Clock
{
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    QDateTime now() const override { return m_now; }
    std::pair<QDate, QTime> localNow() const override { return { m_now.date(), m_now.time() }; }
    qint64 msecsSinceStart() const override { return m_msecs; }
    void advance(qint64 msecs);
    void set(const QDateTime& now) { m_now = now; }

private:
    QDateTime m_now;
    qint64 m_msecs = 0;
};

} // namespace platform
