// The three destination dialogs driven through their controls: the rows they write into
// the calling editor's list, their checks, the FTP defaults, the e-mail address
// preference, the e-mail Test against a real SMTP server, and a folder destination whose
// disk is away, followed by a real run.

#include "core/globals.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "editors/destinationdialog.h"
#include "editors/frmAddFTP.h"
#include "editors/frmEmailAdd.h"
#include "editors/frmLanAdd.h"
#include "engine/runfixture.h"
#include "engine/runframe.h"
#include "modal.h"
#include "net/modMail.h"
#include "platform/msgbox.h"
#include "platform/settingsfile.h"
#include "support/fakeviews.h"
#include "support/screenshot.h"
#include "support/testsupport.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

namespace {

// The group under which the dialogs keep their defaults. The helpers below and the number test
// must use the same one, or the dialogs would not see the values.
const QString kSettings = QStringLiteral("Settings");

// The fallback tells a name that was never written from one written empty: with "unset" as
// fallback, an absent name gives "unset" and an empty stored value gives "".
QByteArray preference(const char* name, const QByteArray& fallback = QByteArray())
{
    return modSettings::GetRegSetting(modQuillon::BrandingProduct, kSettings, name, fallback);
}

void setPreference(const char* name, const QByteArray& value)
{
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, kSettings, name, value);
}

// Gives the stored form of a password, so that expected tags and preferences are built by the
// scrambling code itself and not from a literal.
QByteArray scrambled(QByteArray text)
{
    return modSettings::ScramblePassword(text);
}

// An editor's destination list.
class FakeEditor : public QWidget, public DestinationCaller
{
public:
    // The list is created by its member initializer, which runs before this body although it is
    // declared further down.
    FakeEditor() { list->setColumnCount(2); }
    QTreeWidget* destinationList() override { return list; }
    QByteArrayList sourcePaths() const override { return sources; }
    // A child of this widget, so the list and its rows are deleted together with the editor.
    QTreeWidget* list = new QTreeWidget(this);
    // What the dialogs see as the set's sources. Tests fill it before clicking OK; left empty, no
    // folder can collide with a source.
    QByteArrayList sources;

    // Makes a row current. This comes before LoadDetails, which reads the current row, and before
    // an OK that is to change it.
    void select(int row) { list->setCurrentItem(list->topLevelItem(row)); }
    destinations::Row row(int n) const { return destinationrows::RowOf(list->topLevelItem(n)); }
};

} // namespace

// Each test opens a dialog on a fake editor, works its controls and then looks at the editor's
// rows, the recorded prompts or the stored preferences. Home, message box, editor and mail window
// are new for each test, while the two SMTP peers and the mail store last for the whole class.
// Code that looks at stored mail must therefore allow for messages from earlier tests.
class tstDestinationDialogs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    // Stands in for real message boxes: it hands out queued answers and records what was shown, so
    // no prompt blocks a test.
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    std::unique_ptr<FakeEditor> m_editor;
    std::unique_ptr<testsupport::FakeMailWindow> m_window;
    // Shared by all tests and not emptied between them, so messages pile up here.
    QTemporaryDir m_store;
    std::unique_ptr<testsupport::Peer> m_smtp;
    // A peer that accepts a connection but sends no greeting, which keeps a mail under way until
    // its time-out.
    std::unique_ptr<testsupport::Peer> m_silent;

    // Counts the messages the SMTP peer has stored, one .json file each. As the store keeps
    // growing, tests compare with a count taken beforehand and not with a fixed number.
    int storedCount() const { return int(QDir(m_store.path()).entryList({ "*.json" }, QDir::Files).size()); }
    // Messages are numbered from 1, so the newest is envelope(storedCount()): with three files
    // stored, that reads 3.json.
    QJsonObject envelope(int n) const
    {
        return QJsonDocument::fromJson(testsupport::readFile(m_store.filePath(QString("%1.json").arg(n)).toStdString()))
            .object();
    }
    QStringList shownPrompts() const
    {
        QStringList prompts;
        for (const auto& m : m_msgBox->shown())
            prompts << m.prompt;
        return prompts;
    }
    // Sets up the sender's side of the mail preferences. The password is stored scrambled, while
    // the peer was started with the same one in plain text, so a login succeeds if the mail code
    // unscrambles it. With auth false, the name and password are still stored but must not be
    // used.
    void configureMail(quint16 port, bool auth)
    {
        setPreference("txtEmailFrom", "backup@example.test");
        setPreference("txtServer", "127.0.0.1");
        setPreference("txtPort", QByteArray::number(port));
        setPreference("txtUsername", "mailuser");
        setPreference("txtPassword2", scrambled("s3cret pass"));
        setPreference("chkAuth", auth ? "1" : "0");
    }
    // Opens a dialog for a new destination. The caller is set first, so that the dialog knows
    // whose list to write to. To edit a row, the tests go through instance(), LoadDetails() and an
    // unchecked chkNew instead.
    template <class T>
    T* open()
    {
        T::SetCaller(m_editor.get());
        T* dialog = T::instance();
        dialog->show();
        return dialog;
    }

