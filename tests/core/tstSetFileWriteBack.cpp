// The run's write-back beyond the golden files: which statuses count as success, what is
// refused, the main window's row and file list, and the folder facts.
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "engine/keptversion.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QTest>
#include <fcntl.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;

namespace {

// Template for the set's text; prepare() puts the source path in place of @SRC@.
// CurrentDestination=1 and LastFolder=old differ on purpose from the values prepare() gives the
// record (2 and new), so a check can tell whether the write-back replaced them. There is no
// Duration key, so one found later was added by the write-back.
const QByteArray kSet = "<STATS>\r\nLastRunTime=\r\nRan=0\r\nStatus=Never ran\r\nCurrentDestination=1\r\n</STATS>\r\n"
                        "\r\n<GENERAL>\r\nLastFolder=old\r\n</GENERAL>\r\n"
                        "\r\n<FILES>\r\n@SRC@\r\n</FILES>\r\n"
                        "\r\n<VERSIONS>\r\n</VERSIONS>\r\n\r\n";

// One call of the window's onStickIcon callback. The line is stored as a copy because the callback
// receives a reference to the caller's text.
struct Shown {
    QByteArray line;
    bool grayed;
};

} // namespace

class tstSetFileWriteBack : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void successIsTheLastSevenLetters_data();
    void successIsTheLastSevenLetters();
    void statusLineBreaksBecomeBlanks();
    void writeBackWritesNoVersionLine_data();
    void writeBackWritesNoVersionLine();
    void versionFields_data();
    void versionFields();
    void refusedVersionKeepsTheRest_data();
    void refusedVersionKeepsTheRest();
    void refreshSetRow_data();
    void refreshSetRow();
    void refreshSetRowGreysExcluded_data();
    void refreshSetRowGreysExcluded();
    void folderFacts();
    void folderFactsFailures();

private:
    void prepare(int destType);
    QByteArray versionLine() const;
    void keepVersion(uint64_t storedBytes);

    std::unique_ptr<testsupport::TempHome> m_home;
    // Stands still at midnight on 5 March 2026 until a test sets it, so the expected dates can be
    // written out. init() installs its address, so the clock must live until cleanup() has taken
    // it out again.
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(0, 0)) };
    fs::path m_src;
};

// Qt Test calls this before each data row as well as each plain test, so a row starts with fresh
// globals, a new home and a new source file, even if the row before moved or changed them.
void tstSetFileWriteBack::init()
{
    testsupport::ResetGlobals();
    m_home = std::make_unique<testsupport::TempHome>();
    platform::Clock::setInstance(&m_clock);
    m_src = m_home->path() / "src.bin";
    // A sparse file of 3 GiB: its size must be recorded whole, not wrapped at 32 bits.
    const int fd = ::open(m_src.c_str(), O_CREAT | O_WRONLY, 0600);
    QVERIFY(fd >= 0);
    // The LL is needed: 3 << 30 is 3221225472, beyond 2147483647, the highest 32-bit int.
    // ftruncate sets the length without writing data, so the file takes hardly any disk space.
    QCOMPARE(::ftruncate(fd, 3LL << 30), 0);
    ::close(fd);
    // The second value, the modify time, is one day after the Unix epoch. The epoch is day 25569
    // when counted from 30 December 1899, so the source must be recorded as day 25570.
    const utimbuf times { 0, 86400 }; // 2 January 1970, 00:00 UTC
    QCOMPARE(::utime(m_src.c_str(), &times), 0);
}

// Runs also after a failed check, which leaves its test function early. Process-wide settings are
// therefore undone here and not at the end of a test.
void tstSetFileWriteBack::cleanup()
{
    platform::Clock::setInstance(nullptr);
    platform::SetUnattended(false);
    // folderFactsFailures() installs a logger that refers to one of its local variables. It must
    // be gone before another test can log through it.
    platform::SetUnattendedLogger(nullptr);
    m_home.reset();
}

