// The new-set wizard walked through its real controls offscreen: sources added by the
// folder picker, the file dialog and a drop; destinations through their dialogs; the
// pages' checks; Finish writing the set file byte for byte and listing it in the main
// window; a set that cannot be written.

#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/sourcelist.h"
#include "core/views.h"
#include "editors/SchedulePage.h"
#include "editors/frmAddFTP.h"
#include "editors/frmEmailAdd.h"
#include "editors/frmLanAdd.h"
#include "editors/frmTimeStampSettings.h"
#include "editors/frmWizard.h"
#include "editors/pagerules.h"
#include "editors/sourcetree.h"
#include "modal.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Both events go to the viewport, because an item view gets its mouse and drag events there and
// not on its outer frame. The URLs reach the tree in list order, so a test can tell which of them
// was refused.
void drop(SourceTree* tree, const QList<QUrl>& urls)
{
    // Both events hold a plain pointer to this data. It can live on the stack because sendEvent
    // delivers before it returns.
    QMimeData data;
    data.setUrls(urls);
    // As a drag from the desktop does: the drop goes where the entering drag was accepted.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &enter);
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &event);
}

// Reads column 0 of the top-level rows in display order. A source that ended up as a child of
// another row would be missing from the result, so comparing the list also checks that each source
// became a row of its own.
QStringList nodeTexts(const QTreeWidget* tree)
{
    QStringList texts;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        texts << tree->topLevelItem(i)->text(0);
    return texts;
}

// visualItemRect gives viewport coordinates and an empty rectangle for a row out of view, so the
// row is scrolled in first and the tree must be showing. The click lands in the middle of the row,
// not on its check box.
void clickRow(QTreeWidget* tree, int row)
{
    QTreeWidgetItem* item = tree->topLevelItem(row);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init before and cleanup
// after each test. The tests work the wizard's own widgets and then judge it by four traces: the
// prompts recorded by the scripted message box, the calls recorded by the fake host, the files in
// the data folder and the global NewSet.
class tstWizard : public QObject
{
    Q_OBJECT

private:
    // A fixed Thursday afternoon, so that the proposed start, the past-start check and the stored
    // dates come out the same on every run. The clock is installed by address and has to be
    // uninstalled before this object goes.
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)) };
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    std::unique_ptr<QTemporaryDir> m_src;
    // One host serves the whole class, so its list of calls grows from test to test unless init
    // empties it.
    testsupport::FakeEditorHost m_host;
    // Turns null by itself when the wizard is destroyed. That lets a test accept a wizard that was
    // either closed or deleted, and lets cleanup delete it without asking whether it still exists.
    QPointer<frmWizard> m_wizard;

    QString src(const QString& name) const { return m_src->filePath(name); }
    // Returns the texts shown since init, oldest first. The list is not emptied by reading, so
    // later checks in a test count the earlier prompts too.
    QStringList prompts() const
    {
        QStringList out;
        for (const auto& m : m_msgBox->shown())
            out << m.prompt;
        return out;
    }
    // The number comes from a label that is itself hidden but still carries the current step. A
    // text that is no number would give 0, which matches no page.
    int step() const { return m_wizard->lblStep->text().toInt(); }
    // The same button is Finish on step 7, so calling this there tries to write the set.
    void next() { QTest::mouseClick(m_wizard->cmdNext, Qt::LeftButton); }

    // Chooses a folder through the folder picker of the source page.
    void addFolderByPicker(const QString& folder)
    {
        // The answer is arranged before the trigger, because trigger() runs the connected slots at
        // once and a modal dialog opened there would hold it until answered.
        modal::answerFileDialog(folder);
        m_wizard->mnuFolder->trigger();
    }
    void addFolderDestination(const QString& folder)
    {
        // The lambda is registered first and runs while trigger() is still busy with the dialog.
        // It captures the folder by value and ends by pressing OK, which hands control back to the
        // wizard.
        modal::whenShown<frmLanAdd>([folder](frmLanAdd* d) {
            d->txtFolderBackup->setText(folder);
            QTest::mouseClick(d->cmdOK, Qt::LeftButton);
        });
        m_wizard->mnuLocalLANFolder->trigger();
    }
    // Builds the exact bytes a set file should hold. The source folder has a random name on each
    // run and the version changes with the project, so the fixture carries markers for both. The
    // path goes through encodeName to get the bytes the file system uses.
    QByteArray expected(const char* fixture) const
    {
        QByteArray bytes = testsupport::readFile(std::filesystem::path(TARVEX_FIXTURES_DIR) / "editors" / fixture);
        bytes.replace("@SRC@", QFile::encodeName(m_src->path()));
        bytes.replace("@VERSION@", TARVEX_PROJECT_VERSION);
        return bytes;
    }
    // The set name is the file stem unchanged: "Remote Set" is read from "Remote Set.sbd",
    // although its archive is called "Remote_Set.zip".
    QByteArray written(const char* name) const
    {
        return testsupport::readFile(platform::baseSubFolder("data") / (std::string(name) + ".sbd"));
    }

