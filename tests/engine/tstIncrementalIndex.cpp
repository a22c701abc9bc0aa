// The incremental index: its record format and date literals, reading and writing the
// ".ndx" file, the local listing, the selection rule and where the file lies.

#include "core/modErrHandler.h"
#include "core/records.h"
#include "engine/incrementalindex.h"
#include "platform/formats.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <utime.h>

using namespace incrementalindex;
namespace fs = std::filesystem;

// Exercises the incremental index from its smallest parts up to a saved file: dates become
// literals, literals join names and sizes in records, and records fill a table that is written and
// read back. A listing taken from the disk is then set against a previous table to decide what a
// run has to store. Reading reports failure as an empty optional, writing and saving return a
// message that is empty on success, and formatting a single bad record throws. The tests share the
// program's globals and one temporary folder, both renewed by init().
Q_DECLARE_METATYPE(std::optional<int64_t>)

namespace {

// Builds dates in the unit the index uses: a double counting days, with the time of day as the
// fraction. Leaving out the time gives midnight, which the literals write in a shorter form.
double at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return Formats::dateValue(y, mo, d, h, mi, s);
}

void touch(const QByteArray& path, int y, int mo, int d, int h, int mi)
{
    // QDateTime takes the date and time as local time here, so the listing must also convert file
    // times to local time for the expected literals to match in any time zone.
    const time_t t = QDateTime(QDate(y, mo, d), QTime(h, mi)).toSecsSinceEpoch();
    const struct utimbuf times {
        t, t
    };
    QCOMPARE(::utime(path.constData(), &times), 0);
}

