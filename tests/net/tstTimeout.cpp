#include "core/modErrHandler.h"
#include "net/clsFtpTimeout.h"
#include "net/modFtpTimeOutSupport.h"
#include "platform/clock.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The countdowns run in virtual time: the test moves a ManualClock and lets the service
// run what is due.
class tstTimeout : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void repeatsEveryInterval();
    void resetMovesTheNextTimeOut();
    void stopAndRestartUseTheSameTimer();
    void noCountdownWithoutLength_data();
    void noCountdownWithoutLength();
    void resetWithoutLengthStops();
    void releasingOneLeavesTheOther();
    void handlerMayReleaseItsTimer();
    void overflowFailsTheFirstStart();
    void firesInRealTime();
    void othersFireWhileAHandlerWaits();

private:
    // Moves the clock by ms and runs the countdowns that fall due on the way, second by
    // second, as the service's wake-ups would.
    void advance(qint64 ms);

    std::unique_ptr<platform::ManualClock> m_clock;
};

void tstTimeout::init()
{
    testsupport::ResetGlobals();
    m_clock = std::make_unique<platform::ManualClock>();
    platform::Clock::setInstance(m_clock.get());
}

void tstTimeout::cleanup()
{
    platform::Clock::setInstance(nullptr);
    m_clock.reset();
}

void tstTimeout::advance(qint64 ms)
{
    for (; ms > 0; ms -= 1000) {
        m_clock->advance(std::min<qint64>(ms, 1000));
        modFtpTimeOutSupport::CheckTimers();
    }
}

void tstTimeout::repeatsEveryInterval()
{
    clsFtpTimeout t;
    QSignalSpy spy(&t, &clsFtpTimeout::TimeOut);
    t.setTimeOutValue(60);
    t.StartTimer();
    advance(59000);
    QCOMPARE(spy.count(), 0);
    advance(1000);
    QCOMPARE(spy.count(), 1);
    advance(60000);
    QCOMPARE(spy.count(), 2);
    advance(60000);
    QCOMPARE(spy.count(), 3);
}

void tstTimeout::resetMovesTheNextTimeOut()
{
    clsFtpTimeout t;
    QSignalSpy spy(&t, &clsFtpTimeout::TimeOut);
    t.Reset(); // before any start: nothing
    QCOMPARE(t.TimerNumber(), 0);
    t.setTimeOutValue(60);
    t.StartTimer();
    advance(50000);
    t.Reset();
    advance(59000); // 109 s
    QCOMPARE(spy.count(), 0);
    advance(1000); // 110 s: 60 after the Reset
    QCOMPARE(spy.count(), 1);
}

void tstTimeout::stopAndRestartUseTheSameTimer()
{
    clsFtpTimeout t;
    QSignalSpy spy(&t, &clsFtpTimeout::TimeOut);
    t.setTimeOutValue(10);
    t.StartTimer();
    const int32_t number = t.TimerNumber();
    QVERIFY(number != 0);
    advance(5000);
    t.StopTimer();
    advance(60000);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(modFtpTimeOutSupport::RunningTimerCount(), 0);

    t.setTimeOutValue(20); // a new length counts from the next start
    t.StartTimer();
    QCOMPARE(t.TimerNumber(), number);
    advance(19000);
    QCOMPARE(spy.count(), 0);
    advance(1000);
    QCOMPARE(spy.count(), 1);

    t.StopTimer();
    t.Reset(); // a stopped countdown starts again
    advance(20000);
    QCOMPARE(spy.count(), 2);
}

void tstTimeout::noCountdownWithoutLength_data()
{
    QTest::addColumn<int>("seconds");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void tstTimeout::noCountdownWithoutLength()
{
    QFETCH(int, seconds);
    clsFtpTimeout t;
    QSignalSpy spy(&t, &clsFtpTimeout::TimeOut);
    t.setTimeOutValue(seconds);
    t.StartTimer();
    QCOMPARE(t.TimerNumber(), 0);
    QCOMPARE(modFtpTimeOutSupport::RunningTimerCount(), 0);
    advance(120000);
    QCOMPARE(spy.count(), 0);
}

void tstTimeout::resetWithoutLengthStops()
{
    clsFtpTimeout t;
    QSignalSpy spy(&t, &clsFtpTimeout::TimeOut);
    t.setTimeOutValue(30);
    t.StartTimer();
    t.setTimeOutValue(0);
    t.Reset(); // no countdown of no length: it would fire at every turn of the loop
    advance(120000);
    QCOMPARE(spy.count(), 0);
}

void tstTimeout::releasingOneLeavesTheOther()
{
    auto first = std::make_unique<clsFtpTimeout>();
    clsFtpTimeout second;
    QSignalSpy spy(&second, &clsFtpTimeout::TimeOut);
    first->setTimeOutValue(10);
    second.setTimeOutValue(10);
    first->StartTimer();
    second.StartTimer();
    first.reset();
    advance(30000);
    QCOMPARE(spy.count(), 3);
}

void tstTimeout::handlerMayReleaseItsTimer()
{
    auto doomed = new clsFtpTimeout;
    clsFtpTimeout other;
    QSignalSpy spy(&other, &clsFtpTimeout::TimeOut);
    int fired = 0;
    QObject::connect(doomed, &clsFtpTimeout::TimeOut, [&] {
        ++fired;
        delete doomed;
    });
    doomed->setTimeOutValue(5);
    other.setTimeOutValue(5);
    doomed->StartTimer();
    other.StartTimer();
    advance(20000);
    QCOMPARE(fired, 1);
    QCOMPARE(spy.count(), 4);
}

void tstTimeout::overflowFailsTheFirstStart()
{
    clsFtpTimeout t;
    t.setTimeOutValue(2147484); // 2 147 484 000 ms is beyond the 32-bit range
    try {
        t.StartTimer();
        QFAIL("the start passed");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 6);
    }
    QCOMPARE(t.TimerNumber(), 0);
    t.setTimeOutValue(2147483); // just inside
    t.StartTimer();
    QVERIFY(t.TimerNumber() != 0);
}

void tstTimeout::firesInRealTime()
{
    // The service's own wake-up, on the system clock.
    platform::Clock::setInstance(nullptr);
    clsFtpTimeout t;
    QSignalSpy spy(&t, &clsFtpTimeout::TimeOut);
    t.setTimeOutValue(1);
    t.StartTimer();
    QVERIFY(spy.wait(5000));
    t.StopTimer();
}

void tstTimeout::othersFireWhileAHandlerWaits()
{
    // A holder's TimeOut handler may wait in a nested event loop; the other countdowns
    // keep running meanwhile.
    platform::Clock::setInstance(nullptr);
    clsFtpTimeout first;
    clsFtpTimeout second;
    QSignalSpy secondSpy(&second, &clsFtpTimeout::TimeOut);
    bool sawSecondInside = false;
    bool waited = false;
    QObject::connect(&first, &clsFtpTimeout::TimeOut, [&] {
        if (waited)
            return;
        waited = true;
        sawSecondInside = secondSpy.wait(5000);
    });
    first.setTimeOutValue(1);
    second.setTimeOutValue(2);
    first.StartTimer();
    second.StartTimer();
    QTRY_VERIFY_WITH_TIMEOUT(sawSecondInside, 8000);
}

QTEST_GUILESS_MAIN(tstTimeout)
#include "tstTimeout.moc"
