/*
 * Checks the helpers that stand between the program and the desktop: picking a folder, opening
 * documents and addresses, wording error codes, converting file times and keeping a window on top.
 * The tests answer the desktop's side themselves: a timer operates the folder dialog, UrlCatcher
 * takes what would be opened, and a scripted message box records errors. Unattended mode,
 * ServiceMode, the time zone and the URL handlers belong to the whole process, so the tests that
 * change them also set them back.
 */
#include "core/globals.h"
#include "core/modBrowseFolder.h"
#include "core/modExecShell.h"
#include "core/modFTP.h"
#include "core/modOnTop.h"
#include "core/modWindowsVersion.h"
#include "platform/formats.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <QtTest>
#include <ctime>
#include <sys/stat.h>

// Receives what QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Called by name through the string given to setUrlHandler, so it must stay a slot with a QUrl
    // parameter. A new name here would still compile but no longer be found.
    void handle(const QUrl& url) { urls << url; }
};

class tstShellHelpers : public QObject
{
    Q_OBJECT

private slots:
    void folderPicker();
    void ntTest() { QVERIFY(modWindowsVersion::IsNTCompatible()); }
    void fileTimeConversion();
    void execShellOpensDocuments();
    void shellErrorTexts_data();
    void shellErrorTexts();
    void onTop();
};

namespace {

// Answers the next folder picker: chooses folder, or cancels when folder is empty.
void answerPicker(const QString& folder, bool* seen)
{
    // Must be queued before the picker opens, because the picker blocks its caller; the timer then
    // fires inside the dialog's own event loop. The lambda copies the pointer, so the flag behind
    // it has to outlive the dialog.
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            answerPicker(folder, seen); // not up yet: look again on the next turn
            return;
        }
        *seen = true;
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(folder);
        dialog->findChild<QLineEdit*>()->setText(folder);
        // QFileDialog::accept is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

} // namespace

void tstShellHelpers::folderPicker()
{
    QTemporaryDir tmp;
    const QString chosen = tmp.path() + "/Restore here";
    QDir().mkpath(chosen);

    // A marker value: the picker returns 0 for a cancel as well as for a choice, so only the
    // untouched folder shows that nothing was picked.
    QByteArray folder = "unchanged";
    bool seen = false;
    answerPicker(QString(), &seen);
    QCOMPARE(modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, nullptr,
                 "Select a folder to restore selected archive:"), 0);
    QVERIFY(seen);
    QCOMPARE(folder, QByteArray("unchanged"));

    seen = false;
    answerPicker(chosen, &seen);
    QCOMPARE(modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DESKTOP, 0, folder, nullptr, "Pick"), 0);
    QVERIFY(seen);
    // The result is in the file system's encoding, with no slash added.
    QCOMPARE(folder, QFile::encodeName(chosen));
    QVERIFY(!folder.contains('\0'));

    // An unknown special folder shows nothing.
    QCOMPARE(modBrowseFolder::BrowseForFolder(0x7777, 0, folder, nullptr, "Pick"), modBrowseFolder::kRootNotFound);
    QCOMPARE(folder, QFile::encodeName(chosen));
    // Unattended: never waits on the dialog.
    platform::SetUnattended(true);
    // No answer is queued for this call, so a dialog that opened would block the test.
    QCOMPARE(modBrowseFolder::BrowseForFolder(modBrowseFolder::CSIDL_DRIVES, 0, folder, nullptr, "Pick"), 0);
    platform::SetUnattended(false);
    QCOMPARE(folder, QFile::encodeName(chosen));
}

