// The set-file store's text operations, file operations and the faults they must not have.
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "engine/keptversion.h"
#include "platform/atomicfile.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QTest>

namespace fs = std::filesystem;

namespace {

// A small set text. Destination and CurrentDestination both hold "0", a value holds texts
// that look like keys, and FILES holds a line that looks like a key line.
const QByteArray kSet = "<STATS>\r\n"
                        "CreationTime=01/02/2026 10:00:00\r\n"
                        "LastRunTime=\r\n"
                        "ItemType=0\r\n"
                        "Ran=0\r\n"
                        "Status=Never ran\r\n"
                        "CurrentDestination=0\r\n"
                        "</STATS>\r\n"
                        "\r\n"
                        "<GENERAL>\r\n"
                        "ItemName=S\r\n"
                        "ItemType=0\r\n"
                        "Exclude=Status=x;DestCount=9\r\n"
                        "Destination=0\r\n"
                        "LastFolder=\r\n"
                        "ZIPName=S.zip\r\n"
                        "DestCount=1\r\n"
                        "</GENERAL>\r\n"
                        "\r\n"
                        "<FILES>\r\n"
                        "/a/b2\r\n"
                        "/a/b\t1\t2\r\n"
                        "Status=odd path\r\n"
                        "</FILES>\r\n"
                        "\r\n"
                        "<VERSIONS>\r\n"
                        "</VERSIONS>\r\n"
                        "\r\n"
                        "<DEST1>\r\n"
                        "Type=1\r\n"
                        "LocalFolder=/x\r\n"
                        "</DEST1>\r\n"
                        "\r\n";

// Builds a folder version as AddVersion expects it: lan("/x", "d") gives LAN|/x|/x/S.zip|d|1|1|0|,
// eight fields when split at |, the last one empty. The folder is what decides whether two such
// lines mean the same place.
QByteArray lan(const QByteArray& folder, const QByteArray& date)
{
    return "LAN|" + folder + '|' + folder + "/S.zip|" + date + "|1|1|0|";
}

// Builds an FTP version, which has twelve fields. The third is the scrambled form of the password
// pw. User, host, port and folder are parameters because a difference in one of them makes it
// another place for AddVersion.
QByteArray ftp(const QByteArray& user, const QByteArray& host, const QByteArray& port, const QByteArray& folder,
    const QByteArray& date)
{
    return "FTP|" + user + "|\xF0\xF7|" + host + '|' + port + '|' + folder + '|' + folder + "/S.zip|" + date
        + "|1|1|0|";
}

// Puts the lines, in the given order, right behind the opening tag line of VERSIONS. An empty list
// gives kSet back unchanged, so the function can build both the input and the expected text.
QByteArray withVersions(const QByteArrayList& lines)
{
    QByteArray text = kSet;
    QByteArray block;
    for (const QByteArray& line : lines)
        block += line + "\r\n";
    text.replace("<VERSIONS>\r\n", "<VERSIONS>\r\n" + block);
    return text;
}

// Watches the error framework for a report from one operation ("modGeneral.AddVersion").
class ReportWatch
{
public:
    // Raises a test error under another method name, so that LastReport no longer holds a report
    // left by an earlier call. The watch therefore has to be made before the call it watches.
    explicit ReportWatch(const char* method) : m_method(method)
    {
        modErrHandler::Guard("tstSetFileStore.Reset()", {},
            [] { Raise(1, QStringLiteral("test"), QStringLiteral("reset")); });
    }
    // The blank after the name keeps a longer method name with the same beginning from matching.
    bool reported() const { return modErrHandler::LastReport().contains(QStringLiteral("Method: ") + m_method + u' '); }

private:
    QString m_method;
};

} // namespace

// Tests the set file in three layers: text functions that take and return a whole set text,
// functions that save or read files, and WriteProject with its global NewSet. Each data row gets
// its own init and cleanup, hence reset globals and a new home folder, so no row may count on
// files or globals left by another.
class tstSetFileStore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void extractItem_data();
    void extractItem();
    void replaceValue_data();
    void replaceValue();
    void refusedPasswordIsNotQuoted();
    void replaceValueInsertsDuration();
    void durationOnlyIntoAWholeStatsSection_data();
    void durationOnlyIntoAWholeStatsSection();
    void mixedLineEnds_data();
    void mixedLineEnds();
    void mixedLineEndsInFiles();
    void replaceFileValue_data();
    void replaceFileValue();
    void addVersion_data();
    void addVersion();
    void addVersionFailuresKeepTheText_data();
    void addVersionFailuresKeepTheText();
    void deleteVersion();
    void largeSetText();

    void saveProjectEndingsAndBackup();
    void saveProjectRefusesEmptyText();
    void setNamesStayInData_data();
    void setNamesStayInData();
    void interruptedSaveKeepsTheOldFile();
    void readVersions();
    void readVersionsNeedsTheClosingTag_data();
    void readVersionsNeedsTheClosingTag();

    void writeProjectShapes();
    void writeProjectRefusals_data();
    void writeProjectRefusals();

private:
    fs::path setPath(const char* name) const { return m_home->path() / "data" / (std::string(name) + ".sbd"); }
    std::unique_ptr<testsupport::TempHome> m_home;
};

void tstSetFileStore::init()
{
    testsupport::ResetGlobals();
    m_home = std::make_unique<testsupport::TempHome>();
}

