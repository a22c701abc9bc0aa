// The general preferences dialog driven through its controls: every preference stored in
// the settings file (read back with Python's configparser) and shown again, passwords
// scrambled, nothing written by opening, the log-on entry, logging, the folder picker, and
// the test mail against a real SMTP server.

#include "core/AddRemove.h"
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "editors/modal.h"
#include "net/modMail.h"
#include "platform/autostart.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"
#include "ui/frmPrefs2.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QtTest>
#include <optional>
#include <sys/stat.h>

namespace {

const QString kSettings = QStringLiteral("Settings");

// The section of the settings file that holds the preferences of an application name.
QString section(const QString& app)
{
    return modSettings::PreferencesKeyPath(app, kSettings);
}

// Runs pending deleteLater calls now, so that a closed dialog is really gone before a test looks
// for it or opens another.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Each test starts with a temporary home of its own and so with no stored settings. The SMTP
// server and its mail folder last for the whole run, which is why the mail tests compare counts
// taken before and after.
class tstPrefs : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    std::unique_ptr<testsupport::FakeMailWindow> m_window;
    // XDG_CONFIG_HOME as it was before init() changed it; cleanup() puts it back.
    QByteArray m_oldConfig;
    // The server writes one JSON file here for each mail it receives. The files add up over the
    // tests.
    QTemporaryDir m_store;
    std::unique_ptr<testsupport::Peer> m_smtp;

    // The file does not exist until something is stored, and tests rely on that to prove that
    // nothing was written.
    std::filesystem::path settingsFile() const { return m_home->path() / "registry-machine.ini"; }
    // Builds the entry's path from the program's own folder and entry name functions, so the test
    // looks where the program writes.
    std::filesystem::path autostartEntry() const
    {
        return platform::autostartFolder() / (AddRemove::LogOnEntryName().toStdString() + ".desktop");
    }
    // The value as Python's configparser reads it from the settings file; nothing when
    // the file, the section or the value is missing.
    std::optional<QByteArray> stored(const QString& app, const QString& name) const
    {
        // The strict parser fails on a duplicate section or name, and without interpolation a %
        // stays a plain character. Latin-1 maps each byte to one character, so the hex text gives
        // back the exact bytes in the file. The leading + keeps an empty value ("+") apart from a
        // missing one ("-").
        const QString script = QStringLiteral("import configparser, sys\n"
                                              "p = configparser.RawConfigParser(strict=True, interpolation=None)\n"
                                              "p.read(sys.argv[1], encoding='latin-1')\n"
                                              "v = p.get(sys.argv[2], sys.argv[3], fallback=None)\n"
                                              "print('-' if v is None else '+' + v.encode('latin-1').hex())\n");
        QByteArray out;
        if (testsupport::run("/usr/bin/python3",
                { "-c", script, QString::fromStdString(settingsFile().string()), section(app), name }, &out)
            != 0) {
            qWarning() << "configparser failed:" << out;
            // No test expects this text, so a file that Python cannot parse fails the comparison
            // and is not mistaken for a missing value.
            return QByteArray("<unreadable>");
        }
        out = out.trimmed();
        if (out == "-")
            return std::nullopt;
        // Drops the + and decodes the rest: "+32353235" becomes "2525", and "+" alone becomes an
        // empty value.
        return QByteArray::fromHex(out.mid(1));
    }
    // Looks under the product name, where the preferences live except for chkRunAtStart.
    std::optional<QByteArray> stored(const QString& name) const { return stored(modQuillon::BrandingProduct, name); }
    int mailsReceived() const { return int(QDir(m_store.path()).entryList({ "*.json" }, QDir::Files).size()); }

