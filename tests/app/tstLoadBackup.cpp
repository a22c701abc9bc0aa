// Loading a set: the record and the three lists, a fresh record on every load, failures
// that leave nothing half-filled, the .sfl side file byte for byte, the file view's rows
// and icons, the pruning step.
#include "app/fileview.h"
#include "apptestsupport.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "platform/basefolder.h"
#include "support/testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QFileIconProvider>
#include <QHeaderView>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

namespace {

// Asked for anew on each call and not kept, because init() makes a new home for every test.
std::filesystem::path dataFolder()
{
    return platform::baseSubFolder("data");
}

// The golden set file of an FTP success: two destinations (folder, FTP), timestamps
// keeping 5 versions, a weekly schedule, two sources, two version lines.
QByteArray ftpSet()
{
    return testsupport::readFile(TARVEX_FIXTURES_DIR "/setfiles/after-ftp.sbd");
}

// Changes the first occurrence only and works on its own copy of the text. The assertion catches a
// fixture that no longer holds the line; without it a test would go on with a set that isn't
// altered as meant.
QByteArray withLine(QByteArray text, const QByteArray& from, const QByteArray& to)
{
    const qsizetype at = text.indexOf(from);
    Q_ASSERT(at >= 0);
    return text.replace(at, from.size(), to);
}

// The file name without .sbd is the name the set goes by in the program, whatever the text inside
// says.
void writeSet(const QByteArray& name, const QByteArray& text)
{
    testsupport::writeFile(dataFolder() / (name.toStdString() + ".sbd"), text);
}

// QIcon has no comparison, so two icons are drawn at the same size and their pixels compared.
QImage pictureOf(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage();
}

} // namespace

// Each test writes its set files first, then has the main window list and load them through
// LoadBackupSets(), and reads the outcome from the globals and the window's widgets. A further
// LoadBackup() call covers what happens when one load follows another.
class tstLoadBackup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { modQuillon::InitBranding(); }
    void init()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        apptest::resetGlobals();
    }
    // The window goes before the globals it works on, and the home last. frmMain::instance() is
    // shared, so a window left over would carry its lists into the next test.
    void cleanup()
    {
        apptest::unloadWindows();
        apptest::resetGlobals();
        m_home.reset();
    }

    void fillsRecordAndLists();
    void savedUnderItsOwnFileName();
    void everyLoadStartsFromAFreshRecord();
    void setTextOfAnySize();
    void failedLoadLeavesNothingInUse_data();
    void failedLoadLeavesNothingInUse();
    void emptyFile();
    void sideFileByteForByte_data();
    void sideFileByteForByte();
    void sideFileReadBack();
    void fileViewRows_data();
    void fileViewRows();
    void columnClickFlipsTheOrder();
    void pruningStep_data();
    void pruningStep();
    void nextRunCellFollowsTheSchedule();

private:
    std::unique_ptr<testsupport::TempHome> m_home;
};

