// The set list: every set file of data/ in name order with the designed texts; a malformed
// file gets its own "Invalid file" row and the sets after it are still listed.
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/setrows.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "support/testsupport.h"

#include <QLabel>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

namespace {

// Expected text colour of an "Invalid file" row; rows() compares it with the foreground of all
// eight columns.
const QColor kRed(255, 0, 0);

// Copies the fixture folder of sets into data/ and adds a set of more than 64 KiB.
void fillDataFolder()
{
    const std::filesystem::path data = platform::baseSubFolder("data");
    // copy_file without options throws if the target exists, so this helper needs the fresh home
    // that init() makes before each test and can run only once per test.
    for (const auto& entry : std::filesystem::directory_iterator(TARVEX_FIXTURES_DIR "/setlist"))
        std::filesystem::copy_file(entry.path(), data / entry.path().filename());
    // The big set starts as a copy of "Alpha weekly", which is why its expected cells in
    // rows_data() are the same.
    QByteArray big = testsupport::readFile(data / "Alpha weekly.sbd");
    QByteArray lines;
    for (int i = 0; i < 3000; ++i)
        lines += "/home/anna/projects/report-" + QByteArray::number(i) + ".odt\r\n";
    // Each added line takes 34 to 37 bytes, 109,890 in all, which is well over 65,536. If the
    // fixture lost its "<FILES>" line, replace() would change nothing, and the size check below
    // guards against that.
    big.replace("<FILES>\r\n", "<FILES>\r\n" + lines);
    QVERIFY(big.size() > 64 * 1024);
    testsupport::writeFile(data / "juliet big.sbd", big);
    // Its name would sort between "hotel unscheduled" and "juliet big"; the expected list has no
    // such row.
    std::filesystem::create_directory(data / "india.sbd"); // a folder, not a set
}

} // namespace

// Each test gets its own home folder, reset globals and a clock that stands still, fills data/ and
// then drives the real main window through LoadBackupSets(). The checks read the widgets and the
// global CurrentSet, so a test must not rely on what an earlier one left there.
class tstSetList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { modQuillon::InitBranding(); }
    void init()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        apptest::resetGlobals();
        // Wednesday 10 March 2027, 09:00.
        m_clock = std::make_unique<platform::ManualClock>(QDateTime(QDate(2027, 3, 10), QTime(9, 0)));
        // The clock is handed over as a raw pointer; m_clock keeps ownership, so it has to stay
        // alive while the windows ask for the time.
        platform::Clock::setInstance(m_clock.get());
    }
    void cleanup()
    {
        // Teardown runs in the reverse order of use: windows first, while the globals and the
        // temporary home still exist, and the home last.
        apptest::unloadWindows();
        apptest::resetGlobals();
        m_home.reset();
    }

    void listsSetsInNameOrder();
    void rows_data();
    void rows();
    void selectsRowAndLoadsItsSet_data();
    void selectsRowAndLoadsItsSet();
    void noSetsHidesTheFileView();
    void selectSetByName();

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<platform::ManualClock> m_clock;
};

void tstSetList::listsSetsInNameOrder()
{
    fillDataFolder();
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    QStringList names;
    for (int i = 0; i < window->lstBackupSet->topLevelItemCount(); ++i)
        names << window->lstBackupSet->topLevelItem(i)->text(0);
    // Letter case is ignored in the order: "beta monthly" comes before "Charlie daily", where a
    // plain byte comparison would put every capital first.
    QCOMPARE(names,
        QStringList({ "Alpha weekly", "beta monthly", "Charlie daily", "delta once", "Echo empty", "foxtrot malformed",
            "golf nostats", "hotel unscheduled", "juliet big" }));
}

