// The shared records: destination slots and initial values.
#include "core/globals.h"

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

    void newSetKeepsItsValues()
    {
        NewSet.ItemName = "first";
        NewSet.Dest(1).Type = 1;
        // Nothing resets NewSet between two uses of the wizard.
        QCOMPARE(NewSet.ItemName, QByteArray("first"));
        QCOMPARE(NewSet.Dest(1).Type, int16_t(1));
    }
};

QTEST_APPLESS_MAIN(tstRecords)
#include "tstRecords.moc"