    // The returned pointer is good until the dialog is closed or unloaded; callers that reopen
    // have to fetch it again.
    static frmPrefs2* open()
    {
        frmPrefs2::ShowModeless();
        return frmPrefs2::loaded();
    }
    // Deletes the old dialog before opening, so what the new one shows comes from the store and
    // not from widgets that were kept.
    static void reopen()
    {
        frmPrefs2::unload();
        flushDeletes();
        open();
    }
    // Finds a control by its object name, which is also the name its value is stored under, so a
    // data row needs just one string for both. A wrong name ends the run with a message instead of
    // a null pointer.
    template <class T>
    static T* control(const QString& name)
    {
        T* widget = frmPrefs2::loaded()->findChild<T*>(name);
        if (!widget)
            qFatal("no control %s", qPrintable(name));
        return widget;
    }
    // Clicks a check box on its tick mark (a box may be wider than its caption).
    static void click(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); }
    // Types text into a box the way a user does, ending with Enter when finish is set.
    static void type(QLineEdit* field, const QString& text, bool finish)
    {
        // Selecting and deleting first makes the typed text replace the old one, and makes an
        // empty text clear the box.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        for (const QChar ch : text) {
            // Key events that carry the character, as a keyboard of any layout sends them.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            // sendEvent delivers before it returns, so the box holds the whole text when the loop
            // ends.
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
        }
        // Enter finishes the edit. Without it the text stays pending in the box, a state several
        // tests need.
        if (finish)
            QTest::keyClick(field, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        // The last two arguments are the login the server is given; testMail types the same pair.
        m_smtp = std::make_unique<testsupport::Peer>("smtp_server.py",
            QStringList { "smtp", m_store.path(), "mailuser", "s3cret pass" });
        // When this check fails Qt Test skips the test functions, so they do not fail one by one
        // for lack of a server.
        QVERIFY2(m_smtp->start(), qPrintable(m_smtp->errorText()));
    }
    void cleanupTestCase() { m_smtp.reset(); }
    void init()
    {
        testsupport::ResetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        // Read before the next line overwrites it.
        m_oldConfig = qgetenv("XDG_CONFIG_HOME");
        // Sends per-user configuration such as the autostart folder into the temporary home, away
        // from the real one of whoever runs the tests.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString((m_home->path() / "config").string())));
        modQuillon::InitBranding();
        modQuillon::SkinEnabled = false;
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_window = std::make_unique<testsupport::FakeMailWindow>();
        // Passes the mail path's request to enable the Test button on to the dialog, as testMail
        // needs to see the button usable after sending.
        m_window->onEnableTestButton = [] { frmPrefs2::EnableTestButton(); };
        // Hands over a plain pointer while m_window keeps ownership, so cleanup() has to take it
        // back before it destroys the window.
        modMail::SetMailWindow(m_window.get());
    }
    void cleanup()
    {
        // A mail still under way reports to m_window, so the test waits for it to end before the
        // window goes.
        QTRY_VERIFY(!modMail::MailInProgress());
        frmPrefs2::unload();
        flushDeletes();
        // Must come before the reset below, or the mail code would be left with a pointer to a
        // destroyed window.
        modMail::SetMailWindow(nullptr);
        m_window.reset();
        m_msgBox.reset();
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
        // Goes last, so the dialog is unloaded while its settings file still has a home.
        m_home.reset();
    }

    void emptyStoreShowsDefaultsAndWritesNothing();
    void textRoundTrip_data();
    void textRoundTrip();
    void unchangedTextIsNotWritten();
    void textsNameWhatLinuxHas();
    void portThatIsNoPortRefused_data();
    void portThatIsNoPortRefused();
    void closingStoresAPendingEdit();
    void checkBoxRoundTrip_data();
    void checkBoxRoundTrip();
    void runAtStartEntry();
    void openingWritesNoLogOnEntryOrLogging();
    void loggingFollowsTheBoxAtOnce();
    void browseForTheDefaultFolder();
    void testMail_data();
    void testMail();
    void testMailWithoutServer();
    void shownAgainAfterAHiddenLoadShowsCurrentValues();
    void modalReturnsWhenClosed();
    void modalOverAModalWindowWhenOpenAlready();
};