// A failing check returns from the test at once, past the line that clears the hook. cleanup runs
// all the same, so the hook can't reach the next test.
void tstSetFileStore::cleanup()
{
    platform::setBeforeRenameHook(nullptr);
    m_home.reset();
}

void tstSetFileStore::extractItem_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    // STATS holds ItemType=0 but no Type, so a search for "Type=" without a look at the line's
    // start would give 0.
    QTest::newRow("Type is not ItemType") << setfile::SectionText(kSet, "STATS") << QByteArray("Type") << QByteArray();
    QTest::newRow("Type of a destination")
        << setfile::SectionText(kSet, "DEST1") << QByteArray("Type") << QByteArray("1");
    QTest::newRow("Destination is not CurrentDestination") << kSet << QByteArray("Destination") << QByteArray("0");
    // The Exclude line comes first and contains DestCount=9. Only a key at the start of a line
    // counts, which gives 1.
    QTest::newRow("key text inside a value")
        << setfile::SectionText(kSet, "GENERAL") << QByteArray("DestCount") << QByteArray("1");
    // No line break stands before this key, so the start of the text has to count as the start of
    // a line.
    QTest::newRow("key at the very start") << QByteArray("A=1\r\nB=2\r\n") << QByteArray("A") << QByteArray("1");
    // A value counts only when its line is ended: B=2 at the end of the text yields an empty
    // value, just as a missing key does.
    QTest::newRow("last line without CR LF") << QByteArray("A=1\r\nB=2") << QByteArray("B") << QByteArray();
    QTest::newRow("value up to a lone CR") << QByteArray("A=x\ry\r\n") << QByteArray("A") << QByteArray("x");
    QTest::newRow("value up to a lone LF") << QByteArray("A=x\nB=y\r\n") << QByteArray("A") << QByteArray("x");
    QTest::newRow("missing key") << kSet << QByteArray("KeepQuantity") << QByteArray();
    QTest::newRow("empty text") << QByteArray() << QByteArray("A") << QByteArray();
}

void tstSetFileStore::extractItem()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QCOMPARE(modGeneral::ExtractItem(text, key), value);
}

// Each old and new line is written with the LF before it and the CR behind it, so that it names
// one whole line of kSet and not the tail of another: Destination=0 alone would also match in
// CurrentDestination=0.
void tstSetFileStore::replaceValue_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("oldLine"); // the line that changes; empty: nothing changes
    QTest::addColumn<QByteArray>("newLine");
    QTest::addColumn<bool>("reported");
    // Two other places hold Status=: the Exclude value and a line in FILES, the latter even at the
    // start of its line. Neither may change.
    QTest::newRow("Status changes its STATS line only")
        << QByteArray("Status") << QByteArray("Success") << QByteArray("\nStatus=Never ran\r")
        << QByteArray("\nStatus=Success\r") << false;
    QTest::newRow("Destination, whose old line also ends CurrentDestination")
        << QByteArray("Destination") << QByteArray("3") << QByteArray("\nDestination=0\r")
        << QByteArray("\nDestination=3\r") << false;
    QTest::newRow("Type is the destination's, not ItemType")
        << QByteArray("Type") << QByteArray("2") << QByteArray("\nType=1\r") << QByteArray("\nType=2\r") << false;
    QTest::newRow("empty value") << QByteArray("ZIPName") << QByteArray() << QByteArray("\nZIPName=S.zip\r")
                                 << QByteArray("\nZIPName=\r") << false;
    // A key the text lacks is no error: the text comes back as it was and nothing is reported.
    // Duration is the exception, see replaceValueInsertsDuration.
    QTest::newRow("missing key is not added")
        << QByteArray("KeepQuantity") << QByteArray("3") << QByteArray() << QByteArray() << false;
    QTest::newRow("CR LF refused") << QByteArray("LastFolder") << QByteArray("a\r\nStatus=x") << QByteArray()
                                   << QByteArray() << true;
    QTest::newRow("lone LF refused") << QByteArray("LastFolder") << QByteArray("a\nb") << QByteArray() << QByteArray()
                                     << true;
    QTest::newRow("lone CR refused") << QByteArray("Status") << QByteArray("a\rb") << QByteArray() << QByteArray()
                                     << true;
    // The archive name becomes part of a version line, whose fields are separated by |, so a|b.zip
    // would add a field there.
    QTest::newRow("| in a version field refused")
        << QByteArray("ZIPName") << QByteArray("a|b.zip") << QByteArray() << QByteArray() << true;
    QTest::newRow("key with a line break refused")
        << QByteArray("Status=\r\nRan") << QByteArray("1") << QByteArray() << QByteArray() << true;
}

// Runs each row on a copy of kSet and builds the expected text by hand. A row with an empty
// oldLine expects the text unchanged, whether the call was refused or found nothing; reported
// tells these two apart.
void tstSetFileStore::replaceValue()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, oldLine);
    QFETCH(QByteArray, newLine);
    QFETCH(bool, reported);
    QByteArray text = kSet;
    const ReportWatch watch("modGeneral.ReplaceValue");
    const QByteArray result = modGeneral::ReplaceValue(text, key, value);
    // The result is returned and the caller's text stays as it was; an inserted Duration changes
    // both.
    QCOMPARE(text, kSet);
    QByteArray expected = kSet;
    if (!oldLine.isEmpty()) {
        // Guards the row itself: if the old line stood twice, replace() would change both and the
        // expected text would be wrong.
        QCOMPARE(expected.count(oldLine), 1);
        expected.replace(oldLine, newLine);
    }
    QCOMPARE(result, expected);
    QCOMPARE(watch.reported(), reported);
}