// Returns the names in the table's own order, so comparing the result checks order and duplicates
// as well as content.
QByteArrayList names(const Table& table)
{
    QByteArrayList result;
    for (const Entry& e : table.entries())
        result << e.name;
    return result;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data supplies the rows for the slot
// named without that ending, which then runs once per row.
class tstIncrementalIndex : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Paths are handled as bytes in the file system's encoding, because index names are byte
    // strings that need not be valid UTF-8.
    QByteArray root() const { return QFile::encodeName(m_dir->path()); }

private slots:
    void init()
    {
        // Runs before each test and each data row, so settings changed by one cannot reach the
        // next.
        testsupport::ResetGlobals();
        // Assigning a new folder destroys the previous QTemporaryDir, which removes its files from
        // the disk.
        m_dir = std::make_unique<QTemporaryDir>();
    }

    void dateLiterals_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("date and time") << at(2026, 3, 1, 9, 30, 5) << QByteArray("#2026-03-01 09:30:05#");
        QTest::newRow("midnight: the date alone") << at(2026, 3, 1) << QByteArray("#2026-03-01#");
        // 1899-12-30 is day zero, so a value on it has no whole days and is written as a time
        // alone. The same rule makes 0.0 come out as midnight with no date.
        QTest::newRow("no date part: the time alone") << at(1899, 12, 30, 12, 0, 1) << QByteArray("#12:00:01#");
        QTest::newRow("zero") << 0.0 << QByteArray("#00:00:00#");
        // A date before day zero is a negative number, and its time of day must still come out as
        // 06:00:00.
        QTest::newRow("before 1899") << at(1850, 7, 14, 6, 0, 0) << QByteArray("#1850-07-14 06:00:00#");
    }
    void dateLiterals()
    {
        QFETCH(double, value);
        QFETCH(QByteArray, literal);
        QCOMPARE(DateLiteral(value), literal);
        // Parsing is checked by formatting its result again, not by comparing doubles, since most
        // times of day have no exact binary fraction. The optional is dereferenced unchecked, so a
        // row added to the table must hold a literal that parses.
        QCOMPARE(DateLiteral(*ParseDateLiteral(literal)), literal);
    }

    void badDateLiterals_data()
    {
        QTest::addColumn<QByteArray>("literal");
        QTest::newRow("no signs") << QByteArray("2026-03-01");
        QTest::newRow("empty") << QByteArray("##");
        // A literal of the right shape is still refused when a part is out of range, as with this
        // month and the hour below.
        QTest::newRow("month 13") << QByteArray("#2026-13-01#");
        QTest::newRow("hour 25") << QByteArray("#25:00:00#");
        QTest::newRow("other form") << QByteArray("#01/03/2026#");
    }
    void badDateLiterals()
    {
        QFETCH(QByteArray, literal);
        QVERIFY(!ParseDateLiteral(literal));
    }

    void records_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("name");
        // The size is optional because a record without one differs from a record with size 0.
        // Using std::optional as a column type requires the Q_DECLARE_METATYPE at the top.
        QTest::addColumn<std::optional<int64_t>>("size");
        // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so the size has to be
        // read and written in 64 bits.
        QTest::newRow("with size") << QByteArray("\"/d/A File.txt\",#2026-03-01 09:30:00#,5000000000")
                                   << QByteArray("/d/A File.txt") << std::optional<int64_t>(5000000000LL);
        QTest::newRow("two fields, as first written")
            << QByteArray("\"/d/x\",#2026-03-01 09:30:00#") << QByteArray("/d/x") << std::optional<int64_t>();
        QTest::newRow("folder") << QByteArray("\"/d/sub/*.*\",#2026-03-01 09:30:00#") << QByteArray("/d/sub/*.*")
                                << std::optional<int64_t>();
        // The name itself contains the quote, comma and hash that normally end a name. Splitting
        // at the first such group would give /d/a, so the parser has to take the last one, just
        // before the date.
        QTest::newRow("quote and separator in the name") << QByteArray("\"/d/a\",#b\".txt\",#2026-03-01 09:30:00#,1")
                                                         << QByteArray("/d/a\",#b\".txt") << std::optional<int64_t>(1);
        QTest::newRow("bytes that are not UTF-8") << QByteArray("\"/d/\xff\xfe\",#2026-03-01 09:30:00#,0")
                                                  << QByteArray("/d/\xff\xfe") << std::optional<int64_t>(0);
    }
    void records()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, name);
        QFETCH(std::optional<int64_t>, size);
        const std::optional<Entry> entry = ParseRecord(line);
        QVERIFY(entry);
        QCOMPARE(entry->name, name);
        QCOMPARE(entry->size, size);
        // Every row uses this same date, so it is written here instead of in a column.
        QCOMPARE(DateLiteral(entry->date), QByteArray("#2026-03-01 09:30:00#"));
        // Formatting must return the line byte for byte. A missing size therefore leaves out its
        // comma too, and quotes inside the name are not escaped.
        QCOMPARE(FormatRecord(*entry), line);
    }

    void notRecords_data()
    {
        QTest::addColumn<QByteArray>("line");
        // A valid line has a quoted name, a closed date literal and then either nothing or a comma
        // with a size of zero or more. The rows break one of these rules at a time.
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no quotes") << QByteArray("/d/x,#2026-03-01#");
        QTest::newRow("no date") << QByteArray("\"/d/x\",");
        QTest::newRow("open date") << QByteArray("\"/d/x\",#2026-03-01");
        QTest::newRow("size not a number") << QByteArray("\"/d/x\",#2026-03-01#,big");
        QTest::newRow("negative size") << QByteArray("\"/d/x\",#2026-03-01#,-1");
        QTest::newRow("text after the date") << QByteArray("\"/d/x\",#2026-03-01# 12");
    }
    void notRecords()
    {
        QFETCH(QByteArray, line);
        QVERIFY(!ParseRecord(line));
    }

    // A name with a line break would split its record: it is refused, naming the file.
    void lineBreakInNameIsRefused()
    {
        try {
            // The line feed case tests the formatter directly, which throws; the carriage return
            // case further down goes through WriteIndex, which returns a message instead.
            FormatRecord({ "/d/two\nlines", 0, std::nullopt });
            QFAIL("no error");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 52);
            QVERIFY(e.description.contains("/d/two"));
        }
        const fs::path file = (root() + "/x.ndx").toStdString();
        testsupport::writeFile(file, "old");
        Table table;
        table.add({ "/d/two\rlines", 0, std::nullopt });
        // A failed write must leave the existing index untouched, so the target cannot be emptied
        // before the whole table has proved writable.
        QVERIFY(!WriteIndex(file, table).isEmpty());
        QCOMPARE(testsupport::readFile(file), QByteArray("old"));
    }

    // The file holds one CR LF line per entry, in order; reading gives the table back.
    void fileRoundTrip()
    {
        Table table;
        table.add({ "/d/b.txt", at(2026, 3, 1, 9, 30), 12 });
        table.add({ "/d/A.txt", at(2026, 3, 2), 0 });
        table.add({ "/d/sub/*.*", at(2025, 1, 1, 0, 0, 1), std::nullopt });
        table.add({ "/d/b.txt", at(2026, 3, 3, 10, 0), 13 }); // replaces the first in place
        const fs::path file = (root() + "/Docs.zip.ndx").toStdString();
        QCOMPARE(WriteIndex(file, table), QString());
        // The second b.txt keeps the first one's position but brings its own date and size. A.txt
        // shows that midnight drops the time while size 0 is still written, and the folder line
        // ends after its date.
        QCOMPARE(testsupport::readFile(file),
            QByteArray("\"/d/b.txt\",#2026-03-03 10:00:00#,13\r\n"
                       "\"/d/A.txt\",#2026-03-02#,0\r\n"
                       "\"/d/sub/*.*\",#2025-01-01 00:00:01#\r\n"));
        const std::optional<Table> read = ReadIndex(file);
        QVERIFY(read);
        QCOMPARE(names(*read), QByteArrayList({ "/d/b.txt", "/d/A.txt", "/d/sub/*.*" }));
        QCOMPARE(read->find("/d/b.txt")->size, std::optional<int64_t>(13));
        QCOMPARE(DateLiteral(read->find("/d/A.txt")->date), QByteArray("#2026-03-02#"));
        QVERIFY(!read->find("/d/a.txt")); // names compare exactly
    }

    // A line that is not a record ends the reading; what came before is kept. A missing
    // file reads as nothing.
    void damagedAndMissingFiles()
    {
        const fs::path file = (root() + "/Docs.zip.ndx").toStdString();
        testsupport::writeFile(file, "\"/d/1\",#2026-03-01#\r\ngarbage\r\n\"/d/2\",#2026-03-01#\r\n");
        // /d/2 is a good record but follows the bad line, so it is not returned. A run would then
        // see that file as new and store it again, which costs time but loses nothing.
        QCOMPARE(names(*ReadIndex(file)), QByteArrayList({ "/d/1" }));
        testsupport::writeFile(file, "\"/d/1\",#2026-03-01#\n\"/d/2\",#2026-03-01#"); // LF alone, no final line end
        QCOMPARE(names(*ReadIndex(file)), QByteArrayList({ "/d/1", "/d/2" }));
        QVERIFY(!ReadIndex((root() + "/none.ndx").toStdString()));
    }

    // The listing of source lines: folders as "/*.*", masks in their folder, the index file
    // left out, names differing only in case both listed, line breaks refused.
    void listsLocalEntries()
    {
        const QByteArray d = root() + "/src";
        testsupport::writeFile((d + "/a.txt").toStdString(), "aaa");
        // Needs a file system that distinguishes case; on one that does not, this write would
        // replace a.txt. The different lengths, 3 and 4 bytes, let the size checks tell the two
        // files apart.
        testsupport::writeFile((d + "/A.TXT").toStdString(), "AAAA");
        testsupport::writeFile((d + "/b.dat").toStdString(), "b");
        testsupport::writeFile((d + "/Docs.zip.ndx").toStdString(), "index");
        testsupport::writeFile((d + "/sub/inner.txt").toStdString(), "inner");
        testsupport::writeFile((d + "/odd\nname.txt").toStdString(), "odd");
        touch(d + "/a.txt", 2026, 3, 1, 9, 30);
        // Must come after inner.txt is written, because creating a file in a folder updates the
        // folder's modification time.
        touch(d + "/sub", 2026, 2, 1, 8, 0);
        QByteArrayList refused;
        // The source lines overlap on purpose. The second has surrounding blanks and tab-separated
        // fields after the path, the third is empty and the last names a folder that does not
        // exist; neither of those two adds an entry or a refusal.
        const Table local = ListLocalFiles(
            { d + "/*.*", "  " + d + "/sub\t46082.5\t123  ", "", d + "/*.txt", d + "/missing/*.*" }, "Docs.zip.ndx",
            &refused);
        // Names come out in byte order, so A.TXT precedes a.txt. Files matched by both masks
        // appear once, and sub is one folder entry whose inner.txt is not listed.
        QCOMPARE(names(local), QByteArrayList({ d + "/A.TXT", d + "/a.txt", d + "/b.dat", d + "/sub/*.*" }));
        // The refused name appears twice because both *.* and *.txt match it; refusals are not
        // merged the way table entries are.
        QCOMPARE(refused, QByteArrayList({ d + "/odd\nname.txt", d + "/odd\nname.txt" }));
        QCOMPARE(local.find(d + "/a.txt")->size, std::optional<int64_t>(3));
        QCOMPARE(local.find(d + "/A.TXT")->size, std::optional<int64_t>(4));
        QCOMPARE(DateLiteral(local.find(d + "/a.txt")->date), QByteArray("#2026-03-01 09:30:00#"));
        // The folder's date is the one set on the disk above, not anything taken from the extra
        // fields on its source line.
        QCOMPARE(DateLiteral(local.find(d + "/sub/*.*")->date), QByteArray("#2026-02-01 08:00:00#"));
        QVERIFY(!local.find(d + "/sub/*.*")->size);
    }

    // The selection rule, one entry at a time against an index.
    void selection_data()
    {
        QTest::addColumn<bool>("indexed"); // the index holds the entry
        QTest::addColumn<double>("indexedDate");
        QTest::addColumn<qint64>("indexedSize"); // -1: written without a size
        QTest::addColumn<double>("localDate");
        QTest::addColumn<qint64>("localSize");
        QTest::addColumn<bool>("selected");
        const double t = at(2026, 3, 1, 9, 30);
        QTest::newRow("new file") << false << 0.0 << qint64(0) << t << qint64(5) << true;
        QTest::newRow("unchanged") << true << t << qint64(5) << t << qint64(5) << false;
        QTest::newRow("later time") << true << t << qint64(5) << at(2026, 3, 1, 9, 30, 1) << qint64(5) << true;
        // Any difference in time selects the file, not only a later time. Otherwise an older copy
        // put back in place would never be stored.
        QTest::newRow("earlier time (an older copy put back)")
            << true << t << qint64(5) << at(2026, 2, 1) << qint64(5) << true;
        QTest::newRow("size alone changed") << true << t << qint64(5) << t << qint64(6) << true;
        QTest::newRow("time and size changed") << true << t << qint64(5) << at(2026, 4, 1) << qint64(0) << true;
        // Without an indexed size only the time can be compared, so 6 bytes against an unknown
        // size is no change.
        QTest::newRow("indexed without a size, same time") << true << t << qint64(-1) << t << qint64(6) << false;
        // Dates count days, so 0.2 / 86400 is a fifth of a second. Times this close count as
        // equal, because a literal holds whole seconds only and a finer file time would otherwise
        // look changed on every run.
        QTest::newRow("under a second apart") << true << t << qint64(5) << t + 0.2 / 86400 << qint64(5) << false;
    }
    void selection()
    {
        QFETCH(bool, indexed);
        QFETCH(double, indexedDate);
        QFETCH(qint64, indexedSize);
        QFETCH(double, localDate);
        QFETCH(qint64, localSize);
        QFETCH(bool, selected);
        Table previous;
        previous.add({ "/d/other", at(2020, 1, 1), 1 });
        if (indexed)
            previous.add(
                { "/d/file", indexedDate, indexedSize < 0 ? std::nullopt : std::optional<int64_t>(indexedSize) });
        Table local;
        local.add({ "/d/file", localDate, localSize });
        const Selection s = Select(local, previous);
        // The flags run parallel to the entries of the local table, one per entry in the same
        // order.
        QCOMPARE(s.selected, std::vector<bool>({ selected }));
        QCOMPARE(names(s.index), QByteArrayList({ "/d/file" })); // "/d/other" is gone from the disk
        // The new index takes size and date from the disk even for an entry that is not selected.
        // The row indexed without a size thus gains size 6, and the next run can compare sizes.
        QCOMPARE(s.index.find("/d/file")->size, std::optional<int64_t>(localSize));
        QCOMPARE(s.index.find("/d/file")->date, localDate);
    }

    // With no index every entry is selected and enters the index with its own time.
    void noIndexSelectsEverything()
    {
        Table local;
        local.add({ "/d/a", at(2026, 3, 1), 1 });
        local.add({ "/d/b/*.*", at(2026, 3, 2), std::nullopt });
        const Selection s = Select(local, std::nullopt);
        QCOMPARE(s.selected, std::vector<bool>({ true, true }));
        QCOMPARE(names(s.index), names(local));
        QCOMPARE(DateLiteral(s.index.find("/d/a")->date), QByteArray("#2026-03-01#"));
    }

    // keepOnly drops what the other table lacks and keeps the order.
    void keepOnly()
    {
        Table t, present;
        for (const char* n : { "/a", "/b", "/c", "/d" })
            t.add({ n, 0, std::nullopt });
        // The other table lists its names in reverse, which shows that the surviving order comes
        // from t and not from this one.
        present.add({ "/d", 0, std::nullopt });
        present.add({ "/b", 0, std::nullopt });
        t.keepOnly(present);
        QCOMPARE(names(t), QByteArrayList({ "/b", "/d" }));
        // Removing /a and /c moves /d from fourth place to second, so lookup by name must follow
        // the new positions.
        QVERIFY(t.find("/d"));
        QVERIFY(!t.find("/a"));
    }

    // A folder destination keeps the index beside the backup; the working copy goes; the
    // next run reads it back. An FTP destination names the remote path and reads only the
    // working copy. A set that is not incremental has no previous index.
    void savedAndReadBack()
    {
        BackupSetRecord set;
        set.ZIPName = "My Docs.zip";
        set.Incremental = true;
        // Selects which numbered destination supplies the folders; it matches the Dest(1) entries
        // filled in below.
        set.CurrentDestination = 1;
        set.Dest(1).LocalFolder = root() + "/backups";
        set.Dest(1).FTPFolder = "/remote/dir";
        fs::create_directories((root() + "/backups").toStdString());
        // The backup folder exists but holds no index yet, which reads as no previous index and
        // not as an error.
        QVERIFY(!ReadPreviousIndex(set));

        Location location = IndexLocation(set);
        QVERIFY(location.inFolder);
        // The index is named after the whole archive name with .ndx added, so My Docs.zip gives My
        // Docs.zip.ndx.
        QCOMPARE(location.indexPath, root() + "/backups/My Docs.zip.ndx");
        QCOMPARE(QByteArray::fromStdString(location.workingCopy.filename().string()), QByteArray("My Docs.zip.ndx"));

        Table index;
        index.add({ "/d/a", at(2026, 3, 1, 9, 30), 3 });
        QCOMPARE(SaveIndex(set, index), QString());
        QVERIFY(!fs::exists(location.workingCopy));
        QCOMPARE(testsupport::readFile(location.indexPath.toStdString()),
            QByteArray("\"/d/a\",#2026-03-01 09:30:00#,3\r\n"));
        QCOMPARE(names(*ReadPreviousIndex(set)), QByteArrayList({ "/d/a" }));

        // Saving an empty table overwrites the earlier record, so the next read finds nothing to
        // compare with and a run would select everything.
        QCOMPARE(SaveIndex(set, Table()), QString()); // an empty index counts as none
        QVERIFY(!ReadPreviousIndex(set));

        set.Incremental = false;
        // For a set that is not incremental, saving reports success without writing; the file
        // checked next would otherwise hold the /d/a record.
        QCOMPARE(SaveIndex(set, index), QString());
        QCOMPARE(testsupport::readFile(location.indexPath.toStdString()), QByteArray()); // left as it was
        QVERIFY(!ReadPreviousIndex(set));

        set.Incremental = true;
        set.Destination = 1;
        // The location is worked out from the set's present settings, so it has to be asked for
        // again after Destination changes.
        location = IndexLocation(set);
        QVERIFY(!location.inFolder);
        QCOMPARE(location.indexPath, QByteArray("/remote/dir/My Docs.zip.ndx"));
        QVERIFY(!ReadPreviousIndex(set));
        // The remote path cannot be opened as a local file, so reading depends on a copy already
        // lying at workingCopy. The test puts one there itself, with a name used nowhere else.
        testsupport::writeFile(location.workingCopy, "\"/d/w\",#2026-03-01#\r\n");
        QCOMPARE(names(*ReadPreviousIndex(set)), QByteArrayList({ "/d/w" }));
    }

    void pathHelpers_data()
    {
        QTest::addColumn<QByteArray>("s");
        QTest::addColumn<QByteArray>("dir");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("ext");
        QTest::newRow("path") << QByteArray("/d/sub/File.TXT") << QByteArray("/d/sub/") << QByteArray("File.TXT")
                              << QByteArray("txt");
        // Backslashes separate folders just as slashes do. The extension starts after the last
        // dot, so a.b.Zip gives zip in lower case while the name keeps its case.
        QTest::newRow("backslashes") << QByteArray("C:\\d\\a.b.Zip") << QByteArray("C:\\d\\") << QByteArray("a.b.Zip")
                                     << QByteArray("zip");
        QTest::newRow("dot before the last separator")
            << QByteArray("/d.x/readme") << QByteArray("/d.x/") << QByteArray("readme") << QByteArray();
        QTest::newRow("only dot is the first character")
            << QByteArray(".profile") << QByteArray() << QByteArray(".profile") << QByteArray();
        // Unlike .profile above, this dot is not the first character of the whole string, so what
        // follows it counts as an extension. The rule looks at the string, not at the file name
        // within it.
        QTest::newRow("hidden file in a folder")
            << QByteArray("/h/.bashrc") << QByteArray("/h/") << QByteArray(".bashrc") << QByteArray("bashrc");
        QTest::newRow("trailing separator") << QByteArray("/d/") << QByteArray("/d/") << QByteArray() << QByteArray();
        QTest::newRow("no separator") << QByteArray("x.tar.GZ") << QByteArray() << QByteArray("x.tar.GZ")
                                      << QByteArray("gz");
    }
    void pathHelpers()
    {
        QFETCH(QByteArray, s);
        QFETCH(QByteArray, dir);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, ext);
        // In all rows the folder part keeps its final separator, so folder and name joined give
        // the original string again.
        QCOMPARE(fileDir(s), dir);
        QCOMPARE(FileName(s), name);
        QCOMPARE(fileExt(s), ext);
        // A slash is added only where none ends the string, so a path that already has one is not
        // doubled.
        QCOMPARE(addSlash(s, "/"), s.endsWith('/') ? s : s + '/');
    }

    void transferTypes_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("type");
        // Type 2 is binary and type 1 is text.
        QTest::newRow("binary by default") << QByteArray("/d/a.bin") << 2;
        QTest::newRow("text extension") << QByteArray("/d/a.TXT") << 1;
        // An exception reverses what the extension decides: Keep.txt would be text and becomes
        // binary, while notes.dat below goes the other way. Matching ignores case, since the
        // exception is written /d/keep.txt.
        QTest::newRow("text extension, excepted") << QByteArray("/d/Keep.txt") << 2;
        QTest::newRow("binary, excepted") << QByteArray("/d/notes.dat") << 1;
        // The file is called txt but has no dot, so it does not match the txt extension.
        QTest::newRow("no extension") << QByteArray("/d/txt") << 2;
    }
    void transferTypes()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, type);
        QCOMPARE(setTransferType(name, { "txt", "htm" }, { "/d/keep.txt", "/d/notes.dat" }), type);
        QCOMPARE(setTransferType(name, {}, {}), 2); // the program has no tables: always binary
    }
};

// Supplies main() and runs the class. The .moc include after it is needed because a Q_OBJECT class
// defined in a .cpp file has its generated code compiled in here.
QTEST_MAIN(tstIncrementalIndex)
#include "tstIncrementalIndex.moc"
