/*
 * Feeds listing lines to ftplisting::ParseListing and checks the file records that come back, then
 * exercises the clsFtpFiles collection directly. The line tests come in pairs: a _data function
 * fills a table, and the function of the same name runs once per row, with the row's columns
 * fetched by name. A listing that cannot be read gives a false result, so each test checks the
 * result before using it. Items are counted from 1. The parser may shorten the text it is given,
 * which is why the tests pass a named, non-const QByteArray.
 */
#include "core/modErrHandler.h"
#include "net/ftplisting.h"
#include "platform/formats.h"
#include "support/testsupport.h"

#include <QtTest>

// The listing parser (Unix and DOS styles) and the file records' collection.
class tstFtpListing : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again before each data row, so no row sees
    // globals left by an earlier one.
    void init() { testsupport::ResetGlobals(); }
    void entries_data();
    void entries();
    void failures_data();
    void failures();
    void totalLineAndBlankLine();
    void dotsAndEmpty();
    void collection();
};

// Lines that show a time carry no year, and the rows expect the current one, even when the month
// still lies ahead. The year comes from the same Formats clock rather than a fixed number, so the
// rows do not age.
static int thisYear()
{
    return Formats::fromDateValue(Formats::now()).date().year();
}

void tstFtpListing::entries_data()
{
    // The names and types here must match the QFETCH calls in entries(), and each row must stream
    // its values in this order.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("dir");
    QTest::addColumn<qlonglong>("size");
    QTest::addColumn<double>("date");
    QTest::addColumn<QByteArray>("owner");
    QTest::addColumn<QByteArray>("group");

    const int y = thisYear();
    QTest::newRow("unix folder") << QByteArray("drwxr-xr-x   2 ftp ftp 4096 Mar 15 14:02 backup")
                                 << QByteArray("backup") << QByteArray() << true << 4096LL
                                 << Formats::dateValue(y, 3, 15, 14, 2) << QByteArray("ftp") << QByteArray("ftp");
    // Only one word stands between the link count and the size, so it is the owner and the group
    // stays empty. The year in place of a time gives a date without a time of day.
    QTest::newRow("no group, blanks in name, space-padded day")
        << QByteArray("-rw-r--r-- 1 ftp 1234 Dec  1  2019 a b.zip") << QByteArray("a b.zip") << QByteArray() << false
        << 1234LL << Formats::dateValue(2019, 12, 1) << QByteArray("ftp") << QByteArray();
    // The name ends before " -> " and the rest becomes FilePath; a link does not count as a
    // directory.
    QTest::newRow("link") << QByteArray("lrwxrwxrwx 1 root root 7 Jan  1  2020 bin -> usr/bin") << QByteArray("bin")
                          << QByteArray("usr/bin") << false << 7LL << Formats::dateValue(2020, 1, 1)
                          << QByteArray("root") << QByteArray("root");
    // This line brings its own CR and entries() adds CR LF, so the text ends in two CRs; neither
    // may end up in the name.
    QTest::newRow("server style: zero-padded day, old year")
        << QByteArray("-rw-r--r--   1 owner    group        1461 Jul 04  1999 old file.bin\r")
        << QByteArray("old file.bin") << QByteArray() << false << 1461LL << Formats::dateValue(1999, 7, 4)
        << QByteArray("owner") << QByteArray("group");
    // 5 * 1024 * 1024 * 1024 = 5368709120 does not fit in 32 bits, so the size must stay 64 bits
    // wide all the way.
    QTest::newRow("size of 5 GiB") << QByteArray("-rw-r--r-- 1 u g 5368709120 Feb 28 09:05 big.bf")
                                   << QByteArray("big.bf") << QByteArray() << false << 5368709120LL
                                   << Formats::dateValue(y, 2, 28, 9, 5) << QByteArray("u") << QByteArray("g");
    // A month name alone must not fix where the date starts: "jan" here is the owner, and the date
    // is Mar 05.
    QTest::newRow("owner named like another month")
        << QByteArray("-rw-r--r--   1 jan      ftp            10 Mar 05  2020 f") << QByteArray("f") << QByteArray()
        << false << 10LL << Formats::dateValue(2020, 3, 5) << QByteArray("jan") << QByteArray("ftp");
    QTest::newRow("owner named like the real month")
        << QByteArray("-rw-r--r-- 1 mar ftp 10 Mar 15 14:02 x") << QByteArray("x") << QByteArray() << false << 10LL
        << Formats::dateValue(y, 3, 15, 14, 2) << QByteArray("mar") << QByteArray("ftp");
    // The name repeats the pattern of number, month, day and time. The first place that fits must
    // win, or the size would become 1 and the name ".txt".
    QTest::newRow("name that looks like a date")
        << QByteArray("-rw-r--r-- 1 ftp ftp 2048 Mar 15 14:02 log 1 Jan 12 10:30.txt")
        << QByteArray("log 1 Jan 12 10:30.txt") << QByteArray() << false << 2048LL
        << Formats::dateValue(y, 3, 15, 14, 2) << QByteArray("ftp") << QByteArray("ftp");
    // With no group the fields sit one word further left, while "7 Dec  1  2019" in the name
    // offers a second fit. The size must still be 77, not 7.
    QTest::newRow("no group, name that looks like a date")
        << QByteArray("-rw-r--r-- 1 ftp 77 Dec  1  2019 a 7 Dec  1  2019 b") << QByteArray("a 7 Dec  1  2019 b")
        << QByteArray() << false << 77LL << Formats::dateValue(2019, 12, 1) << QByteArray("ftp") << QByteArray();
    // Exactly one blank separates the year from the name. Of the two after 2020 the second belongs
    // to the name, and so do the doubled and the final blank.
    QTest::newRow("name with leading and doubled blanks")
        << QByteArray("-rw-r--r-- 1 u g 3 Jan 02  2020  two  blanks ") << QByteArray(" two  blanks ") << QByteArray()
        << false << 3LL << Formats::dateValue(2020, 1, 2) << QByteArray("u") << QByteArray("g");
    // Month comes first, the two-digit year 02 means 2002, and 02:13PM becomes 14:13. This style
    // has no owner or group, and a folder's size is 0.
    QTest::newRow("dos folder") << QByteArray("10-23-02  02:13PM       <DIR>          Backup") << QByteArray("Backup")
                                << QByteArray() << true << 0LL << Formats::dateValue(2002, 10, 23, 14, 13)
                                << QByteArray() << QByteArray();
    QTest::newRow("dos file") << QByteArray("10-23-02  02:13AM" + QByteArray(15, ' ') + "123456 Report 1.zip")
                              << QByteArray("Report 1.zip") << QByteArray() << false << 123456LL
                              << Formats::dateValue(2002, 10, 23, 2, 13) << QByteArray() << QByteArray();
}

