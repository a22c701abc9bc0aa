// The next run time of a schedule: the designed cases, and a table of month ends and leap
// years checked against dateutil's relativedelta.
#include "app/nextrun.h"
#include "platform/clock.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QtTest>

namespace {

// Builds the schedule text handed to CalculateDate. A null QByteArray leaves its key out
// altogether, while an empty but non-null one writes the key with no value, so the tables can tell
// a missing key from an empty one. Period has no such check and its line is written every time.
QByteArray schedulerText(const QByteArray& startDate, const QByteArray& startTime, const QByteArray& repeat,
    const QByteArray& kind, const QByteArray& period)
{
    QByteArray text = "\r\nStartDate=" + startDate + "\r\n";
    if (!startTime.isNull())
        text += "StartTime=" + startTime + "\r\n";
    if (!repeat.isNull())
        text += "Repeat=" + repeat + "\r\n";
    if (!kind.isNull())
        text += "SAccurancy=" + kind + "\r\n";
    return text + "Period=" + period + "\r\nRunOnStart=0\r\nRunOnEnd=0\r\n";
}

// The text carries no UTC offset, so Qt reads it as local time.
QDateTime at(const char* iso)
{
    return QDateTime::fromString(QLatin1String(iso), Qt::ISODate);
}

} // namespace

class tstNextRun : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    // QtTest calls this after each data row, also after a failed one. The clocks are locals of the
    // test functions, so the global pointer must be cleared before the next test can use it.
    void cleanup() { platform::Clock::setInstance(nullptr); }

    void designedCases_data();
    void designedCases();
    void againstRelativedelta();
};