void tstSetFileStore::refusedPasswordIsNotQuoted()
{
    QByteArray text = kSet;
    const ReportWatch watch("modGeneral.ReplaceValue");
    modGeneral::ReplaceValue(text, "BFPassword", "se|cret");
    QVERIFY(watch.reported());
    const QString report = modErrHandler::LastReport();
    const QString description = report.mid(report.indexOf(QStringLiteral("  Description: ")));
    QVERIFY(description.startsWith(QStringLiteral("  Description: The value of BFPassword holds \"|\"")));
    QVERIFY(!description.left(description.indexOf(QStringLiteral("\r\n"))).contains(QStringLiteral("se|cret")));
}

// Duration is absent from a newly written set, so ReplaceValue adds it as the last line of STATS
// the first time. The second call finds the line and replaces its value, which leaves a single
// Duration line.
void tstSetFileStore::replaceValueInsertsDuration()
{
    QByteArray text = kSet;
    const QByteArray first = modGeneral::ReplaceValue(text, "Duration", "0:01:02");
    QVERIFY(first.contains("CurrentDestination=0\r\nDuration=0:01:02\r\n</STATS>\r\n"));
    QCOMPARE(text, first); // the caller's text takes the inserted key too
    const QByteArray second = modGeneral::ReplaceValue(text, "Duration", "1:00:00");
    QCOMPARE(second.count("Duration="), 1);
    QVERIFY(second.contains("\nDuration=1:00:00\r\n</STATS>"));
    QByteArray other = kSet;
    QCOMPARE(modGeneral::ReplaceValue(other, "duration", "0:01:02"), kSet); // case matters
}

// A damaged text whose STATS section runs into another section gets no Duration line
// (it would land in that other section); the text stays as it was and the refusal is reported.
// A lone CR ends a line for the section check and for the insertion alike.
void tstSetFileStore::durationOnlyIntoAWholeStatsSection_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("stats"); // STATS afterwards; empty: refused
    QTest::newRow("whole sections") << QByteArray("<STATS>\r\nRan=0\r\n</STATS>\r\n<FILES>\r\n/a\r\n</FILES>\r\n")
                                    << QByteArray("\r\nRan=0\r\nDuration=0:00:05\r\n");
    // The first </STATS> stands between /a and /b here, so a line put before it would become one
    // of the source paths.
    QTest::newRow("STATS closed inside FILES")
        << QByteArray("<STATS>\r\nRan=0\r\n<FILES>\r\n/a\r\n</STATS>\r\n/b\r\n</FILES>\r\n") << QByteArray();
    QTest::newRow("STATS opened inside FILES")
        << QByteArray("<FILES>\r\n/a\r\n<STATS>\r\nRan=0\r\n</STATS>\r\n</FILES>\r\n") << QByteArray();
    QTest::newRow("FILES never closed before STATS")
        << QByteArray("<FILES>\r\n/a\r\n<STATS>\r\nRan=0\r\n</STATS>\r\n") << QByteArray();
    // The section ends at the </STATS> after the lone CR, not at the one among the paths. The CR
    // stays as it is, and the added line gets CR LF.
    QTest::newRow("STATS closed after a lone CR, a closing tag inside FILES")
        << QByteArray("<STATS>\r\nRan=0\r</STATS>\r\n<FILES>\r\n/a\r\n</STATS>\r\n/b\r\n</FILES>\r\n")
        << QByteArray("\r\nRan=0\rDuration=0:00:05\r\n");
    QTest::newRow("FILES opened after a lone CR inside STATS")
        << QByteArray("<STATS>\r\nRan=0\r<FILES>\r\n/a\r\n</STATS>\r\n/b\r\n</FILES>\r\n") << QByteArray();
}

// An empty stats column stands for a refusal: a report, and both the result and the caller's text
// as before. Otherwise STATS has to gain exactly one line while FILES keeps its bytes.
void tstSetFileStore::durationOnlyIntoAWholeStatsSection()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, stats);
    const QByteArray before = text;
    const ReportWatch watch("modGeneral.ReplaceValue");
    const QByteArray result = modGeneral::ReplaceValue(text, "Duration", "0:00:05");
    QCOMPARE(watch.reported(), stats.isEmpty());
    if (!stats.isEmpty()) {
        QCOMPARE(setfile::SectionText(result, "STATS"), stats);
        QCOMPARE(result.count("Duration="), 1);
        QCOMPARE(setfile::SectionText(result, "FILES"), setfile::SectionText(before, "FILES"));
    } else {
        QCOMPARE(result, before);
        QCOMPARE(text, before);
    }
}

