// The backup-set settings dialog driven through its real controls offscreen, on set files
// loaded as the main window loads them: unchanged round trips, one change per page, the
// set it was opened for against later loads and runs, refusals (busy, read-only data
// folder, damaged file, values the pages cannot show); and the text it builds, widget-free.

#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/setfilewriter.h"
#include "core/setreader.h"
#include "core/views.h"
#include "editors/SchedulePage.h"
#include "editors/frmAddFTP.h"
#include "editors/frmSettings.h"
#include "editors/pagerules.h"
#include "editors/setsettings.h"
#include "editors/sourcetree.h"
#include "engine/runfixture.h"
#include "engine/sourcemounts.h"
#include "modal.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "support/fakeviews.h"
#include "support/openwatch.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>
#include <climits>
#include <sys/stat.h>

namespace {

QByteArray fixture(const QString& name)
{
    return testsupport::readFile(
        (QStringLiteral(TARVEX_FIXTURES_DIR "/editors/settings/") + name + ".sbd").toStdString());
}

QByteArray scrambled(QByteArray text)
{
    return modSettings::ScramblePassword(text);
}

QByteArray section(const QByteArray& text, const char* name)
{
    return setfile::SectionText(text, name);
}

// The first section in which two set texts differ, with both bodies, or "" when no
// section does: a failing comparison then names the section.
QByteArray sectionDifference(const QByteArray& actual, const QByteArray& expected)
{
    for (const char* s :
        { "STATS", "GENERAL", "TIMESTAMP", "SCHEDULER", "FILES", "VERSIONS", "DEST1", "DEST2", "DEST3" }) {
        if (section(actual, s) != section(expected, s))
            return QByteArray(s) + ": " + section(actual, s) + " | expected: " + section(expected, s);
    }
    return {};
}

} // namespace

class tstSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)) };
    testsupport::FakeEditorHost m_host;

    std::filesystem::path setFile(const QByteArray& name) const { return setfile::SetFilePath(name); }
    QByteArray fileText(const QByteArray& name) const { return testsupport::readFile(setFile(name)); }

    // Puts the fixture into data/ and loads it as the main window does.
    void install(const QString& name, const QByteArray& text = {})
    {
        testsupport::writeFile(setFile(name.toUtf8()), text.isEmpty() ? fixture(name) : text);
    }
    void load(const QByteArray& name)
    {
        const setreader::LoadedSet set = setreader::ReadSet(name, fileText(name));
        CurrentSet = set.record;
        CurrentSetText = set.text;
        globalfiles = set.files;
        globalVersions = set.versions;
    }
    frmSettings* open(const QByteArray& name)
    {
        install(QString::fromUtf8(name));
        load(name);
        frmSettings* dialog = frmSettings::Open();
        return dialog;
    }
    QStringList shownPrompts() const
    {
        QStringList prompts;
        for (const platform::ShownMessage& m : m_msgBox->shown())
            prompts << m.prompt;
        return prompts;
    }
    static void chooseTab(frmSettings* dialog, int tab)
    {
        QTest::mouseClick(dialog->TSMenu, Qt::LeftButton, {}, dialog->TSMenu->tabRect(tab).center());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); // the page shown is laid out
    }