private slots:
    // Starts both peers once for the class. Qt Test runs none of the test functions if a check
    // fails here, so a peer that cannot start is reported once with its error text.
    void initTestCase()
    {
        m_smtp = std::make_unique<testsupport::Peer>("smtp_server.py",
            QStringList { "smtp", m_store.path(), "mailuser", "s3cret pass" });
        QVERIFY2(m_smtp->start(), qPrintable(m_smtp->errorText()));
        m_silent = std::make_unique<testsupport::Peer>("smtp_server.py", QStringList { "silent" });
        QVERIFY2(m_silent->start(), qPrintable(m_silent->errorText()));
        modQuillon::InitBranding();
    }
    void cleanupTestCase()
    {
        m_smtp.reset();
        m_silent.reset();
    }
    // The globals are reset first, and AppTitle is then set again because the FTP refusals compare
    // a message title with it. The new home keeps the preferences of one test away from the next,
    // which matters to tests that start from empty preferences.
    void init()
    {
        testsupport::ResetGlobals();
        AppTitle = modQuillon::AppTitleText();
        m_home = std::make_unique<testsupport::TempHome>();
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_editor = std::make_unique<FakeEditor>();
        m_window = std::make_unique<testsupport::FakeMailWindow>();
        modMail::SetMailWindow(m_window.get());
        CurrentSet = BackupSetRecord();
        LoggingEnabled = false;
    }
    // Tears down in order of use. A mail still running may report to the mail window, so it has to
    // end before the window is taken away. The dialogs hold the editor as their caller, so they
    // are deleted before it.
    void cleanup()
    {
        QTRY_VERIFY(!modMail::MailInProgress());
        modMail::SetMailWindow(nullptr);
        // topLevelWidgets() returns a list of its own, so deleting a dialog does not disturb the
        // loop.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<DestinationDialog*>(w))
                delete w;
        }
        m_window.reset();
        m_editor.reset();
        m_msgBox.reset();
        m_home.reset();
    }

    void folderAddAndEdit();
    void folderRefusals_data();
    void folderRefusals();
    void folderInsideASourceTaken();
    void folderBrowse();
    void folderDiskAway_data();
    void folderDiskAway();
    void ftpTagRoundTrip();
    void ftpDefaultsFromPreferences();
    void ftpRefusals_data();
    void ftpRefusals();
    void ftpFillsEmptyPreferences();
    void emailRowAndPreference();
    void numberPreferencesOpenWithDefaults();
    void emailRefusals();
    void emailTest_data();
    void emailTest();
    void emailTestFailureLeavesBackupMail();
    void emailTestDuringRunMailRefused();
};

void tstDestinationDialogs::folderAddAndEdit()
{
    // The preference serves as the default of a new destination. Further down, the edited row has
    // to win over it.
    setPreference("txtLanFolder", "/srv/default");
    frmLanAdd* dialog = open<frmLanAdd>();
    QCOMPARE(dialog->windowTitle(), QString("Add LAN / Local folder"));
    QCOMPARE(dialog->txtFolderBackup->text(), QString("/srv/default"));
    // The trailing blank is part of a legal folder name. Details and tag must both keep it, or the
    // backups would go to another folder.
    dialog->txtFolderBackup->setText("/mnt/backup disk ");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QVERIFY(dialog->isHidden());
    QCOMPARE(m_editor->list->topLevelItemCount(), 1);
    QCOMPARE(m_editor->row(0).text, QString("LAN/Local Folder"));
    QCOMPARE(m_editor->row(0).details, QString("/mnt/backup disk "));
    QCOMPARE(m_editor->row(0).tag, QByteArray("/mnt/backup disk "));

    // Details: the row's folder replaces the default; OK changes that row, adds none.
    m_editor->select(0);
    frmLanAdd* edit = frmLanAdd::instance();
    // A dialog finished with OK is not handed out again, so the next one starts without leftovers
    // from the last.
    QVERIFY(edit != dialog);
    edit->LoadDetails();
    // With chkNew off, OK writes to the current row. Left on, it would add a second row and the
    // count below would be 2.
    edit->chkNew->setChecked(false);
    edit->show();
    QCOMPARE(edit->txtFolderBackup->text(), QString("/mnt/backup disk "));
    edit->txtFolderBackup->setText("/other");
    QTest::mouseClick(edit->cmdOK, Qt::LeftButton);
    QCOMPARE(m_editor->list->topLevelItemCount(), 1);
    QCOMPARE(m_editor->row(0).tag, QByteArray("/other"));

    // Cancel leaves the list alone.
    m_editor->select(0);
    frmLanAdd* cancelled = frmLanAdd::instance();
    cancelled->LoadDetails();
    cancelled->chkNew->setChecked(false);
    cancelled->txtFolderBackup->setText("/changed");
    QTest::mouseClick(cancelled->cmdCancel, Qt::LeftButton);
    QCOMPARE(m_editor->row(0).tag, QByteArray("/other"));
}