void tstLoadBackup::fillsRecordAndLists()
{
    writeSet("Docs", ftpSet());
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);

    QCOMPARE(CurrentSetText, ftpSet());
    QCOMPARE(CurrentSet.ItemName, QByteArray("Docs"));
    QCOMPARE(CurrentSet.HasRun, true);
    QCOMPARE(CurrentSet.ArchiveCount, int16_t(0));
    QCOMPARE(CurrentSet.CurrentDestination, int16_t(1));
    QCOMPARE(CurrentSet.Exclude, QByteArray("*.tmp;*.bak"));
    QCOMPARE(CurrentSet.Include, QByteArray("*.*"));
    QCOMPARE(CurrentSet.LastFolder, QByteArray("2026-03-05_15-30"));
    QCOMPARE(CurrentSet.UseTimeStamp, true);
    QCOMPARE(CurrentSet.Compression, int16_t(1));
    QCOMPARE(CurrentSet.ProtectData, int16_t(1));
    QCOMPARE(CurrentSet.BFPassword, QByteArray("s3cret"));
    QCOMPARE(CurrentSet.ZIPName, QByteArray("Docs.zip"));
    QCOMPARE(CurrentSet.Scheduler, true);
    QCOMPARE(CurrentSet.DestCount, int16_t(2));
    QCOMPARE(CurrentSet.RotationType, int16_t(1));
    QCOMPARE(CurrentSet.Accurancy, int16_t(1));
    QCOMPARE(CurrentSet.TimeStampFormat, QByteArray("yyyy-mm-dd#hh-nn"));
    QCOMPARE(CurrentSet.FormatIndex, int16_t(2));
    QCOMPARE(CurrentSet.DeleteBackups, int16_t(1));
    QCOMPARE(CurrentSet.KeepVersions, int16_t(5));
    QCOMPARE(CurrentSet.StartDate, QByteArray("06/03/2026"));
    QCOMPARE(CurrentSet.StartTime, QByteArray("02:30:00"));
    QCOMPARE(CurrentSet.Repeat, true);
    QCOMPARE(CurrentSet.SAccurancy, int16_t(1));
    QCOMPARE(CurrentSet.Period, QByteArray("mon,wed"));
    QCOMPARE(CurrentSet.IsInvalid, false);
    QCOMPARE(CurrentSet.Dest(1).Type, int16_t(1));
    QCOMPARE(CurrentSet.Dest(1).LocalFolder, QByteArray("/backup/docs"));
    QCOMPARE(CurrentSet.Dest(2).Type, int16_t(2));
    QCOMPARE(CurrentSet.Dest(2).FTPHost, QByteArray("ftp.example.net"));
    QCOMPARE(CurrentSet.Dest(2).FTPPort, QByteArray("21"));
    QCOMPARE(CurrentSet.Dest(2).FTPUser, QByteArray("anna"));
    QCOMPARE(CurrentSet.Dest(2).FTPPass, QByteArray("pw")); // stored scrambled
    QCOMPARE(CurrentSet.Dest(2).FTPFolder, QByteArray("/sets"));
    QCOMPARE(CurrentSet.Dest(2).FTPPassive, true);

    // The text between the FILES tags is split at its line ends. It starts and ends with a line
    // break, so two sources give four entries with an empty one at each end; code that walks the
    // list has to allow for these.
    QCOMPARE(globalfiles,
        QByteArrayList({ "", "@SRC@/notes.txt\t46082.4166666667\t1000", "@SRC@/photos\t46073.3541666667\t5048", "" }));
    QVERIFY(window->globalexcludes);
    // Exclude is cut at the semicolons into one mask per entry.
    QCOMPARE(*window->globalexcludes, QByteArrayList({ "*.tmp", "*.bak" }));
    // Two version lines plus the same empty first and last entries.
    QCOMPARE(globalVersions.size(), 4);
    QVERIFY(globalVersions[0].isEmpty() && globalVersions[3].isEmpty());
    QVERIFY(globalVersions[1].startsWith("FTP|anna|"));
    QVERIFY(globalVersions[2].startsWith("LAN|/backup/docs/2026-03-05_15-10|"));

    QCOMPARE(window->lstBackupFiles->topLevelItemCount(), 2);
    QCOMPARE(window->imgCombo->count(), 1);
    QCOMPARE(window->imgCombo->itemText(0), QStringLiteral("(All files)"));
    // The entry shows a readable text while its data keeps the mask from Include.
    QCOMPARE(window->imgCombo->itemData(0).toString(), QStringLiteral("*.*"));
    for (const char* key : { "go", "delete", "settings", "restore" })
        QVERIFY2(window->toolbarButton(QLatin1String(key))->isEnabled(), key);
    QVERIFY(window->mnuFileExecute->isEnabled());
    QVERIFY(window->mnuFileRestore->isEnabled());
}

void tstLoadBackup::savedUnderItsOwnFileName()
{
    writeSet("Renamed by hand", ftpSet()); // the file still says ItemName=Docs
    frmMain::instance()->LoadBackupSets(-1);
    // The name of the file wins over the ItemName line inside it, so a set renamed on disk appears
    // under its new name.
    QCOMPARE(CurrentSet.ItemName, QByteArray("Renamed by hand"));
}