void tstFtpListing::entries()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, target);
    QFETCH(bool, dir);
    QFETCH(qlonglong, size);
    QFETCH(double, date);
    QFETCH(QByteArray, owner);
    QFETCH(QByteArray, group);
    QByteArray text = line + "\r\n";
    const auto files = ftplisting::ParseListing(text);
    // A failed QVERIFY leaves the function, so the lines below never use an empty result.
    QVERIFY(files);
    QCOMPARE(files->Count(), 1);
    const auto f = files->Item(1);
    QCOMPARE(f->Filename, name);
    QCOMPARE(f->FilePath, target);
    QCOMPARE(f->IsDirectory, dir);
    QCOMPARE(f->FileSize, size);
    // QCOMPARE allows doubles a tiny relative difference, so rounding in the last bits of the date
    // does not fail a row.
    QCOMPARE(f->LastWriteTime, date);
    QCOMPARE(f->Owner, owner);
    QCOMPARE(f->Group, group);
}

void tstFtpListing::failures_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("unknown month") << QByteArray("-rw-r--r-- 1 u g 10 Foo 15 14:02 x\r\n");
    QTest::newRow("no name") << QByteArray("-rw-r--r-- 1 u g 10 Mar 15 14:02\r\n");
    QTest::newRow("no time or year") << QByteArray("-rw-r--r-- 1 u g 10 Mar 15\r\n");
    QTest::newRow("size not a number") << QByteArray("-rw-r--r-- 1 u g 1x0 Mar 15 14:02 x\r\n");
    // The day is checked against its month: 31 is a possible day number, but not in February.
    QTest::newRow("day out of range") << QByteArray("-rw-r--r-- 1 u g 10 Feb 31  2020 x\r\n");
    QTest::newRow("free text") << QByteArray("Welcome to the listing of the server\r\n");
    // One unreadable line refuses the whole listing; the good entry before it is not handed back
    // as a partial result.
    QTest::newRow("bad line after good ones") << QByteArray("drwxr-xr-x 2 ftp ftp 4096 Mar 15 14:02 a\r\nnonsense\r\n");
}