void tstPrefs::emptyStoreShowsDefaultsAndWritesNothing()
{
    frmPrefs2* dialog = open();
    QCOMPARE(dialog->windowTitle(), QString("General Preferences"));
    // The values expected with no settings file at all: sample server and addresses, the usual
    // ports 25 and 21, and "/" for the FTP folder. The other boxes are empty.
    const QList<std::pair<QLineEdit*, QString>> shown {
        { dialog->txtServer, modSettings::kSampleMailServer },
        { dialog->txtPort, "25" },
        { dialog->txtEmailFrom, modSettings::kSampleMailAddress },
        { dialog->txtEmailTo, modSettings::kSampleMailAddress },
        { dialog->txtUsername, "" },
        { dialog->txtPassword2, "" },
        { dialog->txtFTPHost, "" },
        { dialog->txtFTPPort, "21" },
        { dialog->txtFTPUsername, "" },
        { dialog->txtFTPPassword, "" },
        { dialog->txtFTPFolder, "/" },
        { dialog->txtLanFolder, "" },
    };
    for (const auto& [field, text] : shown)
        QCOMPARE(field->text(), text);
    for (QCheckBox* box : { dialog->chkAuth, dialog->chkRunAtStart, dialog->chkMin, dialog->chkSplash,
             dialog->chkNoShow, dialog->chkLog, dialog->chkAlwaysExit })
        QVERIFY(!box->isChecked());
    QCOMPARE(dialog->txtPassword2->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog->txtFTPPassword->echoMode(), QLineEdit::Password);
    // isHidden tells that the box was hidden itself, not merely that its window is not shown. It
    // is left out of the unchecked boxes above because it starts checked.
    QVERIFY(dialog->chkAttachment->isHidden());
    QVERIFY(dialog->chkAttachment->isChecked());
    if (const QByteArray shots = qgetenv("TARVEX_SCREENSHOTS"); !shots.isEmpty()) // a look under Xvfb
        dialog->grab().save(QString::fromLocal8Bit(shots) + "/frmPrefs2.png");

    // Leaving every field and closing the window stores nothing that was only shown.
    for (const auto& entry : shown) {
        // Moving the focus makes the previous box lose it, and Enter finishes the edit in this
        // one. Both are moments at which a dialog could store the defaults it shows.
        entry.first->setFocus();
        QTest::keyClick(entry.first, Qt::Key_Return);
    }
    dialog->close();
    flushDeletes();
    QVERIFY(!frmPrefs2::loaded());
    // The file must not even have been created, which is stricter than looking for single values.
    QVERIFY(!std::filesystem::exists(settingsFile()));
    QVERIFY(!std::filesystem::exists(autostartEntry()));
}