void tstLoadBackup::everyLoadStartsFromAFreshRecord()
{
    // A: FTP in slot 1, a folder in slot 2. B: one folder destination in slot 1.
    QByteArray a = ftpSet();
    // Both slots of A hold the opposite type to B's text, so a field carried over from A would
    // show up in the checks below.
    a = withLine(a, "<DEST1>\r\nType=1\r\nLocalFolder=/backup/docs\r\n",
        "<DEST1>\r\nType=2\r\nFTPHost=a.example\r\n"
        "FTPPort=2121\r\nFTPUser=u\r\nFTPPass=\r\n"
        "FTPFolder=/a\r\nFTPPassive=False\r\n");
    a = withLine(a, "<DEST2>\r\nType=2\r\n", "<DEST2>\r\nType=1\r\nLocalFolder=/second\r\n");
    writeSet("A", a);
    // B's text still has its DEST2 section; only the count is lowered. Slot 2 must therefore stay
    // empty because DestCount says so, not because the section is gone.
    QByteArray b = withLine(ftpSet(), "DestCount=2", "DestCount=1");
    b = withLine(b, "Exclude=*.tmp;*.bak", "Exclude=");
    writeSet("B", b);

    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    // Proves that A did fill the FTP fields; without this the empty values checked after loading B
    // would mean little.
    QCOMPARE(CurrentSet.Dest(1).FTPHost, QByteArray("a.example"));
    QVERIFY(window->LoadBackup(false, "B"));
    QCOMPARE(CurrentSet.ItemName, QByteArray("B"));
    QCOMPARE(CurrentSet.Dest(1).Type, int16_t(1));
    QCOMPARE(CurrentSet.Dest(1).LocalFolder, QByteArray("/backup/docs"));
    QCOMPARE(CurrentSet.Dest(1).FTPHost, QByteArray());
    QCOMPARE(CurrentSet.Dest(1).FTPPort, QByteArray());
    QCOMPARE(CurrentSet.Dest(2).Type, int16_t(0));
    QCOMPARE(CurrentSet.Dest(2).LocalFolder, QByteArray());
    QVERIFY(!window->globalexcludes); // an empty Exclude gives no list at all
    // Loading by name also moves the selection in the set list to that row.
    QCOMPARE(frmMain::setNameOf(window->lstBackupSet->currentItem()), QByteArray("B"));
}

void tstLoadBackup::setTextOfAnySize()
{
    // Years of version lines and many sources: tags far beyond 32 767 characters.
    QByteArray versions;
    // A line has 61 characters plus the number twice, so 2000 of them come to about 135 000, well
    // past the 100 000 checked below.
    for (int i = 0; i < 2000; ++i)
        versions += "LAN|/backup/v" + QByteArray::number(i) + "|/backup/v" + QByteArray::number(i)
            + "/Docs.zip|05/03/2026 15:20:00|2|1|0|\r\n";
    QByteArray text = withLine(ftpSet(), "<VERSIONS>\r\n", "<VERSIONS>\r\n" + versions);
    // With DeleteBackups=1 and KeepVersions=5 this many versions would also ask for a pruning,
    // which has no part in this test.
    text = withLine(text, "DeleteBackups=1", "DeleteBackups=0");
    // The schedule and destinations come after the versions in this text.
    QVERIFY(text.indexOf("<DEST2>") > 100000);
    writeSet("Years", text);
    frmMain::instance()->LoadBackupSets(-1);
    // The 2000 added lines, the two already in the fixture, and the empty entry at each end.
    QCOMPARE(globalVersions.size(), 2000 + 2 + 2);
    QCOMPARE(CurrentSet.Dest(2).FTPHost, QByteArray("ftp.example.net"));
}

