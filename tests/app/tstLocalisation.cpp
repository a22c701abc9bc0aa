// The program's localisation: while the main window is loaded, the listed windows load
// through the registered loader, and a language file relabels them (offscreen), its
// Latin-1 captions included.
#include "apptestsupport.h"
#include "core/clsLanguages.h"
#include "core/modLanguages.h"
#include "core/modQuillon.h"
#include "engine/frmDecrypt.h"
#include "ui/frmAbout.h"

#include <QtTest>

// Checks relabelling once per data row: each row names a window, one of its controls and a German
// caption. The test writes a language file with that single entry, loads the main window, has
// modLanguages load the named window, applies the language and compares the control's text. Setup
// and cleanup give each row its own temporary home and reset globals.
class tstLocalisation : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;

private slots:
    void initTestCase() { modQuillon::InitBranding(); }
    void init()
    {
        m_home = std::make_unique<testsupport::TempHome>();
        apptest::resetGlobals();
    }
    // A failed check returns from the test at once, so unloading happens here, which QtTest also
    // calls after a failure.
    void cleanup()
    {
        if (frmDecrypt::isLoaded())
            frmDecrypt::instance().Unload();
        if (frmAbout::loaded())
            frmAbout::unload();
        apptest::unloadWindows();
        apptest::resetGlobals();
        // Released last, so the home still exists while the windows unload and the globals are
        // reset.
        m_home.reset();
    }

    void languageFileRelabelsListedWindows_data()
    {
        QTest::addColumn<QByteArray>("form");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QString>("caption");
        QTest::newRow("frmAbout label, Latin-1")
            << QByteArray("frmAbout") << QByteArray("Label3") << QString::fromUtf8("Eigentümer:");
        QTest::newRow("frmAbout label") << QByteArray("frmAbout") << QByteArray("Label4") << "Webseite:";
        QTest::newRow("frmDecrypt label")
            << QByteArray("frmDecrypt") << QByteArray("Label1") << QString::fromUtf8("Verschlüsselte Datei:");
        QTest::newRow("frmDecrypt button") << QByteArray("frmDecrypt") << QByteArray("Command2") << "Entschlüsseln";
    }
    void languageFileRelabelsListedWindows()
    {
        QFETCH(QByteArray, form);
        QFETCH(QByteArray, control);
        QFETCH(QString, caption);
        // The first row's entry is frmAboutLabel3, four tabs, then the caption with its ü as the
        // single byte 0xFC, where UTF-8 would take two.
        testsupport::writeFile(m_home->path() / "localization.txt",
            "<Deutsch>\r\n" + form + control + "\t\t\t\t" + caption.toLatin1() + "\r\n</Deutsch>\r\n");
        // Must precede LoadForm, which returns null without a loaded main window.
        frmMain* main = frmMain::instance();
        QVERIFY(main->Form_Load());

        modLanguages::CaptionedWindow* window = modLanguages::LoadForm(form);
        QVERIFY(window);
        QCOMPARE(window->windowName(), form);
        clsLanguages language;
        language.ChangeLanguage(*window, "Deutsch");
        // The cast gives both branches a common type, QWidget*.
        QWidget* loaded = form == "frmAbout" ? static_cast<QWidget*>(frmAbout::loaded()) : &frmDecrypt::instance();
        QVERIFY(loaded && !loaded->isVisible());
        const QWidget* widget = loaded->findChild<QWidget*>(QString::fromLatin1(control));
        QVERIFY(widget);
        QCOMPARE(widget->property("text").toString(), caption); // a label's or a button's

        // The loader goes with the main window.
        frmMain::unload();
        QVERIFY(!modLanguages::LoadForm(form));
    }
};

QTEST_MAIN(tstLocalisation)
#include "tstLocalisation.moc"
