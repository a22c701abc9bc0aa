/*
 * Checks the browser at two levels: the ftpbrowse functions directly from tables, and the windows
 * through real clicks and keys. A window test calls open(), waits until idle() and the expected
 * folder or state both hold, acts, and waits for its QPointer to turn null. One server process and
 * one folder tree serve all tests, and folders made by newFolder stay there. The tests that
 * compare complete listings are therefore declared before it, and since QTest runs slots in
 * declaration order, moving them would break them.
 */
#include "core/globals.h"
#include "core/modQuillon.h"
#include "editors/frmAddFTP.h"
#include "editors/frmFTPBrowse.h"
#include "editors/frmFTPNewFolder.h"
#include "editors/ftpbrowse.h"
#include "net/clsFtpClient.h"
#include "platform/msgbox.h"
#include "support/screenshot.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <functional>

using testsupport::Peer;
namespace fs = std::filesystem;

// The FTP folder browser and its new-folder dialog: their rules on tables, and the windows
// against real servers (pyftpdlib, vsftpd) and silent ones.
class tstFtpBrowse : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void port_data();
    void port();
    void paths();
    void icons_data();
    void icons();
    void sizes();
    void folderNames_data();
    void folderNames();

    void newFolderDialog_data();
    void newFolderDialog();
    void newFolderDialogLimits();

    void loginListing_data();
    void loginListing();
    void intoFolderAndBack();
    void keyboardAndReadableNames();
    void startFolder_data();
    void startFolder();
    void newFolder_data();
    void newFolder();
    void okWritesPath_data();
    void okWritesPath();
    void quotedFolder();
    void wrongPassword();
    void refusedStartFolder();
    void notRequested();
    void cancelDuringConnect();
    void cancelDuringListing();
    void silentServerEnds();

    void vsftpd_data();
    void vsftpd();
    void vsftpdWrongPassword();

    void fromTheFtpDestinationDialog();

private:
    frmFTPBrowse* open(const QString& user, const QString& folder, bool passive = false, quint16 port = 0,
        const QString& password = QStringLiteral("p"));
    // True when neither the window, its client nor its timer has work left.
    bool idle(frmFTPBrowse* w) const;
    QStringList names(frmFTPBrowse* w) const;
    void doubleClick(frmFTPBrowse* w, const QString& text);
    void select(frmFTPBrowse* w, const QString& text);
    bool startVsftpd();

    testsupport::TempHome m_home;
    QTemporaryDir m_root;
    // Created in initTestCase, because its arguments include the path of m_root.
    std::unique_ptr<Peer> m_server;
    QTemporaryDir m_vsDir;
    // Started by the first test that needs it and kept for the later ones; cleanupTestCase ends
    // it.
    QProcess m_vsftpd;
    // Stays 0 until startVsftpd has picked a port.
    quint16 m_vsPort = 0;
};

// Each entry serves a later check: a folder name with a quote, a file name that looks like the
// date columns of a listing, a size with seven digits for the grouping, and the file y, which must
// still exist after refusedStartFolder.
void tstFtpBrowse::initTestCase()
{
    const fs::path root = m_root.path().toStdString();
    fs::create_directories(root / "sub" / "deeper");
    fs::create_directories(root / "q\"uote");
    testsupport::writeFile(root / "log 1 Jan 12 10:30.txt", "12345");
    testsupport::writeFile(root / "README", "r");
    testsupport::writeFile(root / "sub" / "INDEX.HTM", QByteArray(1234567, 'x'));
    testsupport::writeFile(root / "y", "keep");
    m_server = std::make_unique<Peer>(QStringLiteral("ftp_server.py"),
        QStringList { m_root.path(), QStringLiteral("u"), QStringLiteral("p") });
    QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
    // Ports from the system's range lie above 32767: the browser must use them as given.
    QVERIFY2(m_server->port() > 32767, "the test server's port is expected above 32767");
}

void tstFtpBrowse::init()
{
    testsupport::ResetGlobals();
    // Set again after the reset because the window title and the message box title are compared
    // with it.
    AppTitle = QStringLiteral("Tarvex 1.4");
}

void tstFtpBrowse::cleanupTestCase()
{
    if (m_vsftpd.state() != QProcess::NotRunning) {
        m_vsftpd.kill(); // by its process id
        // Waits for the process to be gone, as the directory it serves from is removed when the
        // test object is destroyed.
        m_vsftpd.waitForFinished();
    }
}

