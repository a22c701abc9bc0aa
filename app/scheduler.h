#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <limits>

// What the scheduler needs of the window that shows the set list and starts runs. The main
// window implements it and registers it with Scheduler::setHost(this) when it loads, and
// setHost(nullptr) before it goes; with no host the scans find no rows and nothing starts.
class SchedulerHost
{
public:
    virtual ~SchedulerHost() = default;

    // The set list's rows, numbered from 1: the set's name and its "Next run time" text.
    virtual int rowCount() const = 0;
    virtual QByteArray rowName(int row) const = 0;
    virtual QString rowNextRun(int row) const = 0;
    // Empties the row's "Next run time" and shows "Running..." as its "Next location".
    virtual void markQueued(int row) = 0;
    // Shows text as the row's "Next run time" (the scan's new time after a missed one).
    virtual void showNextRun(int row, const QString& text) = 0;

    // Makes the named set the loaded set; false when its load failed.
    virtual bool loadSet(const QByteArray& name) = 0;
    // Starts the run of the loaded set; returns at once or after the run. The run sets
    // RunFinished at every end.
    virtual void startRun() = 0;
    // Lists every set afresh after a run, with the named set selected.
    virtual void reloadAfterRun(const QByteArray& name) = 0;
};

// The scheduler and its run queue, one per program, owned by no window (a log-off that
// closes the main window leaves the queue and the waiting run alone). Every 500 ms the
// scan (tmrScheduler_Timer) queues each listed set whose next run time lies in the current
// minute of platform::Clock; the runner (tmrProcessSchedule_Timer) hands the first queued
// set to the starter (timSchedule_Timer), which loads and runs it and waits for its end,
// one run at a time. The timers belong to the window that drives them: it connects
// runnerArmed/starterArmed to starting and stopping them.
class Scheduler : public QObject
{
    Q_OBJECT

public:
    static Scheduler& instance();
    static void setHost(SchedulerHost* host);
    static SchedulerHost* host();

    // The scan. logQueuing is false for the run window's copy of it, which logs no
    // "QUEUING SCHEDULE" line. A row whose next run time cannot be read is passed over. A
    // set whose due minute a scan saw coming is queued in that minute even when the list was
    // rebuilt meanwhile and shows the following occurrence.
    // A next run time in an earlier minute than now (no scan saw its minute: the machine
    // slept, the clock stepped, summer time began, a long step blocked the scans) is logged
    // as missed and replaced by the set's next run time from its own file; it is not made up.
    // Only a minute that passed while the program started is made up: the set is queued now,
    // and the log says that it was due while the program started.
    void tmrScheduler_Timer(bool logQueuing = true);

    // The program's start, from the load of the main window to the end of the housekeeping
    // that follows it (StartEnded): a due minute that passes meanwhile without a scan seeing
    // it (a step of the start held the event loop) is made up by the next scan.
    void StartBegan();
    void StartEnded();
    bool starting() const { return m_startUntil == kStarting; } // between the two

    // The runner: starts the next queued set when no run is waiting, no run started by hand
    // is open and no other run (restore, pruning) holds the run guard.
    void tmrProcessSchedule_Timer();
    // The starter: loads the first queued set, runs it unless its load failed or the
    // program's end took the host away meanwhile, waits for RunFinished of the run it
    // started and reloads the list.
    void timSchedule_Timer();

    // Appends row's set to the queue, marks the row and arms the runner (the scan's and
    // Backup All's way in).
    void queueRow(int row);
    // Backup All: every listed set, in list order.
    void BackupAll();

    // A run started by hand, for its whole life (from the click to the run window's close):
    // a queued set whose start is armed but has not loaded its set yet goes back to the
    // queue, and no queued set starts until the run ends, so that the run window runs the
    // set the person chose.
    class HandRun
    {
    public:
        HandRun();
        ~HandRun();
        HandRun(const HandRun&) = delete;
        HandRun& operator=(const HandRun&) = delete;
    };

    // Whether a run waits to start: queued, armed, or started by hand and not yet ended.
    bool runPending() const { return !m_queue.isEmpty() || m_waiting || m_handRuns > 0; }
    bool handRunPending() const { return m_handRuns > 0; } // a run started by hand, not yet ended

    const QByteArrayList& lstSchedule() const { return m_queue; }
    bool runnerEnabled() const { return m_runnerEnabled; }
    bool starterEnabled() const { return m_starterEnabled; }
    bool waiting() const { return m_waiting; }

    // Forgets the queue, the waiting state, the due minutes seen and the start (tests).
    void reset();

signals:
    void runnerArmed(bool enabled);  // tmrProcessSchedule is to run (500 ms) or stop
    void starterArmed(bool enabled); // timSchedule is to run (250 ms) or stop

private:
    static constexpr qint64 kNoStart = std::numeric_limits<qint64>::min();
    static constexpr qint64 kStarting = std::numeric_limits<qint64>::max();

    void setRunner(bool enabled);
    void setStarter(bool enabled);

    QByteArrayList m_queue;
    bool m_runnerEnabled = false;
    bool m_starterEnabled = false;
    bool m_waiting = false;
    bool m_scanning = false;
    int m_handRuns = 0;
    QHash<QByteArray, qint64> m_dueMinutes; // per set, the due minute the last scan saw coming
    qint64 m_startUntil = kNoStart;         // the last minute of the start; kStarting while it lasts
};

namespace schedule {

// The date and time of day a "Next run time" text names ("dd/MM/yyyy HH:mm[:ss]"), as
// they read on the wall clock: held in UTC, so that a time that summer time skips keeps its
// fields. Invalid when the text is empty or cannot be read.
QDateTime ParseNextRun(const QString& text);

// The next run time of the named set as its own file gives it now (the set list's "Next
// run time"): empty when the set has no schedule, no later run or cannot be read.
QString NextRunOf(const QByteArray& setName);

} // namespace schedule