// Each row breaks one rule. "~!~" separates the fields of a stored destination, so a folder
// holding it could not be read back. "~/backups" is refused and not expanded, as a leading "~"
// means something to a shell but not to a file name.
void tstDestinationDialogs::folderRefusals_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::newRow("blanks only") << "   " << QString(destinations::kNoFolderText);
    QTest::newRow("separator") << "/a~!~b"
                               << "The folder can not contain \"~!~\" or a line break.";
    QTest::newRow("relative") << "~/backups"
                              << "The folder must be a full path beginning with \"/\": ~/backups";
    QTest::newRow("root") << "/"
                          << "The folder \"/\" cannot hold backups: choose a folder of its own.";
    QTest::newRow("a source") << "/home/u/docs"
                              << "The backup folder /home/u/docs is the source /home/u/docs: the backups would be "
                                 "written among the files they back up. "
                                 "Choose a folder of its own, or one inside the source (it is left out of the backup).";
}

void tstDestinationDialogs::folderRefusals()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    // The folder in the "a source" row equals the second source here, so a check that looked at
    // the first one alone would miss it.
    m_editor->sources = { "/srv/data", "/home/u/docs" };
    frmLanAdd* dialog = open<frmLanAdd>();
    dialog->txtFolderBackup->setText(folder);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    // A refusal leaves the dialog open for a correction, adds no row and shows exactly one
    // message.
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_editor->list->topLevelItemCount(), 0);
    QCOMPARE(m_msgBox->shown().size(), size_t(1));
    QCOMPARE(m_msgBox->shown()[0].prompt, message);
    QCOMPARE(m_msgBox->shown()[0].style, platform::vbInformation | platform::vbCritical);
    QCOMPARE(m_msgBox->shown()[0].title, QString()); // the default title
    dialog->close();
}

// "Home folder -> ~/Backups": the run leaves such a folder out, so the dialog takes it.
void tstDestinationDialogs::folderInsideASourceTaken()
{
    // The counterpart of the "a source" refusal: a folder equal to a source is turned down, one
    // below it is accepted without a question.
    m_editor->sources = { "/home/u" };
    frmLanAdd* dialog = open<frmLanAdd>();
    dialog->txtFolderBackup->setText("/home/u/Backups");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QVERIFY(dialog->isHidden());
    QCOMPARE(m_msgBox->shown().size(), size_t(0));
    QCOMPARE(m_editor->list->topLevelItemCount(), 1);
    QCOMPARE(m_editor->row(0).tag, QByteArray("/home/u/Backups"));
}

void tstDestinationDialogs::folderBrowse()
{
    QTemporaryDir target;
    frmLanAdd* dialog = open<frmLanAdd>();
    dialog->txtFolderBackup->setText("typed");
    // The answer has to be armed before the click. The click does not return until the picker is
    // closed, and the armed timer fires inside the picker's own event loop.
    modal::answerFileDialog(QString()); // cancelled: the typed folder stays
    QTest::mouseClick(dialog->tbSearchFolder, Qt::LeftButton);
    QCOMPARE(dialog->txtFolderBackup->text(), QString("typed"));
    modal::answerFileDialog(target.path());
    QTest::mouseClick(dialog->tbSearchFolder, Qt::LeftButton);
    QCOMPARE(dialog->txtFolderBackup->text(), target.path());
    // The picker opens at the folder in the box.
    QString openedAt;
    // Capturing openedAt by reference works because the picker runs and closes within the click
    // below, while this function is still active.
    modal::whenShown<QFileDialog>([&](QFileDialog* picker) {
        openedAt = picker->directory().absolutePath();
        picker->reject();
    });
    QTest::mouseClick(dialog->tbSearchFolder, Qt::LeftButton);
    QCOMPARE(openedAt, target.path());
    QCOMPARE(dialog->txtFolderBackup->text(), target.path());
    dialog->close();
}

// Details of a folder destination whose disk was mounted at its last run and is away now:
// OK, on the folder shown or on the folder chosen again (the picker opening at the mount
// point, ready to choose the folder there), asks whether to write the disk beneath the mount
// point; confirmed, the folder is written as it is now, else the disk stays awaited (the next
// run fails and writes nothing beneath the mount point).
void tstDestinationDialogs::folderDiskAway_data()
{
    // "choice" says how the folder gets into the box, and "answer" is what the message box
    // returns. In the last row the disk is back, so no question may appear and the run must simply
    // succeed.
    QTest::addColumn<QString>("choice"); // "" OK alone; "as it was"/"slash" typed; "picked"
    QTest::addColumn<int>("answer");     // the answer to the question, 0 when none is asked
    QTest::addColumn<bool>("back");      // the disk is mounted again before the dialog opens
    QTest::addColumn<bool>("written");   // the next run writes the folder
    QTest::newRow("OK, nothing chosen, confirmed") << "" << int(platform::vbYes) << false << true;
    QTest::newRow("OK, nothing chosen, not confirmed") << "" << int(platform::vbNo) << false << false;
    QTest::newRow("typed again as it was, not confirmed") << "as it was" << int(platform::vbNo) << false << false;
    QTest::newRow("picked again, confirmed") << "picked" << int(platform::vbYes) << false << true;
    QTest::newRow("picked again, not confirmed") << "picked" << int(platform::vbNo) << false << false;
    QTest::newRow("typed with a slash, confirmed") << "slash" << int(platform::vbYes) << false << true;
    QTest::newRow("picked again, disk back: nothing to ask") << "picked" << 0 << true << true;
}