private slots:
    // Runs once before the first test. Branding has to be ready by then, since init takes the
    // application title from it.
    void initTestCase()
    {
        modQuillon::InitBranding();
        editors::setHost(&m_host);
    }
    // Both registrations point at members of this object, so they are withdrawn before it is
    // destroyed.
    void cleanupTestCase()
    {
        editors::setHost(nullptr);
        platform::Clock::setInstance(nullptr);
    }
    // The order matters. Globals are reset before AppTitle is assigned, and the clock, the
    // temporary home and the message box are in place before the wizard is made, because it reads
    // the time and the existing set files for its proposals.
    void init()
    {
        testsupport::ResetGlobals();
        platform::Clock::setInstance(&m_clock);
        AppTitle = modQuillon::AppTitleText();
        m_home = std::make_unique<testsupport::TempHome>();
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_src = std::make_unique<QTemporaryDir>();
        QDir(m_src->path()).mkpath("photos/2025");
        QDir(m_src->path()).mkpath("photoshop");
        testsupport::writeFile(src("notes.txt").toStdString(), "n");
        testsupport::writeFile(src("todo.txt").toStdString(), "t");
        // The clock is shared by all tests and opensOnFirstPage moves it to 23:40, so it is set
        // back here.
        m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
        m_host.calls.clear();
        NewSet = BackupSetRecord();
        // Since cleanup deletes the previous wizard, this one starts on step 1 with empty lists.
        m_wizard = frmWizard::instance();
        m_wizard->show();
    }
    // Runs after a failed test as well. The wizard goes first, while the message box and the home
    // folder it may use still exist. The source folder stays until the next init replaces it.
    void cleanup()
    {
        delete m_wizard.data();
        m_msgBox.reset();
        m_home.reset();
    }

    void opensOnFirstPage();
    void walkFolderSourcesAndFolderDestination();
    void walkFtpMailWeeklyEncrypted();
    void setThatCannotBeWrittenIsNotCreated();
    void sourcesNestByComponents();
    void filesByFileDialog();
    void thirtyFirstDestinationRefused();
    void backupFolderAndSourcesByOneRule();
    void copiesInASourceJudgedAtFinish();
    void encryptionNeedsPasswordTwice();
    void oneOffStartInThePastRefused();
    void nameChecks();
    void emailWithoutMailSettings();
    void backAndCancel();
};

void tstWizard::opensOnFirstPage()
{
    QCOMPARE(m_wizard->windowTitle(), QString("New Item Wizard - Step 1: Choose Item Type"));
    QCOMPARE(m_wizard->txtItemName->text(), QString("New Item"));
    QVERIFY(m_wizard->pctStep1->isVisible());
    QVERIFY(!m_wizard->pctStep2->isVisible());
    QVERIFY(!m_wizard->cmdBack->isEnabled());
    QCOMPARE(m_wizard->lblStep->text(), QString("1"));
    QVERIFY(m_wizard->lblStep->isHidden());
    // The start proposed for a schedule is the next full hour, never already past.
    QCOMPARE(m_wizard->pctStep6->dtDate->date(), QDate(2026, 3, 5));
    QCOMPARE(m_wizard->pctStep6->dtTime->time(), QTime(15, 0));
    QCOMPARE(m_wizard->pctStep6->tvScheduleWeek->topLevelItemCount(), 7);
    QCOMPARE(m_wizard->pctStep6->tvScheduleMonth->topLevelItemCount(), 31);
    // These widgets sit on a page that is not showing, where isVisible would be false in any case.
    // isHidden tells whether the widget itself was hidden.
    QVERIFY(m_wizard->txtBFPassword->isHidden());
    QVERIFY(m_wizard->lblPasswordMatch->isHidden());
    QVERIFY(!m_wizard->chkTimestamps->isChecked());
    QVERIFY(m_wizard->cmdTimestampsSettings->isEnabled());

    // Opened late in the evening, the proposed start is tomorrow at midnight.
    delete m_wizard.data();
    // The wizard must be gone before these files are made, so that the next one looks for a free
    // name with them present. Both "New Item.sbd" and "New Item 2.SBD" count as taken, the
    // capitals in the extension making no difference, which leaves "New Item 3".
    testsupport::writeFile(platform::baseSubFolder("data") / "New Item.sbd", "x");
    testsupport::writeFile(platform::baseSubFolder("data") / "New Item 2.SBD", "x");
    // From 23:40 the next full hour is 24:00, so the date has to move on to 6 March along with the
    // time going to 0:00.
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(23, 40)));
    m_wizard = frmWizard::instance();
    QCOMPARE(m_wizard->txtItemName->text(), QString("New Item 3"));
    QCOMPARE(m_wizard->pctStep6->dtDate->date(), QDate(2026, 3, 6));
    QCOMPARE(m_wizard->pctStep6->dtTime->time(), QTime(0, 0));
}