void tstNextRun::designedCases_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");

    // Earlier than every "now" below, so in the rows that use it the first start is over and the
    // repetition settings decide the result.
    const QByteArray past = "01/01/2027";
    // 10 March 2027 is a Wednesday.
    QTest::newRow("once, start later today")
        << at("2027-03-10T09:00:00") << schedulerText("10/03/2027", "10:00:00", "0", "0", "")
        << QByteArray("10/03/2027 10:00:00");
    // The start lies 30 seconds back and Repeat is 0, so nothing is left to run and the result is
    // empty.
    QTest::newRow("once, start within this minute has passed")
        << at("2027-03-10T10:00:30") << schedulerText("10/03/2027", "10:00:00", "0", "0", "") << QByteArray();
    // 11 March 2027 is a Thursday, yet the period is "mon": a first start still ahead is returned
    // without applying the weekdays, and "7:5:00" comes back without padding.
    QTest::newRow("first start ahead keeps the stored texts")
        << at("2027-03-10T09:00:00") << schedulerText("11/03/2027", "7:5:00", "-1", "1", "mon")
        << QByteArray("11/03/2027 7:5:00");
    QTest::newRow("daily, before the time")
        << at("2027-03-10T09:59:59") << schedulerText(past, "10:00:00", "-1", "0", "")
        << QByteArray("10/03/2027 10:00:00");
    // The comparison is strict: at 09:59:59 today still counts, at exactly 10:00:00 the next run
    // is tomorrow.
    QTest::newRow("daily, at the time") << at("2027-03-10T10:00:00") << schedulerText(past, "10:00:00", "-1", "0", "")
                                        << QByteArray("11/03/2027 10:00:00");
    QTest::newRow("weekly, chosen day before the time")
        << at("2027-03-10T09:00:00") << schedulerText(past, "10:00:00", "-1", "1", "mon,wed,fri")
        << QByteArray("10/03/2027 10:00:00");
    QTest::newRow("weekly, chosen day after the time")
        << at("2027-03-10T11:00:00") << schedulerText(past, "10:00:00", "-1", "1", "mon,wed,fri")
        << QByteArray("12/03/2027 10:00:00");
    QTest::newRow("weekly, Friday after the time to Monday")
        << at("2027-03-12T11:00:00") << schedulerText(past, "10:00:00", "-1", "1", "mon,wed,fri")
        << QByteArray("15/03/2027 10:00:00");
    // With Friday as the only day and its time gone, the search has to go a full week ahead, from
    // the 12th to the 19th.
    QTest::newRow("weekly, the only day has passed")
        << at("2027-03-12T11:00:00") << schedulerText(past, "10:00:00", "-1", "1", "fri")
        << QByteArray("19/03/2027 10:00:00");
    // "Mon" is not recognised. If it were, the result would be Monday the 15th instead of Friday
    // the 19th.
    QTest::newRow("weekly names only in lower case")
        << at("2027-03-12T11:00:00") << schedulerText(past, "10:00:00", "-1", "1", "Mon,fri")
        << QByteArray("19/03/2027 10:00:00");
    QTest::newRow("monthly 1 and 15 on the 10th")
        << at("2027-03-10T11:00:00") << schedulerText(past, "10:00:00", "-1", "2", "1,15")
        << QByteArray("15/03/2027 10:00:00");
    QTest::newRow("monthly 1 and 15 on the 20th")
        << at("2027-03-20T11:00:00") << schedulerText(past, "10:00:00", "-1", "2", "1,15")
        << QByteArray("01/04/2027 10:00:00");
    QTest::newRow("monthly on the chosen day before the time")
        << at("2027-03-15T09:00:00") << schedulerText(past, "10:00:00", "-1", "2", "1,15")
        << QByteArray("15/03/2027 10:00:00");
    // The day must come from the period, not from today's date: a month added to 31 January would
    // be cut to 28 February.
    QTest::newRow("monthly 5 on 31 January: 5 February, no drift")
        << at("2027-01-31T11:00:00") << schedulerText(past, "10:00:00", "-1", "2", "5")
        << QByteArray("05/02/2027 10:00:00");
    QTest::newRow("monthly 30 in February: its last day")
        << at("2027-02-10T11:00:00") << schedulerText(past, "10:00:00", "-1", "2", "30")
        << QByteArray("28/02/2027 10:00:00");
    QTest::newRow("monthly 29 in a leap February")
        << at("2028-02-10T11:00:00") << schedulerText(past, "10:00:00", "-1", "2", "29")
        << QByteArray("29/02/2028 10:00:00");
    // The 31st is used up at 11:00, and February has no 31st, so the day is cut to the month's
    // last, the 28th.
    QTest::newRow("monthly 31 on 31 January after the time")
        << at("2027-01-31T11:00:00") << schedulerText(past, "10:00:00", "-1", "2", "31")
        << QByteArray("28/02/2027 10:00:00");
    QTest::newRow("repetition kind 3") << at("2027-03-10T11:00:00") << schedulerText(past, "10:00:00", "-1", "3", "")
                                       << QByteArray();
    QTest::newRow("no Repeat key") << at("2027-03-10T11:00:00")
                                   << schedulerText(past, "10:00:00", QByteArray(), "0", "") << QByteArray();
    // "-1" and "True" in other rows switch repetition on; "yes" does not, so a passed start gives
    // an empty result.
    QTest::newRow("Repeat not a truth value")
        << at("2027-03-10T11:00:00") << schedulerText(past, "10:00:00", "yes", "0", "") << QByteArray();
    QTest::newRow("no SAccurancy: daily")
        << at("2027-03-10T11:00:00") << schedulerText(past, "10:00:00", "True", QByteArray(), "")
        << QByteArray("11/03/2027 10:00:00");
    QTest::newRow("weekly with no days") << at("2027-03-10T11:00:00") << schedulerText(past, "10:00:00", "-1", "1", "")
                                         << QByteArray();
    // None of the three entries is a day of the month: "x" is no number, 0 is too low and 32 too
    // high.
    QTest::newRow("monthly with no readable day")
        << at("2027-03-10T11:00:00") << schedulerText(past, "10:00:00", "-1", "2", "x,0,32") << QByteArray();
    QTest::newRow("no StartTime, no repetition")
        << at("2027-03-10T11:00:00") << schedulerText(past, QByteArray(), "0", "0", "") << QByteArray();
}

