#include "app/scheduler.h"

#include "app/nextrun.h"
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/setfile.h"
#include "core/setrows.h"
#include "platform/clock.h"
#include "platform/eventpump.h"
#include "platform/reentry.h"

#include <QRegularExpression>

namespace schedule {

QDateTime ParseNextRun(const QString& text)
{
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4}) (\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?$"));
    const QRegularExpressionMatch m = re.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).isEmpty() ? 0 : m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

QString NextRunOf(const QByteArray& setName)
{
    try {
        const setrows::SetRow row = setrows::ReadSetRow({ setName, setfile::SetFilePath(setName) });
        return row.schedule ? QString::fromUtf8(nextrun::CalculateDate(*row.schedule)) : QString();
    } catch (const std::exception&) {
        return {}; // a name that can name no set file has no schedule
    }
}

} // namespace schedule

namespace {

SchedulerHost* g_host = nullptr;

// Wall-clock minutes since an arbitrary origin: two moments whose date and time of day lie
// in the same minute give the same number.
qint64 minuteOf(const QDateTime& moment)
{
    return moment.date().toJulianDay() * 1440 + moment.time().hour() * 60 + moment.time().minute();
}

} // namespace

Scheduler& Scheduler::instance()
{
    static Scheduler scheduler;
    return scheduler;
}

void Scheduler::setHost(SchedulerHost* host)
{
    g_host = host;
}

SchedulerHost* Scheduler::host()
{
    return g_host;
}

void Scheduler::reset()
{
    m_queue.clear();
    setRunner(false);
    setStarter(false);
    m_waiting = false;
    m_dueMinutes.clear();
    m_startUntil = kNoStart;
}

void Scheduler::StartBegan()
{
    m_startUntil = kStarting;
}

void Scheduler::StartEnded()
{
    m_startUntil = minuteOf(platform::Clock::instance().now());
}

Scheduler::HandRun::HandRun()
{
    Scheduler& s = instance();
    ++s.m_handRuns;
    if (s.m_waiting && s.m_starterEnabled) {
        // Armed but not started: the entry is still first in the queue and starts later.
        s.setStarter(false);
        s.m_waiting = false;
        s.setRunner(true);
    }
}

Scheduler::HandRun::~HandRun()
{
    --instance().m_handRuns;
}

void Scheduler::setRunner(bool enabled)
{
    m_runnerEnabled = enabled;
    emit runnerArmed(enabled);
}

void Scheduler::setStarter(bool enabled)
{
    m_starterEnabled = enabled;
    emit starterArmed(enabled);
}

void Scheduler::queueRow(int row)
{
    SchedulerHost* host = g_host;
    if (!host || row < 1 || row > host->rowCount())
        return;
    m_queue << host->rowName(row);
    host->markQueued(row);
    setRunner(true);
}

void Scheduler::BackupAll()
{
    SchedulerHost* host = g_host;
    if (!host)
        return;
    const int rows = host->rowCount();
    for (int row = 1; row <= rows; ++row)
        queueRow(row);
}

void Scheduler::tmrScheduler_Timer(bool logQueuing)
{
    // Both scans are driven by timers that also fire inside the waits of a queued run;
    // one scan at a time keeps a row from being read while another scan changes it.
    platform::ReentryGuard entry(m_scanning);
    if (!entry.entered())
        return;
    const qint64 minute = minuteOf(platform::Clock::instance().now());
    SchedulerHost* host = g_host;
    if (!host)
        return;
    const int rows = host->rowCount();
    for (int row = 1; row <= rows && host == g_host && row <= host->rowCount(); ++row) {
        const QString text = host->rowNextRun(row);
        if (text.isEmpty())
            continue;
        const QDateTime due = schedule::ParseNextRun(text);
        if (!due.isValid())
            continue; // a bad row is passed over; the rows below it are still scanned
        const QByteArray name = host->rowName(row);
        // A list rebuilt in the due minute before a scan saw that minute come (the reload at
        // the end of another set's run) already shows the following occurrence: the minute
        // a scan saw coming still counts.
        const auto seen = m_dueMinutes.constFind(name);
        const bool cameNow = seen != m_dueMinutes.cend() && *seen == minute;
        const qint64 dueMinute = cameNow ? minute : minuteOf(due);
        if (dueMinute <= minute)
            m_dueMinutes.remove(name);
        else
            m_dueMinutes.insert(name, dueMinute);
        // A minute the start held the scans over is made up: the start costs no due run.
        const bool dueInTheStart = dueMinute < minute && dueMinute <= m_startUntil;
        if (dueMinute == minute || dueInTheStart) {
            if (dueInTheStart)
                modGeneral::LogEvent(QStringLiteral("%1 was due at %2 while %3 started: it runs now")
                                         .arg(QString::fromUtf8(name), text, modQuillon::BrandingProduct));
            if (logQueuing)
                modGeneral::LogEvent("=============QUEUING SCHEDULE " + name + "================");
            queueRow(row);
        } else if (dueMinute < minute) {
            // A time that has passed never comes again: without a new one the set would not
            // run any more.
            const QString next = schedule::NextRunOf(name);
            modGeneral::LogEvent(
                QStringLiteral("Schedule missed: %1 was due at %2; next run %3")
                    .arg(QString::fromUtf8(name), text, next.isEmpty() ? QStringLiteral("none") : next));
            host->showNextRun(row, next);
        }
    }
}

void Scheduler::tmrProcessSchedule_Timer()
{
    if (m_waiting)
        return; // the entry stays queued and starts after the current run
    if (m_queue.isEmpty()) {
        setRunner(false);
        return;
    }
    if (platform::RunGuard::busy() || m_handRuns > 0)
        return; // a run started by hand, a restore or pruning goes first; try at the next tick
    m_waiting = true;
    RunFinished = false;
    setRunner(false);
    setStarter(true);
}

void Scheduler::timSchedule_Timer()
{
    setStarter(false);
    if (!m_waiting)
        return;
    SchedulerHost* host = g_host;
    if (m_queue.isEmpty() || !host || platform::RunGuard::busy() || m_handRuns > 0) {
        // Nothing to start now: leave the entry queued and let the runner try again.
        m_waiting = false;
        setRunner(!m_queue.isEmpty());
        return;
    }
    const QByteArray name = m_queue.first();
    modGeneral::LogEvent("=============================================");
    modGeneral::LogEvent("=====Beginning Scheduled Event===============");
    modGeneral::LogEvent("=============================================");
    modGeneral::LogEvent("Schedule Name: " + name);
    m_queue.removeFirst();

    bool loaded = false;
    try {
        loaded = host->loadSet(name);
    } catch (...) {
        loaded = false;
    }
    if (loaded) {
        CancelRequested = false;
        RunFinished = false;
        platform::DoEvents();
        // The program's end may have come with the load or these events and taken the host
        // away: no run starts then, and none is waited for.
        if (SchedulerHost* starter = g_host) {
            starter->startRun();
            platform::WaitUntil([] { return RunFinished; });
        }
    } else {
        // The set that was loaded before must not run in this set's place.
        modGeneral::LogEvent("Schedule not run: the set " + name + " could not be loaded");
    }
    modGeneral::LogEvent("=============SCHEDULE FINISHED===============");
    if (SchedulerHost* after = g_host) {
        try {
            after->reloadAfterRun(name);
        } catch (...) {
            // the list shows the set again at its next rebuild
        }
    }
    m_waiting = false;
    setRunner(!m_queue.isEmpty());
}