void tstSetList::rows_data()
{
    QTest::addColumn<QString>("name");
    // Seven texts for columns 1 to 7; column 0 is the name, which rows() uses to find the row.
    QTest::addColumn<QStringList>("cells"); // Item type .. Duration
    QTest::addColumn<bool>("red");

    const QString ran = QStringLiteral("08/03/2027 10:00:00");
    const QString created = QStringLiteral("01/02/2027 09:00:00");
    const QString took = QStringLiteral("0:01:05");
    // The clock says 09:00 on 10 March, so the 10:00 run of that same day is still ahead.
    QTest::newRow("weekly, FTP next") << "Alpha weekly"
                                      << QStringList { "Backup", ran, "10/03/2027 10:00:00", "FTP", "Success", created,
                                             took }
                                      << false;
    QTest::newRow("monthly, all destinations, never ran, upper-case extension")
        << "beta monthly"
        << QStringList { "Backup", "", "15/03/2027 14:00:00", "All (FTP, LAN)", "Unknown", "Unknown", "" } << false;
    // 08:00 has already passed at 09:00, so the next run moves to the following day, 11 March.
    QTest::newRow("daily after its time, restore item, e-mail next")
        << "Charlie daily" << QStringList { "Restore", ran, "11/03/2027 08:00:00", "Email", "Success", created, took }
        << false;
    QTest::newRow("once, first start ahead")
        << "delta once" << QStringList { "Backup", "", "01/06/2027 09:30:00", "Local/LAN", "Never ran", created, "" }
        << false;
    QTest::newRow("empty file") << "Echo empty" << QStringList { "Unknown", "", "", "Invalid file", "", "", "" }
                                << true;
    QTest::newRow("malformed CurrentDestination")
        << "foxtrot malformed" << QStringList { "Unknown", "", "", "Invalid file", "", "", "" } << true;
    QTest::newRow("no STATS section") << "golf nostats" << QStringList { "Unknown", "", "", "Invalid file", "", "", "" }
                                      << true;
    // With no next run and no section to name a destination, both cells are empty, yet the file is
    // valid and the row isn't red.
    QTest::newRow("schedule off, no section for the next destination")
        << "hotel unscheduled" << QStringList { "Backup", ran, "", "", "Success", created, took } << false;
    QTest::newRow("over 64 KiB") << "juliet big"
                                 << QStringList { "Backup", ran, "10/03/2027 10:00:00", "FTP", "Success", created,
                                        took }
                                 << false;
}

void tstSetList::rows()
{
    QFETCH(QString, name);
    QFETCH(QStringList, cells);
    QFETCH(bool, red);
    fillDataFolder();
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    const auto found = window->lstBackupSet->findItems(name, Qt::MatchExactly);
    // Exactly one match is required before first() is called, so a missing or doubled row fails
    // here.
    QCOMPARE(found.size(), 1);
    QTreeWidgetItem* row = found.first();
    // The first row's load puts its next run time in again; every other cell is the rebuild's.
    for (int i = 0; i < 7; ++i)
        QCOMPARE(row->text(i + 1), cells[i]);
    for (int column = 0; column < 8; ++column)
        QCOMPARE(row->foreground(column).color() == kRed, red);
}

void tstSetList::selectsRowAndLoadsItsSet_data()
{
    // Ids count rows from 1, and -1 asks for the default, the first row.
    QTest::addColumn<int>("id");
    QTest::addColumn<QByteArray>("loaded");
    QTest::newRow("-1 loads the first row") << -1 << QByteArray("Alpha weekly");
    QTest::newRow("2 loads the second row") << 2 << QByteArray("beta monthly");
    QTest::newRow("9 loads the last row") << 9 << QByteArray("juliet big");
}

void tstSetList::selectsRowAndLoadsItsSet()
{
    QFETCH(int, id);
    QFETCH(QByteArray, loaded);
    fillDataFolder();
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(int16_t(id));
    QCOMPARE(frmMain::setNameOf(window->lstBackupSet->currentItem()), loaded);
    QCOMPARE(CurrentSet.ItemName, loaded);
    // The stored index is the resolved row, so a request for -1 must leave 1 behind.
    QCOMPARE(window->SelectedRowIndex, int16_t(id == -1 ? 1 : id));
    QVERIFY(window->lstBackupFiles->topLevelItemCount() > 0);
}

void tstSetList::noSetsHidesTheFileView()
{
    platform::baseSubFolder("data");
    frmMain* window = frmMain::instance();
    // A child of a window that was never shown reports isVisible() as false, so without this call
    // the two visibility checks would pass whatever LoadBackupSets() did.
    window->show();
    window->LoadBackupSets(-1);
    QCOMPARE(window->lstBackupSet->topLevelItemCount(), 0);
    QVERIFY(!window->lstBackupFiles->isVisible());
    QVERIFY(!window->lblBackupSet->isVisible());
    QVERIFY(CurrentSet.ItemName.isEmpty());
}

void tstSetList::selectSetByName()
{
    fillDataFolder();
    frmMain* window = frmMain::instance();
    window->LoadBackupSets(-1);
    window->SelectSetByName("delta once");
    QCOMPARE(window->lstBackupSet->currentItem()->text(0), QStringLiteral("delta once"));
    // "delta once" is fourth in name order and the index counts from 1.
    QCOMPARE(window->SelectedRowIndex, int16_t(4));
    window->SelectSetByName("DELTA ONCE"); // letter case counts: nothing changes
    QCOMPARE(window->lstBackupSet->currentItem()->text(0), QStringLiteral("delta once"));
    window->SelectSetByName("no such set");
    // An unknown name leaves the earlier selection in place instead of clearing it.
    QCOMPARE(window->SelectedRowIndex, int16_t(4));
}

// The class with Q_OBJECT is defined in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(tstSetList)
#include "tstSetList.moc"
