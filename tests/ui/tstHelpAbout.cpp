// The help launcher (the user guide found beside the program, where the install puts it, or
// in the source tree, and opened through the desktop's handler) and the About box (the
// build's version information).

#include "core/modQuillon.h"
#include "editors/modal.h"
#include "platform/msgbox.h"
#include "support/openedurls.h"
#include "support/testsupport.h"
#include "ui/Form8.h"
#include "ui/frmAbout.h"
#include "ui/helpfile.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QtTest>

namespace {

using testsupport::OpenedUrls;

// Destroys objects that have a deleteLater call pending, whoever owns them (the null receiver
// means all objects). QTEST_MAIN runs the tests without a running event loop, so such objects
// would otherwise stay alive past the point where a test checks that they are gone.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// An empty list means no window is on the screen. A visible window without an object name adds an
// empty string, so it still counts.
QStringList visibleWindows()
{
    QStringList names;
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            names << w->objectName();
    }
    return names;
}

} // namespace

class tstHelpAbout : public QObject
{
    Q_OBJECT

private:
    // Stands in for the desktop's browser: the URL handlers point at this object for the whole
    // run, so it has to live as long as the fixture. init() only empties its list.
    OpenedUrls m_opened;
    // Made anew for each test, so the messages a test counts are its own.
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;

private slots:
    void initTestCase()
    {
        // Any openUrl call for these schemes now lands in m_opened and starts no real program.
        // This is done once, so a test that removes a handler has to put it back.
        for (const char* scheme : { "file", "http", "https" })
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_opened, "open");
    }
    void init()
    {
        testsupport::ResetGlobals();
        modQuillon::InitBranding();
        modQuillon::SkinEnabled = false;
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_opened.urls.clear();
    }
    void cleanup()
    {
        // cleanup() also runs after a failed test, so a window left open by an early return does
        // not reach the next one.
        frmAbout::unload();
        Form8::unload();
        flushDeletes();
        // Checked after unloading, so a message raised while a window goes away counts too. A test
        // that expects a message has to replace the box before it ends.
        QVERIFY(m_msgBox->shown().empty()); // neither window shows a message
        m_msgBox.reset();
    }

    void guideFolders_data();
    void guideFolders();
    void installedGuideIsFound();
    void viewHelpOpensTheGuide();
    void viewHelpWithoutOpenerSaysWhere();
    void aboutShowsTheVersionInformation();
    void aboutModelessThenModal();
    void aboutModalClosedByItsCloseBox();
};

void tstHelpAbout::guideFolders_data()
{
    QTest::addColumn<QStringList>("present"); // guide pages made below the temporary folder
    QTest::addColumn<QString>("found");       // "" when none is found
    // Both pages exist here, so the row settles the order: the folder beside the program wins over
    // the installed data folder.
    QTest::newRow("beside the program") << QStringList { "bin/help/index.html", "share/tarvex/help/index.html" }
                                        << "bin/help/index.html";
    QTest::newRow("installed data folder")
        << QStringList { "share/tarvex/help/index.html" } << "share/tarvex/help/index.html";
    // Writing a file x below it makes index.html a folder. A check for mere existence would take
    // it for the guide.
    QTest::newRow("a folder named like the page") << QStringList { "bin/help/index.html/x" } << "";
    QTest::newRow("none") << QStringList {} << "";
}

void tstHelpAbout::guideFolders()
{
    QFETCH(QStringList, present);
    QFETCH(QString, found);
    QTemporaryDir root;
    for (const QString& page : present)
        testsupport::writeFile(root.filePath(page).toStdString(), "<html></html>");
    // Without the source tree, which always holds the guide here.
    const QStringList folders = helpfile::Folders(root.filePath("bin")).mid(0, 2);
    // The expected path is rebuilt from the temporary root; an empty "found" stands for the null
    // string that Locate gives when no folder has the page.
    QCOMPARE(helpfile::Locate(folders), found.isEmpty() ? QString() : root.filePath(found));
    // The source tree comes last, so a guide that was installed is preferred to it.
    QCOMPARE(helpfile::Folders(root.filePath("bin")).last(), QString(TARVEX_SOURCE_DIR "/help"));
}

// The install rule puts the guide where the program finds it from its installed folder.
void tstHelpAbout::installedGuideIsFound()
{
    QTemporaryDir prefix;
    QByteArray out;
    // Installs the help component alone from the configured build folder into the temporary
    // prefix; the exit code must be 0, and the output is kept for the failure text below.
    QCOMPARE(testsupport::run("cmake",
                 { "--install", TARVEX_BUILD_DIR, "--prefix", prefix.path(), "--component", "help" }, &out),
        0);
    const QString guide = helpfile::Locate(helpfile::Folders(prefix.filePath("bin")));
    // Folders ends with the source tree, so Locate finds a guide even when nothing was installed.
    // The prefix check tells the two apart.
    QVERIFY2(guide.startsWith(prefix.path() + "/"), qPrintable(guide + "\n" + out));
    QCOMPARE(testsupport::readFile(guide.toStdString()), testsupport::readFile(TARVEX_SOURCE_DIR "/help/index.html"));
}

