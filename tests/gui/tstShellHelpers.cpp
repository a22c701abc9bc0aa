// The widget helpers of the shell: the folder picker, opening documents, the shell's
// error texts and keeping a window on top.
#include "gui/modBrowseFolder.h"
#include "gui/modExecShell.h"
#include "gui/modOnTop.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // In order of arrival; the tests count the entries to see that a failed call handed over
    // nothing.
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this by its name, so it has to stay a slot taking one QUrl.
    void handle(const QUrl& url) { urls << url; }
};

class tstShellHelpers : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void folderPicker();
    void execShellOpensDocuments();
    void shellErrorTexts_data();
    void shellErrorTexts();
    void onTop();
};

namespace {

// Answers the next folder picker: chooses folder, or cancels when folder is empty.
void answerPicker(const QString& folder, bool* seen)
{
    // The picker blocks its caller, so this must be armed before BrowseForFolder is called; it
    // then runs in the dialog's event loop. The flag behind seen has to live until that call
    // returns.
    QTimer::singleShot(0, [=] {
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())));
        *seen = true;
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        // The directory is set and the full path also typed into the name field, so accepting
        // takes this folder. It relies on Qt's own widget dialog, where that field is a QLineEdit.
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit*>()->setText(folder);
        // QFileDialog makes accept() protected, so it is invoked by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace

void tstShellHelpers::folderPicker()
{
    QTemporaryDir tmp;
    const QString chosen = tmp.path() + "/Restore here";
    QDir().mkpath(chosen);

    // A recognisable value, to show that cancelling leaves the caller's folder alone.
    QByteArray folder = "unchanged";
    bool seen = false;
    answerPicker(QString(), &seen);
    // A cancelled picker returns 0, just as a successful one does below, so a caller can tell them
    // apart only by whether the folder changed.
    QCOMPARE(modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, nullptr,
                 "Select a folder to restore selected archive:"),
        0);
    QVERIFY(seen);
    QCOMPARE(folder, QByteArray("unchanged"));

    // Cleared, or the flag from the first picker would satisfy the second check.
    seen = false;
    answerPicker(chosen, &seen);
    QCOMPARE(modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, nullptr, "Pick"), 0);
    QVERIFY(seen);
    // The result is in the file system's encoding, and the next check rules out a NUL left inside
    // or at the end.
    QCOMPARE(folder, QFile::encodeName(chosen));
    QVERIFY(!folder.contains('\0'));

    // An unknown special folder shows nothing.
    QCOMPARE(modBrowseFolder::BrowseForFolder(0x7777, 0, folder, nullptr, "Pick"), modBrowseFolder::kRootNotFound);
    QCOMPARE(folder, QFile::encodeName(chosen));
    // Unattended: never waits on the dialog.
    platform::SetUnattended(true);
    // No answer is armed here, so a dialog that did appear would hold up the test.
    QCOMPARE(modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DRIVES, 0, folder, nullptr, "Pick"), 0);
    platform::SetUnattended(false);
    QCOMPARE(folder, QFile::encodeName(chosen));
}

void tstShellHelpers::execShellOpensDocuments()
{
    UrlCatcher catcher;
    // Handlers are set per scheme for the whole application, so no real program is started for
    // either kind of address.
    QDesktopServices::setUrlHandler("file", &catcher, "handle");
    QDesktopServices::setUrlHandler("https", &catcher, "handle");
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.path());
    // The spaces and the semicolon show that the name travels whole as one file URL and is not
    // split or read as a command line.
    testsupport::writeFile((tmp.path() + "/Read me; rm -rf x.txt").toStdString(), "x");

    // 42 is the result for a document handed over; shellErrorTexts expects no error text for it.
    QCOMPARE(modExecShell::ExecShell(dir + "/Read me; rm -rf x.txt", ""), 42);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0].toLocalFile(), tmp.path() + "/Read me; rm -rf x.txt");
    QCOMPARE(modExecShell::ExecShell("Read me; rm -rf x.txt", dir), 42); // relative to the folder
    QCOMPARE(catcher.urls.size(), 2);
    QCOMPARE(catcher.urls[1], catcher.urls[0]);
    QCOMPARE(modExecShell::ExecShell("https://www.example.org/update", ""), 42);
    QCOMPARE(catcher.urls.last(), QUrl("https://www.example.org/update"));

    // A missing file gives 2, a missing folder 3, and an empty name 2 even though its folder
    // exists. These are the codes whose texts are "File not found" and "Path not found".
    QCOMPARE(modExecShell::ExecShell(dir + "/missing.txt", ""), 2);
    QCOMPARE(modExecShell::ExecShell("x.txt", dir + "/no such folder"), 3);
    QCOMPARE(modExecShell::ExecShell("", dir), 2);
    // Still the three successful calls: absolute path, relative path and web address.
    QCOMPARE(catcher.urls.size(), 3);
    // The handlers point at the local catcher, so they are removed before it goes out of scope.
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
}

void tstShellHelpers::shellErrorTexts_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("2") << 2 << "File not found";
    QTest::newRow("3") << 3 << "Path not found";
    QTest::newRow("5") << 5 << "Access denied";
    QTest::newRow("8") << 8 << "Out of memory";
    QTest::newRow("11") << 11 << "Invalid EXE file or error in EXE image";
    QTest::newRow("26") << 26 << "A sharing violation occurred";
    QTest::newRow("27") << 27 << "Incomplete or invalid file association";
    QTest::newRow("28") << 28 << "DDE Time out";
    QTest::newRow("29") << 29 << "DDE transaction failed";
    QTest::newRow("30") << 30 << "DDE busy";
    QTest::newRow("31") << 31 << "No association for file extension";
    QTest::newRow("32") << 32 << "DLL not found";
    // 0 and 17 have no text of their own and get the general one, while 33 and 42 below give an
    // empty text, meaning no error.
    QTest::newRow("0") << 0 << "Unknown error";
    QTest::newRow("17") << 17 << "Unknown error";
    QTest::newRow("33: none") << 33 << "";
    QTest::newRow("42: none") << 42 << "";
}

void tstShellHelpers::shellErrorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    // Takes the place of the real dialog while it is in scope and records each box, so nothing
    // waits for a click.
    platform::ScriptedMsgBox box;
    QCOMPARE(modExecShell::ShellErrorText(code, false), text);
    QVERIFY(box.shown().empty());
    modExecShell::ShellErrorText(code, true);
    // Without an error text no box may appear even when one is asked for, and there is then no
    // first entry to examine.
    if (text.isEmpty()) {
        QVERIFY(box.shown().empty());
        return;
    }
    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, text);
    QCOMPARE(box.shown()[0].title, QString("Error:"));
    QCOMPARE(box.shown()[0].style, int(platform::vbCritical));
}

void tstShellHelpers::onTop()
{
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect before = window.geometry();
    modOnTop::SetOnTop(&window, true);
    QVERIFY(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Changing the flags of a shown Qt window hides it, so SetOnTop has to show it again.
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);
    modOnTop::SetOnTop(&window, false);
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    // After switching back only the size is compared; the position is checked just for the first
    // change.
    QCOMPARE(window.geometry().size(), before.size());
    // A null window must be accepted; getting past this call is the whole check.
    modOnTop::SetOnTop(nullptr, true);
}

QTEST_MAIN(tstShellHelpers)
#include "tstShellHelpers.moc"