// A key's line ends at its first CR or LF: a line ended by a lone LF or CR is changed alone,
// and no tag line after it is lost.
void tstSetFileStore::mixedLineEnds_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("expected"); // the text after ReplaceValue(key, "new")
    // Looking for CR LF as the end of the line would run past </GENERAL> and swallow the tag.
    QTest::newRow("lone LF before the next section's tag")
        << QByteArray("<GENERAL>\r\nLastFolder=old\n</GENERAL>\r\n<FILES>\r\n/a\r\n</FILES>\r\n")
        << QByteArray("LastFolder")
        << QByteArray("<GENERAL>\r\nLastFolder=new\n</GENERAL>\r\n<FILES>\r\n/a\r\n</FILES>\r\n");
    QTest::newRow("lone LF before the closing tag")
        << QByteArray("<STATS>\r\nStatus=x\n</STATS>\r\n<FILES>\r\n/a\r\n</FILES>\r\n") << QByteArray("Status")
        << QByteArray("<STATS>\r\nStatus=new\n</STATS>\r\n<FILES>\r\n/a\r\n</FILES>\r\n");
    QTest::newRow("lone CR inside a section")
        << QByteArray("<STATS>\r\nStatus=x\rRan=0\r\n</STATS>\r\n") << QByteArray("Status")
        << QByteArray("<STATS>\r\nStatus=new\rRan=0\r\n</STATS>\r\n");
}

void tstSetFileStore::mixedLineEnds()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, expected);
    QCOMPARE(modGeneral::ReplaceValue(text, key, "new"), expected);
    // ReplaceValue left text alone, so ExtractItem still reads the old value from it: x in the
    // Status rows, old in the LastFolder row. It has to stop at the same line end as the
    // replacement does.
    QCOMPARE(modGeneral::ExtractItem(text, key), QByteArray(key == "Status" ? "x" : "old"));
}

// A FILES line ended by a lone LF is replaced alone: the source listed after it stays.
void tstSetFileStore::mixedLineEndsInFiles()
{
    // The line of /a is ended by a lone LF and that of /c by a lone CR. Only the part between the
    // path and the line end changes, so each of these endings is still there afterwards.
    const QByteArray text = "<FILES>\r\n/a\t1\t2\n/b\r\n/c\r/d\r\n</FILES>\r\n";
    QCOMPARE(modGeneral::ReplaceFileValue(text, "/a", 3, 4),
        QByteArray("<FILES>\r\n/a\t3\t4\n/b\r\n/c\r/d\r\n</FILES>\r\n"));
    QCOMPARE(modGeneral::ReplaceFileValue(text, "/c", 5, 6),
        QByteArray("<FILES>\r\n/a\t1\t2\n/b\r\n/c\t5\t6\r/d\r\n</FILES>\r\n"));
}

// A FILES line is the path, optionally followed by TAB, date, TAB and size. The numbers are passed
// as doubles and written without needless zeros: 46000.5 stays 46000.5 and 123.0 becomes 123.
void tstSetFileStore::replaceFileValue_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<double>("date");
    QTest::addColumn<double>("size");
    QTest::addColumn<QByteArray>("oldLine");
    QTest::addColumn<QByteArray>("newLine");
    QTest::addColumn<bool>("reported");
    // /a/b2 stands before /a/b in kSet and begins with the same characters, so a match has to end
    // at a TAB or at the line's end.
    QTest::newRow("the path itself, not a longer one before it")
        << QByteArray("/a/b") << 46000.5 << 123.0 << QByteArray("\n/a/b\t1\t2\r")
        << QByteArray("\n/a/b\t46000.5\t123\r") << false;
    QTest::newRow("a line that had no facts") << QByteArray("/a/b2") << 46000.25 << 0.0 << QByteArray("\n/a/b2\r")
                                              << QByteArray("\n/a/b2\t46000.25\t0\r") << false;
    // 6442450944 is 1.5 times 2^32. It has to be written with all its digits, neither cut to 32
    // bits nor turned into an exponent.
    QTest::newRow("sizes beyond 32 bits")
        << QByteArray("/a/b") << 46000.0 << 6442450944.0 << QByteArray("\n/a/b\t1\t2\r")
        << QByteArray("\n/a/b\t46000\t6442450944\r") << false;
    QTest::newRow("only inside FILES") << QByteArray("Status=odd path") << 1.0 << 2.0
                                       << QByteArray("\nStatus=odd path\r") << QByteArray("\nStatus=odd path\t1\t2\r")
                                       << false;
    QTest::newRow("missing path") << QByteArray("/zz") << 1.0 << 2.0 << QByteArray() << QByteArray() << false;
    QTest::newRow("a prefix of a path") << QByteArray("/a") << 1.0 << 2.0 << QByteArray() << QByteArray() << false;
    // TAB separates the path from its date and size, so a path holding one could not be told from
    // a shorter path with facts.
    QTest::newRow("TAB refused") << QByteArray("/a/b\t1") << 1.0 << 2.0 << QByteArray() << QByteArray() << true;
    QTest::newRow("LF refused") << QByteArray("/a\n/b") << 1.0 << 2.0 << QByteArray() << QByteArray() << true;
}

void tstSetFileStore::replaceFileValue()
{
    QFETCH(QByteArray, path);
    QFETCH(double, date);
    QFETCH(double, size);
    QFETCH(QByteArray, oldLine);
    QFETCH(QByteArray, newLine);
    QFETCH(bool, reported);
    const ReportWatch watch("modGeneral.ReplaceFileValue");
    QByteArray expected = kSet;
    if (!oldLine.isEmpty())
        expected.replace(oldLine, newLine);
    QCOMPARE(modGeneral::ReplaceFileValue(kSet, path, date, size), expected);
    QCOMPARE(watch.reported(), reported);
}