void tstHelpAbout::viewHelpOpensTheGuide()
{
    Form8::ViewHelp();
    // Comparing the whole list also proves that the page was opened once and not twice.
    QCOMPARE(m_opened.urls, QList<QUrl> { QUrl::fromLocalFile(TARVEX_SOURCE_DIR "/help/index.html") });
    QVERIFY(!Form8::loaded());
    QVERIFY(visibleWindows().isEmpty());
    // After the pending deletions not even a hidden window may remain, which visibleWindows()
    // could not show.
    flushDeletes();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// No program on the desktop opens the guide: a message says where it is.
void tstHelpAbout::viewHelpWithoutOpenerSaysWhere()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    Form8::ViewHelp();
    // Restored before the first check: a failing QCOMPARE leaves the function at once, and later
    // tests would then run without the handler.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_opened, "open");
    QCOMPARE(m_msgBox->shown().size(), size_t(1));
    QVERIFY(m_msgBox->shown()[0].prompt.contains(TARVEX_SOURCE_DIR "/help/index.html"));
    QVERIFY(!Form8::loaded());
    // Swaps the used box for an empty one so that the check in cleanup() holds. The reset comes
    // first because a plain assignment would build the new box before destroying the old one.
    m_msgBox.reset();
    m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
}

void tstHelpAbout::aboutShowsTheVersionInformation()
{
    // The box shows the first two parts, so a version of 1.4.2 is expected as "1.4".
    const QStringList version = QString(TARVEX_PROJECT_VERSION).split('.');
    frmAbout::ShowModeless();
    frmAbout* about = frmAbout::loaded();
    QVERIFY(about && about->isVisible());
    QCOMPARE(about->windowTitle(), QString("About " TARVEX_EXPECTED_PRODUCT));
    QCOMPARE(about->Label1->text(), QString(TARVEX_EXPECTED_PRODUCT));
    QCOMPARE(about->lblVersion->text(), version[0] + "." + version[1]); // "1.4", never "1.04"
    QCOMPARE(about->lblCompany->text(), QString(TARVEX_EXPECTED_COMPANY));
    QCOMPARE(about->lblWebsite->text(), QString(TARVEX_EXPECTED_WEBSITE));
    QCOMPARE(about->Label2->text(), QString("Version:"));
    QCOMPARE(about->Label3->text(), QString("Owned By:"));
    QCOMPARE(about->Label4->text(), QString("Website:"));
    // At 96 dots per inch a pixel is 15 twips, and 1035 / 15 = 69.
    QCOMPARE(about->Picture1->height(), 69);                                      // 1035 twips
    if (const QByteArray shots = qgetenv("TARVEX_SCREENSHOTS"); !shots.isEmpty()) // a look under Xvfb
        about->grab().save(QString::fromLocal8Bit(shots) + "/frmAbout.png");

    // The web site's text opens nothing.
    QTest::mouseClick(about->lblWebsite, Qt::LeftButton);
    QTest::mouseDClick(about->lblWebsite, Qt::LeftButton);
    QVERIFY(m_opened.urls.isEmpty());
    QVERIFY(about->isVisible());
}

void tstHelpAbout::aboutModelessThenModal()
{
    frmAbout::ShowModeless();
    frmAbout* about = frmAbout::loaded();
    frmAbout::ShowModeless(); // the menu command again only brings it forward
    QCOMPARE(frmAbout::loaded(), about);
    // The toolbar's button does nothing while the box is open: it returns at once.
    bool blocked = false;
    // If ShowModal ran a modal loop, this timer would fire inside it, note the fact and close the
    // window, so the test fails instead of hanging.
    QTimer::singleShot(0, [&] {
        if (QApplication::activeModalWidget()) {
            blocked = true;
            QApplication::activeModalWidget()->close();
        }
    });
    frmAbout::ShowModal();
    QVERIFY(!about->isModal());
    // When ShowModal returns at once the timer has not fired yet. It runs here, finds no modal
    // window and leaves blocked false; its captured locals are still alive at this point.
    QCoreApplication::processEvents();
    QVERIFY(!blocked);
    QCOMPARE(frmAbout::loaded(), about);
}

void tstHelpAbout::aboutModalClosedByItsCloseBox()
{
    // A QPointer turns null when its object is destroyed, which lets the test tell closed from
    // deleted.
    QPointer<frmAbout> shown;
    // Set up before ShowModal, which does not return until the box is closed.
    modal::whenShown<frmAbout>([&](frmAbout* about) {
        shown = about;
        about->close();
    });
    frmAbout::ShowModal();
    // Proves that the callback ran and that the closed box still exists; loaded() has already let
    // go of it, and the flush below deletes it.
    QVERIFY(shown);
    QVERIFY(!frmAbout::loaded());
    flushDeletes();
    QVERIFY(!shown);
}

QTEST_MAIN(tstHelpAbout)
#include "tstHelpAbout.moc"