// Sets up the state a run has when its destination has finished: old values in CurrentSetText, new
// ones in CurrentSet. Nothing is written to disk, which lets refusedVersionKeepsTheRest() take an
// existing set file as proof of a save. The fields of both folder and FTP destinations are filled
// whatever destType is; a test overrides single fields after this call.
void tstSetFileWriteBack::prepare(int destType)
{
    // replace() changes the array it is called on, so it works on a copy and the constant template
    // keeps its marker.
    CurrentSetText = QByteArray(kSet).replace("@SRC@", QByteArray::fromStdString(m_src.string()));
    globalfiles = { QByteArray::fromStdString(m_src.string()) };
    globalVersions.clear();
    CurrentSet = BackupSetRecord();
    CurrentSet.ItemName = "W";
    CurrentSet.ZIPName = "W.zip";
    CurrentSet.LastFolder = "new";
    CurrentSet.CurrentDestination = 2;
    CurrentSet.RunDestType = int16_t(destType);
    CurrentSet.RunLocalPath = "/backup/";
    CurrentSet.RunFTPUser = "u";
    CurrentSet.RunFTPPass = "pw";
    CurrentSet.RunFTPHost = "h";
    CurrentSet.RunFTPPort = "21";
    CurrentSet.RunFTPFolder = "/f";
}

// Returns the first line of the VERSIONS section, or an empty array if there is none. The
// section's text begins with the line break after its tag: an empty section is just CR LF, two
// bytes, while "\r\nLAN|x\r\n" loses those two and is cut at the next CR, which leaves "LAN|x".
QByteArray tstSetFileWriteBack::versionLine() const
{
    const QByteArray block = setfile::SectionText(CurrentSetText, "VERSIONS");
    return block.size() > 2 ? block.mid(2).split('\r').first() : QByteArray();
}

// What the run does after a destination that stored files: the version line through
// keptversion, the set's text saved once.
void tstSetFileWriteBack::keepVersion(uint64_t storedBytes)
{
    // The line is built from CurrentSet, so the record must still hold the values of the run that
    // stored the bytes.
    keptversion::StoredVersion stored;
    stored.line = modGeneral::RunVersion(CurrentSet, storedBytes);
    stored.complete = true;
    // The callback puts the new text into CurrentSetText in the same step that saves it, so
    // versionLine() and the file on disk can be compared with the same result.
    keptversion::Keep(CurrentSet.ItemName, CurrentSetText, stored,
        [](QByteArray& text) { modGeneral::SaveProject(CurrentSet.ItemName, CurrentSetText = text); });
}

// The rows fix the rule as a comparison of the status's end, without regard to case. Text before
// the word does not matter, text after it does.
void tstSetFileWriteBack::successIsTheLastSevenLetters_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<bool>("success");
    QTest::newRow("Success") << QByteArray("Success") << true;
    QTest::newRow("any case") << QByteArray("sUcCeSs") << true;
    QTest::newRow("ends in it") << QByteArray("Partial SUCCESS") << true;
    // The last seven characters here are "ccess) ", so the word inside the brackets does not
    // count.
    QTest::newRow("blank after the bracket") << QByteArray("FAILURE (Success) ") << false;
    QTest::newRow("failure") << QByteArray("FAILURE Could not connect") << false;
    // Shorter than the seven letters compared, which must give false and not an error.
    QTest::newRow("short") << QByteArray("cess") << false;
}

// Some values are recorded for each run and some only for a success. Status, Ran and LastRunTime
// change in both cases; the next destination, the last folder and the facts of the source files
// stay as they were after a failure.
void tstSetFileWriteBack::successIsTheLastSevenLetters()
{
    QFETCH(QByteArray, status);
    QFETCH(bool, success);
    prepare(1);
    QCOMPARE(modGeneral::ReplaceProjectValues(status, QByteArray()), success);
    const QByteArray stats = setfile::SectionText(CurrentSetText, "STATS");
    QCOMPARE(modGeneral::ExtractItem(stats, "Status"), status);
    // -1 is the way Visual Basic writes True as a number. It is set after a failure too, since the
    // set did run.
    QCOMPARE(modGeneral::ExtractItem(stats, "Ran"), QByteArray("-1"));
    // Day first, then month: 5 March, the time of the manual clock.
    QCOMPARE(modGeneral::ExtractItem(stats, "LastRunTime"), QByteArray("05/03/2026 00:00:00"));
    QVERIFY(!stats.contains("Duration")); // an empty duration adds no key
    QCOMPARE(modGeneral::ExtractItem(stats, "CurrentDestination"), QByteArray(success ? "2" : "1"));
    QCOMPARE(modGeneral::ExtractItem(CurrentSetText, "LastFolder"), QByteArray(success ? "new" : "old"));
    // A file line gets its date and size after tabs, so a tab in the section shows that the
    // source's facts were recorded. The template's line has none.
    QCOMPARE(setfile::SectionText(CurrentSetText, "FILES").contains('\t'), success);
    QCOMPARE(versionLine(), QByteArray()); // the version line is keptversion's, success or not
}