// stored and expected list the lines of VERSIONS from top to bottom. A new line goes on top, and
// an older line for the same place is dropped: for LAN the folder decides, for FTP user, host,
// port and folder together.
void tstSetFileStore::addVersion_data()
{
    QTest::addColumn<QByteArrayList>("stored");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArrayList>("expected");
    const QByteArray d1 = "01/03/2026 10:00:00", d2 = "02/03/2026 10:00:00";
    QTest::newRow("first version") << QByteArrayList() << lan("/x", d1) << QByteArrayList { lan("/x", d1) };
    QTest::newRow("same folder replaces")
        << QByteArrayList { lan("/x", d1) } << lan("/x", d2) << QByteArrayList { lan("/x", d2) };
    QTest::newRow("other folder accumulates")
        << QByteArrayList { lan("/x", d1) } << lan("/y", d2) << QByteArrayList { lan("/y", d2), lan("/x", d1) };
    // Two older lines share the folder /x. Only the upper one goes, so the one with the date x
    // stays below the new line.
    QTest::newRow("at most one older line goes") << QByteArrayList { lan("/x", d1), lan("/x", "x") } << lan("/x", d2)
                                                 << QByteArrayList { lan("/x", d2), lan("/x", "x") };
    QTest::newRow("FTP same folder name, other account") // each account may have a folder of that name
        << QByteArrayList { ftp("anna", "h", "21", "/s", d1) } << ftp("bob", "h", "21", "/s", d2)
        << QByteArrayList { ftp("bob", "h", "21", "/s", d2), ftp("anna", "h", "21", "/s", d1) };
    // This row and the two after it each change one part of the FTP place and expect both lines to
    // stay.
    QTest::newRow("FTP same account, other host")
        << QByteArrayList { ftp("anna", "h", "21", "/s", d1) } << ftp("anna", "h2", "21", "/s", d2)
        << QByteArrayList { ftp("anna", "h2", "21", "/s", d2), ftp("anna", "h", "21", "/s", d1) };
    QTest::newRow("FTP same account, other port")
        << QByteArrayList { ftp("anna", "h", "21", "/s", d1) } << ftp("anna", "h", "2121", "/s", d2)
        << QByteArrayList { ftp("anna", "h", "2121", "/s", d2), ftp("anna", "h", "21", "/s", d1) };
    QTest::newRow("FTP same account, other folder")
        << QByteArrayList { ftp("anna", "h", "21", "/s/1", d1) } << ftp("anna", "h", "21", "/s/2", d2)
        << QByteArrayList { ftp("anna", "h", "21", "/s/2", d2), ftp("anna", "h", "21", "/s/1", d1) };
    // LAN|/x has two fields instead of eight. It names the folder /x, yet it isn't taken for that
    // folder's older version; the complete line below it is dropped instead.
    QTest::newRow("a broken stored line is kept and passed over")
        << QByteArrayList { "LAN|/x", lan("/x", d1) } << lan("/x", d2) << QByteArrayList { lan("/x", d2), "LAN|/x" };
}

void tstSetFileStore::addVersion()
{
    QFETCH(QByteArrayList, stored);
    QFETCH(QByteArray, line);
    QFETCH(QByteArrayList, expected);
    globalVersions = stored;
    QByteArray text = withVersions(stored);
    const ReportWatch watch("modGeneral.AddVersion");
    const QByteArray result = modGeneral::AddVersion(text, line, globalVersions);
    QVERIFY(!watch.reported());
    QCOMPARE(result, withVersions(expected));
    // A dropped line is blanked in the main window's list, so no later writer puts it back.
    for (const QByteArray& old : stored)
        QCOMPARE(globalVersions.contains(old), expected.contains(old));
}

// Each row holds one reason for refusal. AddVersion then has to return the text it was given, so
// that a caller who saves the result still saves the whole set.
void tstSetFileStore::addVersionFailuresKeepTheText_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("line");
    const QByteArray good = lan("/x", "d");
    QTest::newRow("too few fields") << kSet << QByteArray("LAN|/x|/x/S.zip");
    // good already ends in an empty eighth field, so this makes nine.
    QTest::newRow("too many fields (| in a field)") << kSet << QByteArray(good + "|extra");
    // Eight fields like a LAN line, so only the kind can be the reason.
    QTest::newRow("unknown kind") << kSet << QByteArray("SMB|1|2|3|4|5|6|7");
    QTest::newRow("line break") << kSet << QByteArray(lan("/x\r\n", "d"));
    QTest::newRow("no VERSIONS section") << QByteArray(kSet).replace("<VERSIONS>", "<VERSION>") << good;
    QTest::newRow("VERSIONS tag line ended by LF alone")
        << QByteArray(kSet).replace("<VERSIONS>\r\n", "<VERSIONS>\n") << good;
}

void tstSetFileStore::addVersionFailuresKeepTheText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, line);
    const QByteArray before = text;
    const ReportWatch watch("modGeneral.AddVersion");
    QCOMPARE(modGeneral::AddVersion(text, line, globalVersions), before);
    QCOMPARE(text, before);
    QVERIFY(watch.reported());
}