void tstPrefs::textRoundTrip_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("inFile"); // the bytes the settings file holds

    // The expected bytes come from the program's own scrambling function, so these rows prove that
    // the file holds the scrambled form, not how the scrambling works.
    const auto scrambled = [](QByteArray text) { return modSettings::ScramblePassword(text); };
    QTest::newRow("mail server") << "txtServer"
                                 << "smtp.example.test" << QByteArray("smtp.example.test");
    QTest::newRow("mail port") << "txtPort"
                               << "2525" << QByteArray("2525");
    QTest::newRow("sender") << "txtEmailFrom"
                            << "backup@example.test" << QByteArray("backup@example.test");
    QTest::newRow("recipient") << "txtEmailTo"
                               << "me@example.test" << QByteArray("me@example.test");
    // The value is kept as UTF-8: the ü is the two bytes C3 BC in the file.
    QTest::newRow("mail user, not ASCII")
        << "txtUsername" << QString::fromUtf8("Jürgen") << QByteArray("J\xc3\xbcrgen");
    QTest::newRow("mail password") << "txtPassword2"
                                   << "s3cret pass" << scrambled("s3cret pass");
    // Adds =, ; and #, which have a meaning in ini files, to a letter outside ASCII.
    QTest::newRow("mail password, not ASCII")
        << "txtPassword2" << QString::fromUtf8("pä=ss;#") << scrambled(QByteArray("p\xc3\xa4=ss;#"));
    QTest::newRow("FTP host") << "txtFTPHost"
                              << "ftp.example.test" << QByteArray("ftp.example.test");
    QTest::newRow("FTP port") << "txtFTPPort"
                              << "2121" << QByteArray("2121");
    QTest::newRow("FTP user") << "txtFTPUsername"
                              << "backup" << QByteArray("backup");
    QTest::newRow("FTP password") << "txtFTPPassword"
                                  << "ftp pass" << scrambled("ftp pass");
    QTest::newRow("FTP folder") << "txtFTPFolder"
                                << "/backups/daily" << QByteArray("/backups/daily");
    // The blank and the % must come back unchanged; the % is also why the Python reader turns
    // interpolation off.
    QTest::newRow("folder with blanks") << "txtLanFolder"
                                        << "/mnt/backup disk/%a" << QByteArray("/mnt/backup disk/%a");
    // An emptied box has to be stored as an empty value. If it were left out of the file, the
    // reopened dialog would show the default "/" again.
    QTest::newRow("emptied default") << "txtFTPFolder"
                                     << "" << QByteArray("");
}

void tstPrefs::textRoundTrip()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QByteArray, inFile);
    open();
    QLineEdit* box = control<QLineEdit>(field);
    // The edit is left unfinished so that the next check can see the state before storing.
    type(box, typed, false);
    QCOMPARE(stored(field), std::nullopt); // typing alone stores nothing yet
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(stored(field), std::optional<QByteArray>(inFile));

    struct stat st {};
    QCOMPARE(::stat(settingsFile().c_str(), &st), 0);
    // The mask 07777 drops the file type bits and keeps the permissions. They must be exactly
    // 0600, readable and writable by the owner alone, since the file also holds passwords.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));

    // The new dialog reads the file, so this half of the test covers loading and, for passwords,
    // unscrambling.
    reopen();
    QCOMPARE(control<QLineEdit>(field)->text(), typed); // passwords shown in clear
}

// The rows reach both ends of the range and text that is no plain number: 0 is just below the
// lowest port, 65536 just above the highest, and -21 must not be taken as 21.
void tstPrefs::portThatIsNoPortRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString mail = "Email Port: please type a port number from 1 to 65535.";
    const QString ftp = "FTP Port: please type a port number from 1 to 65535.";
    QTest::newRow("mail port, letters") << "txtPort"
                                        << "abc" << mail;
    QTest::newRow("mail port, 0") << "txtPort"
                                  << "0" << mail;
    QTest::newRow("FTP port, letters") << "txtFTPPort"
                                       << "abc" << ftp;
    QTest::newRow("FTP port, too large") << "txtFTPPort"
                                         << "65536" << ftp;
    QTest::newRow("FTP port, sign") << "txtFTPPort"
                                    << "-21" << ftp;
}

// A port box takes nothing but a port: the typed text is refused with a message naming the
// box, the box shows the stored value again and nothing is stored.
void tstPrefs::portThatIsNoPortRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // 2000 is neither of the default ports 25 and 21, so seeing it again shows that the box went
    // back to the stored value and not to a default.
    modSettings::SavePreference(field, "2000");
    open();
    QLineEdit* box = control<QLineEdit>(field);
    type(box, typed, true);
    QCOMPARE(stored(field), std::optional<QByteArray>("2000"));
    QCOMPARE(box->text(), QString("2000"));
    // Enter must bring one message, not a second one for the same refused text.
    QCOMPARE(m_msgBox->shown().size(), size_t(1));
    QCOMPARE(m_msgBox->shown()[0].prompt, message);
    // Closing stores pending edits, as closingStoresAPendingEdit shows. The refused text must no
    // longer count as one.
    frmPrefs2::loaded()->close();
    QCOMPARE(stored(field), std::optional<QByteArray>("2000"));
}