// Runs after each row, also after a failed one. A modal window left open would otherwise catch the
// input of the next test.
void tstFtpBrowse::cleanup()
{
    if (QWidget* left = QApplication::activeModalWidget()) // a failed test's window
        left->close();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // Windows closed with deleteLater still exist at this point; sending the deferred deletes
    // removes them before the next row starts.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens a browser on the loopback address. A port of 0 stands for the shared test server, and the
// other servers pass their own.
frmFTPBrowse* tstFtpBrowse::open(const QString& user, const QString& folder, bool passive, quint16 port,
    const QString& password)
{
    // Browsing goes ahead only while this flag is set; notRequested shows the other case. Ok and
    // Cancel both clear it, so every opening has to set it anew.
    FtpBrowseRequested = true;
    frmFTPBrowse* w = frmFTPBrowse::Load({ QStringLiteral("127.0.0.1"), QString::number(port ? port : m_server->port()),
        user, password, folder, passive });
    if (w)
        w->show();
    return w;
}

// Being idle does not say which folder is listed, so callers combine it with a check of the list,
// the current directory or the session state.
bool tstFtpBrowse::idle(frmFTPBrowse* w) const
{
    return !w->waiting() && !w->client()->Busy() && !w->Timer1->isActive();
}

// Gives the first column in the order shown, which lets a test compare sorting and content at
// once.
QStringList tstFtpBrowse::names(frmFTPBrowse* w) const
{
    QStringList list;
    for (int i = 0; i < w->ListView1->topLevelItemCount(); ++i)
        list << w->ListView1->topLevelItem(i)->text(0);
    return list;
}

void tstFtpBrowse::select(frmFTPBrowse* w, const QString& text)
{
    const auto found = w->ListView1->findItems(text, Qt::MatchExactly, 0);
    // The text must match one entry exactly. A failure here leaves only this helper: the test is
    // marked as failed, but the caller runs on.
    QVERIFY2(found.size() == 1, qPrintable(text));
    w->ListView1->setCurrentItem(found[0]);
    found[0]->setSelected(true);
}

void tstFtpBrowse::doubleClick(frmFTPBrowse* w, const QString& text)
{
    select(w, text);
    const auto item = w->ListView1->findItems(text, Qt::MatchExactly, 0).value(0);
    const QRect row = w->ListView1->visualItemRect(item);
    // The click lands 40 pixels in from the row's left edge, past the icon, and halfway down the
    // row.
    const QPoint at(row.left() + 40, row.center().y()); // on the name
    // What the system sends for a double click: press, release, double click, release.
    QTest::mouseClick(w->ListView1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->ListView1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(w->ListView1->viewport(), Qt::LeftButton, {}, at);
}

// Answers the new-folder dialog as soon as it is shown.
static void whenNewFolderDialog(const std::function<void(frmFTPNewFolder*)>& act)
{
    // The dialog runs its own event loop and blocks the caller, so the answer has to come from a
    // timer that was started before the dialog opens.
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The function is copied into the timer's handler because it is called after this helper has
    // returned. Variables that it captures by reference must live until the dialog has ended.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (auto* d = qobject_cast<frmFTPNewFolder*>(QApplication::activeModalWidget())) {
            // Stopped before the dialog is answered: an event loop started while answering would
            // otherwise let the timer fire again.
            poll->stop();
            poll->deleteLater();
            act(d);
        }
    });
    poll->start();
}

void tstFtpBrowse::port_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("port"); // 0: the client's default stays
    QTest::newRow("21") << "21" << 21;
    // A port above 32767 would turn negative in a signed 16-bit integer, so it has its own row.
    QTest::newRow("above 32767") << "40000" << 40000;
    QTest::newRow("highest") << "65535" << 65535;
    // Blanks around the number are ignored, unlike in CheckFtp, which refuses them.
    QTest::newRow("blanks around") << " 2121 " << 2121;
    QTest::newRow("too high") << "65536" << 0;
    QTest::newRow("zero") << "0" << 0;
    QTest::newRow("negative") << "-21" << 0;
    QTest::newRow("not a number") << "ftp" << 0;
    // Only decimal digits count, so "0x15" is not read as 21.
    QTest::newRow("hex") << "0x15" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tstFtpBrowse::port()
{
    QFETCH(QString, text);
    QFETCH(int, port);
    // An unusable text gives no value, which is compared as 0. That is unambiguous because 0 is
    // itself refused as a port.
    QCOMPARE(ftpbrowse::PortFromText(text).value_or(0), port);
}

void tstFtpBrowse::paths()
{
    QCOMPARE(ftpbrowse::JoinPath("/", "x"), QByteArray("/x"));
    QCOMPARE(ftpbrowse::JoinPath("/sites", "docs"), QByteArray("/sites/docs"));
    // A slash already at the end is not doubled.
    QCOMPARE(ftpbrowse::JoinPath("/sites/", "docs"), QByteArray("/sites/docs"));
    QCOMPARE(ftpbrowse::ParentFolder("/a"), QByteArray("/"));
    QCOMPARE(ftpbrowse::ParentFolder("/a/b"), QByteArray("/a"));
    // The root is its own parent, so going up can not leave the tree.
    QCOMPARE(ftpbrowse::ParentFolder("/"), QByteArray("/"));
    QCOMPARE(ftpbrowse::StartFolder(QStringLiteral("  ")), QByteArray("/"));
    // Blanks are cut at both ends, but the one inside the name stays. A text of blanks only means
    // the root.
    QCOMPARE(ftpbrowse::StartFolder(QStringLiteral(" /a b ")), QByteArray("/a b"));
}