// Each row spoils one spot of a good set and names the VbError number the load must throw.
void tstLoadBackup::failedLoadLeavesNothingInUse_data()
{
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<int>("error");
    QTest::newRow("no DestCount") << QByteArray("DestCount=2\r\n") << QByteArray() << 13;
    // One above the highest count allowed, to pin the limit itself.
    QTest::newRow("DestCount above 30") << QByteArray("DestCount=2") << QByteArray("DestCount=31") << 9;
    QTest::newRow("Scheduler not a truth value") << QByteArray("Scheduler=-1") << QByteArray("Scheduler=yes") << 13;
    // Taking away the closing tag alone is enough: the opening tag is still there, yet the section
    // no longer counts as present.
    QTest::newRow("no SCHEDULER section") << QByteArray("</SCHEDULER>") << QByteArray() << 5;
    // The set still has its timestamps switched on, so the renamed opening tag leaves the load
    // looking for a section it needs.
    QTest::newRow("timestamps without TIMESTAMP section")
        << QByteArray("<TIMESTAMP>") << QByteArray("<TIMESTAMPS>") << 5;
    // The first mask is valid and the second is not, so the list fails partway; the test then
    // checks that no half-built list is left behind.
    QTest::newRow("exclusion mask with an open bracket")
        << QByteArray("Exclude=*.tmp;*.bak") << QByteArray("Exclude=*.tmp;[ab") << 93;
    // The field is an int16_t, which ends at 32767, so 40000 must raise an error and not wrap to a
    // negative number.
    QTest::newRow("CurrentDestination out of range")
        << QByteArray("CurrentDestination=1") << QByteArray("CurrentDestination=40000") << 6;
    // An empty value is refused too; it is not read as False.
    QTest::newRow("FTPPassive not a truth value") << QByteArray("FTPPassive=True") << QByteArray("FTPPassive=") << 13;
}

void tstLoadBackup::failedLoadLeavesNothingInUse()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(int, error);
    // The good set sorts first and is loaded first, so there is a filled record, filled lists and
    // enabled buttons for the failed load to clear.
    writeSet("A good set", ftpSet());
    writeSet("B broken set", withLine(ftpSet(), from, to));
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    QCOMPARE(CurrentSet.ItemName, QByteArray("A good set"));

    try {
        window->LoadBackup(false, "B broken set");
        // Reached only if nothing was thrown. QFAIL ends the test there, before the checks on the
        // cleared state.
        QFAIL("the load of a broken set did not fail");
    } catch (const VbError& e) {
        QCOMPARE(e.number, error);
    }
    // Everything is empty, not back at the good set: after a failure no set is in use, and
    // IsInvalid says so.
    QCOMPARE(CurrentSet.ItemName, QByteArray());
    QCOMPARE(CurrentSet.Dest(1).Type, int16_t(0));
    QCOMPARE(CurrentSet.IsInvalid, true);
    QVERIFY(CurrentSetText.isEmpty());
    QVERIFY(globalfiles.isEmpty());
    QVERIFY(globalVersions.isEmpty());
    QVERIFY(!window->globalexcludes);
    QCOMPARE(window->lstBackupFiles->topLevelItemCount(), 0);
    // The broken set stays selected and is marked in red, so the user sees which file is at fault
    // while the actions that need a loaded set are off.
    QTreeWidgetItem* row = window->lstBackupSet->currentItem();
    QCOMPARE(row->text(0), QStringLiteral("B broken set"));
    QCOMPARE(row->text(1), QStringLiteral("Invalid file"));
    QCOMPARE(row->foreground(0).color(), QColor(255, 0, 0));
    QVERIFY(!window->toolbarButton(QStringLiteral("go"))->isEnabled());
    QVERIFY(!window->mnuFileExecute->isEnabled());
    QVERIFY(!window->toolbarButton(QStringLiteral("restore"))->isEnabled());
}

void tstLoadBackup::emptyFile()
{
    writeSet("A good set", ftpSet());
    writeSet("B empty", QByteArray());
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    // An empty file is reported by a false return, unlike the broken sets above, which throw. A
    // caller has to handle both.
    QVERIFY(!window->LoadBackup(false, "B empty"));
    QCOMPARE(CurrentSet.IsInvalid, true);
    QCOMPARE(CurrentSet.ItemName, QByteArray());
    QTreeWidgetItem* row = window->lstBackupSet->currentItem();
    QCOMPARE(row->text(1), QStringLiteral("Invalid file"));
    QCOMPARE(row->foreground(1).color(), QColor(255, 0, 0));
    // Beyond the name and the "Invalid file" mark the row shows nothing, so no value of an earlier
    // load is left standing.
    for (int column = 2; column <= 5; ++column)
        QVERIFY(row->text(column).isEmpty());
    QVERIFY(!window->toolbarButton(QStringLiteral("go"))->isEnabled());
    QVERIFY(!window->toolbarButton(QStringLiteral("restore"))->isEnabled());
    QVERIFY(!window->toolbarButton(QStringLiteral("settings"))->isEnabled());
    // Deleting stays possible, as it is the way to get rid of such a file from within the program.
    QVERIFY(window->toolbarButton(QStringLiteral("delete"))->isEnabled());
    QCOMPARE(window->imgCombo->count(), 1);
    // A load that finds nothing must not leave a side file behind either.
    QVERIFY(!std::filesystem::exists(dataFolder() / "B empty.sfl"));
}