void tstWizard::walkFolderSourcesAndFolderDestination()
{
    m_wizard->txtItemName->setText("Docs");
    next();
    QCOMPARE(step(), 2);
    QCOMPARE(m_wizard->windowTitle(), QString("New Backup Set Wizard - Step 2: Choose Backup Files"));
    QVERIFY(m_wizard->cmdBack->isEnabled());

    addFolderByPicker(src("photos"));
    // The dropped items are judged one by one. The file is taken, while "photos/2025" already lies
    // inside the listed "photos" and is refused with a prompt, so one bad item does not spoil the
    // rest of the drop.
    drop(m_wizard->tvBackupList, { QUrl::fromLocalFile(src("notes.txt")), QUrl::fromLocalFile(src("photos/2025")) });
    QCOMPARE(nodeTexts(m_wizard->tvBackupList), (QStringList { src("photos"), src("notes.txt") }));
    QCOMPARE(prompts(), QStringList { sourcelist::kDuplicateText }); // the folder inside "photos"
    QCOMPARE(m_msgBox->shown()[0].style, int(platform::vbOKOnly));
    QCOMPARE(m_msgBox->shown()[0].title, QString());
    QCOMPARE(m_wizard->tvBackupList->topLevelItem(1)->checkState(0), Qt::Checked);
    next();
    QCOMPARE(step(), 3);

    addFolderDestination("/srv/backup/docs");
    QCOMPARE(m_wizard->lvDestinations->topLevelItemCount(), 1);
    QCOMPARE(m_wizard->lvDestinations->topLevelItem(0)->text(0), QString("LAN/Local Folder"));
    next();
    QCOMPARE(step(), 4);
    next();
    QCOMPARE(step(), 5);
    // The archive name is proposed from the item name even though no compression is chosen.
    QCOMPARE(m_wizard->txtZIPName->text(), QString("Docs.zip"));
    next();
    QCOMPARE(step(), 6);
    next();
    QCOMPARE(step(), 7);
    QCOMPARE(m_wizard->cmdNext->text(), QString("Finish"));
    // Steps 4 to 6 were passed with their defaults, and the report shows the result. There is no
    // encryption line here, unlike in the walk that sets a password.
    QCOMPARE(m_wizard->txtReport->toPlainText(),
        QString("Properties of the new item:\n"
                "  Item Name:   Docs\n"
                "  Item Type:   Backup\n"
                "  Location:    Local/LAN (/srv/backup/docs)\n"
                "  Backup Type: Full backup\n"
                "  Compression: None\n"));
    next();

    QCOMPARE(written("Docs"), expected("wizard-folder.sbd"));
    // The order counts: the main window reloads its list first, so that the new set is there to be
    // selected by name.
    QCOMPARE(m_host.calls, (QStringList { "LoadBackupSets", "SelectSetByName Docs" }));
    QVERIFY(m_wizard.isNull() || !m_wizard->isVisible());
    QCOMPARE(prompts().size(), 1); // only the refused drop
}

