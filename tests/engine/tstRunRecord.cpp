// The reading of the records ended runs left: its work grows with the record, however many
// destinations and `removing` notes it holds.
#include "engine/runrecord.h"
#include "platform/basefolder.h"
#include "support/testsupport.h"

#include <QTest>
#include <filesystem>

class tstRunRecord : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }

    void readGrowsWithTheRecord_data()
    {
        QTest::addColumn<bool>("oneNumber"); // every destination line of the record has number 1
        QTest::newRow("destinations of their own, a note each") << false;
        QTest::newRow("one destination begun again and again") << true;
    }

    // Doubling the destinations and the notes of a record doubles the reader's work (lines
    // read, destinations the notes are placed on), and each note reaches its destinations.
    void readGrowsWithTheRecord()
    {
        QFETCH(bool, oneNumber);
        testsupport::TempHome home;
        const std::filesystem::path folder = platform::baseSubFolder("data") / "runs";
        std::filesystem::create_directories(folder);
        uint64_t steps[2] = {};
        for (const int times : { 1, 2 }) {
            const int count = 500 * times;
            QByteArray record = "tarvex-run 2\nset Alpha\npid 1\nstart 05/03/2026%2014:08:00\n";
            for (int n = 1; n <= count; ++n)
                record += "dest " + QByteArray::number(oneNumber ? 1 : n) + " 1 /media/usb%20disk\ntemp .t"
                    + QByteArray::number(n) + '\n';
            for (int n = 1; n <= count; ++n)
                record += "removing " + QByteArray::number(oneNumber ? 1 : n) + " .t" + QByteArray::number(n) + '\n';
            testsupport::writeFile(folder / "1-abcdef.run", record);
            const uint64_t before = runrecord::ReadSteps();
            const std::vector<runrecord::Abandoned> found = runrecord::FindAbandoned();
            steps[times - 1] = runrecord::ReadSteps() - before;
            QCOMPARE(found.size(), size_t(1));
            const std::vector<runrecord::Destination>& destinations = found.front().destinations;
            QCOMPARE(destinations.size(), size_t(count));
            QCOMPARE(destinations.back().removing.size(), qsizetype(oneNumber ? count : 1));
            QVERIFY(destinations.back().removing.contains(".t" + QByteArray::number(count)));
        }
        QVERIFY2(steps[1] <= steps[0] * 21 / 10,
            qPrintable(QStringLiteral("%1 steps, then %2").arg(steps[0]).arg(steps[1])));
    }
};

QTEST_GUILESS_MAIN(tstRunRecord)
#include "tstRunRecord.moc"