// The set's text holds one key to a line, so a server's reply of several lines would otherwise cut
// the status short and leave its rest as a line of its own.
void tstSetFileWriteBack::statusLineBreaksBecomeBlanks()
{
    prepare(3);
    QVERIFY(!modGeneral::ReplaceProjectValues("FAILURE 530 Login\r\nincorrect\n", "0:00:01"));
    // CR LF counts as one break and gives one blank; the single LF at the end gives another, which
    // stays as the trailing blank.
    QCOMPARE(modGeneral::ExtractItem(CurrentSetText, "Status"), QByteArray("FAILURE 530 Login incorrect "));
    QCOMPARE(modGeneral::ExtractItem(CurrentSetText, "Duration"), QByteArray("0:00:01"));
}

void tstSetFileWriteBack::writeBackWritesNoVersionLine_data()
{
    QTest::addColumn<int>("destType");
    QTest::newRow("folder") << 1;
    QTest::newRow("FTP") << 2;
    QTest::newRow("mail") << 3;
}

// A success's write-back records the run's values; the line naming what it stored comes only
// from keptversion (a mail destination keeps none).
void tstSetFileWriteBack::writeBackWritesNoVersionLine()
{
    QFETCH(int, destType);
    prepare(destType);
    QVERIFY(modGeneral::ReplaceProjectValues("Success", "0:00:01"));
    QCOMPARE(modGeneral::ExtractItem(CurrentSetText, "LastFolder"), QByteArray("new"));
    // Only the line break after the opening tag is left, as in the template.
    QCOMPARE(setfile::SectionText(CurrentSetText, "VERSIONS"), QByteArray("\r\n"));
}

// The expected lines show the layout: kind, place, full archive path, date and size, with the
// encryption flag and password last. An FTP line has user, scrambled password, host, port and
// folder as its place.
void tstSetFileWriteBack::versionFields_data()
{
    QTest::addColumn<int>("destType");
    QTest::addColumn<int>("protect");
    QTest::addColumn<quint64>("stored");
    QTest::addColumn<QByteArray>("expected"); // with @SIZE@ for the 3 GiB source line check
    // The folder already ends in a slash, so the archive's path must not get a second one. In the
    // FTP row the folder "/f" has none, and one is put in.
    QTest::newRow("folder without timestamps, no doubled slash")
        << 1 << 0 << quint64(0) << QByteArray("LAN|/backup/|/backup/W.zip|05/03/2026|0|0|0|");
    // 1536 bytes / 1024 = 1.5, so the size keeps its fraction. Encryption adds ".bf" to the
    // archive's name.
    QTest::newRow("folder, encrypted, size in kilobytes")
        << 1 << 1 << quint64(1536) << QByteArray("LAN|/backup/|/backup/W.zip.bf|05/03/2026|1.5|0|1|pass");
    // The password "pw" is the bytes 70 77 in hex and is stored as F0 F7, each 80 higher. The size
    // is 5 GiB: 5368709120 / 1024 = 5242880, a byte count that would not fit in 32 bits.
    QTest::newRow("FTP: scrambled password, size of this destination")
        << 2 << 0 << quint64(5ULL << 30) << QByteArray("FTP|u|\xF0\xF7|h|21|/f|/f/W.zip|05/03/2026|5242880|0|0|");
}

void tstSetFileWriteBack::versionFields()
{
    QFETCH(int, destType);
    QFETCH(int, protect);
    QFETCH(quint64, stored);
    QFETCH(QByteArray, expected);
    prepare(destType);
    CurrentSet.ProtectData = int16_t(protect);
    if (protect)
        CurrentSet.BFPassword = "pass";
    // The write-back has to come first: it changes only the text in memory, and the save made by
    // keepVersion() then takes both the new status and the version line to disk.
    QVERIFY(modGeneral::ReplaceProjectValues("Success", "0:00:01"));
    keepVersion(stored);
    QCOMPARE(versionLine(), expected);
    // Read from the file and not from CurrentSetText, to show that the status went out with the
    // same save.
    QCOMPARE(modGeneral::ExtractItem(testsupport::readFile(setfile::SetFilePath("W")), "Status"),
        QByteArray("Success"));
    QCOMPARE(CurrentSet.RunFTPPass, QByteArray("pw")); // the run's copy stays plain
    // The source's facts: its date value and its whole 64-bit size.
    QVERIFY(setfile::SectionText(CurrentSetText, "FILES").contains("\t25570\t3221225472\r\n"));
}

