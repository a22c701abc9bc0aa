// The web window, opened through its module as the program opens it, against a real web
// server (python3 -m http.server) serving two pages: the address box and caption follow the
// page shown, links, Back and Forward, the status text of a hovered link, and the layout
// rules; where the web view cannot start or its module cannot load, the desktop's browser.

#include "core/modQuillon.h"
#include "platform/msgbox.h"
#include "support/openedurls.h"
#include "support/testsupport.h"
#include "ui/frmWebsite.h"
#include "ui/website.h"
#include "ui/websitelayout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTcpServer>
#include <QWebEngineHistory>
#include <QWebEngineView>
#include <QtTest>
#include <unistd.h>

namespace {

const QByteArray kFirst = "<html><head><title>First page</title></head><body style=\"margin:0\">"
                          "<a id=\"next\" href=\"second.html\" style=\"display:block;width:400px;height:200px;"
                          "font-size:60px\">Next page</a></body></html>";
const QByteArray kSecond = "<html><head><title>Second page</title></head><body>Second</body></html>";

// Lets pending deletions run, so that an unloaded window is really gone.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

class tstWebsite : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_site;
    QProcess m_server;
    QString m_base; // http://127.0.0.1:<port>/
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;

    QString page(const char* name) const { return m_base + QLatin1String(name); }
    // Opens the window and waits until the web site's own request has ended, so that its
    // late answer cannot overtake a later navigation.
    frmWebsite* openSettled()
    {
        website::Open();
        frmWebsite* window = frmWebsite::loaded();
        QSignalSpy done(window->WebBrowser1, &QWebEngineView::loadFinished);
        if (done.isEmpty())
            done.wait(30000);
        return window;
    }
    void go(frmWebsite* window, const QString& address)
    {
        window->Text1->setFocus();
        window->Text1->setText(address);
        QTest::keyClick(window->Text1, Qt::Key_Return);
    }

private slots:
    void initTestCase()
    {
        testsupport::writeFile(m_site.filePath("first.html").toStdString(), kFirst);
        testsupport::writeFile(m_site.filePath("second.html").toStdString(), kSecond);
        m_server.start(QStringLiteral("/usr/bin/python3"),
            { "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", m_site.path() });
        QVERIFY(m_server.waitForStarted());
        const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        QString output;
        while (!serving.match(output).hasMatch()) {
            QVERIFY2(m_server.waitForReadyRead(15000), qPrintable(m_server.readAllStandardError()));
            output += QString::fromUtf8(m_server.readAllStandardOutput());
        }
        m_base = QStringLiteral("http://127.0.0.1:%1/").arg(serving.match(output).captured(1));
    }
    void cleanupTestCase()
    {
        m_server.kill();
        m_server.waitForFinished();
    }
    void init()
    {
        testsupport::ResetGlobals();
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
    }
    void cleanup()
    {
        frmWebsite::unload();
        flushDeletes();
        QVERIFY(m_msgBox->shown().empty()); // the window never shows a message
        m_msgBox.reset();
    }

    void opensMaximisedOnTheWebSite();
    void addressTitleAndHistory_data();
    void addressTitleAndHistory();
    void hoveredLinkInStatusBar();
    void emptyAddressChangesNothing();
    void stopEndsALoadingPage();
    void openAgainKeepsThePage();
    void arrange_data();
    void arrange();
    void windowFollowsTheLayout();
    void noWebViewUsesTheBrowser_data();
    void noWebViewUsesTheBrowser();
};

using testsupport::OpenedUrls;

void tstWebsite::noWebViewUsesTheBrowser_data()
{
    QTest::addColumn<bool>("root");
    // As root with the browser's sandbox on, the web view would end the program.
    QTest::newRow("root with the sandbox on") << true;
    // The module is neither in the program's library folder nor on the library paths.
    QTest::newRow("no web module") << false;
}

// Where the web view cannot run, the web site goes to the desktop's browser, or a message
// says why it is not shown and names the address.
void tstWebsite::noWebViewUsesTheBrowser()
{
    QFETCH(bool, root);
    const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const QStringList paths = QCoreApplication::libraryPaths();
    if (root) {
        if (::geteuid() != 0)
            QSKIP("the web view refuses to start only for the root user");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    } else {
        QCoreApplication::setLibraryPaths({});
    }
    const auto restore = qScopeGuard([&] {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox);
        QCoreApplication::setLibraryPaths(paths);
    });
    OpenedUrls opened;
    const QUrl site = QUrl::fromUserInput(modQuillon::BrandingWebSite);
    QDesktopServices::setUrlHandler(site.scheme(), &opened, "open");
    website::Open();
    QDesktopServices::unsetUrlHandler(site.scheme());
    QCOMPARE(opened.urls, QList<QUrl> { site });
    QVERIFY(!frmWebsite::loaded());

    // No browser takes it: a message names the address.
    website::Open();
    QVERIFY(!frmWebsite::loaded());
    QCOMPARE(m_msgBox->shown().size(), size_t(1));
    QVERIFY(m_msgBox->shown()[0].prompt.contains(modQuillon::BrandingWebSite));
    QVERIFY(m_msgBox->shown()[0].prompt.contains(root ? "root" : "could not be loaded"));
    m_msgBox.reset();
    m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
}