// No caption or tip sends the user to something only another system has.
void tstPrefs::textsNameWhatLinuxHas()
{
    frmPrefs2* dialog = open();
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    // Check boxes and push buttons both derive from QAbstractButton, so one search collects the
    // captions of both.
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        texts << button->text();
    // A tip can sit on any kind of widget, so this goes through all the dialog's children.
    for (const QWidget* widget : dialog->findChildren<QWidget*>())
        texts << widget->toolTip();
    // The match is case-sensitive and finds the word anywhere in a text.
    static const QRegularExpression foreign(QStringLiteral("Windows|Microsoft|Outlook|Control Panel|registry"));
    for (const QString& text : texts)
        QVERIFY2(!text.contains(foreign), qPrintable(text));
    QCOMPARE(dialog->chkRunAtStart->text(), QString("Run at Log-on (recommended)"));
}

void tstPrefs::unchangedTextIsNotWritten()
{
    // Stored before opening, so this is the value the dialog loads and later compares with.
    modSettings::SavePreference("txtServer", "smtp.one.test");
    frmPrefs2* dialog = open();
    // Another window stores a new value while the dialog shows the old one; leaving the
    // untouched box does not put the old value back.
    modSettings::SavePreference("txtServer", "smtp.two.test");
    dialog->txtServer->setFocus();
    // Enter in a box nobody typed in. Had it or the close below stored the shown text,
    // smtp.one.test would replace smtp.two.test.
    QTest::keyClick(dialog->txtServer, Qt::Key_Return);
    dialog->close();
    QCOMPARE(stored("txtServer"), std::optional<QByteArray>("smtp.two.test"));

    // Typed back to what it was: nothing to store either.
    modSettings::SavePreference("txtServer", "smtp.one.test");
    // The earlier dialog was closed, so its pointer is replaced by the one now loaded.
    dialog = open();
    // The first call makes a real change and leaves it pending; the second restores the loaded
    // text and finishes.
    type(dialog->txtServer, "smtp.x.test", false);
    type(dialog->txtServer, "smtp.one.test", true);
    // Writing smtp.one.test over itself could not be seen in the file. A different value stored
    // now would be overwritten if the close still took the box for changed.
    modSettings::SavePreference("txtServer", "smtp.three.test");
    dialog->close();
    QCOMPARE(stored("txtServer"), std::optional<QByteArray>("smtp.three.test"));
}

void tstPrefs::closingStoresAPendingEdit()
{
    frmPrefs2* dialog = open();
    type(dialog->txtFTPHost, "ftp.pending.test", false);
    QCOMPARE(stored("txtFTPHost"), std::nullopt);
    // close() returns true when the window accepts it, so the pending text does not hold the
    // dialog open. It is stored before close() returns, ahead of any deferred deletion.
    QVERIFY(dialog->close());
    QCOMPARE(stored("txtFTPHost"), std::optional<QByteArray>("ftp.pending.test"));
    flushDeletes();
    QVERIFY(!frmPrefs2::loaded());
}

void tstPrefs::checkBoxRoundTrip_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("app"); // the application name its value lives under
    const QString product = modQuillon::Version().ProductName;
    for (const char* name : { "chkAuth", "chkSplash", "chkMin", "chkLog", "chkNoShow", "chkAlwaysExit" })
        QTest::newRow(name) << name << product;
    // This box lives in a section of its own, the product name with "-1" added, so the row names a
    // different application.
    QTest::newRow("chkRunAtStart") << "chkRunAtStart" << product + "-1";
}

