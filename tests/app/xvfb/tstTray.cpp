// The tray icon on a real X server (Xvfb) with a real tray host (trayer): the icon is
// docked, comes back when the host restarts, and a double-click on it shows the hidden
// main window. The close box hides the window in the tray, or minimises it when no tray
// host runs; a second start of the program brings it back either way. Screenshots of the
// main window, the notice and the screen with and without the tray go into the build folder.
#include "app/frmMain.h"
#include "app/frmStillRunning.h"
#include "apptestsupport.h"
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "gui/gui.h"
#include "platform/settingsfile.h"
#include "support/fakeviews.h"

#include <QAction>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QtTest>

namespace {

void savePreference(const char* name, const QByteArray& value)
{
    modSettings::SaveRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QLatin1String(name), value);
}

QString shotPath(const char* name)
{
    QDir().mkpath(QStringLiteral(TARVEX_SCREENSHOT_DIR));
    return QStringLiteral(TARVEX_SCREENSHOT_DIR "/") + QLatin1String(name);
}

} // namespace

class tstTray : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void iconDockedAndDoubleClickShowsTheWindow();
    void iconComesBackAfterTheHostRestarts();
    void closeBoxThenSecondStart_data();
    void closeBoxThenSecondStart();

private:
    void startHost();
    void stopHost();
    bool docked() const { return m_window && !m_window->pctTray->geometry().isEmpty(); }

    std::unique_ptr<testsupport::TempHome> m_home;
    QProcess m_host;
    frmMain* m_window = nullptr;
};

void tstTray::startHost()
{
    m_host.start(QStringLiteral("trayer"),
        { "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "160", "--heighttype", "pixel",
            "--height", "32", "--transparent", "false", "--tint", "0x303030", "--SetDockType", "true" });
    QVERIFY2(m_host.waitForStarted(10000), qPrintable(m_host.errorString()));
}

void tstTray::stopHost()
{
    m_host.terminate();
    if (!m_host.waitForFinished(10000)) {
        m_host.kill();
        m_host.waitForFinished(10000);
    }
}

void tstTray::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    gui::initGui();
    modQuillon::InitBranding();
    m_home = std::make_unique<testsupport::TempHome>();
    apptest::resetGlobals();
    frmMain::SetEndProcess([] {});
    startHost();
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);

    // Two sets so that the screenshots show rows.
    for (const QByteArray& name : { QByteArray("Documents"), QByteArray("Photos") }) {
        NewSet = BackupSetRecord();
        NewSet.ItemName = name;
        NewSet.Include = "*.*";
        NewSet.ZIPName = name + ".zip";
        NewSet.DestCount = 1;
        NewSet.RotationType = 1;
        NewSet.CurrentDestination = 1;
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = "/srv/backup/" + name;
        testsupport::FakeWizardView sources({ { "/home/user/" + name, true } });
        modGeneral::WriteProject();
    }
    // No user guide opened in the middle of the test.
    platform::SaveSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QStringLiteral("showHelp"), "0");
    m_window = frmMain::instance();
    QVERIFY(m_window->Form_Load());
    m_window->showAfterLoad();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

void tstTray::cleanupTestCase()
{
    apptest::unloadWindows();
    frmMain::SetEndProcess({});
    stopHost();
    apptest::resetGlobals();
    m_home.reset();
}

void tstTray::iconDockedAndDoubleClickShowsTheWindow()
{
    QTRY_VERIFY_WITH_TIMEOUT(docked(), 10000);
    QVERIFY(m_window->grab().save(shotPath("mainwindow.png")));

    savePreference("chkAlwaysExit", "0");
    savePreference("chkNoShow", "0");
    m_window->mnuTrayHide->trigger();
    QVERIFY(!m_window->isVisible());
    QVERIFY(frmStillRunning::loaded());
    QVERIFY(QTest::qWaitForWindowExposed(frmStillRunning::loaded()));
    QVERIFY(frmStillRunning::loaded()->grab().save(shotPath("stillrunning.png")));
    frmStillRunning::unload();

    const QPoint icon = m_window->pctTray->geometry().center();
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath("tray.png")));
    QCOMPARE(QProcess::execute(QStringLiteral("xdotool"),
                 { "mousemove", QString::number(icon.x()), QString::number(icon.y()), "click", "--repeat", "2",
                     "--delay", "60", "1" }),
        0);
    QTRY_VERIFY_WITH_TIMEOUT(m_window->isVisible(), 10000);
    QVERIFY(m_window->mnuTrayHide->isEnabled());
    m_window->mnuTray->hide();
}

void tstTray::iconComesBackAfterTheHostRestarts()
{
    QTRY_VERIFY_WITH_TIMEOUT(docked(), 10000);
    stopHost();
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    startHost();
    // The refresh registers the icon again within its 15-second round.
    QTRY_VERIFY_WITH_TIMEOUT(docked(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath("tray-after-restart.png")),
        5000);
}

void tstTray::closeBoxThenSecondStart_data()
{
    QTest::addColumn<bool>("trayHost");
    QTest::newRow("tray host") << true;
    QTest::newRow("no tray host") << false;
}

void tstTray::closeBoxThenSecondStart()
{
    QFETCH(bool, trayHost);
    m_window->mnuTrayOpen->trigger();
    QTRY_VERIFY(m_window->isVisible());
    if (!trayHost) {
        stopHost();
        QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }
    savePreference("chkAlwaysExit", "0");
    savePreference("chkNoShow", "0");
    const QString shots = trayHost ? QStringLiteral("tray") : QStringLiteral("notray");

    // The close box, as the window manager sends it.
    QVERIFY(m_window->close() == false);
    QCOMPARE(m_window->isVisible(), !trayHost);
    QCOMPARE(m_window->isMinimized(), !trayHost);
    QVERIFY(frmMain::loaded() == m_window);
    frmStillRunning* notice = frmStillRunning::loaded();
    QVERIFY(notice);
    QCOMPARE(notice->Label2->text().contains(QLatin1String("tray")), trayHost);
    QVERIFY(QTest::qWaitForWindowExposed(notice));
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath(qPrintable(shots + "-closed.png"))));
    frmStillRunning::unload();

    // A second start of the program on the same base folder shows this one's window and ends.
    QProcess second;
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QStringLiteral(TARVEX_EXECUTABLE), {});
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 60000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->isMinimized());
    QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).save(shotPath(qPrintable(shots + "-secondstart.png"))));

    if (!trayHost)
        startHost();
}

QTEST_MAIN(tstTray)
#include "tstTray.moc"