void tstWebsite::opensMaximisedOnTheWebSite()
{
    website::Open();
    frmWebsite* window = frmWebsite::loaded();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowState() & Qt::WindowMaximized);
    QCOMPARE(window->windowTitle(), modQuillon::Version().Comments);
    QCOMPARE(window->WebBrowser1->url(), QUrl::fromUserInput(modQuillon::Version().Comments));
    QCOMPARE(window->StatusBar1->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);
}

void tstWebsite::addressTitleAndHistory_data()
{
    QTest::addColumn<bool>("enter");
    QTest::newRow("Enter in the address box") << true;
    QTest::newRow("Go button") << false;
}

void tstWebsite::addressTitleAndHistory()
{
    QFETCH(bool, enter);
    frmWebsite* window = openSettled();
    QTest::mouseClick(window->Command4, Qt::LeftButton); // Back with no earlier page: nothing
    window->Text1->setText(page("first.html"));
    if (enter)
        QTest::keyClick(window->Text1, Qt::Key_Return);
    else
        QTest::mouseClick(window->Command3, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("First page"), 30000);
    QCOMPARE(window->Text1->text(), page("first.html"));

    // A link clicked in the page: the address box and the caption follow it. The title can
    // come before the page has laid out its link, so the click is repeated until it leads on
    // (the second page has no link to click).
    for (int attempt = 0; attempt < 30; ++attempt) {
        QTest::mouseClick(window->WebBrowser1->focusProxy(), Qt::LeftButton, {}, QPoint(60, 40));
        if (QTest::qWaitFor([&] { return window->windowTitle() == QLatin1String("Second page"); }, 1000))
            break;
    }
    QCOMPARE(window->windowTitle(), QString("Second page"));
    QCOMPARE(window->Text1->text(), page("second.html"));

    QTest::mouseClick(window->Command4, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("First page"), 30000);
    QCOMPARE(window->Text1->text(), page("first.html"));
    QTest::mouseClick(window->Command5, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("Second page"), 30000);
    QCOMPARE(window->Text1->text(), page("second.html"));
    QTest::mouseClick(window->Command5, Qt::LeftButton); // Forward with no later page: nothing

    // Refresh loads the same page again.
    QSignalSpy reloaded(window->WebBrowser1, &QWebEngineView::loadFinished);
    QTest::mouseClick(window->Command7, Qt::LeftButton);
    QVERIFY(reloaded.wait(30000));
    QCOMPARE(window->windowTitle(), QString("Second page"));
    QCOMPARE(window->Text1->text(), page("second.html"));
}

void tstWebsite::hoveredLinkInStatusBar()
{
    frmWebsite* window = openSettled();
    go(window, page("first.html"));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("First page"), 30000);
    QWidget* surface = window->WebBrowser1->focusProxy();
    QVERIFY(surface);
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QTest::mouseMove(surface, QPoint(60, 40));
            return window->Panel1->text() == page("second.html");
        }(),
        30000);
    QVERIFY(window->Panel2->text().isEmpty());
}

void tstWebsite::emptyAddressChangesNothing()
{
    frmWebsite* window = openSettled();
    go(window, page("first.html"));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("First page"), 30000);
    go(window, QStringLiteral("   ")); // a request would change the view's address at once
    QCOMPARE(window->WebBrowser1->url(), QUrl(page("first.html")));
    QCOMPARE(window->WebBrowser1->history()->count(), 2);
    QCOMPARE(window->windowTitle(), QString("First page"));
}

// A server that takes the connection and never answers: only Stop ends the load.
void tstWebsite::stopEndsALoadingPage()
{
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    frmWebsite* window = openSettled();
    QSignalSpy started(window->WebBrowser1, &QWebEngineView::loadStarted);
    QSignalSpy finished(window->WebBrowser1, &QWebEngineView::loadFinished);
    go(window, QStringLiteral("http://127.0.0.1:%1/slow.html").arg(silent.serverPort()));
    QVERIFY(started.wait(30000));
    QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 30000);
    QVERIFY(finished.isEmpty());
    QTest::mouseClick(window->Command6, Qt::LeftButton);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().first().toBool(), false);
}