void tstPrefs::checkBoxRoundTrip()
{
    QFETCH(QString, box);
    QFETCH(QString, app);
    open();
    // The store is read right after the click, with no Enter and no close in between: a check box
    // stores at once.
    click(control<QCheckBox>(box));
    QCOMPARE(stored(app, box), std::optional<QByteArray>("1"));
    reopen();
    QVERIFY(control<QCheckBox>(box)->isChecked());
    click(control<QCheckBox>(box));
    // Unchecking writes "0" and does not remove the value.
    QCOMPARE(stored(app, box), std::optional<QByteArray>("0"));
    reopen();
    QVERIFY(!control<QCheckBox>(box)->isChecked());
    // Runs for chkRunAtStart, whose application name differs from the product name; for the other
    // boxes the value belongs there.
    if (app != modQuillon::BrandingProduct)
        QCOMPARE(stored(box), std::nullopt); // not under the product name itself
}

void tstPrefs::runAtStartEntry()
{
    frmPrefs2* dialog = open();
    click(dialog->chkRunAtStart);
    QVERIFY(std::filesystem::exists(autostartEntry()));
    QByteArray out;
    // desktop-file-validate has to be installed on the machine. Its exit code must be 0, and the
    // next check also refuses output, so a mere warning fails the test.
    QCOMPARE(testsupport::run("desktop-file-validate", { QString::fromStdString(autostartEntry().string()) }, &out), 0);
    QVERIFY2(out.trimmed().isEmpty(), out.constData());
    const QByteArray entry = testsupport::readFile(autostartEntry());
    // The line breaks on both sides pin the whole line, so extra text before or after the Exec
    // value would fail.
    QVERIFY2(entry.contains("\nExec=" + platform::desktopExecValue(AddRemove::LogOnEntryProgram()) + "\n"),
        entry.constData());

    // The second click removes the entry's file, while the preference stays in the settings as
    // "0".
    click(dialog->chkRunAtStart);
    QVERIFY(!std::filesystem::exists(autostartEntry()));
    QCOMPARE(stored(modSettings::RunAtStartAppName(), "chkRunAtStart"), std::optional<QByteArray>("0"));
}

void tstPrefs::openingWritesNoLogOnEntryOrLogging()
{
    // Puts the box's value in the store without going through the dialog, so no autostart entry
    // exists although the setting is on.
    modSettings::SaveRegSetting(modSettings::RunAtStartAppName(), kSettings, "chkRunAtStart", "1");
    modSettings::SavePreference("chkLog", "1");
    // Taken after both values are stored, for the byte by byte comparison at the end.
    const QByteArray before = testsupport::readFile(settingsFile());
    // The stored setting says on and the running state says off. Showing a checked box must not
    // bring the two in line; that is left to a click.
    LoggingEnabled = false;
    frmPrefs2* dialog = open();
    QVERIFY(dialog->chkRunAtStart->isChecked());
    QVERIFY(dialog->chkLog->isChecked());
    dialog->close();
    QVERIFY(!std::filesystem::exists(autostartEntry()));
    QVERIFY(!LoggingEnabled);
    QCOMPARE(testsupport::readFile(settingsFile()), before);
}

void tstPrefs::loggingFollowsTheBoxAtOnce()
{
    const std::filesystem::path log = m_home->path() / "status.log";
    frmPrefs2* dialog = open();
    click(dialog->chkLog);
    QVERIFY(LoggingEnabled);
    // Logged while the dialog is still open, so the switch works without closing or pressing
    // Enter.
    modGeneral::LogEvent("first line");
    QVERIFY(testsupport::readFile(log).contains("first line"));
    click(dialog->chkLog);
    QVERIFY(!LoggingEnabled);
    modGeneral::LogEvent("second line");
    // The file remains from the first half of the test, so the missing second line means that
    // logging stopped.
    QVERIFY(!testsupport::readFile(log).contains("second line"));
    QVERIFY(dialog->isVisible());
}

