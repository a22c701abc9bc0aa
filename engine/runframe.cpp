/*
 * Keeps four due times on one clock, with a single-shot timer waking for the earliest, and limits
 * how often a status text is drawn. Each change to a due time needs a rearm(), or the timer keeps
 * waiting for the old one. check() collects what is due, rearms and only then signals. The
 * throttles enter themselves in a shared list, so that a wait which runs no timer can draw for
 * them.
 */
#include "runframe.h"

#include "core/globals.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/leavable.h"

#include <algorithm>
#include <limits>
#include <vector>

RunFrame::RunFrame(QObject* parent) : QObject(parent)
{
    m_wake.setSingleShot(true);
    connect(&m_wake, &QTimer::timeout, this, &RunFrame::check);
}

qint64 RunFrame::now()
{
    return platform::Clock::instance().msecsSinceStart();
}

void RunFrame::armStart()
{
    m_startDue = now() + kStartDelayMs;
    rearm();
}

void RunFrame::disarmStart()
{
    m_startDue = -1;
    rearm();
}

void RunFrame::setSyncEnabled(bool on)
{
    m_syncDue = on ? now() + kTickMs : -1;
    rearm();
}

void RunFrame::startFtpWatch()
{
    m_ticks = 0;
    m_watchFired = false;
    m_watchDue = now() + kTickMs;
    rearm();
}

void RunFrame::stopFtpWatch()
{
    // The tick count and the fired flag stay readable after the attempt; startFtpWatch() clears
    // them.
    m_watchDue = -1;
    rearm();
}

void RunFrame::countdownStep()
{
    m_closeDue = now() + kTickMs;
    rearm();
    --m_countdown;
    if (m_countdown != 0) {
        emit countdown(m_countdown);
        return;
    }
    m_closeDue = -1;
    rearm();
    emit closeDue();
}

void RunFrame::stopCountdown()
{
    // The value is kept: a later countdownStep() goes on from it unless setCountdownValue() comes
    // first.
    m_closeDue = -1;
    rearm();
}

void RunFrame::stopAll()
{
    m_startDue = m_syncDue = m_watchDue = m_closeDue = -1;
    rearm();
}

void RunFrame::check()
{
    const qint64 t = now();
    // Each event is moved on (or off) before its signal goes out, so that a handler that
    // waits in a nested loop does not see it again.
    const auto due = [t](qint64& when, bool repeat) {
        if (when < 0 || when > t)
            return false;
        // A tick due at 5000 and checked at 5200 moves to 6000, keeping its rhythm; checked at
        // 7300 it moves to 7301, so it is never left due at t.
        when = repeat ? std::max(when + kTickMs, t + 1) : -1;
        return true;
    };
    const bool start = due(m_startDue, false);
    const bool sync = due(m_syncDue, true);
    const bool watch = due(m_watchDue, true);
    const bool close = due(m_closeDue, true);
    rearm();
    if (start)
        emit startDue();
    if (sync)
        emit syncTick();
    // A handler of the signals above may have stopped the watch meanwhile, so its due time is
    // looked at again.
    if (watch && m_watchDue >= 0) {
        ++m_ticks;
        if (m_ticks > kWatchdogLimit) {
            m_watchFired = true;
            CancelRequested = true;
            platform::WakeWaiters();
        }
        emit ftpWatchTick(m_ticks);
    }
    if (close && m_closeDue >= 0)
        countdownStep();
}

void RunFrame::rearm()
{
    qint64 next = std::numeric_limits<qint64>::max();
    for (const qint64 when : { m_startDue, m_syncDue, m_watchDue, m_closeDue }) {
        if (when >= 0)
            next = std::min(next, when);
    }
    if (next == std::numeric_limits<qint64>::max()) {
        m_wake.stop();
        return;
    }
    // An overdue event gives a wait of 0. Waking before an event is due costs nothing: check()
    // finds none and rearms.
    m_wake.start(int(std::clamp<qint64>(next - now(), 0, kTickMs)));
}

QString RunFrame::connectingStatus(int ticks)
{
    return QStringLiteral("FTP: Connecting... (%1)").arg(ticks);
}

QString RunFrame::closeCaption(int n)
{
    return QStringLiteral("&Close (%1)").arg(n);
}

QString RunFrame::closingTitle(int n)
{
    return n <= 1 ? QStringLiteral(" (closing in %1 second)").arg(n)
                  : QStringLiteral(" (closing in %1 seconds)").arg(n);
}

namespace {
// The status boxes of the windows loaded now (the main thread's).
std::vector<StatusThrottle*>& liveThrottles()
{
    static std::vector<StatusThrottle*> live;
    return live;
}
} // namespace

StatusThrottle::StatusThrottle(std::function<void(const QString&)> drawText, std::function<bool()> isShown)
    : m_draw(std::move(drawText)), m_shown(std::move(isShown))
{
    m_interval.setSingleShot(true);
    m_interval.setInterval(kIntervalMs);
    QObject::connect(&m_interval, &QTimer::timeout, [this] { drawIfDue(); });
    liveThrottles().push_back(this);
    platform::SetWhileWaiting(&StatusThrottle::drawOverdue);
}

StatusThrottle::~StatusThrottle()
{
    std::erase(liveThrottles(), this);
}

void StatusThrottle::drawOverdue()
{
    // remainingTime() is -1 while the timer is off and 0 once it is overdue; both count as over.
    for (StatusThrottle* throttle : liveThrottles())
        if (throttle->m_interval.remainingTime() <= 0)
            throttle->drawIfDue();
}

void StatusThrottle::drawIfDue()
{
    // While the window is hidden the text stays stale and the timer is not restarted, so a later
    // set() or flush() has to draw it.
    if (m_stale && m_shown())
        draw();
}

void StatusThrottle::set(const QString& text)
{
    m_text = text;
    m_stale = true;
    if (!m_interval.isActive() && m_shown())
        draw();
}

void StatusThrottle::flush()
{
    if (m_stale)
        draw();
}

void StatusThrottle::draw()
{
    // Cleared before drawing, so that a text set from within m_draw is marked stale again and
    // waits for the new interval.
    m_stale = false;
    m_interval.start();
    m_draw(m_text);
}