void tstLoadBackup::sideFileByteForByte_data()
{
    QTest::addColumn<QByteArrayList>("sources"); // "%D" stands for an existing folder, "%F" for a file in it
    QTest::addColumn<QByteArray>("expected");
    // Each source becomes one line: byte A0, the path without its TAB part, then five separators.
    // An existing folder gets a space after the A0; a missing path does not, even if it looks like
    // a folder. A blank line ends the file.
    QTest::newRow("folder, file, missing paths, dates and sizes after a TAB")
        << QByteArrayList { "%D\t46082.5\t10", "%F", "/no/such/file.txt", "/no/such/folder" }
        << QByteArray("\xA0 %D|||||\r\n\xA0%F|||||\r\n\xA0/no/such/file.txt|||||\r\n\xA0/no/such/folder|||||\r\n\r\n");
    // The closing blank line is written even when no source comes before it.
    QTest::newRow("no sources") << QByteArrayList {} << QByteArray("\r\n");
    // E9 followed by a dot is not valid UTF-8. Turning the path into a QString and back would
    // change the byte, so paths have to travel as raw bytes.
    QTest::newRow("bytes that are not UTF-8")
        << QByteArrayList { "/tmp/caf\xE9.txt" } << QByteArray("\xA0/tmp/caf\xE9.txt|||||\r\n\r\n");
}

void tstLoadBackup::sideFileByteForByte()
{
    QFETCH(QByteArrayList, sources);
    QFETCH(QByteArray, expected);
    const std::filesystem::path folder = m_home->path() / "src";
    std::filesystem::create_directories(folder);
    testsupport::writeFile(folder / "a.txt", "a");
    const QByteArray d = QByteArray::fromStdString(folder.string());
    const QByteArray f = d + "/a.txt";
    QByteArray files;
    // The placeholders are filled in here because the folder's path is known only once init() has
    // made the home.
    for (QByteArray source : sources)
        files += source.replace("%D", d).replace("%F", f) + "\r\n";
    QByteArray text = ftpSet();
    // 9 is the length of the FILES tag with its line break, so the replacement starts at the first
    // source line and stops right before the closing tag.
    const qsizetype from = text.indexOf("<FILES>\r\n") + 9;
    text.replace(from, text.indexOf("</FILES>") - from, files);
    writeSet("Docs", text);

    frmMain::instance()->LoadBackupSets(-1);
    QCOMPARE(testsupport::readFile(dataFolder() / "Docs.sfl"), expected.replace("%D", d).replace("%F", f));
}

void tstLoadBackup::sideFileReadBack()
{
    writeSet("Docs", ftpSet());
    // Two of these lines have five separators, that is six fields, and are kept by their first
    // field. The line with four separators, the blank ones, the lone space and the line without a
    // separator must be passed over without ending the read.
    const QByteArray sfl = "\xA0 /kept/folder|||||\r\n"
                           "five|fields|only||\r\n"
                           "\r\n"
                           " \r\n"
                           "no separator\r\n"
                           "\xA0/kept/file.txt|a|b|c|d|e\r\n"
                           "\r\n";
    testsupport::writeFile(dataFolder() / "Docs.sfl", sfl);
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1); // rewrites the side file from FILES
    // The load above replaced the file, so the prepared lines are put back before they are read.
    testsupport::writeFile(dataFolder() / "Docs.sfl", sfl);
    // With true the file rows come from the side file; with false they come from the set's FILES
    // section and the side file is written anew.
    QVERIFY(window->LoadBackup(true, "Docs"));
    QCOMPARE(window->lstBackupFiles->topLevelItemCount(), 2);
    QCOMPARE(frmMain::rowTextOf(window->lstBackupFiles->topLevelItem(0)), QByteArray("\xA0 /kept/folder"));
    QCOMPARE(frmMain::rowTextOf(window->lstBackupFiles->topLevelItem(1)), QByteArray("\xA0/kept/file.txt"));
    // The row keeps its raw bytes for rowTextOf() apart from the text on screen, where the A0 byte
    // appears as the character U+00A0.
    QCOMPARE(window->lstBackupFiles->topLevelItem(1)->text(0), QString(QChar(0xA0)) + "/kept/file.txt");
    QCOMPARE(testsupport::readFile(dataFolder() / "Docs.sfl"), sfl); // not rewritten from the side file
}

