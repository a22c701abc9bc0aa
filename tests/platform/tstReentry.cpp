/*
 * Checks two guards that refuse a second holder: one on a bool the caller owns, the other held
 * once for the whole process. In both tests a second guard is made while the first lives, and the
 * destructors at the closing braces do the releasing, so the inner scopes are part of what is
 * tested.
 */
#include "platform/reentry.h"
#include "support/testsupport.h"

#include <QtTest>

class tstReentry : public QObject
{
    Q_OBJECT
private slots:
    void init() { testsupport::ResetGlobals(); }
    void nestedEntryIsRefusedAndFirstHolderClears();
    void runGuardIsOneAtATime();
};

void tstReentry::nestedEntryIsRefusedAndFirstHolderClears()
{
    bool busy = false;
    {
        platform::ReentryGuard outer(busy);
        QVERIFY(outer.entered());
        {
            platform::ReentryGuard inner(busy);
            QVERIFY(!inner.entered());
        }
        QVERIFY2(busy, "a refused inner entry must not clear the outer holder's flag");
    }
    QVERIFY(!busy);
}

void tstReentry::runGuardIsOneAtATime()
{
    QVERIFY(!platform::RunGuard::busy());
    {
        platform::RunGuard backup("backup of Docs");
        QVERIFY(backup.acquired());
        QCOMPARE(platform::RunGuard::holder(), QString("backup of Docs"));
        // The refused guard must leave the holder's text alone, so holder() below still names the
        // backup.
        platform::RunGuard restore("restore");
        QVERIFY(!restore.acquired());
        QCOMPARE(platform::RunGuard::holder(), QString("backup of Docs"));
    }
    QVERIFY(!platform::RunGuard::busy());
    platform::RunGuard again("pruning");
    QVERIFY(again.acquired());
}

QTEST_APPLESS_MAIN(tstReentry)
#include "tstReentry.moc"