private slots:
    void initTestCase()
    {
        platform::Clock::setInstance(&m_clock);
        editors::setHost(&m_host);
        modQuillon::InitBranding();
        modQuillon::SkinEnabled = false; // no skin object in the tests
    }
    void cleanupTestCase()
    {
        editors::setHost(nullptr);
        platform::Clock::setInstance(nullptr);
    }
    void init()
    {
        testsupport::ResetGlobals();
        platform::Clock::setInstance(&m_clock);
        m_home = std::make_unique<testsupport::TempHome>();
        platform::baseSubFolder("data");
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_host.calls.clear();
    }
    void cleanup()
    {
        frmSettings::Unload();
        QVERIFY(!frmSettings::loaded());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_msgBox.reset();
        m_home.reset();
    }

    // OK without a change writes the set back byte for byte, apart from the values the
    // dialog always rewrites in its own form (listed per set); the old file becomes .bak.
    void unchangedRoundTrip_data()
    {
        QTest::addColumn<QString>("set");
        QTest::addColumn<QByteArray>("after");               // appended to the fixture: the empty line the store leaves
        QTest::addColumn<QList<QByteArrayList>>("rewrites"); // {line before, line after}
        QTest::newRow("folder, FTP and e-mail; weekly; timestamps; Blowfish; run results")
            << "Docs" << QByteArray() << QList<QByteArrayList> { { "FTPPassive=True", "FTPPassive=1" } };
        QTest::newRow("monthly, one archive per file, keep for a period")
            << "Photos" << QByteArray() << QList<QByteArrayList> {};
        QTest::newRow("the empty line after the last section stays")
            << "Photos" << QByteArray("\r\n") << QList<QByteArrayList> {};
        QTest::newRow("schedule off, password not in ASCII, no Quality key")
            << "Notes" << QByteArray()
            << QList<QByteArrayList> { { "StartDate=", "StartDate=05/03/2026" },
                   { "StartTime=", "StartTime=14:00:00" } };
    }
    void unchangedRoundTrip()
    {
        QFETCH(QString, set);
        QFETCH(QByteArray, after);
        QFETCH(QList<QByteArrayList>, rewrites);
        const QByteArray name = set.toUtf8();
        install(set, fixture(set) + after);
        load(name);
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Backup Item properties - ") + set);
        QCOMPARE(dialog->lblStep->text(), QStringLiteral("2"));

        QByteArray expected = fixture(set) + after;
        for (const QByteArrayList& rewrite : rewrites) {
            const QByteArray before = rewrite[0] + "\r\n";
            QVERIFY2(expected.count(before) == 1, rewrite[0].constData());
            expected.replace(before, rewrite[1] + "\r\n");
        }
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY2(m_msgBox->shown().empty(), qPrintable(shownPrompts().join('|')));
        const QByteArray written = fileText(name);
        QCOMPARE(sectionDifference(written, expected), QByteArray());
        QCOMPARE(written, expected);
        QCOMPARE(testsupport::readFile(setFile(name).string() + ".bak"), fixture(set) + after);
        QCOMPARE(m_host.calls, QStringList { "LoadBackupSets" });
        QVERIFY(!frmSettings::loaded());

        // What was written loads again and shows the same pages.
        load(name);
        QVERIFY(frmSettings::Open());
        QCOMPARE(fileText(name), written);
    }

    // The pages show the loaded set: sources ticked, rows with their Tags (the FTP password
    // scrambled once), the stored options.
    void fillShowsTheSet()
    {
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        QCOMPARE(dialog->tvBackupList->topLevelItemCount(), 3);
        QCOMPARE(dialog->tvBackupList->topLevelItem(1)->text(0), QStringLiteral("/srv/docs/letters/old.txt"));
        QCOMPARE(dialog->tvBackupList->topLevelItem(2)->checkState(0), Qt::Checked);
        QCOMPARE(dialog->tvBackupList->currentItem(), dialog->tvBackupList->topLevelItem(0));
        QCOMPARE(dialog->txtExcludeMasks->text(), QStringLiteral("*.tmp;*.bak"));
        QCOMPARE(dialog->lvDestinations->topLevelItemCount(), 3);
        QCOMPARE(dialog->lvDestinations->topLevelItem(1)->data(0, Qt::UserRole).toByteArray(),
            "ftp.example.net~!~21~!~anna~!~" + scrambled("pa55") + "~!~/sets~!~1");
        QVERIFY(dialog->optRotation[1]->isChecked());
        QVERIFY(dialog->chkTimestamps->isChecked());
        QVERIFY(dialog->cmdTimestampsSettings->isEnabled());
        QCOMPARE(dialog->lblTSFormat->text(), QStringLiteral("yyyy-mm-dd"));
        QCOMPARE(dialog->lblTSDeleteParam0->text(), QStringLiteral("5"));
        QVERIFY(dialog->optCompressionType[1]->isChecked());
        QVERIFY(dialog->txtZIPName->isEnabled());
        QCOMPARE(dialog->cmbProtection->currentIndex(), 1);
        QVERIFY(dialog->txtBFPassword->isEnabled());
        QCOMPARE(dialog->txtBFConfirmation->text(), QStringLiteral("s3cret"));
        QVERIFY(dialog->optBackupType[0]->isChecked());
        QVERIFY(dialog->pctStep6->chkScheduler->isChecked());
        QVERIFY(dialog->pctStep6->tvScheduleWeek->isVisibleTo(dialog->pctStep6));
        QCOMPARE(dialog->pctStep6->state().week,
            (std::array<bool, 7> { true, false, false, false, true, false, false }));
        QCOMPARE(dialog->findChild<QMenu*>(QStringLiteral("mnuSelectDest")) != nullptr, true);
        QCOMPARE(dialog->chkToFolders->text(), QStringLiteral("Check1"));

        // Details of the FTP row show the plain password and the passive tick.
        dialog->lvDestinations->setCurrentItem(dialog->lvDestinations->topLevelItem(1));
        QString shownPassword;
        bool passive = false;
        modal::whenShown<frmAddFTP>([&](frmAddFTP* ftp) {
            shownPassword = ftp->txtFTPPassword->text();
            passive = ftp->chkFTPPassive->isChecked();
            ftp->cmdCancel_Click();
        });
        dialog->cmdDestDetails_Click();
        QCOMPARE(shownPassword, QStringLiteral("pa55"));
        QVERIFY(passive);
    }

    // A password without an ASCII letter, digit or mark is stored scrambled like any other
    // and comes back as it was typed.
    void passwordNotInAsciiShowsPlain()
    {
        frmSettings* dialog = open("Notes");
        QVERIFY(dialog);
        const auto fields = destinations::FtpFromTag(
            dialog->lvDestinations->topLevelItem(0)->data(0, Qt::UserRole).toByteArray());
        QCOMPARE(fields.password, QByteArray("пароль"));
        QVERIFY(!fields.passive);
    }

    // One change on one page: exactly that key's line changes.
    void oneChangePerPage_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("sources: exclude masks") << 2 << QByteArray("Exclude=*.tmp;*.bak") << QByteArray("Exclude=*.o");
        QTest::newRow("destinations: rotation") << 3 << QByteArray("RotationType=2") << QByteArray("RotationType=1");
        QTest::newRow("timestamps: switched off") << 4 << QByteArray("UseTimeStamp=-1") << QByteArray("UseTimeStamp=0");
        QTest::newRow("compression: none") << 5 << QByteArray("Compression=1") << QByteArray("Compression=0");
        QTest::newRow("schedule: not repeated") << 6 << QByteArray("Repeat=-1") << QByteArray("Repeat=0");
    }
    void oneChangePerPage()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        chooseTab(dialog, page - 2);
        QCOMPARE(dialog->lblStep->text(), QString::number(page));
        switch (page) {
        case 2: dialog->txtExcludeMasks->setText(QStringLiteral("*.o")); break;
        case 3: QTest::mouseClick(dialog->optRotation[0], Qt::LeftButton); break;
        case 4:
            QTest::mouseClick(dialog->chkTimestamps, Qt::LeftButton);
            QVERIFY(!dialog->cmdTimestampsSettings->isEnabled());
            break;
        case 5:
            QTest::mouseClick(dialog->optCompressionType[0], Qt::LeftButton);
            QVERIFY(!dialog->txtZIPName->isEnabled());
            break;
        case 6:
            // On its box: a check box that fills the page's width takes clicks on its box and caption only.
            QTest::mouseClick(dialog->pctStep6->chkRepeat, Qt::LeftButton, {},
                QPoint(8, dialog->pctStep6->chkRepeat->height() / 2));
            QVERIFY(!dialog->pctStep6->tvScheduleWeek->isVisible());
            break;
        }
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY2(m_msgBox->shown().empty(), qPrintable(shownPrompts().join('|')));
        QByteArray expected = fixture("Docs").replace("FTPPassive=True", "FTPPassive=1");
        QCOMPARE(expected.count(before + "\r\n"), 1);
        expected.replace(before + "\r\n", after + "\r\n");
        QCOMPARE(sectionDifference(fileText("Docs"), expected), QByteArray());
        QCOMPARE(fileText("Docs"), expected);
    }

    // An unticked source goes, the kept ones keep their own last-run fields (a file inside a
    // kept folder too); removing a destination renumbers the sections after it.
    void sourcesAndDestinationsRebuilt()
    {
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->tvBackupList->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        chooseTab(dialog, 1);
        dialog->lvDestinations->setCurrentItem(dialog->lvDestinations->topLevelItem(0));
        QTest::mouseClick(dialog->cmdRemoveDest, Qt::LeftButton);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        const QByteArray text = fileText("Docs");
        QCOMPARE(section(text, "FILES"),
            QByteArray("\r\n/srv/docs/letters/old.txt\t46085.1041666667\t120\r\n/srv/docs/scans\r\n"));
        QCOMPARE(modGeneral::ExtractItem(text, "DestCount"), QByteArray("2"));
        QCOMPARE(modGeneral::ExtractItem(section(text, "DEST1"), "Type"), QByteArray("2"));
        QCOMPARE(modGeneral::ExtractItem(section(text, "DEST2"), "EmailID"), QByteArray("owner@example.test"));
        QVERIFY(!setfile::FindSection(text, "DEST3").found());
        QCOMPARE(section(text, "VERSIONS"), section(fixture("Docs"), "VERSIONS"));
    }

    // A source taken out of the set (unticked), or removed and added again, starts with no disk
    // remembered; the source kept keeps its own.
    void sourcesTakenOutForgetTheirDisks()
    {
        const QByteArrayList sources { "/srv/docs/letters", "/srv/docs/letters/old.txt", "/srv/docs/scans" };
        install(QStringLiteral("Docs"));
        sourcemounts::Memory memory("Docs");
        for (const QByteArray& source : sources)
            memory.keep(source, { "/srv", {} });
        QCOMPARE(memory.save(), QString());
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->tvBackupList->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
        dialog->tvBackupList->setCurrentItem(dialog->tvBackupList->topLevelItem(2));
        QTest::mouseClick(dialog->cmdRemove, Qt::LeftButton);
        dialog->StickIconOntoListView(sources[2]);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY2(m_msgBox->shown().empty(), qPrintable(shownPrompts().join('|')));
        QCOMPARE(section(fileText("Docs"), "FILES"),
            QByteArray("\r\n/srv/docs/letters\t46085.1041666667\t52044\r\n/srv/docs/scans\r\n"));
        const sourcemounts::Memory after("Docs");
        QCOMPARE(after.of(sources[0]), std::optional<sourcemounts::Remembered>({ "/srv", {} }));
        QCOMPARE(after.of(sources[1]), std::nullopt);
        QCOMPARE(after.of(sources[2]), std::nullopt);
    }

    // A source added to the list gets its type's icon from its name and status alone: neither a
    // file whose bytes tell another type nor a pipe at a file's name is opened (a source on a
    // share that does not answer would hold the window).
    void sourceIconsReadNoSource()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QByteArray at = QFile::encodeName(folder.path());
        testsupport::writeFile((at + "/scan").toStdString(), "%PDF-1.4\n");
        QCOMPARE(::mkfifo((at + "/notes.txt").constData(), 0600), 0);
        FolderOpens opens(at);
        QVERIFY(opens.watching());
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        for (const QByteArray name : { "scan", "notes.txt" })
            dialog->StickIconOntoListView(at + '/' + name);
        QCOMPARE(opens.taken(), QByteArrayList());
        const int count = dialog->tvBackupList->topLevelItemCount();
        for (int row = count - 2; row < count; ++row)
            QVERIFY(!dialog->tvBackupList->topLevelItem(row)->icon(0).isNull());
    }

    // Opened on A; meanwhile a run of A records its outcome in A's file and the main window
    // loads B: OK writes A only, keeping what the run wrote, and leaves B alone.
    void writesTheSetItWasOpenedFor()
    {
        install("Photos");
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        QTest::mouseClick(dialog->optRotation[0], Qt::LeftButton);

        QByteArray runText = fileText("Docs");
        runText = modGeneral::ReplaceValue(runText, "Status", "FAILURE (Destination1 LAN = FAILURE) disk full");
        runText.replace("<VERSIONS>\r\n",
            "<VERSIONS>\r\nLAN|/backup/docs/2026-03-05|/backup/docs/2026-03-05/Docs.zip.bf|05/03/2026 "
            "02:30:41|2|1|1|s3cret\r\n");
        runText.replace("/srv/docs/scans\r\n", "/srv/docs/scans\t46086.1\t77\r\n");
        testsupport::writeFile(setFile("Docs"), runText);
        load("Photos");
        const QByteArray photos = fileText("Photos");

        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY2(m_msgBox->shown().empty(), qPrintable(shownPrompts().join('|')));
        QCOMPARE(fileText("Photos"), photos);
        QByteArray expected = runText;
        expected.replace("FTPPassive=True", "FTPPassive=1").replace("RotationType=2", "RotationType=1");
        QCOMPARE(fileText("Docs"), expected);
    }

    // While a run holds the one run guard, Apply is refused with a message; the dialog
    // stays with its edits and a later OK writes them.
    void applyDuringARunIsRefused()
    {
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->txtIncludeMasks->setText(QStringLiteral("*.txt"));
        {
            const platform::RunGuard run(QStringLiteral("backup of Docs"));
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
            QCOMPARE(shownPrompts(),
                QStringList {
                    "A backup, restore or clean-up is running. Please apply the settings when it has finished." });
            QCOMPARE(fileText("Docs"), fixture("Docs"));
            QCOMPARE(frmSettings::loaded(), dialog);
            QVERIFY(m_host.calls.isEmpty());
        }
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(modGeneral::ExtractItem(fileText("Docs"), "Include"), QByteArray("*.txt"));
        QVERIFY(!frmSettings::loaded());
    }

    // A data folder that cannot be written: the failure is shown, nothing is reported as
    // saved, and the dialog stays open with the user's edits.
    void readOnlyDataFolderKeepsTheDialog()
    {
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->txtIncludeMasks->setText(QStringLiteral("*.txt"));
        const QString data = QString::fromStdString(setFile("Docs").parent_path().string());
        QFile::setPermissions(data, QFile::ReadOwner | QFile::ExeOwner);
        {
            runfixture::WithoutWriteOverride asUser;
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        }
        QFile::setPermissions(data, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(m_msgBox->shown().size(), size_t(1));
        QVERIFY2(shownPrompts().first().startsWith("The settings of \"Docs\" could not be saved.\r\n\r\n"),
            qPrintable(shownPrompts().first()));
        QCOMPARE(fileText("Docs"), fixture("Docs"));
        QVERIFY(m_host.calls.isEmpty());
        QCOMPARE(frmSettings::loaded(), dialog);
        QCOMPARE(dialog->txtIncludeMasks->text(), QStringLiteral("*.txt"));
    }

    // A set file damaged after the dialog opened: Apply refuses it and writes nothing.
    void damagedFileIsNotWritten_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");
        QTest::newRow("no FILES") << QByteArray("<FILES>\r\n") << QByteArray("<FILEZ>\r\n");
        QTest::newRow("FILES not closed") << QByteArray("</FILES>\r\n") << QByteArray();
        QTest::newRow("VERSIONS not closed") << QByteArray("</VERSIONS>\r\n") << QByteArray();
        QTest::newRow("file emptied") << fixture("Docs") << QByteArray();
    }
    void damagedFileIsNotWritten()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        const QByteArray damaged = fixture("Docs").replace(from, to);
        testsupport::writeFile(setFile("Docs"), damaged);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(m_msgBox->shown().size(), size_t(1));
        QVERIFY(shownPrompts().first().startsWith("The settings of \"Docs\" could not be saved."));
        QCOMPARE(fileText("Docs"), damaged);
        QCOMPARE(frmSettings::loaded(), dialog);
    }

    // A stored value the pages cannot show: the user is told which, nothing opens, and
    // nothing can write the pages' defaults over the set.
    void valueOutOfRangeOpensNothing()
    {
        install("Broken");
        load("Broken");
        QVERIFY(!frmSettings::Open());
        QCOMPARE(m_msgBox->shown().size(), size_t(1));
        QVERIFY2(shownPrompts().first().contains("RotationType=0"), qPrintable(shownPrompts().first()));
        QVERIFY(!frmSettings::loaded());
        QCOMPARE(fileText("Broken"), fixture("Broken"));
    }

    // Page checks: OK with no sources and a tab change from an incomplete page are refused.
    void incompletePageStays()
    {
        frmSettings* dialog = open("Photos");
        QVERIFY(dialog);
        dialog->tvBackupList->setCurrentItem(dialog->tvBackupList->topLevelItem(0));
        QTest::mouseClick(dialog->cmdRemove, Qt::LeftButton);
        chooseTab(dialog, 2);
        QCOMPARE(dialog->TSMenu->currentIndex(), 0);
        QCOMPARE(dialog->lblStep->text(), QStringLiteral("2"));
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(shownPrompts(), QStringList(2, QStringLiteral("Please specify the files to be processed.")));
        QCOMPARE(fileText("Photos"), fixture("Photos"));
        QCOMPARE(frmSettings::loaded(), dialog);
    }

    // The save judges a folder destination in the layout the tabs hold: copies without
    // timestamps would land inside a source the folder holds, and the refusal names the path
    // a run would write; with timestamps the same destinations are saved.
    void copiesJudgedInTheLayoutSaved()
    {
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->addSourceNodes({ "/b/b" });
        destinationrows::SetRow(new QTreeWidgetItem(dialog->lvDestinations), destinations::FolderRow("/b"));
        dialog->chkTimestamps->setChecked(false);
        dialog->optCompressionType[2]->setChecked(true);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(shownPrompts().size(), 1);
        QVERIFY2(shownPrompts()[0].contains("the copies of /b/b would be written inside it (/b/b/b)"),
            qPrintable(shownPrompts()[0]));
        QCOMPARE(fileText("Docs"), fixture("Docs"));

        dialog->chkTimestamps->setChecked(true);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(shownPrompts().size(), 1);
        QVERIFY(section(fileText("Docs"), "FILES").contains("\r\n/b/b\r\n"));
    }

    // A set that runs once and has run keeps its past start: the Scheduling tab can be left
    // and OK takes it; a start newly set in the past is still refused.
    void pastOneOffStartOfARunSet()
    {
        QByteArray text = fixture("Notes");
        text.replace("Scheduler=0\r\n", "Scheduler=-1\r\n");
        text.replace("Ran=0\r\n", "Ran=-1\r\n");
        text.replace("StartDate=\r\n", "StartDate=01/03/2026\r\n");
        text.replace("StartTime=\r\n", "StartTime=09:00:00\r\n");
        install(QStringLiteral("Notes"), text);
        load("Notes");
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        chooseTab(dialog, 4);
        QCOMPARE(dialog->lblStep->text(), QStringLiteral("6"));
        chooseTab(dialog, 0);
        QCOMPARE(dialog->lblStep->text(), QStringLiteral("2"));
        chooseTab(dialog, 4);
        dialog->pctStep6->dtTime->setTime(QTime(10, 0));
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(shownPrompts(), QStringList { pagerules::kPastStartText });
        dialog->pctStep6->dtTime->setTime(QTime(9, 0));
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(shownPrompts(), QStringList { pagerules::kPastStartText });
        QVERIFY(!frmSettings::loaded());
    }

    // A value the file's line cannot hold is refused by name and nothing is written.
    void unstorableValueIsRefused()
    {
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->txtBFPassword->setText(QStringLiteral("a|b"));
        dialog->txtBFConfirmation->setText(QStringLiteral("a|b"));
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(m_msgBox->shown().size(), size_t(1));
        QVERIFY2(shownPrompts().first().contains("BFPassword"), qPrintable(shownPrompts().first()));
        QVERIFY(!shownPrompts().first().contains("a|b"));
        QCOMPARE(fileText("Docs"), fixture("Docs"));
    }

    // Cancel writes nothing; a second Open while the dialog is up brings the same dialog
    // forward without filling it again.
    void cancelAndReopen()
    {
        install("Photos");
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->txtIncludeMasks->setText(QStringLiteral("*.txt"));
        load("Photos");
        QCOMPARE(frmSettings::Open(), dialog);
        QCOMPARE(dialog->txtIncludeMasks->text(), QStringLiteral("*.txt"));
        QCOMPARE(dialog->setName(), QByteArray("Docs"));
        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
        QVERIFY(!frmSettings::loaded());
        QCOMPARE(fileText("Docs"), fixture("Docs"));
        QVERIFY(m_host.calls.isEmpty());
    }

    // The text Apply has the set file's writer make, from set texts that show each rule.
    void buildTextRefusals_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QByteArray>("source"); // a further ticked source, when not empty
        QTest::addColumn<QByteArray>("tag");    // the folder row's Tag, when not empty
        const QByteArray good = fixture("Photos");
        QTest::newRow("no FILES") << QByteArray(good).replace("<FILES>", "<SOURCES>") << 1 << QByteArray()
                                  << QByteArray();
        QTest::newRow("versions before FILES")
            << QByteArray(good).replace("<FILES>", "<VERSIONS>\r\n</VERSIONS>\r\n\r\n<FILES>") << 1 << QByteArray()
            << QByteArray();
        QTest::newRow("destination before FILES")
            << QByteArray(good).replace("<FILES>", "<DEST9>\r\nType=1\r\n</DEST9>\r\n\r\n<FILES>") << 1 << QByteArray()
            << QByteArray();
        QTest::newRow("31 destinations") << good << 31 << QByteArray() << QByteArray();
        QTest::newRow("source name with a line break") << good << 1 << QByteArray("/home/anna/a\nb") << QByteArray();
        QTest::newRow("source name with a TAB") << good << 1 << QByteArray("/home/anna/a\tb") << QByteArray();
        QTest::newRow("folder with \"|\"") << good << 1 << QByteArray() << QByteArray("/media/a|b");
    }
    void buildTextRefusals()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, rows);
        QFETCH(QByteArray, source);
        QFETCH(QByteArray, tag);
        install("Photos");
        load("Photos");
        setsettings::Pages pages = setsettings::PagesOf(CurrentSet, CurrentSetText, globalfiles, m_clock.now());
        const auto write = [](const QByteArray& fileText, const setsettings::Pages& values) {
            return setfile::WriteSettings(fileText, setsettings::SetOf(values), setsettings::SourcesOf(values));
        };
        QCOMPARE(write(fixture("Photos"), pages), fixture("Photos")); // as loaded: itself
        while (pages.rows.size() < rows)
            pages.rows << destinations::FolderRow("/media/x");
        if (!source.isEmpty())
            pages.sources.push_back({ source, true });
        if (!tag.isEmpty())
            pages.rows[0] = destinations::FolderRow(tag);
        QVERIFY_THROWS_EXCEPTION(VbError, write(text, pages));
    }

    // Stored values the pages cannot show are refused by name before anything is filled.
    void valuesOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("rotation 0") << QByteArray("RotationType=0");
        QTest::newRow("rotation 3") << QByteArray("RotationType=3");
        QTest::newRow("compression 3") << QByteArray("Compression=3");
        QTest::newRow("protection 2") << QByteArray("ProtectData=2");
        QTest::newRow("backup type -1") << QByteArray("BackupType=-1");
    }
    void valuesOutOfRange()
    {
        QFETCH(QByteArray, line);
        const QByteArray key = line.left(line.indexOf('='));
        QByteArray text = fixture("Photos");
        const qsizetype at = setfile::FindKeyLine(text, key, 0, text.size());
        QVERIFY(at >= 0);
        text.replace(at, setfile::LineEnd(text, at) - at, line);
        install("Photos", text);
        load("Photos");
        try {
            setsettings::PagesOf(CurrentSet, CurrentSetText, globalfiles, m_clock.now());
            QFAIL("not refused");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 380);
            QVERIFY2(e.description.contains(QString::fromUtf8(line)), qPrintable(e.description));
        }
    }

    // Every tab laid out inside the dialog, above the buttons, nothing cut off; each tab is
    // also saved as a picture in the build folder for a person to look at.
    void layoutOfEveryTab()
    {
        frmSettings* dialog = open("Docs");
        QVERIFY(dialog);
        dialog->resize(dialog->minimumSize());
        QWidget* const pages[] = { dialog->pctStep2, dialog->pctStep3, dialog->pctStep4, dialog->pctStep5,
            dialog->pctStep6 };
        for (int tab = 0; tab < 5; ++tab) {
            chooseTab(dialog, tab);
            QWidget* page = pages[tab];
            QVERIFY(page->isVisible());
            const QRect pageArea(page->mapTo(dialog, QPoint(0, 0)), page->size());
            QVERIFY2(pageArea.bottom() < dialog->cmdOK->geometry().top(), qPrintable(QString::number(tab)));
            QVERIFY(dialog->rect().contains(dialog->cmdCancel->geometry()));
            for (QWidget* child : page->findChildren<QWidget*>()) {
                if (!child->isVisibleTo(page) || child->parentWidget() != page)
                    continue;
                const QRect area(child->mapTo(dialog, QPoint(0, 0)), child->size());
                QVERIFY2(pageArea.contains(area), qPrintable(child->objectName()));
                QVERIFY2(child->height() >= child->minimumSizeHint().height(), qPrintable(child->objectName()));
            }
            const QString picture = QCoreApplication::applicationDirPath()
                + QStringLiteral("/frmSettings-tab%1.png").arg(tab + 1);
            QVERIFY(dialog->grab().save(picture));
        }
    }

    // The backup type is not offered: every set is written as a full backup.
    void backupTypeWrittenFull()
    {
        install("Photos",
            fixture("Photos").replace("BackupType=0", "BackupType=1").replace("Incremental=False", "Incremental=True"));
        load("Photos");
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        QVERIFY(dialog->optBackupType[0]->isChecked());
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(fileText("Photos"), fixture("Photos"));
    }

    // A value written by hand that the dialog does not change goes back as it stood, whatever
    // it reads as. (With timestamps on, the loader refuses such a set before the dialog opens.)
    void handMadeValuesStay_data()
    {
        QTest::addColumn<QByteArray>("line"); // as the fixture holds it
        QTest::addColumn<QByteArray>("handMade");
        const QList<std::tuple<const char*, QByteArray, QByteArray>> edits {
            { "accuracy not a number", "Accurancy=3", "Accurancy=abc" },
            { "accuracy empty", "Accurancy=3", "Accurancy=" },
            { "format index not a number", "FormatIndex=3", "FormatIndex=x3" },
            { "retention mode empty", "DeleteBackups=2", "DeleteBackups=" },
            { "versions kept empty", "KeepVersions=7", "KeepVersions=" },
            { "versions kept not a number", "KeepVersions=7", "KeepVersions=seven" },
            { "a period written by hand", "KeepVersions=7", "KeepVersions=7\r\nKeepQuantity=ten" },
        };
        for (const auto& [name, line, handMade] : edits)
            QTest::newRow(name) << line << handMade;
    }
    void handMadeValuesStay()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, handMade);
        QByteArray text = fixture("Photos");
        QCOMPARE(text.count(line + "\r\n"), 1);
        text.replace(line + "\r\n", handMade + "\r\n");
        install("Photos", text);
        load("Photos");
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY2(m_msgBox->shown().empty(), qPrintable(shownPrompts().join('|')));
        QVERIFY(!frmSettings::loaded());
        QCOMPARE(sectionDifference(fileText("Photos"), text), QByteArray());
        QCOMPARE(fileText("Photos"), text);
    }

    // A set whose name its files or timestamp folders cannot carry (made by hand, or by an
    // older version) could never record a run: OK refuses with the name rule's text, the
    // dialog stays open and the file keeps what it held.
    void nameThatCannotRecordARun_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("250 characters") << QString(250, u'M');
        QTest::newRow("130 Cyrillic letters") << QString::fromUtf8("Ж").repeated(130);
        QTest::newRow("only blanks") << QStringLiteral("   ");
    }
    void nameThatCannotRecordARun()
    {
        QFETCH(QString, name);
        const QByteArray bytes = name.toUtf8();
        const QByteArray text = fixture("Photos").replace("ItemName=Photos", "ItemName=" + bytes);
        const bool fileFits = bytes.size() + 4 <= NAME_MAX; // else no set file of that name can be made
        if (fileFits)
            install(name, text);
        const setreader::LoadedSet set = setreader::ReadSet(bytes, text);
        CurrentSet = set.record;
        CurrentSetText = set.text;
        globalfiles = set.files;
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY(frmSettings::loaded());
        const std::optional<QString> refusal = pagerules::NameRefusal(name);
        QVERIFY(refusal);
        QCOMPARE(shownPrompts().size(), 1);
        QVERIFY2(shownPrompts().first().contains(*refusal), qPrintable(shownPrompts().first()));
        if (fileFits)
            QCOMPARE(fileText(bytes), text);
        QVERIFY(m_host.calls.isEmpty());
    }

    // A set that keeps 0 versions shows and writes at least 1.
    void retentionAtLeastOne()
    {
        install("Photos",
            fixture("Photos").replace("DeleteBackups=2\r\nKeepVersions=7", "DeleteBackups=1\r\nKeepVersions=0"));
        load("Photos");
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        QCOMPARE(dialog->lblTSDeleteParam0->text(), QStringLiteral("1"));
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QCOMPARE(modGeneral::ExtractItem(fileText("Photos"), "KeepVersions"), QByteArray("1"));
    }
};

QTEST_MAIN(tstSettings)
#include "tstSettings.moc"