void tstLoadBackup::fileViewRows_data()
{
    QTest::addColumn<QByteArray>("line"); // "%D": an existing folder, "%F": an existing file
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("icon");
    // What exists on disk gets its own icon; for a missing path the choice rests on the path's
    // text alone.
    QTest::newRow("existing folder") << QByteArray("%D") << QByteArray("\xA0 %D") << int(fileview::IconKind::Own);
    QTest::newRow("existing file, date and size after a TAB")
        << QByteArray("%F\t46082.5\t10") << QByteArray("\xA0%F") << int(fileview::IconKind::Own);
    QTest::newRow("missing path with a dot")
        << QByteArray("/no/such/report.odt") << QByteArray("\xA0/no/such/report.odt")
        << int(fileview::IconKind::Unknown);
    // A dot anywhere in the path counts, not just one in the last part, so this path is taken for
    // a file although its last part has no extension.
    QTest::newRow("missing path with a dot in a folder name")
        << QByteArray("/no/such.d/report") << QByteArray("\xA0/no/such.d/report") << int(fileview::IconKind::Unknown);
    QTest::newRow("missing path without a dot")
        << QByteArray("/no/such/folder") << QByteArray("\xA0/no/such/folder") << int(fileview::IconKind::Folder);
}

void tstLoadBackup::fileViewRows()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, text);
    QFETCH(int, icon);
    const std::filesystem::path folder = m_home->path() / "src";
    std::filesystem::create_directories(folder);
    testsupport::writeFile(folder / "notes.txt", "x");
    const QByteArray d = QByteArray::fromStdString(folder.string());
    const QByteArray f = d + "/notes.txt";
    line.replace("%D", d).replace("%F", f);
    text.replace("%D", d).replace("%F", f);

    frmMain* window = frmMain::instance();
    QByteArray strFile = line;
    // The path is passed as a variable because the call shortens it: the TAB and what follows are
    // cut off, as checked below.
    window->StickIconOntoListView(strFile, false, false, false);
    // Rows are gathered first and reach the list widget with this call; reading the widget before
    // it would miss them.
    window->refreshBackupFiles();
    QCOMPARE(strFile, line.left(line.indexOf('\t') < 0 ? line.size() : line.indexOf('\t')));
    QCOMPARE(window->lstBackupFiles->topLevelItemCount(), 1);
    QTreeWidgetItem* row = window->lstBackupFiles->topLevelItem(0);
    QCOMPARE(frmMain::rowTextOf(row), text);
    // The chosen icon kind is stored beside the icon, so the choice can be checked apart from how
    // the platform draws it.
    QCOMPARE(row->data(0, Qt::UserRole + 1).toInt(), icon);

    QFileIconProvider provider;
    // An unknown kind is drawn with the general file icon. The provider is the same class for both
    // pictures, so the comparison doesn't depend on the desktop's icon theme.
    const QIcon expected = icon == int(fileview::IconKind::Own)
        ? provider.icon(QFileInfo(QString::fromUtf8(strFile)))
        : provider.icon(icon == int(fileview::IconKind::Folder) ? QFileIconProvider::Folder : QFileIconProvider::File);
    QCOMPARE(pictureOf(row->icon(0)), pictureOf(expected));
}