void tstNextRun::designedCases()
{
    QFETCH(QDateTime, now);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    platform::ManualClock clock(now);
    platform::Clock::setInstance(&clock);
    // A null and an empty QByteArray compare equal, so rows expecting QByteArray() accept either.
    QCOMPARE(nextrun::CalculateDate(text), expected);
}

void tstNextRun::againstRelativedelta()
{
    // Days around month ends, in leap and common years, the turn of a year and 2100 (no leap day).
    QList<QDate> days;
    // Each pair is a first day and a number of consecutive days: 27 January with 7 covers 27
    // January to 2 February.
    for (const auto& [from, count] : std::initializer_list<std::pair<QDate, int>> { { QDate(2027, 1, 27), 7 },
             { QDate(2027, 2, 25), 6 }, { QDate(2028, 2, 26), 6 }, { QDate(2027, 4, 28), 4 },
             { QDate(2027, 12, 29), 5 }, { QDate(2100, 2, 26), 5 }, { QDate(2027, 3, 10), 1 } }) {
        for (int i = 0; i < count; ++i)
            days << from.addDays(i);
    }
    // The second before the due time, the due time itself, the last second of its minute and the
    // minute after.
    const QList<QTime> times { QTime(9, 59, 59), QTime(10, 0, 0), QTime(10, 0, 59), QTime(10, 1, 0) };
    // Some lists are out of order ("31,1"), and "30,31" falls on one and the same last day in
    // February.
    const QList<QByteArray> monthly { "1", "15", "28", "29", "30", "31", "1,15", "30,31", "5,29,31", "31,1", "2,30" };
    const QList<QByteArray> weekly { "mon", "fri", "sun", "mon,wed,fri", "sat,sun", "thu,tue" };

    struct Row {
        QDateTime now;
        QByteArray kind;
        QByteArray period;
    };
    QList<Row> rows;
    for (const QDate& day : days) {
        for (const QTime& time : times) {
            const QDateTime now(day, time);
            rows.append({ now, "daily", "" });
            for (const QByteArray& period : monthly)
                rows.append({ now, "monthly", period });
            for (const QByteArray& period : weekly)
                rows.append({ now, "weekly", period });
        }
    }

    QByteArray input;
    // One line per row, for example "monthly|2027-01-27T09:59:59|1,15|10:00:00". Answers are
    // matched to rows by position, so the order must not change.
    for (const Row& row : rows)
        input += row.kind + '|' + row.now.toString(Qt::ISODate).toLatin1() + '|' + row.period + "|10:00:00\n";
    QProcess oracle;
    oracle.start(QStringLiteral("/usr/bin/python3"), { QStringLiteral(TARVEX_PEERS_DIR "/../app/nextrun_oracle.py") });
    QVERIFY(oracle.waitForStarted());
    oracle.write(input);
    // Closing the channel gives the script its end of input.
    oracle.closeWriteChannel();
    QVERIFY(oracle.waitForFinished(60000));
    QCOMPARE(oracle.exitCode(), 0);
    // Without trimmed() the final newline would add an empty entry and the size check would fail.
    const QList<QByteArray> expected = oracle.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(expected.size(), rows.size());

    for (qsizetype i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        platform::ManualClock clock(row.now);
        platform::Clock::setInstance(&clock);
        const QByteArray kind = row.kind == "daily" ? "0" : row.kind == "weekly" ? "1" : "2";
        // The 2020 start precedes all tested days, so only the repetition counts.
        const QByteArray got = nextrun::CalculateDate(schedulerText("01/01/2020", "10:00:00", "-1", kind, row.period));
        // The script's answer holds the date alone, so the fixed time is appended before
        // comparing.
        QVERIFY2(got == expected[i] + " 10:00:00",
            qPrintable(
                QStringLiteral("%1 %2 at %3: ours %4, relativedelta %5")
                    .arg(QString::fromLatin1(row.kind), QString::fromLatin1(row.period), row.now.toString(Qt::ISODate),
                        QString::fromLatin1(got), QString::fromLatin1(expected[i]))));
    }
}

QTEST_GUILESS_MAIN(tstNextRun)
#include "tstNextRun.moc"