// The part after the last dot decides, so "a.txt.zip" is judged as zip. A name without a dot is
// looked up as a whole: "log" gets 3 while "README" gets 4. A name ending in a dot gets 3.
void tstFtpBrowse::icons_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("image");
    QTest::newRow("no dot") << QByteArray("README") << 4;
    QTest::newRow("named like a text extension") << QByteArray("log") << 3;
    QTest::newRow("ending in a dot") << QByteArray("notes.") << 3;
    QTest::newRow("upper case") << QByteArray("INDEX.HTM") << 3;
    QTest::newRow("last dot counts") << QByteArray("a.txt.zip") << 4;
    QTest::newRow("archive") << QByteArray("backup.bf") << 4;
}

void tstFtpBrowse::icons()
{
    QFETCH(QByteArray, name);
    QFETCH(int, image);
    QCOMPARE(int(ftpbrowse::GetFileIconIndex(name)), image);
}

void tstFtpBrowse::sizes()
{
    QCOMPARE(ftpbrowse::FormatSize(1234567), QStringLiteral("1 234 567"));
    QCOMPARE(ftpbrowse::FormatSize(999), QStringLiteral("999"));
    QCOMPARE(ftpbrowse::FormatSize(1000), QStringLiteral("1 000"));
    QCOMPARE(ftpbrowse::FormatSize(0), QStringLiteral("0"));
    // More than 32 bits can hold, so the size has to be 64 bits wide all the way to the text.
    QCOMPARE(ftpbrowse::FormatSize(5368709120LL), QStringLiteral("5 368 709 120"));
}

// Each forbidden character gets a row of its own, set between two valid letters so that only that
// character can cause the refusal.
void tstFtpBrowse::folderNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("valid");
    QTest::newRow("two words") << "two words" << true;
    QTest::newRow("dot and hyphen") << "v1.2-old" << true;
    QTest::newRow("empty") << "" << false;
    // Percent encoding keeps the row names printable: the slash becomes "holds %2F" and the line
    // feed "holds %0A".
    for (const char* c : { "<", ">", "\\", "/", ":", "\"", "*", "?", "|", "\r", "\n" })
        QTest::addRow("holds %s", QByteArray(c).toPercentEncoding().constData())
            << QStringLiteral("a%1b").arg(QLatin1String(c)) << false;
    // Put together from pieces because a NUL inside an ordinary C string would end it after the a.
    QTest::newRow("holds NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << false;
    // 250 characters is the longest name allowed; the next row is one over.
    QTest::newRow("250 characters") << QString(250, QLatin1Char('n')) << true;
    QTest::newRow("251 characters") << QString(251, QLatin1Char('n')) << false;
}

void tstFtpBrowse::folderNames()
{
    QFETCH(QString, name);
    QFETCH(bool, valid);
    QCOMPARE(ftpbrowse::ValidateFolderName(name), valid);
}

void tstFtpBrowse::newFolderDialog_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name"); // given back
    QTest::addColumn<bool>("refused"); // a message was shown first
    QTest::newRow("blanks only") << "   "
                                 << "" << true;
    QTest::newRow("trimmed") << "  new folder  "
                             << "new folder" << false;
    QTest::newRow("slash") << "a/b"
                           << "" << true;
    QTest::newRow("double quote") << "a\"b"
                                  << "" << true;
}

void tstFtpBrowse::newFolderDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    QFETCH(bool, refused);
    // Records the messages, so they can be counted and compared once the dialog is gone.
    platform::ScriptedMsgBox box;
    bool cancelled = false;
    QString kept;
    // The handler only records: a failing check inside it would leave the dialog open.
    whenNewFolderDialog([&](frmFTPNewFolder* d) {
        QTest::keyClicks(d->txtFolderName, typed);
        QTest::mouseClick(d->cmdCreate, Qt::LeftButton);
        // The click has been handled in full when mouseClick returns, so a dialog still visible at
        // this point has refused the name.
        if (d->isVisible()) { // refused: the dialog stays, the name unchanged
            kept = d->txtFolderName->text();
            cancelled = true;
            QTest::mouseClick(d->cmdCancel, Qt::LeftButton);
        }
    });
    // Ask returns only after the dialog has closed, which means the handler has already filled in
    // cancelled and kept.
    QCOMPARE(frmFTPNewFolder::Ask(nullptr), name);
    QCOMPARE(cancelled, refused);
    // The dialog writes the trimmed name back into its box: three blanks leave it empty, while
    // "a/b" stays as typed.
    if (refused)
        QCOMPARE(kept, typed.trimmed());
    // A refusal shows exactly one message, and a valid name shows none.
    QCOMPARE(box.shown().size(), size_t(refused ? 1 : 0));
    if (refused) {
        QCOMPARE(box.shown()[0].prompt, ftpbrowse::InvalidFolderNameMessage());
        QCOMPARE(box.shown()[0].style, int(platform::vbExclamation));
        QCOMPARE(box.shown()[0].title, AppTitle);
    }
}

