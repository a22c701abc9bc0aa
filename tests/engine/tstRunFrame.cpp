// The frame shared by the run and restore windows, in virtual time: the 250 ms start, the
// one-second sync, the FTP-connect watchdog and the closing countdown from 15.

#include "core/globals.h"
#include "engine/runframe.h"
#include "platform/clock.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QtTest>

// Drives a RunFrame through its timed duties without waiting for them. init() installs a manual
// clock before a test builds its frame, and advance() moves that clock and calls check(), so that
// due signals reach the QSignalSpy objects within the call. The tests then compare signal counts
// and values at exact virtual times. The last test goes back to the real clock and lets the event
// loop wake the frame.
class tstRunFrame : public QObject
{
    Q_OBJECT

private:
    platform::ManualClock m_clock;

    // Moves virtual time on in steps and lets the frame see each of them.
    void advance(RunFrame& frame, qint64 msecs, qint64 step = 1000)
    {
        // The last step is cut to what remains, so the total is exactly msecs. With the default
        // step the frame gets one check per virtual second: 12000 gives 12 checks, each able to
        // tick once.
        for (qint64 done = 0; done < msecs; done += step) {
            m_clock.advance(std::min(step, msecs - done));
            frame.check();
        }
    }

private slots:
    void init()
    {
        // The watchdog test leaves its mark in the global CancelRequested, so each test starts
        // from reset globals.
        testsupport::ResetGlobals();
        platform::Clock::setInstance(&m_clock);
    }
    // The installed pointer is to a member of this object, so it is taken back after each test.
    void cleanup() { platform::Clock::setInstance(nullptr); }

    void startFiresOnceAfter250ms()
    {
        RunFrame frame;
        QSignalSpy start(&frame, &RunFrame::startDue);
        frame.armStart();
        advance(frame, 249, 249);
        QCOMPARE(start.count(), 0);
        advance(frame, 1, 1);
        QCOMPARE(start.count(), 1);
        QVERIFY(!frame.startArmed());
        advance(frame, 5000);
        QCOMPARE(start.count(), 1);
    }

    void syncTicksEverySecondWhileEnabled()
    {
        RunFrame frame;
        QSignalSpy sync(&frame, &RunFrame::syncTick);
        frame.setSyncEnabled(true);
        advance(frame, 3000);
        QCOMPARE(sync.count(), 3);
        frame.setSyncEnabled(false);
        advance(frame, 3000);
        QCOMPARE(sync.count(), 3);
    }

    void watchdogRaisesCancelAbove30Seconds()
    {
        RunFrame frame;
        QSignalSpy ticks(&frame, &RunFrame::ftpWatchTick);
        frame.startFtpWatch();
        // Ticks 1 to 30 pass without a cancel, as 30 is still within the limit; the 31st, one
        // second later, raises it.
        advance(frame, 30000);
        QCOMPARE(ticks.count(), 30);
        QCOMPARE(ticks.last().at(0).toInt(), 30);
        QVERIFY(!CancelRequested);
        QVERIFY(!frame.ftpWatchFired());
        advance(frame, 1000);
        QCOMPARE(frame.ftpConnectTicks(), 31);
        QVERIFY(CancelRequested);
        QVERIFY(frame.ftpWatchFired());
        QCOMPARE(RunFrame::connectingStatus(31), QStringLiteral("FTP: Connecting... (31)"));

        // A new attempt counts from 0 again, and a stopped watchdog counts nothing.
        CancelRequested = false;
        frame.startFtpWatch();
        QVERIFY(!frame.ftpWatchFired());
        advance(frame, 2000);
        QCOMPARE(frame.ftpConnectTicks(), 2);
        frame.stopFtpWatch();
        // 40 seconds would pass the limit of 30 if the watchdog still counted; the count stays
        // readable at 2.
        advance(frame, 40000);
        QCOMPARE(frame.ftpConnectTicks(), 2);
        QVERIFY(!CancelRequested);
    }

    void countdownFrom15ClosesAfter14Seconds()
    {
        RunFrame frame;
        QSignalSpy counts(&frame, &RunFrame::countdown);
        QSignalSpy close(&frame, &RunFrame::closeDue);
        // This call takes 15 to 14 with no time passing. Twelve seconds later the value is 2 after
        // 1 + 12 = 13 signals.
        frame.countdownStep(); // the run's own call at its end
        QCOMPARE(counts.count(), 1);
        QCOMPARE(counts.last().at(0).toInt(), 14);
        advance(frame, 12000);
        QCOMPARE(counts.count(), 13);
        QCOMPARE(counts.last().at(0).toInt(), 2);
        QCOMPARE(close.count(), 0);
        advance(frame, 1000);
        QCOMPARE(counts.last().at(0).toInt(), 1);
        // The step from 1 emits closeDue in place of a countdown of 0, so counts stays at 14.
        advance(frame, 1000);
        QCOMPARE(close.count(), 1);
        QCOMPARE(counts.count(), 14);
        QVERIFY(!frame.countdownOn());
    }

    void countdownTexts_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::newRow("14") << 14 << "&Close (14)"
                            << " (closing in 14 seconds)";
        QTest::newRow("2") << 2 << "&Close (2)"
                           << " (closing in 2 seconds)";
        QTest::newRow("1") << 1 << "&Close (1)"
                           << " (closing in 1 second)";
    }
    void countdownTexts()
    {
        QFETCH(int, n);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QCOMPARE(RunFrame::closeCaption(n), caption);
        QCOMPARE(RunFrame::closingTitle(n), title);
    }

    void restartedCountdownGoesOnFromItsValue()
    {
        RunFrame frame;
        QSignalSpy counts(&frame, &RunFrame::countdown);
        frame.countdownStep();
        advance(frame, 3000);
        QCOMPARE(frame.countdownValue(), 11);
        frame.stopCountdown();
        advance(frame, 5000);
        QCOMPARE(frame.countdownValue(), 11);
        // Stopping kept 11, so the next step gives 10 and not 14.
        frame.countdownStep();
        QCOMPARE(counts.last().at(0).toInt(), 10);
    }

    void realTimerWakesTheFrame()
    {
        platform::Clock::setInstance(nullptr);
        RunFrame frame;
        QSignalSpy start(&frame, &RunFrame::startDue);
        frame.armStart();
        // Nothing calls check() here, so the signal has to come through the event loop that wait()
        // runs. 5000 is an upper bound: wait() returns as soon as the signal arrives.
        QVERIFY(start.wait(5000));
    }
};

QTEST_GUILESS_MAIN(tstRunFrame)
#include "tstRunFrame.moc"