// Goes through the whole story with real mounts. A first run makes the set remember the disk, the
// disk is unmounted, the destination is edited in the dialog, and a second run shows whether the
// edit released the set from waiting for that disk.
void tstDestinationDialogs::folderDiskAway()
{
    QFETCH(QString, choice);
    QFETCH(int, answer);
    QFETCH(bool, back);
    QFETCH(bool, written);
    QTemporaryDir scratch;
    const QByteArray source = QFile::encodeName(scratch.filePath("source"));
    runfixture::makeTree(source);
    const QByteArray point = QFile::encodeName(scratch.filePath("usb"));
    // The destination lies one level below the mount point. That lets the test tell the mount
    // point, which still exists without the disk, from the folder, which went away with it.
    const QByteArray destination = point + "/Backups";
    QVERIFY(QDir().mkpath(QFile::decodeName(point)));
    runfixture::newSet("Docs", 0);
    NewSet.Dest(1).Type = 1;
    NewSet.Dest(1).LocalFolder = destination;
    const BackupRun::Input input = runfixture::writeSet({ source });
    runfixture::StatusRecorder view;
    views::setRunWindow(&view);
    // The checks and the skip below leave the function early. The guard still takes the run window
    // away then, and as it is declared after view, it does so before view is destroyed.
    const auto noView = qScopeGuard([] { views::setRunWindow(nullptr); });
    // Each run gets a new frame but the same input and view, so what carries over from one run to
    // the next is what was stored and not what a frame remembers.
    const auto runOnce = [&input, &view] {
        RunFrame frame;
        return BackupRun(input, frame, view).run();
    };

    runfixture::TmpfsMount disk { QFile::decodeName(point) };
    if (!disk.mount("64m"))
        QSKIP("mounting a tmpfs needs root");
    QCOMPARE(runOnce(), BackupRun::End::Success); // the destination's disk is remembered
    // The disk is taken away by the system command, behind the back of the helper object, so its
    // flag is corrected by hand afterwards.
    QCOMPARE(QProcess::execute("umount", { disk.point }), 0);
    disk.mounted = false;
    // A tmpfs loses its contents when unmounted, so the new one is empty and the folder has to be
    // made again. The files counted at the end therefore come from the second run alone.
    if (back) // a disk holding the folder
        QVERIFY(disk.mount("64m") && QDir().mkpath(QFile::decodeName(destination)));

    // Puts the row into the list directly, as it would be for a saved set. Giving the item the
    // list as its parent also adds it there.
    destinationrows::SetRow(new QTreeWidgetItem(m_editor->list), destinations::FolderRow(destination));
    m_editor->select(0);
    frmLanAdd::SetCaller(m_editor.get());
    frmLanAdd* dialog = frmLanAdd::instance();
    dialog->LoadDetails();
    dialog->chkNew->setChecked(false);
    dialog->show();
    if (choice == "as it was")
        dialog->txtFolderBackup->setText(QString::fromUtf8(destination));
    // The same folder spelled differently. The question must show it as typed, slash included,
    // while the run still writes to the folder without the slash.
    if (choice == "slash")
        dialog->txtFolderBackup->setText(QString::fromUtf8(destination + '/'));
    if (choice == "picked") {
        QString openedAt, name;
        bool chooseEnabled = false;
        // Looks into the picker before choosing, which the ready-made answer helper does not do:
        // where it opened, which name it offers and whether the choose button can be clicked.
        modal::whenShown<QFileDialog>([&](QFileDialog* picker) {
            openedAt = picker->directory().absolutePath();
            name = picker->findChild<QLineEdit*>("fileNameEdit")->text();
            QPushButton* choose = picker->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
            chooseEnabled = choose->isEnabled();
            if (!back)
                testsupport::saveScreenshot(picker, QStringLiteral("frmLanAdd-picker-disk-away"));
            QTest::mouseClick(choose, Qt::LeftButton);
            // If the click did not close the picker, this does. Otherwise the test would hang in
            // the picker's event loop instead of failing at a check below.
            if (picker->isVisible())
                picker->reject();
        });
        QTest::mouseClick(dialog->tbSearchFolder, Qt::LeftButton);
        // The folder itself on the disk, or while it is away the mount point, with the folder's name.
        QCOMPARE(openedAt, QFile::decodeName(back ? destination : point));
        // While the disk is away the picker stands at ".../usb" and offers the name "Backups".
        // With the disk back it has opened ".../usb/Backups" itself, so the name box is empty.
        QCOMPARE(name, back ? QString() : QStringLiteral("Backups"));
        QVERIFY(chooseEnabled);
        QCOMPARE(dialog->txtFolderBackup->text(), QFile::decodeName(destination));
    }
    // Queued before the click because the question is asked while the click is being handled. With
    // answer 0 nothing is queued, and the check below expects no prompt at all.
    if (answer)
        m_msgBox->queue(answer);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    if (answer) {
        QCOMPARE(shownPrompts(),
            QStringList { "Nothing is mounted on " + QFile::decodeName(point) + " now. The backups to "
                + dialog->txtFolderBackup->text()
                + " then go onto the disk beneath that mount point (the system disk), not onto the disk "
                  "that was mounted there. Choose this folder all the same?" });
    } else {
        QCOMPARE(shownPrompts(), QStringList());
    }
    // After "No" the dialog is still open and has to be cancelled here, so that the check for a
    // hidden dialog holds on both paths.
    if (answer == platform::vbNo) {
        QVERIFY(dialog->isVisible()); // nothing written back: the person may choose again or cancel
        QTest::mouseClick(dialog->cmdCancel, Qt::LeftButton);
    }
    QVERIFY(dialog->isHidden());

    // Builds the names expected in the destination. Files are stored under their full source path
    // without the leading slash: "/tmp/x/source" and "a.txt" give "tmp/x/source/a.txt".
    const QSet<QByteArray> stored = [&] {
        QSet<QByteArray> files;
        for (const QByteArray& file : runfixture::filesBelow(source))
            files << (source + '/' + file).mid(1);
        return files;
    }();
    if (written) {
        QCOMPARE(runOnce(), BackupRun::End::Success);
        QCOMPARE(runfixture::filesBelow(destination), stored);
        return;
    }
    // Not confirmed, so the set still waits for its disk: the run has to fail, and its status must
    // name both the folder and the mount point and tell how to release them.
    QCOMPARE(runOnce(), BackupRun::End::Failure);
    const QByteArray status = runfixture::keyLine(runfixture::setFileText("Docs"), "Status");
    const QByteArray text = "The destination folder " + destination + " is on a disk or share that is not mounted ("
        + point
        + "). If that disk is gone for good, choose the folder again in the set's settings "
          "(Backup Locations, Details): it is then written as it is now";
    QVERIFY2(status.contains(text), status.constData());
    // Hidden entries are listed as well, so even a dot file left beneath the mount point would
    // fail the test.
    QCOMPARE(QDir(QFile::decodeName(point)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}

void tstDestinationDialogs::ftpTagRoundTrip()
{
    frmAddFTP* dialog = open<frmAddFTP>();
    QCOMPARE(dialog->windowTitle(), QString("Add FTP Destination"));
    QCOMPARE(dialog->txtFTPPort->text(), QString("21"));
    QCOMPARE(dialog->txtFTPFolder->text(), QString("/"));
    QCOMPARE(dialog->txtFTPPassword->echoMode(), QLineEdit::Password);
    dialog->txtFTPHost->setText("ftp.example.net");
    dialog->txtFTPPort->setText("2121");
    dialog->txtFTPUsername->setText("anna");
    // A password with a letter outside ASCII and a blank shows that the text is turned into UTF-8
    // before scrambling and comes back unchanged.
    dialog->txtFTPPassword->setText(QString::fromUtf8("pä ss"));
    dialog->txtFTPFolder->setText("/sets/nightly");
    dialog->chkFTPPassive->setChecked(true);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QCOMPARE(m_editor->list->topLevelItemCount(), 1);
    const destinations::Row row = m_editor->row(0);
    QCOMPARE(row.text, QString("FTP"));
    QCOMPARE(row.details, QString("ftp.example.net"));
    // The tag joins host, port, user, scrambled password, folder and passive flag with "~!~", in
    // that order. The list itself shows just the host.
    QCOMPARE(row.tag,
        "ftp.example.net~!~2121~!~anna~!~" + scrambled(QString::fromUtf8("pä ss").toUtf8()) + "~!~/sets/nightly~!~1");

    // Details shows every field again, the password plain; OK writes the same Tag.
    m_editor->select(0);
    frmAddFTP* edit = frmAddFTP::instance();
    edit->LoadDetails();
    edit->chkNew->setChecked(false);
    edit->show();
    QCOMPARE(edit->txtFTPHost->text(), QString("ftp.example.net"));
    QCOMPARE(edit->txtFTPPort->text(), QString("2121"));
    QCOMPARE(edit->txtFTPUsername->text(), QString("anna"));
    QCOMPARE(edit->txtFTPPassword->text(), QString::fromUtf8("pä ss"));
    QCOMPARE(edit->txtFTPFolder->text(), QString("/sets/nightly"));
    QVERIFY(edit->chkFTPPassive->isChecked());
    QTest::mouseClick(edit->cmdOK, Qt::LeftButton);
    QCOMPARE(m_editor->list->topLevelItemCount(), 1);
    // Equal tags mean that reading a row and writing it again loses nothing, although the password
    // was unscrambled for the box and scrambled anew on OK.
    QCOMPARE(m_editor->row(0).tag, row.tag);

    // Unticking passive is written as "0".
    m_editor->select(0);
    frmAddFTP* again = frmAddFTP::instance();
    again->LoadDetails();
    again->chkNew->setChecked(false);
    again->chkFTPPassive->setChecked(false);
    QTest::mouseClick(again->cmdOK, Qt::LeftButton);
    QVERIFY(m_editor->row(0).tag.endsWith("~!~0"));
}

void tstDestinationDialogs::ftpDefaultsFromPreferences()
{
    setPreference("txtFTPHost", "default.example");
    setPreference("txtFTPPort", "");
    setPreference("txtFTPUsername", "deflt");
    // Preferences hold the password scrambled, as the tags do, and the box must show it plain.
    setPreference("txtFTPPassword", scrambled("pw"));
    setPreference("txtFTPFolder", "/in");
    frmAddFTP* dialog = open<frmAddFTP>();
    QCOMPARE(dialog->txtFTPHost->text(), QString("default.example"));
    QCOMPARE(dialog->txtFTPPort->text(), QString("21")); // an empty port preference opens with 21
    QCOMPARE(dialog->txtFTPUsername->text(), QString("deflt"));
    QCOMPARE(dialog->txtFTPPassword->text(), QString("pw"));
    QCOMPARE(dialog->txtFTPFolder->text(), QString("/in"));
    QVERIFY(!dialog->chkFTPPassive->isChecked());
    dialog->close();
}

// The box is given by its object name. The ports 0 and 65536 are the values just outside the valid
// range of 1 to 65535.
void tstDestinationDialogs::ftpRefusals_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty host") << "txtFTPHost"
                                << "" << QString(destinations::kFtpFieldsText);
    QTest::newRow("empty port") << "txtFTPPort"
                                << "" << QString(destinations::kFtpFieldsText);
    QTest::newRow("port not a number") << "txtFTPPort"
                                       << "twenty" << QString(destinations::kFtpPortText);
    QTest::newRow("port 0") << "txtFTPPort"
                            << "0" << QString(destinations::kFtpPortText);
    QTest::newRow("port 65536") << "txtFTPPort"
                                << "65536" << QString(destinations::kFtpPortText);
    QTest::newRow("separator in folder") << "txtFTPFolder"
                                         << "/a~!~b"
                                         << "The folder can not contain \"~!~\" or a line break.";
    QTest::newRow("separator in password") << "txtFTPPassword"
                                           << "~!~"
                                           << "The password can not contain \"~!~\" or a line break.";
}

void tstDestinationDialogs::ftpRefusals()
{
    QFETCH(QString, box);
    QFETCH(QString, value);
    QFETCH(QString, message);
    frmAddFTP* dialog = open<frmAddFTP>();
    // Port and folder open with defaults, so a host is all that is needed for valid entries. The
    // next line then spoils one box and the message can be traced to it. In the "empty host" row
    // it overwrites this "h".
    dialog->txtFTPHost->setText("h");
    dialog->findChild<QLineEdit*>(box)->setText(value);
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(m_editor->list->topLevelItemCount(), 0);
    QCOMPARE(shownPrompts(), QStringList { message });
    QCOMPARE(m_msgBox->shown()[0].style, int(platform::vbExclamation));
    QCOMPARE(m_msgBox->shown()[0].title, AppTitle);
    // Accepting a destination fills empty preferences, so a refused one must be stopped before
    // that step.
    QCOMPARE(preference("txtFTPHost", "unset"), QByteArray("unset")); // nothing stored on a refusal
    dialog->close();
}

// The first accepted destination supplies the defaults for later ones. The rule works field by
// field: a preference that is empty takes the value from the dialog, one that has a value keeps
// it.
void tstDestinationDialogs::ftpFillsEmptyPreferences()
{
    frmAddFTP* dialog = open<frmAddFTP>();
    dialog->txtFTPHost->setText("first.example");
    dialog->txtFTPPassword->setText("pw1");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QCOMPARE(preference("txtFTPHost"), QByteArray("first.example"));
    QCOMPARE(preference("txtFTPPort"), QByteArray("21"));
    QCOMPARE(preference("txtFTPFolder"), QByteArray("/"));
    // The user name was left blank. Getting "" and not the fallback shows that the preference was
    // written all the same.
    QCOMPARE(preference("txtFTPUsername", "unset"), QByteArray()); // written, empty
    QCOMPARE(preference("txtFTPPassword"), scrambled("pw1"));

    frmAddFTP* second = open<frmAddFTP>();
    QCOMPARE(second->txtFTPHost->text(), QString("first.example"));
    second->txtFTPHost->setText("second.example");
    second->txtFTPUsername->setText("bob");
    second->txtFTPPassword->setText("pw2");
    QTest::mouseClick(second->cmdOK, Qt::LeftButton);
    // Both kinds of field appear in one dialog: host and password already had values and stay,
    // while the user name was still empty and becomes "bob". The second row is added to the list
    // regardless.
    QCOMPARE(preference("txtFTPHost"), QByteArray("first.example")); // kept
    QCOMPARE(preference("txtFTPUsername"), QByteArray("bob"));       // was empty
    QCOMPARE(preference("txtFTPPassword"), scrambled("pw1"));        // kept
    QCOMPARE(m_editor->list->topLevelItemCount(), 2);
}

void tstDestinationDialogs::emailRowAndPreference()
{
    frmEmailAdd* dialog = open<frmEmailAdd>();
    QCOMPARE(dialog->windowTitle(), QString("Add email destination"));
    QCOMPARE(dialog->txtEmail->text(), QString(modSettings::kSampleMailAddress)); // no preference yet
    QCOMPARE(dialog->txtSub->text(), QString("Tarvex - Backup Files"));
    // The body box is not shown, yet its text still ends up as the last field of the tag checked
    // below.
    QVERIFY(dialog->txtBody->isHidden());
    dialog->txtEmail->setText("owner@example.test");
    QCOMPARE(preference("txtEmailTo"), QByteArray("owner@example.test")); // follows every change
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QCOMPARE(m_editor->row(0).text, QString("EMAIL"));
    QCOMPARE(m_editor->row(0).details, QString("owner@example.test"));
    QCOMPARE(m_editor->row(0).tag, QByteArray("owner@example.test~!~Tarvex - Backup Files~!~Body"));

    // Typing and cancelling still leaves the typed address in the preference.
    frmEmailAdd* typed = open<frmEmailAdd>();
    QCOMPARE(typed->txtEmail->text(), QString("owner@example.test"));
    typed->txtEmail->setText("typed@example.test");
    QTest::mouseClick(typed->cmdCancel, Qt::LeftButton);
    QCOMPARE(preference("txtEmailTo"), QByteArray("typed@example.test"));
    QCOMPARE(m_editor->list->topLevelItemCount(), 1);

    // Opening a row for editing copies its address into the preference, even cancelled.
    m_editor->select(0);
    frmEmailAdd* edit = frmEmailAdd::instance();
    edit->LoadDetails();
    // The preference held the address typed into the cancelled dialog. Loading the row fills the
    // address box, and as the preference follows that box, it changes back before OK is clicked.
    QCOMPARE(preference("txtEmailTo"), QByteArray("owner@example.test"));
    edit->chkNew->setChecked(false);
    edit->txtSub->setText("Nightly");
    QTest::mouseClick(edit->cmdOK, Qt::LeftButton);
    QCOMPARE(m_editor->list->topLevelItemCount(), 1);
    QCOMPARE(m_editor->row(0).tag, QByteArray("owner@example.test~!~Nightly~!~Body"));
}

// Preferences stored as numbers instead of text: each dialog opens with its defaults.
void tstDestinationDialogs::numberPreferencesOpenWithDefaults()
{
    // Writes through the settings file directly, because the preference helper stores text and a
    // number is what is needed here. The 0 compared with is the result of a successful write.
    auto file = platform::registryFile(platform::HKEY_LOCAL_MACHINE);
    for (const char* name : { "txtLanFolder", "txtFTPHost", "txtFTPPort", "txtFTPFolder", "txtEmailTo" })
        QCOMPARE(file->setValue(modSettings::PreferencesKeyPath(modQuillon::BrandingProduct, kSettings), name,
                     platform::SettingsValue::dword(7)),
            0);
    frmLanAdd* folder = open<frmLanAdd>();
    QCOMPARE(folder->txtFolderBackup->text(), QString());
    folder->close();
    frmAddFTP* ftp = open<frmAddFTP>();
    QCOMPARE(ftp->txtFTPHost->text(), QString());
    QCOMPARE(ftp->txtFTPPort->text(), QString("21"));
    QCOMPARE(ftp->txtFTPFolder->text(), QString("/"));
    ftp->close();
    frmEmailAdd* mail = open<frmEmailAdd>();
    QCOMPARE(mail->txtEmail->text(), QString(modSettings::kSampleMailAddress));
    mail->close();
}

// Both refusals come from one dialog, which stays usable after the first. An address of blanks
// counts as missing, and the prompts are compared in the order they appeared.
void tstDestinationDialogs::emailRefusals()
{
    frmEmailAdd* dialog = open<frmEmailAdd>();
    dialog->txtEmail->setText("   ");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    dialog->txtEmail->setText("me@example.test");
    dialog->txtSub->setText("a~!~b");
    QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
    QCOMPARE(shownPrompts(),
        (QStringList { destinations::kEmailFieldsText, "The subject can not contain \"~!~\" or a line break." }));
    QCOMPARE(m_editor->list->topLevelItemCount(), 0);
    QVERIFY(dialog->isVisible());
    dialog->close();
}

// Without login the server must see no user name, with login it must see the configured one.
void tstDestinationDialogs::emailTest_data()
{
    QTest::addColumn<bool>("auth");
    QTest::newRow("HELO") << false;
    QTest::newRow("EHLO and AUTH LOGIN") << true;
}

void tstDestinationDialogs::emailTest()
{
    QFETCH(bool, auth);
    configureMail(m_smtp->port(), auth);
    // Taken before the click, since earlier tests may have left messages in the store.
    const int before = storedCount();
    frmEmailAdd* dialog = open<frmEmailAdd>();
    dialog->txtEmail->setText("boxed@example.test");
    QTest::mouseClick(dialog->cmdSend, Qt::LeftButton);
    // The click just starts the mail. This wait runs the event loop in which it is sent, so the
    // checks below have to come after it.
    QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailInProgress(), 20000);
    QVERIFY(!modMail::TestMailPending);
    QCOMPARE(storedCount(), before + 1);
    const QJsonObject sent = envelope(storedCount());
    QCOMPARE(sent["rcpt_tos"].toArray().first().toString(), QString("boxed@example.test")); // the address in the box
    QCOMPARE(sent["mail_from"].toString(), QString("backup@example.test"));
    QCOMPARE(sent["login"].toString(), auth ? QString("mailuser") : QString());
    QCOMPARE(m_window->statuses.last(), QString("Message Sent"));
    QVERIFY(dialog->isVisible()); // the dialog shows nothing itself
    QVERIFY(m_msgBox->shown().empty());
    dialog->close();
}