void tstPrefs::browseForTheDefaultFolder()
{
    QTemporaryDir target;
    frmPrefs2* dialog = open();
    modSettings::SavePreference("txtLanFolder", "/srv/old");
    // setText changes the box from code, so it does not count as typing. Box and store now agree
    // on a value that a cancelled dialog must leave alone.
    dialog->txtLanFolder->setText("/srv/old");
    // The answer is prepared before the click, because the click does not return until the file
    // dialog has closed.
    modal::answerFileDialog(QString()); // cancelled: field and store stay
    QTest::mouseClick(dialog->cmdBrowse, Qt::LeftButton);
    QCOMPARE(dialog->txtLanFolder->text(), QString("/srv/old"));
    QCOMPARE(stored("txtLanFolder"), std::optional<QByteArray>("/srv/old"));

    modal::answerFileDialog(target.path());
    QTest::mouseClick(dialog->cmdBrowse, Qt::LeftButton);
    QCOMPARE(dialog->txtLanFolder->text(), target.path());
    // The picked folder is stored at once, with no Enter, in the byte form the file system uses
    // for the name.
    QCOMPARE(stored("txtLanFolder"), std::optional<QByteArray>(QFile::encodeName(target.path())));
}

void tstPrefs::testMail_data()
{
    QTest::addColumn<bool>("auth");
    QTest::newRow("without login") << false;
    QTest::newRow("AUTH LOGIN") << true;
}

// The fields are typed and not left: Test stores them before the mail path reads the store.
void tstPrefs::testMail()
{
    QFETCH(bool, auth);
    frmPrefs2* dialog = open();
    type(dialog->txtServer, "127.0.0.1", false);
    // The port is asked from the running server, since it is not fixed in the test.
    type(dialog->txtPort, QString::number(m_smtp->port()), false);
    type(dialog->txtEmailFrom, "backup@example.test", false);
    type(dialog->txtEmailTo, "tester@example.test", false);
    // Name and password are typed in both rows. Without the check box they must not be used, which
    // the login check below proves.
    type(dialog->txtUsername, "mailuser", false);
    type(dialog->txtPassword2, "s3cret pass", false);
    if (auth)
        click(dialog->chkAuth);
    // The mail folder is shared by the rows, so the test counts from what is already there.
    const int before = mailsReceived();
    QTest::mouseClick(dialog->cmdSend, Qt::LeftButton);
    // This status is there as soon as the click returns; the rest of the sending goes on in the
    // event loop, which the next line keeps running for up to 20 seconds.
    QVERIFY(m_window->statuses.contains("Connecting to Mail Server..."));
    QTRY_VERIFY_WITH_TIMEOUT(!modMail::MailInProgress(), 20000);
    QCOMPARE(m_window->statuses.last(), QString("Message Sent"));
    QCOMPARE(mailsReceived(), before + 1);
    // The server numbers its files from 1, so with no mail received before this one is 1.json, and
    // with one received it is 2.json.
    const QJsonObject sent = QJsonDocument::fromJson(
        testsupport::readFile(m_store.filePath(QString("%1.json").arg(before + 1)).toStdString()))
                                 .object();
    QCOMPARE(sent["rcpt_tos"].toArray(), QJsonArray { "tester@example.test" });
    QCOMPARE(sent["mail_from"].toString(), QString("backup@example.test"));
    // An empty login shows that the mail was accepted without the client logging in.
    QCOMPARE(sent["login"].toString(), auth ? QString("mailuser") : QString());
    QVERIFY(!modMail::TestMailPending);
    QVERIFY(dialog->isVisible());
    // The button has to be usable for another test mail, which depends on the callback that init()
    // gave the fake window.
    QVERIFY(dialog->cmdSend->isEnabled());
    QVERIFY(m_msgBox->shown().empty());
}

