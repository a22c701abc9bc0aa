#include "net/modFtpTimeOutSupport.h"

#include "core/modErrHandler.h"
#include "net/clsFtpTimeout.h"
#include "platform/clock.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

namespace modFtpTimeOutSupport {

namespace {

// One countdown: its object (guarded), its interval and when it is next due on the clock.
struct Countdown {
    QPointer<clsFtpTimeout> object;
    qint64 intervalMs = 0;
    qint64 dueMs = 0;
    bool running = false;
};

std::map<int32_t, Countdown>& countdowns()
{
    static std::map<int32_t, Countdown> registry;
    return registry;
}

// The shared wake-up, made on first use and kept for the life of the process: the service
// ends by stopping it, never by a deferred delete, which inside a run would wait for the
// run's outermost handler.
QTimer* g_timer = nullptr;
bool g_running = false; // the service exists (some object does)
int32_t g_objects = 0;
int32_t g_nextNumber = 1;

qint64 Now()
{
    return platform::Clock::instance().msecsSinceStart();
}

// Arms the shared QTimer for the earliest due countdown, at most a second ahead so that
// a clock moved by hand is noticed.
void Rearm()
{
    if (!g_running)
        return;
    qint64 earliest = std::numeric_limits<qint64>::max();
    for (const auto& [number, c] : countdowns())
        if (c.running)
            earliest = std::min(earliest, c.dueMs);
    if (earliest == std::numeric_limits<qint64>::max()) {
        g_timer->stop();
        return;
    }
    g_timer->start(static_cast<int>(std::clamp<qint64>(earliest - Now(), 0, 1000)));
}

} // namespace

void CreateTimer()
{
    ++g_objects;
    g_running = true;
    if (g_timer)
        return;
    g_timer = new QTimer;
    g_timer->setSingleShot(true);
    QObject::connect(g_timer, &QTimer::timeout, g_timer, [] { CheckTimers(); });
}

int32_t RegisterTimer(int32_t seconds, clsFtpTimeout* object)
{
    const qint64 intervalMs = qint64(seconds) * 1000;
    if (intervalMs > std::numeric_limits<int32_t>::max() || intervalMs < std::numeric_limits<int32_t>::min())
        Raise(errornumbers::kOverflow, QStringLiteral("MTimeOutSupport.RegisterTimer"));
    const int32_t number = g_nextNumber++;
    countdowns()[number] = Countdown { object, intervalMs, Now() + intervalMs, true };
    Rearm();
    return number;
}

void ResetTimer(int32_t timerNumber, int32_t seconds)
{
    const auto it = countdowns().find(timerNumber);
    const qint64 intervalMs = qint64(seconds) * 1000;
    if (it == countdowns().end() || intervalMs > std::numeric_limits<int32_t>::max() || intervalMs < 0)
        return;
    it->second.intervalMs = intervalMs;
    it->second.dueMs = Now() + intervalMs;
    it->second.running = true;
    Rearm();
}

void UnregisterTimer(int32_t timerNumber)
{
    const auto it = countdowns().find(timerNumber);
    if (it == countdowns().end())
        return;
    it->second.running = false;
    Rearm();
}

void ReleaseTimers(clsFtpTimeout* object)
{
    for (auto it = countdowns().begin(); it != countdowns().end();) {
        if (it->second.object == object || !it->second.object)
            it = countdowns().erase(it);
        else
            ++it;
    }
    if (--g_objects <= 0) {
        g_objects = 0;
        DestroyTimer();
    } else {
        Rearm();
    }
}

bool DestroyTimer()
{
    if (!g_running)
        return false;
    g_timer->stop();
    g_running = false;
    return true;
}

void TimerProc(int32_t timerNumber)
{
    const auto it = countdowns().find(timerNumber);
    if (it == countdowns().end())
        return;
    const QPointer<clsFtpTimeout> object = it->second.object;
    if (!object)
        return;
    try {
        object->RaiseTimeOut();
    } catch (...) {
        // A failure in the holder's handler ends the callback only.
    }
}

void CheckTimers()
{
    const qint64 now = Now();
    std::vector<int32_t> due;
    for (auto& [number, c] : countdowns()) {
        if (!c.running || c.dueMs > now)
            continue;
        // Due again one interval later; missed intervals are not made up.
        c.dueMs += c.intervalMs;
        if (c.dueMs <= now)
            c.dueMs = now + c.intervalMs;
        due.push_back(number);
    }
    // Armed before the handlers run, so that the other countdowns keep running while a
    // handler waits in a nested event loop. Handlers may stop, restart or release timers:
    // each is looked up again.
    Rearm();
    for (const int32_t number : due) {
        const auto it = countdowns().find(number);
        if (it != countdowns().end() && it->second.running)
            TimerProc(number);
    }
    Rearm();
}

int32_t RunningTimerCount()
{
    return static_cast<int32_t>(std::count_if(countdowns().begin(), countdowns().end(),
        [](const auto& entry) { return entry.second.running; }));
}

} // namespace modFtpTimeOutSupport
