#pragma once

#include <QObject>
#include <cstdint>

// A repeating countdown in whole seconds: TimeOut is emitted every TimeOutValue seconds
// after StartTimer (or the last Reset) until StopTimer or the object's release. The
// countdowns run on platform::Clock, so tests drive them in virtual time (ManualClock,
// then modFtpTimeOutSupport::CheckTimers). TimeOut is emitted on the program's one
// thread from the event loop; a handler may stop, restart or delete the timer, or wait
// in a nested event loop. Failures in a handler are dropped.
class clsFtpTimeout : public QObject
{
    Q_OBJECT

public:
    // The shared timer service is made on first use (17001 "Cannot create the timer
    // window." cannot happen on this system).
    explicit clsFtpTimeout(QObject* parent = nullptr);
    ~clsFtpTimeout() override;

    // Starts the countdown, or restarts it from the full length when it was started
    // before. TimeOutValue 0 or less: nothing. A length whose thousandfold exceeds the
    // 32-bit range throws error 6 "Overflow" on the first start.
    void StartTimer();
    // Stops the countdown; the timer number stays, so StartTimer or Reset restart it.
    void StopTimer();
    // Restarts the countdown from the full length, a stopped one too; nothing before the
    // first StartTimer. With TimeOutValue 0 or less the countdown stops instead.
    void Reset();

    int32_t TimeOutValue() const { return m_timeOutValue; }
    // A running countdown keeps its length until it is restarted.
    void setTimeOutValue(int32_t seconds) { m_timeOutValue = seconds; }

    // The number of this object's countdown, 0 until the first start.
    int32_t TimerNumber() const { return m_timerNumber; }

    // For modFtpTimeOutSupport's callback only.
    void RaiseTimeOut();

signals:
    void TimeOut();

private:
    int32_t m_timeOutValue = 0; // seconds
    int32_t m_timerNumber = 0;  // 0 until the first start
};