void tstPrefs::testMailWithoutServer()
{
    // An empty value is stored on purpose. With no value at all the dialog would show the sample
    // server, and the server would not count as missing.
    modSettings::SavePreference("txtServer", "");
    modSettings::SavePreference("txtEmailFrom", "backup@example.test");
    frmPrefs2* dialog = open();
    QCOMPARE(dialog->txtServer->text(), QString());
    const int before = mailsReceived();
    QTest::mouseClick(dialog->cmdSend, Qt::LeftButton);
    QCOMPARE(m_msgBox->shown().size(), size_t(1));
    QCOMPARE(m_msgBox->shown().front().prompt,
        QString("You must fill out email server preferences before sending mail."));
    // Besides the message, the mail path asks the main window once to show the preferences.
    QCOMPARE(m_window->prefsShown, 1);
    // Nothing was started: no sending, no connecting status and no new file from the server.
    QVERIFY(!modMail::MailInProgress());
    QVERIFY(!m_window->statuses.contains("Connecting to Mail Server..."));
    QCOMPARE(mailsReceived(), before);
}

void tstPrefs::shownAgainAfterAHiddenLoadShowsCurrentValues()
{
    frmPrefs2::EnableTestButton(); // the mail path's call loads nothing
    QVERIFY(!frmPrefs2::loaded());

    // instance() creates the dialog without showing it, and its boxes are filled at that moment,
    // before the new values below are stored.
    frmPrefs2* hidden = frmPrefs2::instance();
    QVERIFY(!hidden->isVisible());
    QCOMPARE(hidden->txtEmailTo->text(), QString(modSettings::kSampleMailAddress));
    // Meanwhile the e-mail destination dialog stores a new default recipient.
    modSettings::SavePreference("txtEmailTo", "new@example.test");
    modSettings::SavePreference("chkMin", "1");
    frmPrefs2::ShowModeless();
    // The same dialog is shown and not a new one, so the new values can come only from reading the
    // store again on showing.
    QCOMPARE(frmPrefs2::loaded(), hidden);
    QCOMPARE(hidden->txtEmailTo->text(), QString("new@example.test"));
    QVERIFY(hidden->chkMin->isChecked());
}

void tstPrefs::modalReturnsWhenClosed()
{
    // Set up before ShowModal, which blocks; the callback runs inside its event loop and has to
    // close the dialog so that the test goes on.
    modal::whenShown<frmPrefs2>([](frmPrefs2* dialog) {
        type(dialog->txtFTPUsername, "modal user", false);
        // Escape has to behave like a close and store the pending text, not throw it away.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    frmPrefs2::ShowModal();
    QCOMPARE(stored("txtFTPUsername"), std::optional<QByteArray>("modal user"));
    flushDeletes();
    QVERIFY(!frmPrefs2::loaded());
}

// Open without modality, then asked for from a modal window (the wizard's e-mail command):
// the dialog becomes the modal window, so it is not blocked by the one that asked.
void tstPrefs::modalOverAModalWindowWhenOpenAlready()
{
    frmPrefs2* prefs = open();
    // Plays the modal window that asks for the preferences.
    QDialog asking;
    bool prefsWasModal = false;
    // Fires inside asking.exec(), so the preferences are asked for while another window is modal.
    QTimer::singleShot(0, &asking, [&] {
        // Queued before ShowModal blocks, so it runs in the loop that ShowModal starts. It notes
        // which window is modal and then closes the dialog, which lets ShowModal return.
        QTimer::singleShot(0, prefs, [&] {
            prefsWasModal = QApplication::activeModalWidget() == prefs;
            prefs->close();
        });
        frmPrefs2::ShowModal();
        // Reached once ShowModal has returned; it ends the outer exec() so that the check below
        // can run.
        asking.close();
    });
    asking.exec();
    // Checked out here because a failing QVERIFY inside a lambda would leave just the lambda and
    // not the test.
    QVERIFY(prefsWasModal);
}

QTEST_MAIN(tstPrefs)
#include "tstPrefs.moc"
