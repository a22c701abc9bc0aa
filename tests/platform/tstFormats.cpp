// The fixed text forms of dates, times and numbers, checked against Python's datetime.
#include "platform/formats.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QtTest>
#include <limits>

// Compares the date, time and number texts with the answers of a Python process that runs for the
// whole test. The tests send it one request line at a time through ask and compare its one-line
// answer with what Formats gives. Most of these results are then parsed or converted back, to show
// that the two directions agree. Refused dates and Boolean texts are checked against fixed
// expectations in the tables instead, without asking Python.
class tstFormats : public QObject
{
    Q_OBJECT

    QProcess m_python;

    // Sends one line and blocks until one line comes back, so requests and answers stay paired
    // only while each request gets exactly one answer line. The line end is trimmed off. The text
    // "<no answer>" stands in for a missing answer and makes the caller's comparison fail.
    QString ask(const QString& request)
    {
        m_python.write((request + u'\n').toUtf8());
        // Data may arrive in pieces, so one wait need not bring a whole line. The 10 seconds apply
        // to each wait, not to the whole answer.
        while (!m_python.canReadLine())
            if (!m_python.waitForReadyRead(10000))
                return QStringLiteral("<no answer>");
        return QString::fromUtf8(m_python.readLine()).trimmed();
    }

private slots:
    void init() { testsupport::ResetGlobals(); }
    // Qt Test runs this once before the first test, and a failure here keeps the tests from
    // running without their reference.
    void initTestCase()
    {
        m_python.start(QStringLiteral("/usr/bin/python3"),
            { QStringLiteral(TARVEX_PEERS_DIR "/formats_reference.py") });
        QVERIFY(m_python.waitForStarted());
    }
    void cleanupTestCase()
    {
        // Closing the channel gives the script end of input, so that it can finish before the
        // QProcess is destroyed.
        m_python.closeWriteChannel();
        m_python.waitForFinished();
    }

