// The timestamp folder formatter shared by the backup run and the timestamp dialog: every
// format the editors offer, month names from the locale given, the accuracy rule.

#include "core/timestampformat.h"
#include "support/testsupport.h"

#include <QtTest>

// Runs two table-driven tests over the timestamp formatter, both for the same fixed moment, 5
// March 2024 at 14:30:07. Each data method fills a table, and Qt Test calls the method of the same
// name without "_data" once per row, fetching the columns by name. The first test checks the bare
// text made from a format and a locale; the second checks the folder name built from such text, an
// accuracy number and a set name. Nothing reads the clock, so results don't depend on the day of
// the run.
class tstTimestampFormat : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each row as well as each test, so no row sees globals changed by
    // an earlier one.
    void init() { testsupport::ResetGlobals(); }
    void format_data();
    void format();
    void folderName_data();
    void folderName();
};

void tstTimestampFormat::format_data()
{
    // Values are streamed in the order the columns are added. A bare literal is stored as a
    // QString, which is why these columns have that type.
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("language"); // QLocale name
    QTest::addColumn<QString>("expected"); // for 5 March 2024, 14:30:07

    QTest::newRow("month -yyyy_mm-") << "-yyyy_mm-"
                                     << "en_US"
                                     << "-2024_03-";
    QTest::newRow("month yyyy mmmm") << "yyyy mmmm"
                                     << "en_US"
                                     << "2024 March";
    QTest::newRow("month mmmm yyyy") << "mmmm yyyy"
                                     << "en_US"
                                     << "March 2024";
    QTest::newRow("day -yyyy_mm_dd-") << "-yyyy_mm_dd-"
                                      << "en_US"
                                      << "-2024_03_05-";
    QTest::newRow("day yyyy mmmm dd") << "yyyy mmmm dd"
                                      << "en_US"
                                      << "2024 March 05";
    QTest::newRow("day dd mmmm yyyy") << "dd mmmm yyyy"
                                      << "en_US"
                                      << "05 March 2024";
    QTest::newRow("day mmmm dd, yyyy") << "mmmm dd, yyyy"
                                       << "en_US"
                                       << "March 05, 2024";
    // The "#" parts date from time and leaves nothing behind: the dashes on either side of it meet
    // as "--".
    QTest::newRow("hour: mm before # is the month") << "-yyyy_mm_dd-#-hh-"
                                                    << "en_US"
                                                    << "-2024_03_05--14-";
    // The same "mm" is read twice here: after "yyyy_" it gives 03, after "hh_" it gives 30.
    QTest::newRow("minute: mm after hh is the minute") << "-yyyy_mm_dd-#-hh_mm-"
                                                       << "en_US"
                                                       << "-2024_03_05--14_30-";
    QTest::newRow("minute yyyy mmmm dd# (hh.mm)") << "yyyy mmmm dd# (hh.mm)"
                                                  << "en_US"
                                                  << "2024 March 05 (14.30)";
    QTest::newRow("minute dd mmmm yyyy# (hh.mm)") << "dd mmmm yyyy# (hh.mm)"
                                                  << "en_US"
                                                  << "05 March 2024 (14.30)";
    QTest::newRow("minute mmmm dd, yyyy# (hh.mm)") << "mmmm dd, yyyy# (hh.mm)"
                                                   << "en_US"
                                                   << "March 05, 2024 (14.30)";
    // Only the month's name follows the locale; the order of the parts and the punctuation stay as
    // the format has them.
    QTest::newRow("German month name") << "mmmm dd, yyyy# (hh.mm)"
                                       << "de_DE"
                                       << "März 05, 2024 (14.30)";
    QTest::newRow("French month name") << "dd mmmm yyyy"
                                       << "fr_FR"
                                       << "05 mars 2024";
    // The two expected literals join into "2024-03-0514.30.07", since "#" adds no space. "NN" is
    // the minute.
    QTest::newRow("capitals are codes too") << "YYYY-MM-DD#HH.NN.SS"
                                            << "en_US"
                                            << "2024-03-05"
                                               "14.30.07";
    // Single letters drop the leading zero: 5, 3 and 7 rather than 05, 03 and 07. Slashes pass
    // through at this level.
    QTest::newRow("short forms") << "d/m/yy#h:n:s"
                                 << "en_US"
                                 << "5/3/24"
                                    "14:30:7";
    QTest::newRow("short month name") << "dd mmm"
                                      << "en_US"
                                      << "05 Mar";
    // None of these letters is a date or time code, so the text comes back unchanged.
    QTest::newRow("literals stay") << "[backup] x"
                                   << "en_US"
                                   << "[backup] x";
    QTest::newRow("empty") << ""
                           << "en_US"
                           << "";
}

void tstTimestampFormat::format()
{
    QFETCH(QString, format);
    QFETCH(QString, language);
    QFETCH(QString, expected);
    // Month 3 and minute 30 differ, so a misread "mm" shows up; the one-digit day, month and
    // second show the padding.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30, 7));
    QCOMPARE(timestampformat::FormatTimestamp(format, when, QLocale(language)), expected);
}

void tstTimestampFormat::folderName_data()
{
    // Byte arrays need the explicit constructor in each row, as a bare literal would not match the
    // column's type.
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<int>("accuracy");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("month") << QByteArray("mmmm yyyy") << 0 << QByteArray("March 2024 Docs and more");
    QTest::newRow("minute") << QByteArray("mmmm dd, yyyy# (hh.mm)") << 3
                            << QByteArray("March 05, 2024 (14.30) Docs and more");
    // The format is valid here, so the empty result comes from the accuracy alone.
    QTest::newRow("accuracy 4 gives no folder") << QByteArray("mmmm yyyy") << 4 << QByteArray();
    QTest::newRow("negative accuracy gives no folder") << QByteArray("mmmm yyyy") << -1 << QByteArray();
    // Each "/" becomes "-", as a slash in the name would split it into several path levels.
    QTest::newRow("a slash cannot nest folders")
        << QByteArray("dd/mm/yyyy") << 1 << QByteArray("05-03-2024 Docs and more");
}

void tstTimestampFormat::folderName()
{
    QFETCH(QByteArray, format);
    QFETCH(int, accuracy);
    QFETCH(QByteArray, expected);
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 30, 7));
    // The set's name follows the formatted time after one space.
    QCOMPARE(timestampformat::FolderName(format, accuracy, "Docs and more", when, QLocale("en_US")), expected);
}

QTEST_APPLESS_MAIN(tstTimestampFormat)
#include "tstTimestampFormat.moc"
