// The shared records: destination slots, initial values and their reset between test cases.
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "net/modMail.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QTimer>
#include <QtTest>

class tstRecords : public QObject
{
    Q_OBJECT

private slots:
    // Before any test case resets them: the values a fresh process starts with.
    void initTestCase()
    {
        QVERIFY(!CancelRequested && !RunFinished && !MailFinished && !ServiceMode);
        QCOMPARE(WarningMode, int16_t(0));
        QVERIFY(CurrentSetText.isEmpty() && FailureReason.isEmpty());
        for (int n = 0; n <= BackupSetRecord::kMaxDestinations; ++n)
            QCOMPARE(CurrentSet.Dest(n).Type, int16_t(0));
    }
    void init() { testsupport::ResetGlobals(); }

    // What a failing test may leave behind is gone after the reset between test cases.
    void resetPutsTheStartStateBack()
    {
        CancelRequested = RunFinished = MailFinished = ServiceMode = true;
        WarningMode = 2;
        CurrentSet.Dest(30).Type = 2;
        NewSet.ItemName = "left";
        CurrentSetText = "<FILES>";
        FailureReason = "Disk full";
        RestoreListBuckets[100] = QStringLiteral("/a");
        Err.Number = 53;
        globalfiles = { "/a" };
        globalVersions = { "LAN|/b" };
        platform::SetUnattended(true);
        platform::SetDefaultTitle(QStringLiteral("Left over"));
        platform::ScriptedMsgBox leftScript;
        platform::ManualClock clock(QDateTime(QDate(2001, 2, 3), QTime(4, 5)));
        platform::Clock::setInstance(&clock);
        testsupport::FakeRunView run;
        testsupport::FakeMainWindowView main;
        testsupport::FakeWizardView wizard;
        testsupport::FakeMailWindow mail;
        modMail::SetMailWindow(&mail);

        testsupport::ResetGlobals();
        QVERIFY(!CancelRequested && !RunFinished && !MailFinished && !ServiceMode);
        QCOMPARE(WarningMode, int16_t(0));
        QCOMPARE(CurrentSet.Dest(30).Type, int16_t(0));
        QVERIFY(NewSet.ItemName.isEmpty());
        QVERIFY(CurrentSetText.isEmpty() && FailureReason.isEmpty());
        QVERIFY(!RestoreListBuckets[100].isValid());
        QCOMPARE(Err.Number, 0);
        QVERIFY(globalfiles.isEmpty() && globalVersions.isEmpty());
        QVERIFY(&platform::Clock::instance() != &clock);
        QVERIFY(!views::runWindow() && !views::mainWindow() && !views::wizard());
        QVERIFY(!modMail::mailWindow());
        // Attended, untitled and unscripted: with no backend the message is answered with
        // the default button and reaches no script.
        QCOMPARE(platform::MsgBox(QStringLiteral("Continue?"), platform::vbYesNo | platform::vbDefaultButton2),
            int(platform::vbNo));
        QVERIFY(leftScript.shown().empty());
        QVERIFY(!platform::Unattended());
        platform::ScriptedMsgBox script;
        platform::MsgBox(QStringLiteral("Hello"));
        QCOMPARE(script.shown().at(0).title, QString());
    }

    void destinationSlots()
    {
        BackupSetRecord set;
        set.Dest(30).Type = 2;
        set.Dest(30).FTPHost = "ftp.example.org";
        QCOMPARE(set.Dest(30).FTPHost, QByteArray("ftp.example.org"));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, set.Dest(31));
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, set.Dest(-1));
    }

    // Nothing resets NewSet between two uses of the wizard: writing a set leaves every value
    // for the next set to start from.
    void newSetKeepsItsValues()
    {
        testsupport::TempHome home;
        testsupport::FakeWizardView wizard;
        NewSet.ItemName = "first";
        NewSet.ZIPName = "first.zip";
        NewSet.DestCount = 1;
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = "/backup/first";
        modGeneral::WriteProject();
        QVERIFY(std::filesystem::exists(home.path() / "data" / "first.sbd"));
        QCOMPARE(NewSet.ItemName, QByteArray("first"));
        QCOMPARE(NewSet.ZIPName, QByteArray("first.zip"));
        QCOMPARE(NewSet.DestCount, int16_t(1));
        QCOMPARE(NewSet.Dest(1).Type, int16_t(1));
        QCOMPARE(NewSet.Dest(1).LocalFolder, QByteArray("/backup/first"));
    }
};

QTEST_GUILESS_MAIN(tstRecords)
#include "tstRecords.moc"