    void textForms_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("epoch") << 0.0;
        QTest::newRow("midnight") << 45000.0;
        QTest::newRow("noon") << 45000.5;
        // A day has 86400 seconds, so the fraction 86399/86400 is its last full second.
        QTest::newRow("23:59:59") << 45000.0 + 86399.0 / 86400;
        // 86399.7 seconds round to 86400, a whole day, so the date has to move on to day 45001
        // together with the time.
        QTest::newRow("rounds up into next day") << 45000.0 + 86399.7 / 86400;
        // 3600.5 seconds go up to 01:00:01, while the 3600.49 of the next row stay at 01:00:00.
        QTest::newRow("rounds half second up") << 45000.0 + 3600.5 / 86400;
        QTest::newRow("rounds down") << 45000.0 + 3600.49 / 86400;
        // Days count from 30 December 1899, which makes 45351 the 29th of February 2024; the .25
        // is 06:00.
        QTest::newRow("leap day") << 45351.25;
        QTest::newRow("far past") << -36522.75;
        QTest::newRow("day before epoch") << -1.25;
        QTest::newRow("year 9999") << 2958465.999988426;
        QTest::newRow("first day of year 100") << -657434.0;
    }

    // Values outside the years 100 to 9999 are refused clearly, never printed as a date.
    void outOfRange_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("1e19 days") << 1e19;
        QTest::newRow("-1e19 days") << -1e19;
        QTest::newRow("2^63 days") << 9223372036854775808.0;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinity") << -std::numeric_limits<double>::infinity();
        QTest::newRow("1 January 10000") << 2958466.0;
        // This is 0.00000001 of a day, about 0.9 milliseconds, before midnight. The text forms
        // round to whole seconds and so reach the year 10000.
        QTest::newRow("last second of 9999 rounds into 10000") << 2958465.99999999;
        QTest::newRow("31 December 99") << -657435.0;
    }
    void outOfRange()
    {
        QFETCH(double, value);
        QVERIFY_THROWS_EXCEPTION(Formats::DateOutOfRange, Formats::generalDate(value));
        QVERIFY_THROWS_EXCEPTION(Formats::DateOutOfRange, Formats::shortDate(value));
        QVERIFY_THROWS_EXCEPTION(Formats::DateOutOfRange, Formats::longTime(value));
        if (value != 2958465.99999999) // a millisecond short of the next day is still in 9999
            QVERIFY_THROWS_EXCEPTION(Formats::DateOutOfRange, Formats::fromDateValue(value));
        // The macro above checks only the type of the exception, so the call is made again to read
        // its message.
        try {
            Formats::generalDate(value);
        } catch (const Formats::DateOutOfRange& e) {
            QVERIFY(QByteArray(e.what()).contains("outside the dates from 1 January 100 to 31 December 9999"));
        }
    }
    void textForms()
    {
        QFETCH(double, value);
        // 17 significant digits are enough for Python to read back exactly the same double. The
        // answer holds the short date, the long time and the general date, separated by bars.
        const QStringList expected = ask(QStringLiteral("date %1").arg(value, 0, 'g', 17)).split(u'|');
        // This must come before the indexing below: "<no answer>" splits into a single part and
        // would leave expected[1] out of range.
        QCOMPARE(expected.size(), 3);
        QCOMPARE(Formats::shortDate(value), expected[0]);
        QCOMPARE(Formats::longTime(value), expected[1]);
        QCOMPARE(Formats::generalDate(value), expected[2]);
        // What is written reads back to the same second.
        const auto back = Formats::parseGeneralDate(Formats::generalDate(value));
        QVERIFY(back);
        // Texts are compared and not doubles, since the fraction of a second rounded away in
        // writing cannot come back.
        QCOMPARE(Formats::generalDate(*back), expected[2]);
    }

    void dateValue_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::newRow("leap day") << QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30));
        QTest::newRow("epoch") << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("before epoch") << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
        QTest::newRow("far past") << QDateTime(QDate(1800, 1, 1), QTime(18, 0, 1));
        QTest::newRow("last second") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59));
    }
    void dateValue()
    {
        QFETCH(QDateTime, local);
        const QString request = QStringLiteral("value %1 %2 %3 %4 %5 %6")
                                    .arg(local.date().year())
                                    .arg(local.date().month())
                                    .arg(local.date().day())
                                    .arg(local.time().hour())
                                    .arg(local.time().minute())
                                    .arg(local.time().second());
        const double expected = ask(request).toDouble();
        const double value = Formats::toDateValue(local);
        // The tolerance of 1e-9 days is under 0.1 milliseconds, far less than the one second that
        // these values are exact to.
        QVERIFY2(std::abs(value - expected) < 1e-9, qPrintable(QString::number(value, 'g', 17)));
        QCOMPARE(Formats::fromDateValue(value), local);
    }

    void generalNumber_data()
    {
        QTest::addColumn<double>("value");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("integer") << 123.0;
        QTest::newRow("tenth") << 0.1;
        QTest::newRow("third") << 1.0 / 3;
        QTest::newRow("negative") << -2.5;
        QTest::newRow("15 digits") << 123456789012345.0;
        QTest::newRow("16 digits rounds") << 1234567890123456.0;
        QTest::newRow("small") << 0.0001;
        QTest::newRow("smaller") << 0.00001;
        QTest::newRow("large") << 1e20;
        // The fraction .573263888889 is 49530 seconds, or 13:45:30, the same moment as the leap
        // day row of dateValue_data.
        QTest::newRow("date value") << 45351.573263888889;
    }
    void generalNumber()
    {
        QFETCH(double, value);
        const QString ours = Formats::generalNumber(value);
        QCOMPARE(ours, ask(QStringLiteral("number %1").arg(value, 0, 'g', 17)));
        QVERIFY(!ours.contains(u','));
        const auto back = Formats::parseNumber(ours);
        QVERIFY(back);
        // A value such as 1/3 loses digits in its text, so the number read back may differ from
        // the original. Writing it again must still give the same text.
        QCOMPARE(Formats::generalNumber(*back), ours);
    }

    void parseBoolean_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("expected"); // 1 true, 0 false, -1 not a Boolean
        QTest::newRow("True") << QByteArray("True") << 1;
        QTest::newRow("false in capitals") << QByteArray("FALSE") << 0;
        QTest::newRow("one with blanks") << QByteArray(" 1 ") << 1;
        QTest::newRow("zero") << QByteArray("0") << 0;
        QTest::newRow("minus one") << QByteArray("-1") << 1;
        // Numbers other than zero count as true, and 0.5 must not be cut down to 0 first.
        QTest::newRow("fraction") << QByteArray("0.5") << 1;
        QTest::newRow("word") << QByteArray("yes") << -1;
        QTest::newRow("empty") << QByteArray() << -1;
    }
    void parseBoolean()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, expected);
        const auto value = Formats::parseBoolean(text);
        // An absent result becomes -1, which keeps text that is not a Boolean apart from a plain
        // false.
        QCOMPARE(value ? int(*value) : -1, expected);
    }

    void parseRejects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        // The day comes first, so this asks for day 1 of month 13.
        QTest::newRow("month 13") << QStringLiteral("01/13/2024");
        QTest::newRow("31 February") << QStringLiteral("31/02/2024");
        QTest::newRow("hour 24") << QStringLiteral("01/01/2024 24:00:00");
        QTest::newRow("american order text") << QStringLiteral("2024-01-01");
        QTest::newRow("trailing junk") << QStringLiteral("01/01/2024 10:00:00 x");
        // This is the day before 1 January 100, the same lower limit that outOfRange checks on
        // values.
        QTest::newRow("year 99") << QStringLiteral("31/12/0099");
    }
    void parseRejects()
    {
        QFETCH(QString, text);
        QVERIFY(!Formats::parseGeneralDate(text));
    }
};

QTEST_GUILESS_MAIN(tstFormats)
#include "tstFormats.moc"