// In the text both copies of the line go; in globalVersions the first copy is blanked and the
// second stays. Blanking keeps the list's length, so the other entries keep their positions.
void tstSetFileStore::deleteVersion()
{
    const QByteArray a = lan("/x", "1"), b = lan("/y", "2");
    globalVersions = { b, a, a };
    QByteArray text = withVersions({ a, b, a });
    // The deleted bytes also stand in DEST1 here, to show that DeleteVersion changes VERSIONS
    // alone.
    text.replace("LocalFolder=/x", "LocalFolder=" + a); // the same bytes outside VERSIONS stay
    const QByteArray result = modGeneral::DeleteVersion(text, a);
    QCOMPARE(setfile::SectionText(result, "VERSIONS"), "\r\n" + b + "\r\n");
    QVERIFY(result.contains("LocalFolder=" + a));
    QCOMPARE(globalVersions, (QByteArrayList { b, QByteArray(), a }));
    QCOMPARE(modGeneral::DeleteVersion(text, QByteArray()), text); // an empty line deletes nothing
}

// Fault: positions were 16-bit. Keys, paths and versions far beyond 32 767 bytes.
void tstSetFileStore::largeSetText()
{
    // Each line takes 14 bytes, 12 for the path and 2 for CR LF, so 100000 of them push everything
    // behind FILES past 1.4 million bytes.
    QByteArray files;
    for (int i = 0; i < 100000; ++i)
        files += "/big/f" + QByteArray::number(i).rightJustified(6, '0') + "\r\n";
    // The /big paths are only text, while this file is really made, so ReplaceProjectValues finds
    // a date and a size to write for it. Its 70000 bytes don't fit in 16 bits either.
    const fs::path real = m_home->path() / "real.txt";
    testsupport::writeFile(real, QByteArray(70000, 'r'));
    files += QByteArray::fromStdString(real.string()) + "\r\n";
    QByteArray text = QByteArray(kSet).replace("<FILES>\r\n", "<FILES>\r\n" + files);
    QVERIFY(text.size() > 1'400'000);

    QCOMPARE(modGeneral::ExtractItem(setfile::SectionText(text, "DEST1"), "LocalFolder"), QByteArray("/x"));
    text = modGeneral::ReplaceValue(text, "LocalFolder", "/y");
    QCOMPARE(modGeneral::ExtractItem(setfile::SectionText(text, "DEST1"), "LocalFolder"), QByteArray("/y"));
    text = modGeneral::ReplaceFileValue(text, "/big/f099999", 46000, 5);
    QVERIFY(text.contains("\n/big/f099999\t46000\t5\r\n/"));

    CurrentSetText = text;
    CurrentSet = BackupSetRecord();
    CurrentSet.ItemName = "Big";
    CurrentSet.ZIPName = "S.zip";
    CurrentSet.RunDestType = 1;
    CurrentSet.RunLocalPath = "/backup";
    globalfiles = setfile::SectionText(text, "FILES").split('\n');
    for (QByteArray& line : globalfiles)
        line = line.trimmed();
    QVERIFY(modGeneral::ReplaceProjectValues("Success", "0:00:01"));
    QVERIFY(CurrentSetText.contains("\n" + QByteArray::fromStdString(real.string()) + "\t"));
    QVERIFY(CurrentSetText.contains("\t70000\r\n/a/b2\r\n"));
    keptversion::StoredVersion stored; // the version line, as the run keeps it
    stored.line = modGeneral::RunVersion(CurrentSet, 70000);
    stored.complete = true;
    keptversion::Keep("Big", CurrentSetText, stored, [](QByteArray& kept) { CurrentSetText = kept; });
    QVERIFY(setfile::SectionText(CurrentSetText, "VERSIONS").startsWith("\r\nLAN|/backup|/backup/S.zip|"));
    modGeneral::SaveProject("Big", CurrentSetText);
    const QByteArray saved = testsupport::readFile(setPath("Big"));
    // SaveProject strips one CR LF from CurrentSetText but writes it to the file, so the two
    // differ by just that ending.
    QCOMPARE(saved, CurrentSetText + "\r\n");
    QCOMPARE(modGeneral::ExtractItem(setfile::SectionText(saved, "STATS"), "Status"), QByteArray("Success"));
    QCOMPARE(setfile::SectionText(saved, "FILES").count('\n'),
        100005); // the tag line's end, 100 001 paths and the three small ones
}

// SaveProject takes one CR LF off the end of the caller's text, if there is one, and writes the
// text with one CR LF behind it. A with its ending and C without each end up with one in the file,
// while B with two loses one and gets it back. From the second save on, .bak holds the file as it
// stood before.
void tstSetFileStore::saveProjectEndingsAndBackup()
{
    const fs::path file = setPath("S"), bak = file.string() + ".bak";
    QByteArray text = "A\r\n";
    modGeneral::SaveProject("S", text);
    QCOMPARE(text, QByteArray("A")); // the caller's text loses its ending
    QCOMPARE(testsupport::readFile(file), QByteArray("A\r\n"));
    QVERIFY(!fs::exists(bak)); // a new name makes no copy

    text = "B\r\n\r\n";
    modGeneral::SaveProject("S", text);
    QCOMPARE(testsupport::readFile(file), QByteArray("B\r\n\r\n")); // loading and saving keeps an empty last line
    QCOMPARE(testsupport::readFile(bak), QByteArray("A\r\n"));

    text = "C";
    modGeneral::SaveProject("S", text);
    QCOMPARE(testsupport::readFile(file), QByteArray("C\r\n"));
    QCOMPARE(testsupport::readFile(bak), QByteArray("B\r\n\r\n"));
    for (const fs::path& p : { file, bak })
        QCOMPARE(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Two entries, the set and its copy: no temporary file may stay behind.
    QCOMPARE(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 2);
}

// Fault: a failed update used to give an empty text that was then saved over the set.
void tstSetFileStore::saveProjectRefusesEmptyText()
{
    QByteArray text = kSet;
    modGeneral::SaveProject("S", text);
    // The second text becomes empty only when its line end is taken off, so a test for emptiness
    // before that step alone would miss it. The loop takes copies because SaveProject needs a text
    // it can change.
    for (QByteArray empty : { QByteArray(), QByteArray("\r\n") }) {
        try {
            modGeneral::SaveProject("S", empty);
            QFAIL("an empty set text was saved");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 5);
        }
        QCOMPARE(testsupport::readFile(setPath("S")), kSet);
    }
}