void tstLoadBackup::columnClickFlipsTheOrder()
{
    QByteArray text = ftpSet();
    const qsizetype from = text.indexOf("<FILES>\r\n") + 9;
    // The order is neither rising nor falling, so the file order can be told from both sorted
    // ones.
    text.replace(from, text.indexOf("</FILES>") - from, "/b/two\r\n/a/one\r\n/c/three\r\n");
    writeSet("Docs", text);
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    // mid(1) drops the leading A0 byte. These paths don't exist, so no folder space follows it.
    auto rows = [&] {
        QByteArrayList texts;
        for (int i = 0; i < window->lstBackupFiles->topLevelItemCount(); ++i)
            texts << frmMain::rowTextOf(window->lstBackupFiles->topLevelItem(i)).mid(1);
        return texts;
    };
    QCOMPARE(rows(), QByteArrayList({ "/b/two", "/a/one", "/c/three" })); // file order until a click
    // The header's signal is sent directly, which needs no mouse position. The first click sorts
    // downwards, the second upwards, the third downwards again.
    emit window->lstBackupFiles->header()->sectionClicked(0);
    QCOMPARE(rows(), QByteArrayList({ "/c/three", "/b/two", "/a/one" }));
    emit window->lstBackupFiles->header()->sectionClicked(0);
    QCOMPARE(rows(), QByteArrayList({ "/a/one", "/b/two", "/c/three" }));
    emit window->lstBackupFiles->header()->sectionClicked(0);
    // An empty name loads the selected set again. Its rows arrive in file order but must be shown
    // in the falling order left by the third click.
    window->LoadBackup(false, QByteArray()); // rows of a later load take the last order
    QCOMPARE(rows(), QByteArrayList({ "/c/three", "/b/two", "/a/one" }));
}

void tstLoadBackup::pruningStep_data()
{
    QTest::addColumn<QByteArray>("deleteBackups");
    QTest::addColumn<int>("versions");
    QTest::addColumn<bool>("pruned");
    QTest::newRow("keep 3 of 5") << QByteArray("1") << 5 << true;
    // The limit case: as many versions as are to be kept leaves nothing to prune, so only a higher
    // number asks for it.
    QTest::newRow("keep 3 of 3") << QByteArray("1") << 3 << false;
    // The count is above KeepVersions here as well, but with this setting the number of versions
    // doesn't decide.
    QTest::newRow("keep for a period") << QByteArray("2") << 5 << false;
}

void tstLoadBackup::pruningStep()
{
    QFETCH(QByteArray, deleteBackups);
    QFETCH(int, versions);
    QFETCH(bool, pruned);
    QByteArray lines;
    for (int i = 1; i <= versions; ++i)
        lines += "LAN|/backup/v" + QByteArray::number(i) + "|/backup/v" + QByteArray::number(i)
            + "/Docs.zip|05/03/2026 15:20:00|2|1|0|\r\n";
    QByteArray text = ftpSet();
    // 12 is the length of the VERSIONS tag with its line break. The fixture's own version lines
    // are replaced, so the count is exactly the one from the data row.
    const qsizetype from = text.indexOf("<VERSIONS>\r\n") + 12;
    text.replace(from, text.indexOf("</VERSIONS>") - from, lines);
    text = withLine(text, "DeleteBackups=1", "DeleteBackups=" + deleteBackups);
    text = withLine(text, "KeepVersions=5", "KeepVersions=3");
    writeSet("Docs", text);

    // The load only asks for the pruning; it runs once the load has returned.
    QByteArrayList asked;
    // Stands in for the real pruning and notes the set names it is asked for, so no backup folder
    // is touched.
    versionpruning::SetPruner([&](const QByteArray& setName) {
        asked << setName;
        return true;
    });
    frmMain::instance()->LoadBackupSets(-1);
    // Still empty right after the load, while Pending() already tells that the request is waiting.
    QVERIFY(asked.isEmpty());
    QCOMPARE(versionpruning::Pending("Docs"), pruned);
    // QTRY_COMPARE keeps the event loop running while it waits, which gives the postponed pruning
    // its chance to run. Afterwards the request must be used up.
    QTRY_COMPARE(asked, pruned ? QByteArrayList { "Docs" } : QByteArrayList());
    QVERIFY(!versionpruning::Pending("Docs"));
}

void tstLoadBackup::nextRunCellFollowsTheSchedule()
{
    writeSet("Docs", withLine(ftpSet(), "Scheduler=-1", "Scheduler=0"));
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    // A date is put into the cell by hand, so the reload has something to clear; an unscheduled
    // set would otherwise show an empty cell anyway.
    window->lstBackupSet->currentItem()->setText(3, QStringLiteral("01/01/2030 10:00:00"));
    QVERIFY(window->LoadBackup(false, QByteArray()));
    QCOMPARE(window->lstBackupSet->currentItem()->text(3), QString());
}

QTEST_MAIN(tstLoadBackup)
#include "tstLoadBackup.moc"
