// The shared records: destination slots and initial values.
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/windowhooks.h"
#include "support/testsupport.h"

#include <QtTest>

class tstRecords : public QObject
{
    Q_OBJECT

private slots:
    void startsEmpty()
    {
        QVERIFY(!CancelRequested && !RunFinished && !MailFinished && !ServiceMode);
        QCOMPARE(WarningMode, int16_t(0));
        QVERIFY(CurrentSetText.isEmpty() && FailureReason.isEmpty());
        for (int n = 0; n <= BackupSetRecord::kMaxDestinations; ++n)
            QCOMPARE(CurrentSet.Dest(n).Type, int16_t(0));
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
        Wizard().tvBackupList = [] { return std::vector<SourceNode> {}; };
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
        Wizard() = {};
    }
};

QTEST_APPLESS_MAIN(tstRecords)
#include "tstRecords.moc"
