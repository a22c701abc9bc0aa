// A new set written by the wizard's writer and then changed by a run's write-back,
// destination after destination, compared byte for byte with hand-made expected files.
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "engine/keptversion.h"
#include "platform/clock.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QTest>
#include <ctime>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;

// One test follows a set file through its life: WriteProject creates it, then five calls of
// runDestination change it, and the file is compared with a fixture after each step. Every run
// starts from what the step before saved, so the steps can't be reordered or run alone.
class tstSetFileGolden : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void newSetThenRunWriteBack();

private:
    // One pretended destination run. The clock is set to at, lastFolder also ends the local and
    // FTP paths, and storedBytes is read only when a run of type 1 or 2 succeeds.
    struct Destination {
        int16_t type;
        QByteArray status;
        QByteArray duration;
        uint64_t storedBytes;
        QByteArray lastFolder;
        int16_t nextDestination;
        QDateTime at;
    };

    QByteArray expected(const char* fixture) const;
    void load(); // what the main window's set loader hands the run
    void runDestination(const Destination& d);
    void fillNewSet();

    testsupport::TempHome m_home;
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)) };
    fs::path m_src;
    fs::path m_setFile;
    // Empty until the test fills it, which has to happen before the first call of expected().
    QByteArray m_appVersion;
    std::unique_ptr<testsupport::FakeWizardView> m_wizard;
};

// utime takes whole seconds and sets the access and the modification time together. A failing
// QCOMPARE here leaves only this function; the caller goes on, with the failure recorded.
static void setMTime(const fs::path& path, const QDateTime& utc)
{
    const utimbuf times { utc.toSecsSinceEpoch(), utc.toSecsSinceEpoch() };
    QCOMPARE(::utime(path.c_str(), &times), 0);
}

void tstSetFileGolden::initTestCase()
{
    m_src = m_home.path() / "src";
    testsupport::writeFile(m_src / "notes.txt", QByteArray(1000, 'n'));
    testsupport::writeFile(m_src / "skip.txt", "not ticked");
    testsupport::writeFile(m_src / "photos" / "a.jpg", QByteArray(2048, 'a'));
    testsupport::writeFile(m_src / "photos" / "sub" / "b.jpg", QByteArray(3000, 'b'));
    setMTime(m_src / "notes.txt", QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC));
    // Set after a.jpg and sub were made, because adding an entry to a folder changes the folder's
    // own time.
    setMTime(m_src / "photos", QDateTime(QDate(2026, 2, 20), QTime(8, 30), Qt::UTC));
    m_setFile = m_home.path() / "data" / "Docs.sbd";
}

void tstSetFileGolden::init()
{
    testsupport::ResetGlobals();
    platform::Clock::setInstance(&m_clock);
}

// The clock is a member of the test object, so the global pointer to it is withdrawn after each
// test.
void tstSetFileGolden::cleanup()
{
    m_wizard.reset();
    platform::Clock::setInstance(nullptr);
}

// The source folder lies in a temporary home and the version follows the build, so the fixtures
// hold the marks @SRC@ and @VERSION@, which are filled in here before the comparison.
QByteArray tstSetFileGolden::expected(const char* fixture) const
{
    QByteArray text = testsupport::readFile(fs::path(TARVEX_FIXTURES_DIR) / "setfiles" / fixture);
    text.replace("@SRC@", QByteArray::fromStdString(m_src.string()));
    text.replace("@VERSION@", m_appVersion);
    return text;
}

void tstSetFileGolden::fillNewSet()
{
    BackupSetRecord& s = NewSet;
    s.ItemName = "Docs";
    s.Exclude = "*.tmp;*.bak";
    s.Include = "*.*";
    s.UseTimeStamp = true;
    s.Compression = 1;
    s.ProtectData = 1;
    s.BFPassword = "s3cret";
    s.ZIPName = "Docs.zip";
    s.Scheduler = true;
    s.DestCount = 2;
    s.RotationType = 1;
    s.Accurancy = 1;
    s.TimeStampFormat = "yyyy-mm-dd#hh-nn";
    s.FormatIndex = 2;
    s.DeleteBackups = 1;
    s.KeepVersions = 5;
    s.KeepQuantity = 3; // asked by the editors, never written
    s.StartDate = "06/03/2026";
    s.StartTime = "02:30:00";
    s.Repeat = true;
    s.SAccurancy = 1;
    s.Period = "mon,wed";
    // Dest counts from 1, and DestCount above has to match the destinations filled here.
    s.Dest(1).Type = 1;
    s.Dest(1).LocalFolder = "/backup/docs";
    s.Dest(2).Type = 2;
    s.Dest(2).FTPHost = "ftp.example.net";
    s.Dest(2).FTPPort = "21";
    s.Dest(2).FTPUser = "anna";
    s.Dest(2).FTPPass = "pw";
    s.Dest(2).FTPFolder = "/sets";
    s.Dest(2).FTPPassive = true;
    const QByteArray src = QByteArray::fromStdString(m_src.string());
    // WriteProject takes no argument, so the view is kept in a member to be alive when it runs.
    m_wizard = std::make_unique<testsupport::FakeWizardView>(std::vector<SourceNode> { { src + "/notes.txt", true },
        { src + "/skip.txt", false }, { src + "/photos", true } });
}

