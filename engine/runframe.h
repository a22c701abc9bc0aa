#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

// The frame that the backup run window and the restore window share, without widgets:
//  - start: one-shot, 250 ms after armStart() (the window's Timer1);
//  - sync: every second while enabled, to keep the window in step with the main window (Timer3);
//  - FTP-connect watchdog: every second while on, counts the seconds of a connection
//    attempt and sets CancelRequested once the count is above 30 (timFTP);
//  - closing countdown: countdownStep() counts the value down by one (from 15, tmrClose) and
//    then keeps doing so every second; at 0 it asks for the window's Cancel/Close action.
// Time comes from platform::Clock: a single QTimer wakes check() when the next event is due,
// and tests move a platform::ManualClock and call check() themselves. A signal handler may
// wait in a nested event loop; the other timers go on meanwhile. Missed seconds are not made up.
class RunFrame : public QObject
{
    Q_OBJECT

public:
    static constexpr int kStartDelayMs = 250;
    static constexpr int kTickMs = 1000;
    static constexpr int kWatchdogLimit = 30; // above this many seconds the attempt is given up
    static constexpr int kCountdownStart = 15;

    explicit RunFrame(QObject* parent = nullptr);

    void armStart(); // the run starts 250 ms from now
    void disarmStart();
    bool startArmed() const { return m_startDue >= 0; }

    void setSyncEnabled(bool on);
    bool syncEnabled() const { return m_syncDue >= 0; }

    void startFtpWatch(); // count from 0, one tick a second
    void stopFtpWatch();
    bool ftpWatchOn() const { return m_watchDue >= 0; }
    int ftpConnectTicks() const { return m_ticks; }
    // Whether the watchdog (rather than the user) raised CancelRequested in the current attempt.
    bool ftpWatchFired() const { return m_watchFired; }

    // One step of the closing countdown: switches it on, lowers the value by one and signals
    // countdown(n), or closeDue() when the value has reached 0.
    void countdownStep();
    void stopCountdown();
    bool countdownOn() const { return m_closeDue >= 0; }
    int countdownValue() const { return m_countdown; } // the window's lblTime
    void setCountdownValue(int value) { m_countdown = value; }

    void stopAll(); // every timer off

    // Runs the events that are due now.
    void check();

    // The texts the frame's events put on the window.
    static QString connectingStatus(int ticks); // "FTP: Connecting... (n)"
    static QString closeCaption(int n);         // "&Close (n)"
    static QString closingTitle(int n);         // " (closing in n seconds)" / " second)"

signals:
    void startDue();
    void syncTick();
    void ftpWatchTick(int ticks);
    void countdown(int n);
    void closeDue();

private:
    void rearm();
    static qint64 now();

    QTimer m_wake;          // fires when the earliest event is due
    qint64 m_startDue = -1; // clock milliseconds; -1 while off
    qint64 m_syncDue = -1;
    qint64 m_watchDue = -1;
    qint64 m_closeDue = -1;
    int m_ticks = 0;
    bool m_watchFired = false;
    int m_countdown = kCountdownStart;
};

// The status box of a run or restore window as a person can read it. The run may replace the
// text for every file; set() draws it at once only when the window is shown and nothing was
// drawn in the last kIntervalMs, otherwise it keeps the text, and a timer draws the newest
// one when that interval is over (while the window is shown), or, while a call waits on a
// share and runs no timer, that wait does (drawOverdue). flush() draws a text that is not
// drawn yet at once, shown or not: when the window comes on screen and at the run's end.
// Draws through the function it is given; owns no widget.
class StatusThrottle
{
public:
    static constexpr int kIntervalMs = 100;

    // drawText puts a text into the box; isShown tells whether the window is on screen.
    StatusThrottle(std::function<void(const QString&)> drawText, std::function<bool()> isShown);
    ~StatusThrottle();
    StatusThrottle(const StatusThrottle&) = delete;
    StatusThrottle& operator=(const StatusThrottle&) = delete;

    void set(const QString& text);
    void flush();
    const QString& text() const { return m_text; } // the newest text, drawn or not

    // Draws the text of every loaded window whose interval is over: a call that waits on a
    // share runs no timer, but runs this between the windows' events.
    static void drawOverdue();

private:
    void draw();
    void drawIfDue();

    std::function<void(const QString&)> m_draw;
    std::function<bool()> m_shown;
    QTimer m_interval; // runs for kIntervalMs after each draw
    QString m_text;
    bool m_stale = false; // m_text is not drawn yet
};