// A version line is split at "|" and ends at a line break, so a value holding either would be read
// back as other fields or lines. Such a value must be refused. The field column picks the record's
// member in the switch of the test.
void tstSetFileWriteBack::refusedVersionKeepsTheRest_data()
{
    QTest::addColumn<int>("destType");
    QTest::addColumn<int>("field");
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("| in the folder") << 1 << 0 << QByteArray("/a|b");
    QTest::newRow("| in the encryption password") << 1 << 1 << QByteArray("p|w");
    QTest::newRow("| in the FTP user") << 2 << 2 << QByteArray("u|x");
    // The check must look at the scrambled form: FC less 80 in hex is 7C, the code of "|". In the
    // next row 8A becomes 0A, a line feed. Neither password holds a forbidden character before
    // scrambling.
    QTest::newRow("password scrambling to |") << 2 << 3 << QByteArray("\xFC");
    QTest::newRow("password scrambling to LF") << 2 << 3 << QByteArray("\x8A");
    QTest::newRow("LF in the archive name") << 2 << 4 << QByteArray("a\nb");
}

void tstSetFileWriteBack::refusedVersionKeepsTheRest()
{
    QFETCH(int, destType);
    QFETCH(int, field);
    QFETCH(QByteArray, value);
    // Must come before the switch, because it would overwrite the value under test.
    prepare(destType);
    switch (field) {
    case 0: CurrentSet.RunLocalPath = value; break;
    case 1: CurrentSet.BFPassword = value; break;
    case 2: CurrentSet.RunFTPUser = value; break;
    case 3: CurrentSet.RunFTPPass = value; break;
    case 4: CurrentSet.ZIPName = value; break;
    }
    QVERIFY(modGeneral::ReplaceProjectValues("Success", "0:00:01"));
    QVERIFY_THROWS_EXCEPTION(VbError, keepVersion(10));
    QVERIFY(!fs::exists(setfile::SetFilePath("W"))); // nothing was saved
    QCOMPARE(versionLine(), QByteArray());
    // The refusal loses only the version: the status and the file facts written before it stay in
    // CurrentSetText for the run to go on with.
    QCOMPARE(modGeneral::ExtractItem(CurrentSetText, "Status"), QByteArray("Success"));
    QVERIFY(setfile::SectionText(CurrentSetText, "FILES").contains('\t'));
}

// "Next location": the kind of the next destination with one destination per run, every
// kind (destinations FTP, the one given, folder) when all destinations run every time.
void tstSetFileWriteBack::refreshSetRow_data()
{
    QTest::addColumn<int>("rotation");
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::optional<QString>>("next");
    QTest::addColumn<QByteArray>("duration");
    QTest::newRow("folder") << 1 << 1 << std::optional(QStringLiteral("Local/LAN")) << QByteArray("0:00:05");
    QTest::newRow("FTP") << 1 << 2 << std::optional(QStringLiteral("FTP")) << QByteArray();
    QTest::newRow("e-mail") << 1 << 3 << std::optional(QStringLiteral("Email")) << QByteArray("1:00:00");
    // A destination of type 0 has no name to show. The missing value tells the window to keep the
    // column's text, which is not the same as an empty string.
    QTest::newRow("empty slot leaves the column") << 1 << 0 << std::optional<QString>() << QByteArray();
    // Destinations 2 and 3 are both folders in this row, yet LAN is named once.
    QTest::newRow("all destinations, folder next")
        << 2 << 1 << std::optional(QStringLiteral("All (FTP, LAN)")) << QByteArray();
    QTest::newRow("all destinations, e-mail among them")
        << 2 << 3 << std::optional(QStringLiteral("All (FTP, Email, LAN)")) << QByteArray();
}