void tstSetFileGolden::load()
{
    CurrentSetText = testsupport::readFile(m_setFile);
    globalfiles.clear();
    // Splitting at LF leaves a CR at the end of each line, which chopped(1) removes. This relies
    // on CR LF line ends. The blank pieces beside the tag lines are skipped, or the list would
    // gain empty entries.
    for (const QByteArray& line : setfile::SectionText(CurrentSetText, "FILES").split('\n'))
        if (!line.trimmed().isEmpty())
            globalfiles << line.chopped(1);
    globalVersions.clear();
    for (const QByteArray& line : setfile::SectionText(CurrentSetText, "VERSIONS").split('\n'))
        if (!line.trimmed().isEmpty())
            globalVersions << line.chopped(1);
    // Not parsed from the file: these values repeat those of fillNewSet and have to be changed
    // along with them.
    CurrentSet.ItemName = "Docs";
    CurrentSet.ZIPName = "Docs.zip";
    CurrentSet.Compression = 1;
    CurrentSet.ProtectData = 1;
    CurrentSet.BFPassword = "s3cret";
    CurrentSet.Exclude = "*.tmp;*.bak";
    CurrentSet.DestCount = 2;
    CurrentSet.Dest(1).Type = 1;
    CurrentSet.Dest(2).Type = 2;
}

// The run's calls after one destination: ReplaceProjectValues, then the set saved once, by
// keptversion with the version line of a folder or FTP destination that succeeded, else by
// SaveProject; RefreshSetRow.
void tstSetFileGolden::runDestination(const Destination& d)
{
    m_clock.set(d.at);
    load();
    // Read before anything is saved, because the .bak copy has to equal this text. A second save
    // in the same run would put the first save's text there and fail the check.
    const QByteArray before = testsupport::readFile(m_setFile);
    CurrentSet.RunDestType = d.type;
    CurrentSet.LastFolder = d.lastFolder;
    CurrentSet.CurrentDestination = d.nextDestination;
    CurrentSet.RunLocalPath = "/backup/docs/" + d.lastFolder;
    CurrentSet.RunFTPHost = "ftp.example.net";
    CurrentSet.RunFTPUser = "anna";
    CurrentSet.RunFTPPass = "pw"; // as the loader holds it: unscrambled
    CurrentSet.RunFTPPort = "21";
    CurrentSet.RunFTPFolder = "/sets/" + d.lastFolder;
    const bool success = modGeneral::ReplaceProjectValues(d.status, d.duration);
    // A mail destination (type 3) gets no version line even on success, so it takes the plain
    // save.
    if (success && (d.type == 1 || d.type == 2)) {
        keptversion::StoredVersion stored;
        stored.line = modGeneral::RunVersion(CurrentSet, d.storedBytes);
        stored.complete = true;
        // The callback assigns first and passes CurrentSetText itself, so that SaveProject, which
        // strips the text's last line end, works on the global and not on Keep's text.
        keptversion::Keep(CurrentSet.ItemName, CurrentSetText, stored,
            [](QByteArray& text) { modGeneral::SaveProject(CurrentSet.ItemName, CurrentSetText = text); });
    } else {
        modGeneral::SaveProject(CurrentSet.ItemName, CurrentSetText);
    }
    modGeneral::RefreshSetRow(d.status, d.duration);
    QCOMPARE(testsupport::readFile(m_setFile.string() + ".bak"), before);
    QCOMPARE(fs::status(m_setFile.string() + ".bak").permissions() & fs::perms::all,
        fs::perms::owner_read | fs::perms::owner_write);
}

void tstSetFileGolden::newSetThenRunWriteBack()
{
    fillNewSet();
    modGeneral::WriteProject();
    const QByteArray written = testsupport::readFile(m_setFile);
    m_appVersion = TARVEX_PROJECT_VERSION; // the version the build was made as: major.minor.patch
    QCOMPARE(written, expected("new.sbd"));
    QCOMPARE(fs::status(m_setFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    QVERIFY(!fs::exists(m_setFile.string() + ".bak"));

    const QDate day(2026, 3, 5);
    runDestination(
        { 2, "FAILURE Could not connect", "0:00:12", 0, "2026-03-05_15-00", 2, QDateTime(day, QTime(15, 0)) });
    QCOMPARE(testsupport::readFile(m_setFile), expected("after-failure.sbd"));

    runDestination({ 1, "Success", "0:01:05", 1536, "2026-03-05_15-10", 2, QDateTime(day, QTime(15, 10, 30)) });
    QCOMPARE(testsupport::readFile(m_setFile), expected("after-folder.sbd"));

    // Into the same folder again: the older line for that place goes.
    runDestination({ 1, "Success", "0:00:58", 2048, "2026-03-05_15-10", 2, QDateTime(day, QTime(15, 20)) });
    QCOMPARE(testsupport::readFile(m_setFile), expected("after-folder-again.sbd"));

    runDestination({ 2, "Success", "0:02:10", 10240, "2026-03-05_15-30", 1, QDateTime(day, QTime(15, 30)) });
    QCOMPARE(testsupport::readFile(m_setFile), expected("after-ftp.sbd"));

    // 4096 is not read here, because type 3 skips RunVersion.
    runDestination({ 3, "Success", "0:00:20", 4096, "2026-03-05_15-40", 2, QDateTime(day, QTime(15, 40)) });
    QCOMPARE(testsupport::readFile(m_setFile), expected("after-mail.sbd"));
}

// Written out instead of a QTEST macro, because TZ has to be in place before the test object,
// whose clock member holds a local time, is constructed.
int main(int argc, char** argv)
{
    // Dates in the expected files are written in UTC.
    qputenv("TZ", "UTC");
    tzset();
    QCoreApplication app(argc, argv);
    tstSetFileGolden test;
    return QTest::qExec(&test, argc, argv);
}

#include "tstSetFileGolden.moc"
