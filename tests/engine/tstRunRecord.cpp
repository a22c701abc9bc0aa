// The reading of the records ended runs left: it gives back every name as it was written,
// and its work grows with the record, however many destinations and `removing` notes it holds.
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

    void readsBackWhatItWrote_data()
    {
        QTest::addColumn<QByteArray>("name");
        QByteArray everyByte;
        for (int byte = 0; byte < 256; ++byte)
            everyByte += char(byte);
        QTest::newRow("every byte") << everyByte;
        QTest::newRow("blanks, line breaks, percent signs") << QByteArray("a b\r\nc%20d %41%");
        QTest::newRow("letters, digits and -._~ only") << QByteArray("Az09-._~");
        QTest::newRow("accented") << QByteArray("R\xC3\xA9sum\xC3\xA9 \xE2\x82\xAC");
        QTest::newRow("empty") << QByteArray();
    }

    // What a run records of a destination and a stored file is read back as it was, whatever
    // bytes its names hold, also once a clean-up wrote the record again: the reading is what a
    // killed run is settled from. A mode of 0000 is a mode like any other.
    void readsBackWhatItWrote()
    {
        QFETCH(QByteArray, name);
        testsupport::TempHome home;
        const versionmodes::Modes seen { { name + 'g', 0640 }, { name + 'h', 0 } };
        {
            runrecord::Record record("Alpha", { { 1, 1 } });
            QVERIFY2(record.error().isEmpty(), qPrintable(record.error()));
            record.destination(1, 1, "/media/" + name, "v " + name, name);
            record.copiesHoldModes(false);
            record.madeFolder(name);
            record.temporary('.' + name);
            record.stored({ name + "/f", name, 4096, '.' + name });
            record.stored({ name + "/g", name + 'g', 1, {}, 0640 }); // with the mode its reading saw
            record.stored({ name + "/h", name + 'h', 1, {}, 0 });
            QCOMPARE(record.seenModes(), seen);
        } // its lock is let go without an end, as a killed run's is
        for (const bool written : { false, true }) {
            std::vector<runrecord::Abandoned> found = runrecord::FindAbandoned();
            QCOMPARE(found.size(), size_t(1));
            QCOMPARE(found.front().set, QByteArray("Alpha"));
            QCOMPARE(found.front().destinations.size(), size_t(1));
            const runrecord::Destination& destination = found.front().destinations.front();
            QCOMPARE(destination.place, "/media/" + name);
            QCOMPARE(destination.version, "v " + name);
            QCOMPARE(destination.disk, name);
            QCOMPARE(destination.copiesHoldModes, std::optional<bool>(false));
            QCOMPARE(destination.folders, std::vector<QByteArray> { name });
            // A temporary a stored file came through is no name to clean once written again.
            QCOMPARE(destination.temporaries,
                written ? std::vector<QByteArray>() : std::vector<QByteArray> { '.' + name });
            QCOMPARE(destination.stored.size(), size_t(3));
            const runrecord::Stored& stored = destination.stored.front();
            QCOMPARE(stored.path, name + "/f");
            QCOMPARE(stored.source, name);
            QCOMPARE(stored.bytes, quint64(4096));
            QCOMPARE(stored.temporary, written ? QByteArray() : '.' + name);
            QCOMPARE(stored.mode, std::optional<mode_t>());
            QCOMPARE(destination.stored[1].mode, std::optional<mode_t>(0640));
            QCOMPARE(destination.stored[2].mode, std::optional<mode_t>(0));
            QCOMPARE(destination.seenModes(), seen);
            if (!written)
                found.front().Save();
        }
    }

    // A record an older build wrote, with no judgement of its copies' modes and stored files
    // with a mode and without, is read: the settling then judges the copies from their disk and
    // takes the mode now of a file recorded without one.
    void readsAnOlderBuildsRecord()
    {
        testsupport::TempHome home;
        const std::filesystem::path folder = platform::baseSubFolder("data") / "runs";
        std::filesystem::create_directories(folder);
        testsupport::writeFile(folder / "1-abcdef.run",
            "tarvex-run 2\nset Alpha\npid 1\nstart 05/03/2026%2014:08:00\nplan 1 1\ndest 1 1 /media/usb\n"
            "version v\nstored s/a /s/a 5 .a\nstored s/b /s/b 5 .b 640\n");
        const std::vector<runrecord::Abandoned> found = runrecord::FindAbandoned();
        QCOMPARE(found.size(), size_t(1));
        QCOMPARE(found.front().destinations.size(), size_t(1));
        const runrecord::Destination& destination = found.front().destinations.front();
        QCOMPARE(destination.copiesHoldModes, std::optional<bool>());
        QCOMPARE(destination.stored.size(), size_t(2));
        QCOMPARE(destination.stored.front().mode, std::optional<mode_t>());
        QCOMPARE(destination.seenModes(), versionmodes::Modes({ { "/s/b", 0640 } }));
    }
};

QTEST_GUILESS_MAIN(tstRunRecord)
#include "tstRunRecord.moc"