// Return and Escape must do nothing. If either of them ended the dialog, it would no longer be
// visible when stayed is read.
void tstFtpBrowse::newFolderDialogLimits()
{
    QString shown;
    bool focused = false, stayed = false;
    whenNewFolderDialog([&](frmFTPNewFolder* d) {
        focused = d->focusWidget() == d->txtFolderName;
        QTest::keyClicks(d->txtFolderName, QString(260, QLatin1Char('n')));
        shown = d->txtFolderName->text();
        QTest::keyClick(d->txtFolderName, Qt::Key_Return); // no default button
        QTest::keyClick(d->txtFolderName, Qt::Key_Escape); // no cancel button
        stayed = d->isVisible();
        d->close(); // the close box
    });
    // Closing by the close box gives an empty name, although 250 letters were in the field.
    QCOMPARE(frmFTPNewFolder::Ask(nullptr), QString());
    QVERIFY(focused);
    QVERIFY(stayed);
    // 260 letters were typed, so the field itself stops at the limit that ValidateFolderName sets.
    QCOMPARE(shown.size(), 250);
}

// Covers both ways of opening the data connection, and the empty user name, which logs in
// anonymously.
void tstFtpBrowse::loginListing_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("passive");
    QTest::newRow("named, active") << "u" << false;
    QTest::newRow("named, passive") << "u" << true;
    QTest::newRow("anonymous, passive") << "" << true;
}

void tstFtpBrowse::loginListing()
{
    QFETCH(QString, user);
    QFETCH(bool, passive);
    QPointer<frmFTPBrowse> w = open(user, QStringLiteral("/"), passive);
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Tarvex 1.4 - Browse for folder..."));
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    QCOMPARE(w->client()->PassiveMode(), passive);
    QCOMPARE(w->client()->RemotePort(), int(m_server->port()));
    // Folders first, then files, each in listing order; no parent entry at the login folder.
    QCOMPARE(names(w), QStringList({ "q\"uote", "sub", "README", "log 1 Jan 12 10:30.txt", "y" }));
    // The fourth row is the file with a date in its name. A size of 5 together with the full name
    // shows that the date was not taken for listing columns.
    const QTreeWidgetItem* dated = w->ListView1->topLevelItem(3);
    QCOMPARE(dated->text(1), QStringLiteral("5"));
    QCOMPARE(w->client()->CurrentDirectory(), QByteArray("/"));
    QCOMPARE(w->stBar->currentMessage(), QString());
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    // Cancel clears the request flag at once, before the window itself is gone.
    QVERIFY(!FtpBrowseRequested);
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::intoFolderAndBack()
{
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/"));
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    doubleClick(w, QStringLiteral("sub"));
    // The current directory may change before its listing has arrived, so the test waits for both.
    // Reading the names earlier could give the old list.
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/sub" && idle(w));
    QCOMPARE(names(w), QStringList({ "Go to parent directory", "deeper", "INDEX.HTM" }));
    // The third row is INDEX.HTM, after the parent entry and the folder deeper.
    QCOMPARE(w->ListView1->topLevelItem(2)->text(1), QStringLiteral("1 234 567"));
    doubleClick(w, QStringLiteral("deeper"));
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/sub/deeper" && idle(w));
    QCOMPARE(names(w), QStringList({ "Go to parent directory" })); // an empty folder
    doubleClick(w, QStringLiteral("Go to parent directory"));
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/sub" && idle(w));
    doubleClick(w, QStringLiteral("Go to parent directory"));
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/" && idle(w));
    // Back at the login folder the parent entry has to disappear again, not only be missing on the
    // first listing.
    QVERIFY(!names(w).contains(QStringLiteral("Go to parent directory")));
    // A file is not a folder to go into.
    doubleClick(w, QStringLiteral("README"));
    // A double click on a file starts no request; one started by mistake would show here as
    // waiting.
    QVERIFY(!w->waiting());
    w->close();
    QTRY_VERIFY(!w);
}

// The names are readable in full, the folder listed is shown, and the keyboard alone goes
// into a folder (Enter) and back up (Backspace).
void tstFtpBrowse::keyboardAndReadableNames()
{
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/"));
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    QCOMPARE(w->lblFolder->text(), QStringLiteral("Folder: /"));
    const QString longest = QStringLiteral("log 1 Jan 12 10:30.txt");
    // The column must be wider than the text and icon together, with the strict comparison leaving
    // at least one pixel over.
    const int needed = w->ListView1->fontMetrics().horizontalAdvance(longest) + w->ListView1->iconSize().width();
    QVERIFY2(w->ListView1->columnWidth(0) > needed, qPrintable(QString::number(w->ListView1->columnWidth(0))));
    QVERIFY(w->ListView1->columnWidth(1) >= w->ListView1->header()->sectionSizeHint(1));
    testsupport::saveScreenshot(w, "frmFTPBrowse");

    w->ListView1->setFocus();
    // Makes the folder current without a click, so that the rest of the way needs the keyboard
    // only.
    w->ListView1->setCurrentItem(w->ListView1->findItems(QStringLiteral("sub"), Qt::MatchExactly).value(0));
    QTest::keyClick(w->ListView1, Qt::Key_Return);
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/sub" && idle(w));
    QCOMPARE(w->lblFolder->text(), QStringLiteral("Folder: /sub"));
    // One step down from the parent entry reaches deeper. This relies on the first row being
    // current once a listing has arrived.
    QTest::keyClick(w->ListView1, Qt::Key_Down);
    QTest::keyClick(w->ListView1, Qt::Key_Return);
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/sub/deeper" && idle(w));
    QTest::keyClick(w->ListView1, Qt::Key_Backspace);
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/sub" && idle(w));
    QTest::keyClick(w->ListView1, Qt::Key_Backspace);
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/" && idle(w));
    QCOMPARE(w->lblFolder->text(), QStringLiteral("Folder: /"));
    w->close();
    QTRY_VERIFY(!w);
}

// A relative name is resolved against the login folder. A folder that the server refuses leaves
// the login folder's listing in place instead of an empty window.
void tstFtpBrowse::startFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("listed");
    QTest::newRow("root") << "/" << QByteArray("/");
    QTest::newRow("empty") << "" << QByteArray("/");
    QTest::newRow("path with blanks around") << "  /sub/deeper " << QByteArray("/sub/deeper");
    QTest::newRow("relative name") << "sub" << QByteArray("/sub");
    QTest::newRow("missing: login folder stays") << "/nothere" << QByteArray("/");
}