void tstShellHelpers::fileTimeConversion()
{
    // A fixed offset of three hours east, without daylight saving, for this program and touch.
    const QByteArray oldTz = qgetenv("TZ");
    // POSIX counts the offset westwards, so -3 means three hours ahead of UTC.
    qputenv("TZ", "XST-3");
    ::tzset();
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 3 * 3600);
    // 2 January 1601, 00:00 local time is day -109204.
    const int64_t offset = QDateTime::currentDateTime().offsetFromUtc();
    // File times count steps of 100 ns from 1 January 1601 UTC. Local midnight of 2 January is
    // 86400 - 10800 = 75600 seconds after that, or 756000000000 steps.
    const uint64_t ticks = uint64_t(86400 - offset) * 10'000'000;
    // The low 32 bits come first, then the high ones.
    QCOMPARE(modFTP::Win32ToVbTime({ uint32_t(ticks), uint32_t(ticks >> 32) }), -109204.0);

    // A file's modify time from stat, through the file-time form, gives the same value as
    // the program's own conversion of that time.
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/f";
    testsupport::writeFile(file.toStdString(), "x");
    // touch inherits TZ, so it reads the time as local in the same zone the conversion uses.
    QCOMPARE(testsupport::run("touch", { "-d", "2019-07-08 09:10:11", file }), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    const double value = modFTP::Win32ToVbTime(modFTP::FileTimeFromUnix(st.st_mtime));
    QCOMPARE(Formats::generalDate(value), QString("08/07/2019 09:10:11"));

    // A time the conversion cannot take: the system's error number, and the zero date.
    platform::ScriptedMsgBox box;
    // The high half sets the top bit of the 64-bit time, which puts it beyond the range accepted.
    QCOMPARE(modFTP::Win32ToVbTime({ 0, 0x80000000u }), 0.0);
    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, QString("87"));
    // In service mode the result is the same zero date, but no box may appear: the count stays at
    // 1.
    ServiceMode = true;
    QCOMPARE(modFTP::Win32ToVbTime({ 0, 0xFFFFFFFFu }), 0.0);
    ServiceMode = false;
    QCOMPARE(box.shown().size(), size_t(1));

    // An unset TZ has to be removed again, since an empty one would mean UTC and not the system's
    // zone.
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ::tzset();
}

void tstShellHelpers::execShellOpensDocuments()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "handle");
    QDesktopServices::setUrlHandler("https", &catcher, "handle");
    QTemporaryDir tmp;
    const QByteArray dir = QFile::encodeName(tmp.path());
    // The blanks and the semicolon would split the name if it ever went through a shell command
    // line.
    testsupport::writeFile((tmp.path() + "/Read me; rm -rf x.txt").toStdString(), "x");

    // 42 reports success; ShellErrorText has no text for it.
    QCOMPARE(modExecShell::ExecShell(dir + "/Read me; rm -rf x.txt", ""), 42);
    QCOMPARE(catcher.urls.size(), 1);
    QCOMPARE(catcher.urls[0].toLocalFile(), tmp.path() + "/Read me; rm -rf x.txt");
    QCOMPARE(modExecShell::ExecShell("Read me; rm -rf x.txt", dir), 42); // relative to the folder
    QCOMPARE(catcher.urls.size(), 2);
    QCOMPARE(catcher.urls[1], catcher.urls[0]);
    QCOMPARE(modExecShell::ExecShell("https://www.example.org/update", ""), 42);
    QCOMPARE(catcher.urls.last(), QUrl("https://www.example.org/update"));

    QCOMPARE(modExecShell::ExecShell(dir + "/missing.txt", ""), 2);
    QCOMPARE(modExecShell::ExecShell("x.txt", dir + "/no such folder"), 3);
    QCOMPARE(modExecShell::ExecShell("", dir), 2);
    // Still three: the failed calls were stopped before anything was handed to the desktop.
    QCOMPARE(catcher.urls.size(), 3);
    // The handlers point at the local catcher and must be removed before it is destroyed.
    QDesktopServices::unsetUrlHandler("file");
    QDesktopServices::unsetUrlHandler("https");
}

// Codes up to 32 are errors, and those without a wording of their own, such as 0 and 17, give
// "Unknown error". The rows for 33 and 42 expect an empty text.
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
    QTest::newRow("0") << 0 << "Unknown error";
    QTest::newRow("17") << 17 << "Unknown error";
    QTest::newRow("33: none") << 33 << "";
    QTest::newRow("42: none") << 42 << "";
}

void tstShellHelpers::shellErrorTexts()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    platform::ScriptedMsgBox box;
    QCOMPARE(modExecShell::ShellErrorText(code, false), text);
    QVERIFY(box.shown().empty());
    modExecShell::ShellErrorText(code, true);
    // Without a text there is no box, even when one is asked for, so the checks on the first box
    // must not be reached.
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
    // Qt hides a widget when its window flags change, so SetOnTop has to show it again and keep
    // its place.
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry(), before);
    modOnTop::SetOnTop(&window, false);
    QVERIFY(!window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window.isVisible());
    QCOMPARE(window.geometry().size(), before.size());
    // A null window must be accepted and do nothing.
    modOnTop::SetOnTop(nullptr, true);
}

QTEST_MAIN(tstShellHelpers)
#include "tstShellHelpers.moc"