void tstWebsite::openAgainKeepsThePage()
{
    frmWebsite* window = openSettled();
    go(window, page("first.html"));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("First page"), 30000);
    QSignalSpy started(window->WebBrowser1, &QWebEngineView::loadStarted);
    website::Open();
    QCOMPARE(frmWebsite::loaded(), window);
    QCOMPARE(window->WebBrowser1->url(), QUrl(page("first.html")));
    QVERIFY(started.isEmpty());

    // Closed, it is gone with its history; opening again loads it anew on the web site.
    QPointer<frmWebsite> old(window);
    window->close();
    flushDeletes();
    QVERIFY(old.isNull());
    QVERIFY(!frmWebsite::loaded());
    website::Open();
    QVERIFY(frmWebsite::loaded() != nullptr);
    QCOMPARE(frmWebsite::loaded()->WebBrowser1->url(), QUrl::fromUserInput(modQuillon::Version().Comments));
    QVERIFY(!frmWebsite::loaded()->WebBrowser1->history()->canGoBack());
}

void tstWebsite::arrange_data()
{
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<int>("S");
    QTest::addColumn<QList<int>>("expected"); // panel1, panel2, frame h, w, address w, go left, browser w, h
    // 800 x 600 pixels: the address box ends 300 + Go's width before the frame's right
    // edge, Go sits 100 right of it, the browser ends 100 before the right edge and
    // 800 + S above the frame's bottom.
    QTest::newRow("800x600 px") << 12000 << 9000 << 315
                                << QList<int> { 6000, 6000, 8685, 11700, 10065, 10705, 11480, 6430 };
    QTest::newRow("odd width") << 12001 << 9000 << 315
                               << QList<int> { 6000, 6000, 8685, 11701, 10066, 10706, 11481, 6430 };
    // Too small: each size is the absolute value of what the rule gives.
    QTest::newRow("tiny window") << 600 << 900 << 315 << QList<int> { 300, 300, 585, 300, 1335, 1975, 80, 1670 };
    QTest::newRow("no size") << 0 << 0 << 315 << QList<int> { 0, 0, 315, 300, 1335, 1975, 80, 1940 };
}

void tstWebsite::arrange()
{
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(int, S);
    QFETCH(QList<int>, expected);
    const websitelayout::Sizes s = websitelayout::Arrange(W, H, S);
    QCOMPARE((QList<int> { s.panel1, s.panel2, s.frameHeight, s.frameWidth, s.addressWidth, s.goLeft, s.browserWidth,
                 s.browserHeight }),
        expected);
}

void tstWebsite::windowFollowsTheLayout()
{
    website::Open();
    frmWebsite* window = frmWebsite::loaded();
    window->setWindowState(Qt::WindowNoState);
    window->resize(700, 500);
    QTRY_COMPARE(window->width(), 700);
    const auto near = [](int a, int b) { return std::abs(a - b) <= 1; }; // twips to whole pixels
    const QRect frame = window->frmBrowser->geometry();
    QVERIFY(near(frame.width(), window->frameGeometry().width() - 20));
    QVERIFY(near(window->Command3->x(), window->Text1->geometry().right() + 1 + 100 / 15));
    QVERIFY(near(window->Text1->geometry().right() + 1, frame.width() - (300 + 795) / 15));
    QVERIFY(near(window->WebBrowser1->geometry().right() + 1, frame.width() - 100 / 15));
    QVERIFY(near(window->WebBrowser1->geometry().bottom() + 1, frame.height() - (800 + 315) / 15));
    QVERIFY(near(window->Panel1->width(), window->frameGeometry().width() / 2));
    QVERIFY(near(window->Panel2->width(), window->frameGeometry().width() / 2));
    QCOMPARE(window->StatusBar1->geometry().bottom(), window->height() - 1);

    if (const QByteArray shots = qgetenv("TARVEX_SCREENSHOTS"); !shots.isEmpty()) { // a look under Xvfb
        go(window, page("first.html"));
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QString("First page"), 30000);
        QTest::qWait(500); // let the page paint before the picture is taken
        window->grab().save(QString::fromLocal8Bit(shots) + "/frmWebsite.png");
    }
}

// The browser library deletes some of its own objects through a base type of another size;
// the sanitizer build of this test must not stop on that fault of the library.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

int main(int argc, char** argv)
{
    // The browser's sandbox cannot run as root (CI does); a normal user keeps it. Host
    // names other than the local test server resolve to nothing, so the web site's own
    // address never leaves the machine.
    if (::geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--host-resolver-rules=\"MAP * ~NOTFOUND, EXCLUDE 127.0.0.1\"");
    QApplication app(argc, argv);
    QCoreApplication::addLibraryPath(QStringLiteral(TARVEX_WEB_MODULE_DIR));
    modQuillon::InitBranding();
    tstWebsite test;
    return QTest::qExec(&test, argc, argv);
}

#include "tstWebsite.moc"