void tstSetFileStore::setNamesStayInData_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("dot") << QByteArray(".");
    QTest::newRow("dot dot") << QByteArray("..");
    QTest::newRow("climbs out") << QByteArray("../../evil");
    QTest::newRow("absolute") << QByteArray("/tmp/evil");
    QTest::newRow("NUL") << QByteArray("a\0b", 3);
}

// The name becomes part of a file path, so three functions each have to refuse it with error 52:
// SaveProject gets it as an argument, WriteProject from NewSet and RefreshSetRow from CurrentSet.
void tstSetFileStore::setNamesStayInData()
{
    QFETCH(QByteArray, name);
    QByteArray text = kSet;
    auto refused = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const VbError& e) {
            return e.number == 52;
        }
        return false;
    };
    QVERIFY(refused([&] { modGeneral::SaveProject(name, text); }));
    NewSet.ItemName = name;
    QVERIFY(refused([] { modGeneral::WriteProject(); }));
    CurrentSet.ItemName = name;
    QVERIFY(refused([] { modGeneral::RefreshSetRow("Success", ""); }));
    QVERIFY(!fs::exists(m_home->path() / "evil.sbd"));
    QVERIFY(!fs::exists(m_home->path() / "data") || fs::is_empty(m_home->path() / "data"));
}

// Fault: the set file was emptied before the new text was written.
void tstSetFileStore::interruptedSaveKeepsTheOldFile()
{
    QByteArray text = kSet;
    modGeneral::SaveProject("S", text);
    NewSet.ItemName = "S";
    NewSet.DestCount = 0;
    for (int writer = 0; writer < 2; ++writer) {
        // Stop the save of the set file itself, not that of its ".bak" copy, which
        // SaveProject writes first.
        platform::setBeforeRenameHook([](const fs::path& target, const fs::path& file) {
            // target is the name to be replaced, file the new text waiting under another name.
            // Raising here stands for a disk that fills up just before the rename, when the old
            // file still has to be whole.
            QVERIFY(fs::exists(file));
            if (target.filename() != "S.sbd.bak")
                Raise(errornumbers::kDiskFull, QStringLiteral("test"));
        });
        QByteArray changed = "<STATS>\r\nchanged\r\n</STATS>";
        QVERIFY_THROWS_EXCEPTION(VbError,
            writer == 0 ? modGeneral::SaveProject("S", changed) : modGeneral::WriteProject());
        platform::setBeforeRenameHook(nullptr);
        QCOMPARE(testsupport::readFile(setPath("S")), kSet);
        // Only SaveProject makes a copy, so only its pass checks .bak, which by then holds the old
        // text.
        if (writer == 0)
            QCOMPARE(testsupport::readFile(setPath("S").string() + ".bak"), kSet);
        for (const auto& entry : fs::directory_iterator(m_home->path() / "data")) // no temporary file left
            QVERIFY2(entry.path().filename().string().ends_with(".sbd")
                    || entry.path().filename().string().ends_with(".bak"),
                entry.path().c_str());
    }
}

void tstSetFileStore::readVersions()
{
    QCOMPARE(modGeneral::ReadVersions(QByteArray::fromStdString(setPath("none").string())), QByteArray());
    QByteArray text = withVersions({ "LAN|1", "FTP|2" });
    text.replace("/a/b2", "/a/<versions>/b2"); // a path is no tag
    // A lower-case tag is found too and comes back as the file spells it.
    text.replace("<VERSIONS>", "<versions>");
    testsupport::writeFile(setPath("S"), text);
    // The result holds both tag lines, and before the closing tag a blank line that the file
    // doesn't have.
    QCOMPARE(modGeneral::ReadVersions(QByteArray::fromStdString(setPath("S").string())),
        QByteArray("<versions>\r\nLAN|1\r\nFTP|2\r\n\r\n</VERSIONS>"));
    testsupport::writeFile(setPath("E"), kSet);
    QCOMPARE(modGeneral::ReadVersions(QByteArray::fromStdString(setPath("E").string())),
        QByteArray("<VERSIONS>\r\n\r\n</VERSIONS>"));
}