void tstFtpBrowse::startFolder()
{
    QFETCH(QString, typed);
    QFETCH(QByteArray, listed);
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), typed, true);
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    QCOMPARE(w->client()->CurrentDirectory(), listed);
    // README lies only in the root, so its presence tells which folder's listing is really shown,
    // independent of what the client reports.
    QCOMPARE(names(w).contains(QStringLiteral("README")), listed == "/");
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::newFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("at the root") << "/";
    QTest::newRow("below the root") << "/sub";
}

void tstFtpBrowse::newFolder()
{
    QFETCH(QString, folder);
    // The row's name becomes part of the folder name, for example "made_at_the_root", so the rows
    // never try to create the same folder.
    const QString name
        = QStringLiteral("made %1").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), folder, true);
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    whenNewFolderDialog([&](frmFTPNewFolder* d) {
        QTest::keyClicks(d->txtFolderName, name);
        QTest::mouseClick(d->cmdCreate, Qt::LeftButton);
    });
    // The click returns only when the dialog has closed, so the handler that answers it had to be
    // set up first.
    QTest::mouseClick(w->cmdMKDIR, Qt::LeftButton);
    QCOMPARE(w->folderName, name);
    // The folder is made on the server after the dialog has closed; the name appears once the list
    // has been read again.
    QTRY_VERIFY(names(w).contains(name) && idle(w));
    // The leading slash is cut off because joining a std::filesystem path with an absolute one
    // would drop the part before it.
    QVERIFY(fs::is_directory(fs::path(m_root.path().toStdString()) / folder.mid(1).toStdString() / name.toStdString()));
    // Cancel in the dialog leaves the list as it is.
    const QStringList before = names(w);
    whenNewFolderDialog([](frmFTPNewFolder* d) { QTest::mouseClick(d->cmdCancel, Qt::LeftButton); });
    QTest::mouseClick(w->cmdMKDIR, Qt::LeftButton);
    // The name from the first round must not remain, or Cancel could not be told from a second
    // request for the same folder.
    QVERIFY(w->folderName.isEmpty());
    QVERIFY(!w->waiting());
    QCOMPARE(names(w), before);
    w->close();
    QTRY_VERIFY(!w);
}

// Only a selected folder extends the path. With the parent entry, a file or nothing selected, the
// folder being shown is the one chosen, so selecting the parent entry in /sub gives /sub and not
// the root.
void tstFtpBrowse::okWritesPath_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("selected"); // empty: nothing selected
    QTest::addColumn<QString>("chosen");
    QTest::newRow("folder at the root") << "/"
                                        << "sub"
                                        << "/sub";
    QTest::newRow("folder below") << "/sub"
                                  << "deeper"
                                  << "/sub/deeper";
    QTest::newRow("parent entry") << "/sub"
                                  << "Go to parent directory"
                                  << "/sub";
    QTest::newRow("file") << "/"
                          << "README"
                          << "/";
    QTest::newRow("nothing selected") << "/sub"
                                      << ""
                                      << "/sub";
    QTest::newRow("empty folder") << "/sub/deeper"
                                  << ""
                                  << "/sub/deeper";
}