void tstDestinationDialogs::emailTestFailureLeavesBackupMail()
{
    // A test to a port nobody listens on fails and clears TestMailPending.
    QTcpServer closed;
    // Listening without a port number lets the system pick a free one. Closing the socket again
    // leaves a port on which nobody answers.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    configureMail(deadPort, false);
    // Thirty ticks of 20 ms end the attempt after about 0.6 seconds, against 30 seconds at the
    // interval of 1000 ms.
    m_window->timer.setInterval(20); // a refused connection ends with the 30-tick time-out
    frmEmailAdd* dialog = open<frmEmailAdd>();
    dialog->txtEmail->setText("boxed@example.test");
    QTest::mouseClick(dialog->cmdSend, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailInProgress(), 20000);
    QVERIFY(!modMail::TestMailPending);
    QVERIFY(!m_window->statuses.contains("Message Sent"));
    dialog->close();
    // The normal interval has to be back before the real mail below, which would otherwise have
    // 0.6 seconds to get through.
    m_window->timer.setInterval(1000);

    // The next backup mail goes to the destination, not to the test address.
    configureMail(m_smtp->port(), false);
    // Sets up one e-mail destination as the current one, so that SendMail takes its recipient from
    // there. If the failed test had left TestMailPending set, the mail could go to the address in
    // the box instead.
    CurrentSet.DestCount = 1;
    CurrentSet.CurrentDestination = 1;
    CurrentSet.Dest(1).Type = 3;
    CurrentSet.Dest(1).EmailID = "destination@example.test";
    const int before = storedCount();
    // Cleared before sending, so that the wait below ends with this mail and not on a value left
    // from before.
    MailFinished = false;
    MailSucceeded = false;
    modMail::SendMail();
    QTRY_VERIFY_WITH_TIMEOUT(MailFinished, 20000);
    QVERIFY(MailSucceeded);
    QCOMPARE(storedCount(), before + 1);
    QCOMPARE(envelope(storedCount())["rcpt_tos"].toArray().first().toString(), QString("destination@example.test"));
}