// A VERSIONS section without its closing tag yields nothing, never the lines after it
// (another section's scrambled FTP password), and the damage is reported.
void tstSetFileStore::readVersionsNeedsTheClosingTag_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("closing tag missing before the end")
        << QByteArray("<VERSIONS>\r\nLAN|1\r\n\r\n<DEST1>\r\nFTPPass=\xF0\xF7\r\n");
    // A closing tag does follow, but <DEST1> comes first, and that already shows that the section
    // is broken.
    QTest::newRow("closing tag only after another section")
        << QByteArray("<VERSIONS>\r\nLAN|1\r\n<DEST1>\r\nFTPPass=\xF0\xF7\r\n</DEST1>\r\n</VERSIONS>\r\n");
    QTest::newRow("another section's tag after a lone CR")
        << QByteArray("<VERSIONS>\r\nLAN|1\r<DEST1>\r\nFTPPass=\xF0\xF7\r\n</DEST1>\r\n</VERSIONS>\r\n");
}

void tstSetFileStore::readVersionsNeedsTheClosingTag()
{
    QFETCH(QByteArray, text);
    testsupport::writeFile(setPath("V"), text);
    const ReportWatch watch("modGeneral.ReadVersions");
    QCOMPARE(modGeneral::ReadVersions(QByteArray::fromStdString(setPath("V").string())), QByteArray());
    QVERIFY(watch.reported());
}

// Writes a set with little in it over an existing file. Sections without content are still written
// with both tags, so that later calls such as AddVersion, which refuses a text without VERSIONS,
// find their place.
void tstSetFileStore::writeProjectShapes()
{
    testsupport::writeFile(setPath("W"), "old set");
    NewSet.ItemName = "W";
    NewSet.DestCount = 2;
    // Dest(1) is left without a type, which gives the empty DEST1 section checked below. Type 3
    // writes the mail fields, Body too although it is empty.
    NewSet.Dest(2).Type = 3;
    NewSet.Dest(2).EmailID = "a@example.net";
    NewSet.Dest(2).Subject = "Backup";
    NewSet.Incremental = true;
    testsupport::FakeWizardView wizard({ { "/unticked", false } });
    modGeneral::WriteProject();
    const QByteArray text = testsupport::readFile(setPath("W"));
    QVERIFY(text.contains("\r\n\r\n<FILES>\r\n</FILES>\r\n\r\n<VERSIONS>\r\n</VERSIONS>\r\n"));
    QVERIFY(text.contains("\r\n<DEST1>\r\n</DEST1>\r\n"));
    QVERIFY(text.endsWith("<DEST2>\r\nType=3\r\nEmailID=a@example.net\r\nSubject=Backup\r\nBody=\r\n</DEST2>\r\n\r\n"));
    QVERIFY(text.contains("\r\nIncremental=True\r\n"));
    QVERIFY(!text.contains("Duration"));
    QVERIFY(!text.contains("KeepQuantity"));
    QVERIFY(!fs::exists(setPath("W").string() + ".bak")); // replaced without a copy
}

void tstSetFileStore::writeProjectRefusals_data()
{
    // field picks, in the switch of writeProjectRefusals, the option that gets the value.
    QTest::addColumn<int>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("CR LF in an option") << 0 << QByteArray("a\r\nRan=-1");
    QTest::newRow("LF in a folder") << 1 << QByteArray("/x\n/y");
    QTest::newRow("TAB in a source path") << 2 << QByteArray("/x\t/y");
    QTest::newRow("CR in a source path") << 2 << QByteArray("/x\r");
    // 0xFC scrambles to 0x7C, which is |. The typed password holds no |, so the check has to look
    // at the scrambled bytes, the form that stands in a field of an FTP version line.
    QTest::newRow("password scrambling to |") << 3 << QByteArray("pw\xFC");
    // 0x8D scrambles to 0x0D, a CR, which would end the FTPPass line early.
    QTest::newRow("password scrambling to CR") << 3 << QByteArray("\x8D");
    QTest::newRow("| in the archive name") << 4 << QByteArray("a|b.zip");
    QTest::newRow("destination 31") << 5 << QByteArray();
}

// An old file stands under the set's name and has to be unchanged after the refusal, so
// WriteProject has to meet the bad value before it replaces the file.
void tstSetFileStore::writeProjectRefusals()
{
    QFETCH(int, field);
    QFETCH(QByteArray, value);
    testsupport::writeFile(setPath("R"), "old set");
    NewSet.ItemName = "R";
    NewSet.DestCount = 2;
    NewSet.Dest(1).Type = 1;
    NewSet.Dest(2).Type = 2;
    QByteArray path = "/src";
    switch (field) {
    case 0: NewSet.Period = value; break;
    case 1: NewSet.Dest(1).LocalFolder = value; break;
    case 2: path = value; break;
    case 3: NewSet.Dest(2).FTPPass = value; break;
    case 4: NewSet.ZIPName = value; break;
    case 5: NewSet.DestCount = 31; break;
    }
    testsupport::FakeWizardView wizard({ { path, true } });
    // A DestCount of 31 ends in std::out_of_range, while the other rows raise a VbError, so the
    // two cases need separate checks.
    if (field == 5)
        QVERIFY_THROWS_EXCEPTION(std::out_of_range, modGeneral::WriteProject());
    else
        QVERIFY_THROWS_EXCEPTION(VbError, modGeneral::WriteProject());
    QCOMPARE(testsupport::readFile(setPath("R")), QByteArray("old set"));
}

QTEST_GUILESS_MAIN(tstSetFileStore)
#include "tstSetFileStore.moc"