void tstWizard::walkFtpMailWeeklyEncrypted()
{
    // Without stored mail settings the e-mail destination is turned away before its dialog opens,
    // as emailWithoutMailSettings shows. The stored address is also what the dialog proposes
    // below.
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", "txtServer", "mail.example.test");
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", "txtEmailTo", "owner@example.test");

    m_wizard->txtItemName->setText("Remote Set");
    next();
    addFolderByPicker(src("photos"));
    // Unticked sources are not saved.
    drop(m_wizard->tvBackupList, { QUrl::fromLocalFile(src("todo.txt")) });
    m_wizard->tvBackupList->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    // An unticked source stays in the list but is painted in the palette's disabled text colour.
    QCOMPARE(m_wizard->tvBackupList->topLevelItem(1)->foreground(0).color(),
        m_wizard->palette().color(QPalette::Disabled, QPalette::Text));
    m_wizard->txtExcludeMasks->setText("*.tmp;*.bak");
    next();

    modal::whenShown<frmAddFTP>([](frmAddFTP* d) {
        d->txtFTPHost->setText("ftp.example.net");
        d->txtFTPPort->setText("2121");
        d->txtFTPUsername->setText("anna");
        d->txtFTPPassword->setText("pw");
        d->txtFTPFolder->setText("/sets");
        d->chkFTPPassive->setChecked(true);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    m_wizard->mnuFTPLocation->trigger();
    modal::whenShown<frmEmailAdd>([](frmEmailAdd* d) {
        QCOMPARE(d->txtEmail->text(), QString("owner@example.test"));
        d->txtSub->setText("Nightly backup");
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    m_wizard->mnuEmailAddress->trigger();
    QCOMPARE(m_wizard->lvDestinations->topLevelItemCount(), 2);
    m_wizard->optRotation[1]->click();
    next();

    m_wizard->chkTimestamps->click();
    modal::whenShown<frmTimeStampSettings>([](frmTimeStampSettings* d) {
        d->cmbAccurancy->setCurrentIndex(1);
        d->cmbTimestampFormat->setCurrentIndex(0);
        QTest::mouseClick(d->optRemoveVersions[1], Qt::LeftButton);
        d->txtVersions->setValue(5);
        QTest::mouseClick(d->cmdOK, Qt::LeftButton);
    });
    // The settings button works whether or not timestamps are ticked; opensOnFirstPage checks it
    // enabled with the box clear. Accepting the dialog updates the format label on the page.
    QTest::mouseClick(m_wizard->cmdTimestampsSettings, Qt::LeftButton);
    QCOMPARE(m_wizard->lblTSFormat->text(), QString("-yyyy_mm_dd-"));
    next();

    m_wizard->optCompressionType[1]->click();
    QVERIFY(m_wizard->txtZIPName->isEnabled());
    QCOMPARE(m_wizard->txtZIPName->text(), QString("Remote_Set.zip"));
    m_wizard->cmbProtection->setCurrentIndex(1);
    QVERIFY(m_wizard->txtBFPassword->isVisible());
    QVERIFY(m_wizard->txtBFConfirmation->isEnabled());
    // Typed key by key, as a user would. Unlike setText, this also raises textEdited.
    QTest::keyClicks(m_wizard->txtBFPassword, "s3cret");
    QTest::keyClicks(m_wizard->txtBFConfirmation, "s3cret");
    QVERIFY(m_wizard->PasswordsMatch);
    next();
    QCOMPARE(step(), 6);

    SchedulePage* page = m_wizard->pctStep6;
    page->chkScheduler->click();
    QVERIFY(page->dtDate->isEnabled());
    page->dtDate->setDate(QDate(2026, 3, 6));
    page->dtTime->setTime(QTime(2, 30));
    page->chkRepeat->click();
    // The second repeat choice is the weekly one: it brings up the weekday list and keeps the list
    // of month days away.
    page->optRepeat[1]->click();
    QVERIFY(page->tvScheduleWeek->isVisible());
    QVERIFY(!page->tvScheduleMonth->isVisible());
    // Rows count from Monday as 0, so 4 is Friday and 2 is Wednesday. Each click flips the row's
    // tick, which is why two clicks on Wednesday leave it out of the set.
    clickRow(page->tvScheduleWeek, 4); // Friday first, then Monday: stored in list order
    clickRow(page->tvScheduleWeek, 0);
    clickRow(page->tvScheduleWeek, 2); // Wednesday ticked and ...
    clickRow(page->tvScheduleWeek, 2); // ... unticked again
    next();
    QCOMPARE(step(), 7);
    QCOMPARE(m_wizard->txtReport->toPlainText(),
        QString("Properties of the new item:\n"
                "  Item Name:   Remote Set\n"
                "  Item Type:   Backup\n"
                "  Location:    FTP (ftp.example.net)\n"
                "               Email (owner@example.test)\n"
                "  Backup Type: Full backup\n"
                "  Compression: Single ZIP Archive\n"
                "  Encryption:  Blowfish\n"));
    next();

    QCOMPARE(written("Remote Set"), expected("wizard-ftp-mail.sbd"));
    QCOMPARE(m_host.calls, (QStringList { "LoadBackupSets", "SelectSetByName Remote Set" }));
    QVERIFY(prompts().isEmpty());
}

void tstWizard::setThatCannotBeWrittenIsNotCreated()
{
    m_wizard->txtItemName->setText("Blocked");
    next();
    addFolderByPicker(src("photos"));
    next();
    addFolderDestination("/srv/b");
    // Four steps lead from page 3 to page 7 without pressing Finish.
    for (int i = 0; i < 4; ++i)
        next();
    QCOMPARE(step(), 7);
    // Something now stands where the set file would go: the set cannot be written.
    const auto blocker = platform::baseSubFolder("data") / "Blocked.sbd";
    // A folder of that name can neither be opened as a file nor be replaced by renaming a file
    // onto it, and the file put inside keeps a plain remove from clearing it away.
    std::filesystem::create_directory(blocker);
    testsupport::writeFile(blocker / "inside", "x");
    next();
    QCOMPARE(prompts().size(), 1);
    QVERIFY(prompts()[0].startsWith("The backup set could not be created.\r\n\r\n"));
    QCOMPARE(m_msgBox->shown()[0].title, AppTitle);
    QVERIFY(m_wizard->isVisible());
    QVERIFY(m_wizard->pctStep7->isVisible());
    QCOMPARE(step(), 7);
    // After a failed write the main window is not told to reload or select anything, and the
    // wizard stays on step 7 with its entries for another try.
    QVERIFY(m_host.calls.isEmpty());

    // Once the way is clear, Finish creates it.
    std::filesystem::remove_all(blocker);
    next();
    QVERIFY(std::filesystem::is_regular_file(blocker));
    QCOMPARE(m_host.calls, (QStringList { "LoadBackupSets", "SelectSetByName Blocked" }));
}

void tstWizard::sourcesNestByComponents()
{
    next();
    addFolderByPicker(src("photos"));
    addFolderByPicker(src("photoshop")); // begins like "photos", lies elsewhere
    // Of the four items, "photos" is already listed, the folder around it would contain listed
    // sources, "notes.txt" is new and its second mention repeats it. That makes one new row and
    // three prompts, and shows that items are also compared with those taken earlier in the same
    // drop.
    drop(m_wizard->tvBackupList,
        { QUrl::fromLocalFile(src("photos")), QUrl::fromLocalFile(m_src->path()), QUrl::fromLocalFile(src("notes.txt")),
            QUrl::fromLocalFile(src("notes.txt")) });
    QCOMPARE(nodeTexts(m_wizard->tvBackupList), (QStringList { src("photos"), src("photoshop"), src("notes.txt") }));
    QCOMPARE(prompts(), (QStringList(3, sourcelist::kDuplicateText))); // same, around, same again

    // Removing: the last removal disables Remove, the next addition enables it.
    for (int i = 0; i < 3; ++i) {
        // Remove acts on the current row, so one is chosen each time. Row 0 is right in all three
        // rounds because the rows below move up.
        m_wizard->tvBackupList->setCurrentItem(m_wizard->tvBackupList->topLevelItem(0));
        QVERIFY(m_wizard->cmdRemove->isEnabled());
        QTest::mouseClick(m_wizard->cmdRemove, Qt::LeftButton);
    }
    QVERIFY(!m_wizard->cmdRemove->isEnabled());
    next();
    QCOMPARE(prompts().last(), QString(pagerules::kNoSourcesText));
    QCOMPARE(step(), 2);
    addFolderByPicker(src("photos"));
    QVERIFY(m_wizard->cmdRemove->isEnabled());
}

void tstWizard::filesByFileDialog()
{
    next();
    // The names are given relative to the folder, and the list must then show full paths.
    modal::answerFileDialog(m_src->path(), { "notes.txt", "todo.txt" });
    m_wizard->mnuFiles->trigger();
    QCOMPARE(nodeTexts(m_wizard->tvBackupList), (QStringList { src("notes.txt"), src("todo.txt") }));
    // A null answer stands for a cancelled dialog, which must leave the two rows as they are.
    modal::answerFileDialog(QString());
    m_wizard->mnuFiles->trigger();
    QCOMPARE(m_wizard->tvBackupList->topLevelItemCount(), 2);
}

void tstWizard::thirtyFirstDestinationRefused()
{
    // The rows "/d1" to "/d30" are put straight into the list, which spares thirty dialogs. Each
    // new item belongs to the tree it is constructed with.
    for (int i = 1; i <= 30; ++i)
        destinationrows::SetRow(new QTreeWidgetItem(m_wizard->lvDestinations),
            destinations::FolderRow("/d" + QByteArray::number(i)));
    bool opened = false;
    for (QAction* item : { m_wizard->mnuLocalLANFolder, m_wizard->mnuFTPLocation, m_wizard->mnuEmailAddress }) {
        // A zero timer fires once an event loop runs. If trigger() opened a dialog, the dialog's
        // own loop would fire it and find an active modal widget other than the wizard. The limit
        // has to be checked before any dialog appears, for all three kinds of destination.
        QTimer::singleShot(0, [&] { opened = opened || QApplication::activeModalWidget() != m_wizard; });
        item->trigger();
    }
    QCOMPARE(prompts(), QStringList(3, destinations::kTooManyText));
    QCOMPARE(m_wizard->lvDestinations->topLevelItemCount(), 30);
    QVERIFY(!opened);

    // With one removed there is room again.
    m_wizard->lvDestinations->setCurrentItem(m_wizard->lvDestinations->topLevelItem(29));
    // Removing the last row leaves 29, so the next folder is the thirtieth and is accepted.
    QTest::mouseClick(m_wizard->cmdRemoveDest, Qt::LeftButton);
    addFolderDestination("/d31");
    QCOMPARE(m_wizard->lvDestinations->topLevelItemCount(), 30);
}

// A backup folder inside a source is taken (the run leaves it out); one that is a source is
// refused, by the destination dialog and by the page check when the source comes later.
void tstWizard::backupFolderAndSourcesByOneRule()
{
    m_wizard->txtItemName->setText("Home");
    next();
    addFolderByPicker(src("photos"));
    next();
    addFolderDestination(src("photos/Backups"));
    addFolderDestination(src("photoshop"));
    QCOMPARE(prompts(), QStringList());
    QCOMPARE(m_wizard->lvDestinations->topLevelItemCount(), 2);
    next();
    QCOMPARE(step(), 4);

    QTest::mouseClick(m_wizard->cmdBack, Qt::LeftButton);
    QTest::mouseClick(m_wizard->cmdBack, Qt::LeftButton);
    QCOMPARE(step(), 2);
    // The folder is already a destination, yet adding it as a source is allowed here. The clash is
    // reported on leaving the page, which holds the wizard at step 2.
    addFolderByPicker(src("photoshop"));
    QCOMPARE(m_wizard->tvBackupList->topLevelItemCount(), 2);
    next();
    QCOMPARE(step(), 2);
    QCOMPARE(prompts().size(), 1);
    QVERIFY2(prompts()[0].startsWith("The backup folder " + src("photoshop") + " is the source " + src("photoshop")),
        qPrintable(prompts()[0]));
}

// A backup folder holding a source its copies would land in: pages 2 and 3 let it pass,
// since the timestamps and the compression come later; Finish judges it in the layout
// chosen, naming the path a run would write, and takes it once the copies go into
// timestamp folders.
void tstWizard::copiesInASourceJudgedAtFinish()
{
    // With a temporary folder /tmp/x, the backup folder is /tmp/x/d and the source
    // /tmp/x/d/tmp/x/d. A copy goes to the backup folder followed by the full source path, here
    // /tmp/x/d/tmp/x/d/tmp/x/d, which lies inside the source.
    const QString folder = src("d"), source = folder + folder; // copied to folder + source
    QVERIFY(QDir().mkpath(source));
    m_wizard->txtItemName->setText("Nested");
    next();
    addFolderByPicker(src("photos"));
    next();
    addFolderDestination(folder);
    QTest::mouseClick(m_wizard->cmdBack, Qt::LeftButton);
    addFolderByPicker(source);
    next();
    next();
    QCOMPARE(prompts(), QStringList());
    QCOMPARE(step(), 4);
    // Three steps reach page 7 and the fourth press is Finish, which is refused there.
    for (int i = 0; i < 4; ++i)
        next();
    QCOMPARE(step(), 7);
    QCOMPARE(prompts().size(), 1);
    QVERIFY2(prompts()[0].contains(" would be written inside it (" + folder + source + ")"), qPrintable(prompts()[0]));
    QVERIFY(m_host.calls.isEmpty());

    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(m_wizard->cmdBack, Qt::LeftButton);
    QCOMPARE(step(), 4);
    m_wizard->chkTimestamps->setChecked(true);
    // Again three steps and Finish. The prompt count staying at 1 shows that the timestamp folders
    // alone settled the objection.
    for (int i = 0; i < 4; ++i)
        next();
    QCOMPARE(prompts().size(), 1);
    QVERIFY(std::filesystem::is_regular_file(platform::baseSubFolder("data") / "Nested.sbd"));
    QCOMPARE(m_host.calls, (QStringList { "LoadBackupSets", "SelectSetByName Nested" }));
}

void tstWizard::encryptionNeedsPasswordTwice()
{
    m_wizard->txtItemName->setText("Secret");
    next();
    addFolderByPicker(src("photos"));
    next();
    addFolderDestination("/srv/b");
    next();
    next();
    QCOMPARE(step(), 5);
    m_wizard->cmbProtection->setCurrentIndex(1);
    // Pressed with both boxes empty, this brings the missing-password prompt. The next press, with
    // one box filled, brings the mismatch prompt instead.
    next();
    QTest::keyClicks(m_wizard->txtBFPassword, "one");
    QVERIFY(!m_wizard->PasswordsMatch);
    next();
    QTest::keyClicks(m_wizard->txtBFConfirmation, "one");
    QVERIFY(m_wizard->PasswordsMatch);
    QCOMPARE(prompts(), (QStringList { pagerules::kNoPasswordText, pagerules::kPasswordMismatchText }));
    QCOMPARE(step(), 5);
    // The archive name is checked although this test clicks no compression type.
    m_wizard->txtZIPName->setText("bad|name.zip");
    next();
    QCOMPARE(prompts().last(), QString(pagerules::kBadZipNameText));
    m_wizard->txtZIPName->setText("good.zip");
    next();
    QCOMPARE(step(), 6);
    // NewSet takes the page's values when Next is accepted, and ProtectData equals the chosen
    // index of the protection list.
    QCOMPARE(NewSet.BFPassword, QByteArray("one"));
    QCOMPARE(NewSet.ProtectData, int16_t(1));

    // Back to "No protection": the boxes go away and no password is kept.
    QTest::mouseClick(m_wizard->cmdBack, Qt::LeftButton);
    m_wizard->cmbProtection->setCurrentIndex(0);
    QVERIFY(m_wizard->txtBFPassword->isHidden());
    QVERIFY(m_wizard->lblPasswordMatch->isHidden());
    // The record still holds "one" until the page is left again, so this step has to come before
    // the check.
    next();
    QCOMPARE(NewSet.BFPassword, QByteArray());
}

void tstWizard::oneOffStartInThePastRefused()
{
    for (const char* name : { "Once" }) {
        m_wizard->txtItemName->setText(name);
        next();
        addFolderByPicker(src("photos"));
        next();
        addFolderDestination("/srv/b");
        for (int i = 0; i < 3; ++i)
            next();
    }
    QCOMPARE(step(), 6);
    SchedulePage* page = m_wizard->pctStep6;
    page->chkScheduler->click();
    // The date stays at the proposed 5 March, so 14:00 is seven minutes gone on the test clock.
    page->dtTime->setTime(QTime(14, 0)); // today, before 14:07
    next();
    QCOMPARE(prompts(), QStringList { pagerules::kPastStartText });
    QCOMPARE(step(), 6);
    // Repeated schedules may start in the past: the scheduler finds the next run.
    page->chkRepeat->click();
    next();
    QCOMPARE(step(), 7);
    QTest::mouseClick(m_wizard->cmdBack, Qt::LeftButton);
    QCOMPARE(m_wizard->cmdNext->text(), QString("Next >"));
    // This second click makes the schedule a one-off again, so the start is judged once more. At
    // 14:07:09 a start of 14:08 still lies ahead and passes.
    page->chkRepeat->click();
    page->dtTime->setTime(QTime(14, 8));
    next();
    QCOMPARE(step(), 7);
    // The time is stored with seconds and the date with the day first: 5 March becomes
    // "05/03/2026".
    QCOMPARE(NewSet.StartTime, QByteArray("14:08:00"));
    QCOMPARE(NewSet.StartDate, QByteArray("05/03/2026"));
}

void tstWizard::nameChecks()
{
    testsupport::writeFile(platform::baseSubFolder("data") / "Taken.sbd", "x");
    testsupport::writeFile(platform::baseSubFolder("data") / "Docs.SBD", "x"); // the store's set "Docs"
    // Names whose set files or timestamp folders could not be made: counted in bytes.
    const QString longLatin(250, u'M');
    // Each of these letters takes two bytes in UTF-8, so 130 of them make 260 bytes and exceed the
    // limit with far fewer characters than the Latin name.
    const QString longCyrillic = QString::fromUtf8("Ж").repeated(130);
    // The order matches the prompts expected below. An empty name gets the general name text,
    // while one made of blanks has a text of its own.
    for (const QString& name : { QString(), QStringLiteral("Taken"), QStringLiteral("Docs"), QStringLiteral("a:b"),
             QStringLiteral(".hidden"), longLatin, longCyrillic, QStringLiteral("   ") }) {
        m_wizard->txtItemName->setText(name);
        next();
        QCOMPARE(step(), 1);
    }
    // The limit is taken from the rule itself, so the expected text follows it if the limit
    // changes.
    const auto tooLong = [](qsizetype bytes) {
        return QString(pagerules::kLongNameText).arg(pagerules::MaxNameBytes()).arg(bytes);
    };
    QCOMPARE(prompts(),
        (QStringList { pagerules::kNameText, pagerules::kNameText, pagerules::kNameText, pagerules::kNameText,
            pagerules::kHiddenNameText, tooLong(250), tooLong(260), pagerules::kBlankNameText }));
    QCOMPARE(m_msgBox->shown()[0].style, platform::vbExclamation | platform::vbOKOnly);
    QCOMPARE(m_msgBox->shown()[0].title, AppTitle);
    // A pasted line break is refused where it is typed.
    m_wizard->txtItemName->setText("Fresh");
    QGuiApplication::clipboard()->setText("Two\nlines");
    m_wizard->txtItemName->setFocus();
    // With everything selected, an accepted paste would replace "Fresh". The unchanged text shows
    // that the whole paste is refused, not just cut at the line break.
    m_wizard->txtItemName->selectAll();
    QTest::keyClick(m_wizard->txtItemName, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(m_wizard->txtItemName->text(), QString("Fresh"));
    next();
    QCOMPARE(step(), 2);
    QCOMPARE(NewSet.ItemName, QByteArray("Fresh"));
}

void tstWizard::emailWithoutMailSettings()
{
    next();
    addFolderByPicker(src("photos"));
    next();
    m_wizard->mnuEmailAddress->trigger();
    QCOMPARE(prompts(),
        QStringList { "SMTP email settings have not been entered yet.\r\n"
                      "Please enter email details before using this type of destination" });
    // After the prompt the wizard asks the host for the preferences. The fake host enters no
    // settings, so no destination is added. The test relies on none being left over from
    // walkFtpMailWeeklyEncrypted, which saves some.
    QCOMPARE(m_host.calls, QStringList { "ShowPreferencesModal" });
    QCOMPARE(m_wizard->lvDestinations->topLevelItemCount(), 0);
}

void tstWizard::backAndCancel()
{
    m_wizard->txtItemName->setText("My Set");
    next();
    addFolderByPicker(src("photos"));
    next();
    addFolderDestination("/srv/b");
    next();
    next();
    QCOMPARE(m_wizard->txtZIPName->text(), QString("My_Set.zip"));
    // Four steps back from page 5 reach page 1, whose title now differs from the one the wizard
    // opened with.
    for (int i = 0; i < 4; ++i)
        QTest::mouseClick(m_wizard->cmdBack, Qt::LeftButton);
    QCOMPARE(step(), 1);
    QCOMPARE(m_wizard->windowTitle(), QString("New Backup Set Wizard - Step 1: Name Your Backup"));
    QVERIFY(!m_wizard->cmdBack->isEnabled());
    m_wizard->txtItemName->setText("Renamed");
    for (int i = 0; i < 4; ++i)
        next();
    QCOMPARE(m_wizard->txtZIPName->text(), QString("My_Set.zip")); // kept once filled

    // The archive box: a typed blank becomes "_", leaving it adds ".zip".
    m_wizard->optCompressionType[1]->click();
    m_wizard->txtZIPName->clear();
    // Blanks at the ends are replaced like the one in the middle, not trimmed.
    QTest::keyClicks(m_wizard->txtZIPName, " my archive ");
    QCOMPARE(m_wizard->txtZIPName->text(), QString("_my_archive_"));
    // The event is sent by hand, so the check does not depend on the offscreen window being active
    // and handing focus on.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(m_wizard->txtZIPName, &focusOut);
    QCOMPARE(m_wizard->txtZIPName->text(), QString("_my_archive_.zip"));

    QTest::mouseClick(m_wizard->cmdCancel, Qt::LeftButton);
    QVERIFY(!m_wizard->isVisible());
    QVERIFY(!std::filesystem::exists(platform::baseSubFolder("data") / "Renamed.sbd"));
    QVERIFY(m_host.calls.isEmpty());
    // After Cancel the wizard must no longer be registered as the open one, besides being hidden
    // and having written nothing.
    QVERIFY(!views::wizard());
}

QTEST_MAIN(tstWizard)
#include "tstWizard.moc"