void tstDestinationDialogs::emailTestDuringRunMailRefused()
{
    // A backup mail to a server that never greets is under way ...
    configureMail(m_silent->port(), false);
    // The interval must leave the mail running while the dialog is opened and clicked: 30 ticks of
    // 20 ms give about 0.6 seconds for that.
    m_window->timer.setInterval(20); // its 30-tick time-out ends the attempt soon after
    CurrentSet.DestCount = 1;
    CurrentSet.CurrentDestination = 1;
    CurrentSet.Dest(1).Type = 3;
    CurrentSet.Dest(1).EmailID = "destination@example.test";
    MailFinished = false;
    MailSucceeded = false;
    modMail::TestMailPending = false;
    modMail::SendMail();
    QVERIFY(modMail::MailInProgress());

    // ... so the test is refused and the running mail stays a backup mail.
    frmEmailAdd* dialog = open<frmEmailAdd>();
    QTest::mouseClick(dialog->cmdSend, Qt::LeftButton);
    // The refusal has to leave the running mail as it was: still in progress, not finished and not
    // turned into a test mail.
    QCOMPARE(shownPrompts(), QStringList { modMail::kBusyText });
    QVERIFY(!modMail::TestMailPending);
    QVERIFY(modMail::MailInProgress());
    QVERIFY(!MailFinished);
    QTRY_VERIFY_WITH_TIMEOUT(MailFinished, 20000);
    // The backup mail then ends by its own time-out and is reported as failed, which shows that
    // its outcome was neither lost nor replaced by the refused test.
    QVERIFY(!MailSucceeded);
    QVERIFY(!modMail::TestMailPending);
    CancelRequested = false;
    dialog->close();
}

// Creates a full QApplication, which the widgets, the file dialogs and the timers behind the mail
// need.
QTEST_MAIN(tstDestinationDialogs)
#include "tstDestinationDialogs.moc"