// Follows one refresh from the set's file to the window. The row's values come from the record,
// the clock and the arguments, the file list from the set file on disk.
void tstSetFileWriteBack::refreshSetRow()
{
    QFETCH(int, rotation);
    QFETCH(int, kind);
    QFETCH(std::optional<QString>, next);
    QFETCH(QByteArray, duration);
    CurrentSet = BackupSetRecord();
    CurrentSet.ItemName = "R";
    CurrentSet.RotationType = int16_t(rotation);
    CurrentSet.DestCount = 3;
    // Points at destination 2, the one that gets the row's kind, so "next" is the value under test
    // and not the fixed FTP or folder beside it.
    CurrentSet.CurrentDestination = 2;
    CurrentSet.Dest(1).Type = 2;
    CurrentSet.Dest(2).Type = int16_t(kind);
    CurrentSet.Dest(3).Type = 1;
    // The blank line between the two entries must not reach the window; the expected events hold
    // only the two paths.
    testsupport::writeFile(m_home->path() / "data" / "R.sbd", "<FILES>\r\n/a\t1\t2\r\n\r\n/b\r\n</FILES>\r\n");
    std::optional<SetRowValues> row;
    std::vector<QByteArray> events;
    testsupport::FakeMainWindowView window;
    window.onRow = [&](const SetRowValues& v) { row = v; };
    window.onClear = [&] { events.push_back("clear"); };
    window.onStickIcon = [&](QByteArray& line, bool, bool refresh, bool fromFile) {
        // A failed check leaves only this callback. The line is then missing from events, and the
        // comparison below fails as well.
        QVERIFY(!refresh && !fromFile);
        events.push_back(line);
    };
    window.onRefresh = [&] { events.push_back("refresh"); };
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9)));
    modGeneral::RefreshSetRow("Success", duration);
    QVERIFY(row.has_value());
    QCOMPARE(row->lastRunTime, QStringLiteral("05/03/2026 07:08:09"));
    QCOMPARE(row->status, QStringLiteral("Success"));
    QCOMPARE(row->nextLocation, next);
    QCOMPARE(row->duration.has_value(), !duration.isEmpty());
    // The order matters: the list is emptied before the first line is added and redrawn once,
    // after the last.
    QCOMPARE(events, (std::vector<QByteArray> { "clear", "/a\t1\t2", "/b", "refresh" }));

    fs::remove(m_home->path() / "data" / "R.sbd");
    QVERIFY_THROWS_EXCEPTION(VbError, modGeneral::RefreshSetRow("Success", duration)); // reaches the run
}

// Masks follow the pattern rules of Visual Basic's Like operator, with several masks parted by
// semicolons. Each is compared with the whole path, so a match on a part of it is not enough.
void tstSetFileWriteBack::refreshSetRowGreysExcluded_data()
{
    QTest::addColumn<QByteArray>("exclude");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("grayed");
    QTest::newRow("star") << QByteArray("*.tmp") << QByteArray("/a/x.tmp") << true;
    QTest::newRow("case matters") << QByteArray("*.TMP") << QByteArray("/a/x.tmp") << false;
    QTest::newRow("longer extension") << QByteArray("*.tmp") << QByteArray("/a/x.tmpl") << false;
    QTest::newRow("second mask, blanks trimmed") << QByteArray("*.log ; *.tmp ") << QByteArray("/a/x.tmp") << true;
    QTest::newRow("question mark") << QByteArray("/a/?.txt") << QByteArray("/a/b.txt") << true;
    QTest::newRow("question mark takes one") << QByteArray("/a/?.txt") << QByteArray("/a/bb.txt") << false;
    QTest::newRow("hash takes a digit") << QByteArray("/a/#.txt") << QByteArray("/a/5.txt") << true;
    QTest::newRow("hash refuses a letter") << QByteArray("/a/#.txt") << QByteArray("/a/x.txt") << false;
    QTest::newRow("list range") << QByteArray("/a/[a-c].txt") << QByteArray("/a/b.txt") << true;
    QTest::newRow("outside the range") << QByteArray("/a/[a-c].txt") << QByteArray("/a/d.txt") << false;
    QTest::newRow("negated list") << QByteArray("/a/[!a-c].txt") << QByteArray("/a/d.txt") << true;
    // A star also runs across slashes, so one mask can take in all that lies below a folder.
    QTest::newRow("stars around") << QByteArray("*cache*") << QByteArray("/home/u/.cache/x") << true;
    QTest::newRow("no masks") << QByteArray() << QByteArray("/a/x.tmp") << false;
}