void tstFtpListing::failures()
{
    QFETCH(QByteArray, text);
    QVERIFY(!ftplisting::ParseListing(text));
}

void tstFtpListing::totalLineAndBlankLine()
{
    // The total line makes no record, and the blank line ends the listing: of the three entries
    // only "a" and "b" count, so Count is 2.
    QByteArray text("total 12\r\n"
                    "drwxr-xr-x 2 ftp ftp 4096 Mar 15 14:02 a\r\n"
                    "-rw-r--r-- 1 ftp ftp 5 Mar 15 14:02 b\r\n"
                    "\r\n"
                    "-rw-r--r-- 1 ftp ftp 5 Mar 15 14:02 after blank\r\n");
    const auto files = ftplisting::ParseListing(text);
    QVERIFY(files);
    QCOMPARE(files->Count(), 2);
    QCOMPARE(files->Item(2)->Filename, QByteArray("b"));
    QVERIFY(!text.startsWith("total")); // the caller's text loses the total line too
}

void tstFtpListing::dotsAndEmpty()
{
    // The parser keeps the "." and ".." entries, so callers that walk folders have to pass over
    // them themselves.
    QByteArray text("drwxr-xr-x 2 ftp ftp 4096 Mar 15 14:02 .\r\ndrwxr-xr-x 2 ftp ftp 4096 Mar 15 14:02 ..\r\n");
    auto files = ftplisting::ParseListing(text);
    QVERIFY(files);
    QCOMPARE(files->Count(), 2);
    QCOMPARE(files->Item(1)->Filename, QByteArray("."));
    // Empty text is a valid listing of no files: the result is an empty collection, not the false
    // result of a failure.
    QByteArray empty;
    files = ftplisting::ParseListing(empty);
    QVERIFY(files);
    QCOMPARE(files->Count(), 0);
}

void tstFtpListing::collection()
{
    clsFtpFiles files;
    auto a = std::make_shared<clsFtpFile>();
    a->Filename = "a";
    auto b = std::make_shared<clsFtpFile>();
    b->Filename = "b";
    // Add hands back the same shared pointer it was given, so the caller and the collection refer
    // to one record.
    QCOMPARE(files.Add(a, "ignored key"), a);
    files.Add(b);
    QCOMPARE(files.Count(), 2);
    QCOMPARE(files.Item(1)->Filename, QByteArray("a"));
    // With two files the valid indexes are 1 and 2, so 0 and 3 lie just outside. The text "a" is a
    // stored Filename, yet it does not work as a key.
    for (const QVariant& bad : { QVariant(0), QVariant(3), QVariant(QStringLiteral("a")) }) {
        try {
            files.Item(bad);
            QFAIL("Item accepted a bad index");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 5);
        }
    }
    // Remove counts from 1 as Item does: "a" goes, and the loop below then sees only "b".
    files.Remove(1);
    QCOMPARE(files.Count(), 1);
    QByteArrayList names;
    for (const auto& f : files)
        names << f->Filename;
    QCOMPARE(names, QByteArrayList { "b" });
}

// The APPLESS form creates no application object; these tests need no event loop. The moc include
// below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_APPLESS_MAIN(tstFtpListing)
#include "tstFtpListing.moc"