void tstFtpBrowse::okWritesPath()
{
    QFETCH(QString, start);
    QFETCH(QString, selected);
    QFETCH(QString, chosen);
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), start);
    // Waits for the start folder by name, since the login folder may be listed first.
    QTRY_VERIFY(w->client()->CurrentDirectory() == start.toUtf8() && idle(w));
    if (!selected.isEmpty())
        select(w, selected);
    // Has to exist before the click, as the signal is sent while the click is handled.
    QSignalSpy spy(w, &frmFTPBrowse::folderChosen);
    QTest::mouseClick(w->cmdSelect, Qt::LeftButton);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][0].toString(), chosen);
    QVERIFY(!FtpBrowseRequested);
    QTRY_VERIFY(!w);
}

// The quote needs its own test because the reply to PWD puts the path between quotes. The name has
// to come through unchanged when entering the folder and when choosing it.
void tstFtpBrowse::quotedFolder()
{
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/"));
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    doubleClick(w, QStringLiteral("q\"uote"));
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/q\"uote" && idle(w));
    QSignalSpy spy(w, &frmFTPBrowse::folderChosen);
    QTest::mouseClick(w->cmdSelect, Qt::LeftButton);
    // value() gives an empty result when no signal came, so the comparison fails instead of
    // reading past the end of the list.
    QCOMPARE(spy.value(0).value(0).toString(), QStringLiteral("/q\"uote"));
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::wrongPassword()
{
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/typed/folder"), false, 0,
        QStringLiteral("bad"));
    // A refused login must end the session by itself, without a click on Cancel.
    QTRY_VERIFY(idle(w) && w->client()->FtpSessionState() == clsFtpClient::ftpClosed);
    // The server's own reply is shown, recognised here by its code 530, which is FTP's answer to a
    // failed login.
    QVERIFY(w->stBar->currentMessage().startsWith(QStringLiteral("530 ")));
    QCOMPARE(w->ListView1->topLevelItemCount(), 0);
    // Ok keeps the folder the user typed.
    QSignalSpy spy(w, &frmFTPBrowse::folderChosen);
    QTest::mouseClick(w->cmdSelect, Qt::LeftButton);
    // Without a login there is no current directory to return, so the typed folder comes back as
    // it was instead of being replaced by the root.
    QCOMPARE(spy.value(0).value(0).toString(), QStringLiteral("/typed/folder"));
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::refusedStartFolder()
{
    // A typed folder holding a line break never reaches the server as a command.
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/sub\r\nDELE /y"));
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    // The refusal is reported in the status bar, though the login itself succeeded.
    QVERIFY(!w->stBar->currentMessage().isEmpty());
    QCOMPARE(w->client()->CurrentDirectory(), QByteArray("/")); // the login listing stays
    QVERIFY(names(w).contains(QStringLiteral("README")));
    // The file named in the second line of the typed text still exists, so that line was not
    // carried out.
    QVERIFY(fs::exists(fs::path(m_root.path().toStdString()) / "y"));
    w->close();
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::notRequested()
{
    FtpBrowseRequested = false;
    const FtpBrowseRequest request { QStringLiteral("127.0.0.1"), QString::number(m_server->port()),
        QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("/"), false };
    // Browse comes back without a choice and without waiting for one; nothing in this test would
    // answer a window.
    QCOMPARE(frmFTPBrowse::Browse(request), std::nullopt);
    // The server is running, so its absence can not be the reason for the empty result.
    QCOMPARE(m_server->process().state(), QProcess::Running);
}

void tstFtpBrowse::cancelDuringConnect()
{
    // A server that takes the connection and never greets.
    QTcpServer mute;
    QVERIFY(mute.listen(QHostAddress::LocalHost));
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/"), false, mute.serverPort());
    QTRY_VERIFY(mute.hasPendingConnections() || mute.nextPendingConnection());
    // The connection counts as made although no greeting has come, and the window is still waiting
    // at that point.
    QTRY_VERIFY(w->client()->FtpSessionState() == clsFtpClient::ftpConnected);
    QVERIFY(w->waiting());
    QTest::mouseClick(w->cmdCancel, Qt::LeftButton);
    // Cancel has to end the window while the client is waiting, long before a reply could arrive.
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::cancelDuringListing()
{
    // A server that answers nothing after the login's PWD: the login listing hangs.
    Peer silent(QStringLiteral("ftp_scripted.py"), { QStringLiteral("silent") });
    QVERIFY2(silent.start(), qPrintable(silent.errorText()));
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/"), true, silent.port());
    // The login has worked and the listing is under way, a later stage than in
    // cancelDuringConnect. The close box is used here instead of the Cancel button.
    QTRY_VERIFY(w->client()->FtpSessionState() == clsFtpClient::ftpListing);
    QCOMPARE(w->stBar->currentMessage(), QStringLiteral("Retrieving directory information..."));
    w->close(); // the close box
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::silentServerEnds()
{
    Peer silent(QStringLiteral("ftp_scripted.py"), { QStringLiteral("silent") });
    QVERIFY2(silent.start(), qPrintable(silent.errorText()));
    QPointer<frmFTPBrowse> w = open(QStringLiteral("u"), QStringLiteral("/"), true, silent.port());
    // Shortened so that the client gives up well within the 15 seconds allowed below.
    w->client()->setTimeOut(1);
    QTRY_VERIFY_WITH_TIMEOUT(idle(w), 15000);
    QCOMPARE(w->ListView1->topLevelItemCount(), 0);
    // Giving up must leave a message, because an empty list alone could be taken for an empty
    // folder.
    QVERIFY(!w->stBar->currentMessage().isEmpty());
    w->close();
    QTRY_VERIFY(!w);
}

// Prepares a folder tree and a configuration, then starts the server as a child process. It
// returns true at once if an earlier test has already started it, and false if the program is not
// installed or does not come up.
bool tstFtpBrowse::startVsftpd()
{
    if (m_vsftpd.state() == QProcess::Running)
        return true;
    if (!QFile::exists(QStringLiteral("/usr/sbin/vsftpd")))
        return false;
    QTcpServer probe; // a free loopback port for the server's own listener
    if (!probe.listen(QHostAddress::LocalHost))
        return false;
    m_vsPort = probe.serverPort();
    // Closed before the server starts, since the port must be free for it to listen on.
    probe.close();
    const fs::path dir = m_vsDir.path().toStdString();
    fs::create_directories(dir / "root" / "pub" / "inner");
    fs::create_directories(dir / "empty");
    testsupport::writeFile(dir / "root" / "pub" / "notes.", "n");
    // The anonymous root may not be writable; its pub folder is.
    fs::permissions(dir, fs::perms(0755));
    // The rights come after the tree is filled: with 0555 on root, an ordinary user could no
    // longer create pub inside it.
    fs::permissions(dir / "root", fs::perms(0555));
    // Anonymous sessions run under another account than this test, so pub has to be open to
    // everyone for the new-folder command to work.
    fs::permissions(dir / "root" / "pub", fs::perms(0777));
    // background=NO keeps the server in the process started here; if it detached, m_vsftpd would
    // lose track of it and could not end it.
    const QByteArray config = "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port="
        + QByteArray::number(m_vsPort) + "\nbackground=NO\nanonymous_enable=YES\nanon_root=" + (dir / "root").c_str()
        + "\nno_anon_password=YES\nwrite_enable=YES\nanon_mkdir_write_enable=YES\nanon_upload_enable=YES\n"
          "local_enable=YES\npam_service_name=vsftpd\nseccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
          "secure_chroot_dir="
        + (dir / "empty").c_str()
        + "\npasv_enable=YES\npasv_address=127.0.0.1\n"
          "xferlog_enable=NO\nvsftpd_log_file="
        + (dir / "log").c_str() + "\n";
    testsupport::writeFile(dir / "vsftpd.conf", config);
    m_vsftpd.setProcessChannelMode(QProcess::MergedChannels);
    m_vsftpd.start(QStringLiteral("/usr/sbin/vsftpd"), { QString::fromStdString((dir / "vsftpd.conf").string()) });
    if (!m_vsftpd.waitForStarted())
        return false;
    // A started process may not be listening yet. The port is tried again and again, up to 200 ms
    // each time, for ten seconds at most.
    return QTest::qWaitFor(
        [&] {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, m_vsPort);
            return s.waitForConnected(200);
        },
        10000);
}

void tstFtpBrowse::vsftpd_data()
{
    QTest::addColumn<bool>("passive");
    QTest::newRow("active") << false;
    QTest::newRow("passive") << true;
}

// Both rows use the same pub folder, so the passive row also meets the folder made by the active
// one. That is why only the first and last entries and inner are checked, not the whole list.
void tstFtpBrowse::vsftpd()
{
    QFETCH(bool, passive);
    QVERIFY2(startVsftpd(), qPrintable(QString::fromLocal8Bit(m_vsftpd.readAll())));
    // The empty user name logs in anonymously, which is the access that the configuration opens to
    // the root folder.
    QPointer<frmFTPBrowse> w = open(QString(), QStringLiteral("/"), passive, m_vsPort);
    QTRY_VERIFY(w->ListView1->topLevelItemCount() > 0 && idle(w));
    QCOMPARE(names(w), QStringList({ "pub" }));
    doubleClick(w, QStringLiteral("pub"));
    QTRY_VERIFY(w->client()->CurrentDirectory() == "/pub" && idle(w));
    const QStringList inPub = names(w);
    QCOMPARE(inPub.value(0), QStringLiteral("Go to parent directory"));
    QCOMPARE(inPub.last(), QStringLiteral("notes.")); // files after folders
    QVERIFY(inPub.contains(QStringLiteral("inner")));
    // Differs from row to row, because creating a folder that exists would fail. The blank in the
    // name is part of the test.
    const QString name = passive ? QStringLiteral("made passive") : QStringLiteral("made active");
    whenNewFolderDialog([&](frmFTPNewFolder* d) {
        QTest::keyClicks(d->txtFolderName, name);
        QTest::mouseClick(d->cmdCreate, Qt::LeftButton);
    });
    QTest::mouseClick(w->cmdMKDIR, Qt::LeftButton);
    QTRY_VERIFY(names(w).contains(name) && idle(w));
    // Looks at the disk directly, so the list in the window is not the only evidence.
    QVERIFY(fs::is_directory(fs::path(m_vsDir.path().toStdString()) / "root" / "pub" / name.toStdString()));
    select(w, name);
    QSignalSpy spy(w, &frmFTPBrowse::folderChosen);
    QTest::mouseClick(w->cmdSelect, Qt::LeftButton);
    QCOMPARE(spy.value(0).value(0).toString(), QStringLiteral("/pub/") + name);
    QTRY_VERIFY(!w);
}

void tstFtpBrowse::vsftpdWrongPassword()
{
    QVERIFY(startVsftpd());
    QPointer<frmFTPBrowse> w = open(QStringLiteral("nobody"), QStringLiteral("/"), true, m_vsPort,
        QStringLiteral("wrong"));
    // Allows more than the usual five seconds, as servers may pause before they refuse a login.
    QTRY_VERIFY_WITH_TIMEOUT(idle(w) && w->client()->FtpSessionState() == clsFtpClient::ftpClosed, 15000);
    QCOMPARE(w->stBar->currentMessage(), QStringLiteral("530 Login incorrect."));
    QCOMPARE(w->ListView1->topLevelItemCount(), 0);
    w->close();
    QTRY_VERIFY(!w);
}

// The function below may follow this line because its declaration in the class is all that main
// and the moc code need.
QTEST_MAIN(tstFtpBrowse)
#include "tstFtpBrowse.moc"

// The FTP destination dialog's "..." button: refused without a host; otherwise the browser
// opens with the dialog's values and the folder chosen there lands in the folder box.
void tstFtpBrowse::fromTheFtpDestinationDialog()
{
    modQuillon::BrandingProduct = QStringLiteral("Tarvex"); // the dialog reads its defaults under it
    FtpBrowseRequested = false;                             // the browser tests above open it directly
    QPointer<frmAddFTP> dialog = frmAddFTP::instance();
    // The dialog may open with a host filled in, so the box is emptied to make sure of the
    // refusal.
    dialog->txtFTPHost->clear();
    {
        // Limited to this block, so that messages in the second half do not go to it.
        platform::ScriptedMsgBox box;
        QTest::mouseClick(dialog->cmdBrowse, Qt::LeftButton);
        QCOMPARE(box.shown().size(), size_t(1));
        QCOMPARE(box.shown()[0].prompt, QStringLiteral("Please complete all the FTP fields"));
        // A refused click must not leave the request flag set, as nothing would open to clear it.
        QVERIFY(!FtpBrowseRequested);
    }

    dialog->txtFTPHost->setText(QStringLiteral("127.0.0.1"));
    dialog->txtFTPPort->setText(QString::number(m_server->port()));
    dialog->txtFTPUsername->setText(QStringLiteral("u"));
    dialog->txtFTPPassword->setText(QStringLiteral("p"));
    dialog->txtFTPFolder->setText(QStringLiteral("/sub"));
    dialog->chkFTPPassive->setChecked(true);
    QStringList listed;
    auto* poll = new QTimer;
    poll->setInterval(10);
    // The local variables may be captured by reference because the click further down returns only
    // after the browser has closed. The timer pointer is copied for use inside its own handler.
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        auto* w = qobject_cast<frmFTPBrowse*>(QApplication::activeModalWidget());
        // Tried again every 10 ms until the browser is open and its listing is complete; acting
        // earlier would find no entry to select.
        if (!w || w->ListView1->topLevelItemCount() == 0 || !idle(w))
            return;
        // Stopped first, so that the handler can not run a second time while the browser is
        // closing.
        poll->stop();
        poll->deleteLater();
        listed = names(w);
        select(w, QStringLiteral("deeper"));
        QTest::mouseClick(w->cmdSelect, Qt::LeftButton);
    });
    poll->start();
    // Blocks here while the browser is open; the timer's handler does the choosing in the
    // meantime.
    QTest::mouseClick(dialog->cmdBrowse, Qt::LeftButton);
    // An empty list would mean that the handler never reached a loaded browser, so this is checked
    // before the result. Its content also shows that browsing began in /sub, the folder typed in
    // the dialog.
    QVERIFY2(listed.contains(QStringLiteral("deeper")), qPrintable(listed.join('|')));
    // The chosen folder replaces the typed one in full; it is not appended to it.
    QCOMPARE(dialog->txtFTPFolder->text(), QStringLiteral("/sub/deeper"));
    QVERIFY(!FtpBrowseRequested);
    dialog->cmdCancel_Click();
    modQuillon::BrandingProduct.clear();
}