void tstSetFileWriteBack::refreshSetRowGreysExcluded()
{
    QFETCH(QByteArray, exclude);
    QFETCH(QByteArray, path);
    QFETCH(bool, grayed);
    CurrentSet = BackupSetRecord();
    CurrentSet.ItemName = "G";
    CurrentSet.Exclude = exclude;
    // The line carries a date and size after the path. "*.tmp" can match only if these are cut off
    // before the comparison.
    testsupport::writeFile(m_home->path() / "data" / "G.sbd", "<FILES>\r\n" + path + "\t1\t2\r\n</FILES>\r\n");
    std::vector<Shown> shown;
    testsupport::FakeMainWindowView window;
    window.onStickIcon = [&](QByteArray& line, bool g, bool, bool) { shown.push_back({ line, g }); };
    modGeneral::RefreshSetRow("Success", "");
    // Checked first because a failure returns here, before shown[0] is read from an empty list.
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown[0].grayed, grayed);
}

void tstSetFileWriteBack::folderFacts()
{
    // A folder deeper than 260 characters, holding a 3 GiB sparse file and a link that
    // is not counted twice.
    fs::path deep = m_home->path() / "tree";
    // Eight names of 40 characters with their slashes make 328, over 260 whatever the home's own
    // path is.
    for (int i = 0; i < 8; ++i)
        deep /= std::string(40, char('a' + i));
    testsupport::writeFile(deep / "small.txt", QByteArray(100, 's'));
    fs::rename(m_src, deep / "big.bin");
    fs::create_symlink(deep / "big.bin", m_home->path() / "tree" / "link.bin");
    QVERIFY(deep.string().size() > 260);
    // Set only after the tree is filled, since adding an entry to a folder renews its modify time.
    // Two days after the epoch is day 25571.
    const utimbuf times { 0, 86400 * 2 };
    QCOMPARE(::utime((m_home->path() / "tree").c_str(), &times), 0);

    QByteArray path = QByteArray::fromStdString((m_home->path() / "tree").string());
    // 3221225472 + 100 bytes. Following the link as well would add the big file a second time.
    QCOMPARE(modGeneral::GetFolderSize(path), double((3LL << 30) + 100));
    QVERIFY(path.endsWith('/')); // the caller's path gains its slash
    QCOMPARE(modGeneral::GetFolderDate(path), 25571.0);
    QByteArray deepPath = QByteArray::fromStdString(deep.string());
    QCOMPARE(modGeneral::GetFolderSize(deepPath), double((3LL << 30) + 100));
}

// Failures come back as values, -1 for a size and 367 for a date. A missing path is silent, while
// a path that cannot be a name at all also raises a box.
void tstSetFileWriteBack::folderFactsFailures()
{
    platform::ScriptedMsgBox box;
    QByteArray missing = QByteArray::fromStdString((m_home->path() / "none").string());
    QCOMPARE(modGeneral::GetFolderSize(missing), -1.0);
    QCOMPARE(modGeneral::GetFolderDate(missing), 367.0);
    QByteArray file = QByteArray::fromStdString(m_src.string());
    QCOMPARE(modGeneral::GetFolderSize(file), -1.0);
    QVERIFY(box.shown().empty()); // path not found: no box

    // The length is given because the array holds a NUL. Without it the text would end there and
    // name /tmp, a folder that exists.
    QByteArray bad("/tmp\0x", 6);
    QCOMPARE(modGeneral::GetFolderDate(bad), 367.0);
    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].title, QStringLiteral("Error: 52"));
    QCOMPARE(box.shown()[0].style, int(platform::vbCritical));

    // Unattended: the box is logged and nothing waits.
    QStringList logged;
    platform::SetUnattended(true);
    platform::SetUnattendedLogger([&](const QString& text) { logged << text; });
    QCOMPARE(modGeneral::GetFolderSize(bad), -1.0);
    QCOMPARE(logged.size(), 1);
}

// Written out instead of using Qt's macro so that the time zone is set before the application
// object exists and before a test converts a time. The expected day numbers hold for UTC only.
int main(int argc, char** argv)
{
    qputenv("TZ", "UTC");
    tzset();
    QCoreApplication app(argc, argv);
    tstSetFileWriteBack test;
    return QTest::qExec(&test, argc, argv);
}

#include "tstSetFileWriteBack.moc"
