// The backup run window offscreen, in virtual time: the run starts 250 ms after the load,
// the countdown counts down on the Close button and closes the window, Close and Pause,
// a failed run's headline, a load while a cancel is pending, and following the main window.

#include "runfixture.h"

#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "engine/enginehost.h"
#include "engine/frmProcessing.h"
#include "net/modMail.h"
#include "platform/clock.h"
#include "platform/leavable.h"
#include "platform/msgbox.h"
#include "support/fakeviews.h"
#include "support/screenshot.h"
#include "support/stallshare.h"

#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <future>
#include <thread>

using namespace runfixture;

namespace {

class FakeHost : public EngineHost
{
public:
    void LoadBackup(const QByteArray& setName) override { reloaded << setName; }
    bool mainWindowVisible() const override { return visible; }
    bool mainWindowMinimized() const override { return minimized; }
    void minimizeMainWindow() override
    {
        minimized = true;
        visible = false;
    }
    void restoreMainWindow() override { minimized = false; }

    QByteArrayList reloaded;
    bool visible = true;
    bool minimized = false;
};

} // namespace

class tstProcessing : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    platform::ManualClock m_clock { QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)) };
    FakeHost m_host;

    // Loads a small set into the main window's globals, as the main window's loader would; its
    // source a folder with one file, or src; its destination a folder, target if given.
    void loadSet(int destinations, QByteArray src = {}, const QByteArray& target = {})
    {
        if (src.isEmpty()) {
            src = QFile::encodeName(m_scratch->filePath("src"));
            testsupport::writeFile((src + "/a.txt").toStdString(), "a");
        }
        NewSet = BackupSetRecord();
        NewSet.ItemName = "Window Set";
        NewSet.ZIPName = "Window Set.zip";
        NewSet.DestCount = 1;
        NewSet.RotationType = 1;
        NewSet.CurrentDestination = 1;
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = target.isEmpty() ? QFile::encodeName(m_scratch->filePath("target")) : target;
        BackupRun::Input input = writeSet({ src });
        input.set.DestCount = int16_t(destinations);
        CurrentSet = input.set;
        CurrentSetText = input.text;
        globalfiles = input.files;
        globalVersions.clear();
    }

    // Moves virtual time on in steps of at most a second, letting the window see each.
    void advance(frmProcessing* window, qint64 msecs)
    {
        for (qint64 done = 0; done < msecs; done += 1000) {
            m_clock.advance(std::min<qint64>(1000, msecs - done));
            window->frame().check();
        }
    }

    QByteArray log() { return testsupport::readFile(platform::baseFolder() / "status.log"); }

private slots:
    void init()
    {
        testsupport::ResetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        m_scratch = std::make_unique<QTemporaryDir>();
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        platform::Clock::setInstance(&m_clock);
        m_host = FakeHost();
        engine::setHost(&m_host);
        CancelRequested = false;
        RunFinished = false;
        LoggingEnabled = true;
    }

    void cleanup()
    {
        if (frmProcessing* window = frmProcessing::loaded())
            window->unload();
        QTRY_VERIFY(!frmProcessing::loaded());
        engine::setHost(nullptr);
        platform::Clock::setInstance(nullptr);
        LoggingEnabled = false;
        m_msgBox.reset();
        m_scratch.reset();
        m_home.reset();
    }

    void countdownClosesTheWindow()
    {
        loadSet(1);
        frmProcessing* window = frmProcessing::instance();
        QVERIFY(window);
        QPointer<frmProcessing> alive(window);
        QCOMPARE(window->windowTitle(), QString("Please wait..."));
        QCOMPARE(window->cmdClose->text(), QString("Cancel"));
        advance(window, 249);
        QVERIFY(!RunFinished);
        advance(window, 1); // the run starts, runs and ends inside this step
        QVERIFY(RunFinished);
        QCOMPARE(window->lblStatus->toPlainText(), QString("Backup Successful\n"));
        QCOMPARE(m_host.reloaded, QByteArrayList { "Window Set" });
        QCOMPARE(window->cmdClose->text(), QString("&Close (14)"));
        QCOMPARE(window->windowTitle(), QString(" (closing in 14 seconds)"));
        for (int n = 13; n >= 2; --n)
            advance(window, 1000);
        QCOMPARE(window->cmdClose->text(), QString("&Close (2)"));
        QCOMPARE(window->windowTitle(), QString(" (closing in 2 seconds)"));
        advance(window, 1000);
        QCOMPARE(window->cmdClose->text(), QString("&Close (1)"));
        QCOMPARE(window->windowTitle(), QString(" (closing in 1 second)"));
        QVERIFY(!log().contains("The backup window closed"));
        advance(window, 1000);
        QVERIFY(!frmProcessing::loaded());
        QTRY_VERIFY(alive.isNull());
        // The countdown's end closes the window as the button would, and the log says which.
        QVERIFY(log().endsWith(" The backup window closed at the end of its countdown\r\n"));
        QVERIFY(!log().contains("CANCEL/STOP BUTTON PRESSED"));
        QVERIFY(CancelRequested);
    }

    void closeDuringTheCountdownClosesAtOnce()
    {
        loadSet(1);
        frmProcessing* window = frmProcessing::instance();
        QPointer<frmProcessing> alive(window);
        advance(window, 250);
        advance(window, 3000);
        QCOMPARE(window->cmdClose->text(), QString("&Close (11)"));
        QTest::mouseClick(window->cmdClose, Qt::LeftButton);
        QVERIFY(!frmProcessing::loaded());
        QTRY_VERIFY(alive.isNull());
        QVERIFY(log().endsWith(" The backup window was closed after its run ended\r\n"));
    }

    // Each way the window closes leaves its own last line in the log: the stop line only for
    // a person's Cancel, close box or Escape that stops a run; after the run ended, that the
    // window was closed.
    void closeLogsWhy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qint64>("after"); // virtual time from the load to the close
        QTest::addColumn<QByteArray>("line");
        const QByteArray pressed = "=======BACKUP CANCEL/STOP BUTTON PRESSED=========";
        const QByteArray closed = "The backup window was closed after its run ended";
        QTest::newRow("Cancel before the start") << "button" << qint64(100) << pressed;
        QTest::newRow("close box before the start") << "close box" << qint64(100) << pressed;
        QTest::newRow("Escape before the start") << "Escape" << qint64(100) << pressed;
        QTest::newRow("Close in the countdown") << "button" << qint64(3000) << closed;
        QTest::newRow("close box in the countdown") << "close box" << qint64(3000) << closed;
        QTest::newRow("Escape in the countdown") << "Escape" << qint64(3000) << closed;
        QTest::newRow("the countdown's end")
            << "countdown" << qint64(15000) << QByteArray("The backup window closed at the end of its countdown");
        QTest::newRow("the program's exit")
            << "exit" << qint64(3000) << QByteArray("The backup window closed as the program exits");
    }

    void closeLogsWhy()
    {
        QFETCH(QString, how);
        QFETCH(qint64, after);
        QFETCH(QByteArray, line);
        loadSet(1);
        frmProcessing* window = frmProcessing::instance();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        advance(window, after);
        if (how == "button")
            QTest::mouseClick(window->cmdClose, Qt::LeftButton);
        else if (how == "close box")
            window->close();
        else if (how == "Escape")
            QTest::keyClick(window, Qt::Key_Escape);
        else if (how == "exit")
            window->closeForExit();
        QVERIFY(!frmProcessing::loaded());
        QVERIFY2(log().endsWith(' ' + line + "\r\n"), log().right(200).constData());
        QCOMPARE(log().count("The backup window") + log().count("CANCEL/STOP BUTTON PRESSED"), 1);
    }

    // Closed in the start delay, the window runs nothing, and whoever waits for the run's end
    // (the scheduler) is let go rather than held for good.
    void closeBeforeTheStartEndsTheWait()
    {
        loadSet(1);
        frmProcessing* window = frmProcessing::instance();
        advance(window, 100);
        QTest::mouseClick(window->cmdClose, Qt::LeftButton);
        QVERIFY(!frmProcessing::loaded());
        QVERIFY(RunFinished);
        QVERIFY(m_host.reloaded.isEmpty()); // no run went through
    }

    // A run that does not succeed, whether it went through its destinations or a failure
    // stopped it, says so and why. Started by hand with no other run waiting, it stays on
    // screen until it is closed; a scheduled run, or one that a queued set comes to wait for,
    // ends with its countdown.
    void failedRunShowsTheHeadline_data()
    {
        QTest::addColumn<int>("destinations");
        QTest::addColumn<bool>("sourceGone");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<bool>("queuedAfter"); // a set is queued once the run has failed
        const QString noDestination = "The set has no destination";
        const QString nothing = "There was nothing to back up. 1 source left out: %1 (No such file or directory)";
        QTest::newRow("by hand, no destination") << 0 << false << noDestination << true << false;
        QTest::newRow("by hand, nothing to back up") << 1 << true << nothing << true << false;
        QTest::newRow("scheduled, nothing to back up") << 1 << true << nothing << false << false;
        QTest::newRow("by hand, then a set queued") << 0 << false << noDestination << true << true;
    }

    void failedRunShowsTheHeadline()
    {
        QFETCH(int, destinations);
        QFETCH(bool, sourceGone);
        QFETCH(QString, status);
        QFETCH(bool, byHand);
        QFETCH(bool, queuedAfter);
        loadSet(destinations);
        CurrentSet.Compression = 1;
        const QString src = m_scratch->filePath("src");
        if (sourceGone)
            QVERIFY(QDir(src).removeRecursively());
        frmProcessing* window = frmProcessing::instance();
        if (byHand)
            window->keepOpenAfterFailure();
        advance(window, 250);
        QCOMPARE(window->lblLabel->text(), QString("The backup could not be completed successfully."));
        QCOMPARE(window->lblStatus->toPlainText(), status.arg(src));
        QVERIFY(window->lblStatus->styleSheet().contains("rgb(192, 0, 0)"));
        QVERIFY(!window->cmdPause->isEnabled());
        advance(window, 5000);
        if (queuedAfter)
            window->anotherRunWaits();
        if (byHand && !queuedAfter) {
            advance(window, 20000);
            QCOMPARE(frmProcessing::loaded(), window);
            QCOMPARE(window->cmdClose->text(), QString("&Close"));
            QCOMPARE(window->lblLabel->text(), QString("The backup could not be completed successfully."));
            QCOMPARE(window->windowTitle(), QString("The backup could not be completed successfully."));
            QTest::mouseClick(window->cmdClose, Qt::LeftButton);
            QVERIFY(!frmProcessing::loaded());
            QVERIFY2(log().endsWith(" The backup window was closed after its run ended\r\n"),
                log().right(200).constData());
            QVERIFY(!log().contains("CANCEL/STOP BUTTON PRESSED"));
            return;
        }
        QVERIFY(window->cmdClose->text().startsWith("&Close ("));
        QCOMPARE(window->lblLabel->text(), QString("The backup could not be completed successfully."));
        advance(window, 14000);
        QVERIFY(!frmProcessing::loaded());
        QVERIFY(log().endsWith(" The backup window closed at the end of its countdown\r\n"));
        QVERIFY(!log().contains("CANCEL/STOP BUTTON PRESSED"));
    }

    // A run whose source is on a share that answers nothing: while it waits on the share the
    // window shows what the run is at (it lists the sources), its Cancel works, and the run ends cancelled, its Status
    // written, without waiting for the share (which answers again after 12 s, so that a run that waits for it ends
    // too).
    void cancelWhileAShareWaits()
    {
        const QByteArray real = QFile::encodeName(m_scratch->filePath("real"));
        testsupport::writeFile((real + "/inbox.txt").toStdString(), "mail");
        const QByteArray served = QFile::encodeName(m_scratch->filePath("served"));
        StallShare share(real, served, 1);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        loadSet(1, served);
        frmProcessing* window = frmProcessing::instance();
        window->show();
        QPointer<QPushButton> cancel = window->cmdClose;
        QPointer<QPlainTextEdit> statusBox = window->lblStatus;
        QString statusShown;
        QElapsedTimer ran;
        ran.start();
        std::promise<void> ended;
        std::thread user([&share, &statusShown, cancel, statusBox, runEnded = ended.get_future()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            QMetaObject::invokeMethod(cancel, [&statusShown, cancel, statusBox] {
                statusShown = statusBox->toPlainText();
                testsupport::saveScreenshot(cancel->window(), QStringLiteral("run window waiting on a share"));
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            QMetaObject::invokeMethod(cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
            runEnded.wait_for(std::chrono::seconds(12));
            share.answerAgain();
        });
        const auto joined = qScopeGuard([&] {
            ended.set_value();
            user.join();
        });
        window->frame().check(); // the run starts and waits on the share
        m_clock.advance(250);
        window->frame().check();
        const qint64 took = ran.elapsed();
        QVERIFY2(share.waitForStall(0), "the run waited on the share");
        QVERIFY2(statusShown == "[Organizing files]", qPrintable("status box: " + statusShown));
        const QByteArray status = keyLine(setFileText("Window Set"), "Status");
        QVERIFY2(status.contains("CANCELLED") && took < 6000,
            qPrintable(QString::fromUtf8(status) + QStringLiteral(" after %1 ms").arg(took)));
        QVERIFY(log().contains("CANCEL/STOP BUTTON PRESSED"));
    }

    // A run to a destination share that answers slowly, cancelled from its window once it stored
    // a file: the calls of the run's end there are waited for a while, and it ends CANCELLED with
    // what it stored there whole.
    void cancelWhileStoringOnASlowShare()
    {
        const QByteArray src = QFile::encodeName(m_scratch->filePath("src"));
        const QByteArrayList names { "a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt" };
        for (const QByteArray& name : names)
            testsupport::writeFile((src + '/' + name).toStdString(), QByteArray(4096, name[0]));
        const QString real = m_scratch->filePath("real");
        QDir().mkpath(real);
        const QByteArray served = QFile::encodeName(m_scratch->filePath("served"));
        StallShare share(QFile::encodeName(real), served);
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        share.answerAfter(100);
        loadSet(1, src, served);
        frmProcessing* window = frmProcessing::instance();
        window->show();
        QPointer<QPushButton> cancel = window->cmdClose;
        // The files stored under their own names, by where they are.
        const auto stored = [real, names] {
            QStringList found;
            QDirIterator it(real, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                if (const QString path = it.next(); names.contains(QFile::encodeName(it.fileName())))
                    found << path;
            return found;
        };
        QStringList before; // stored when the Cancel came
        std::promise<void> ended;
        std::thread user([&stored, &before, cancel, runEnded = ended.get_future()] {
            for (int i = 0; i < 600 && before.isEmpty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                before = stored();
            }
            QMetaObject::invokeMethod(cancel, [cancel] { QTest::mouseClick(cancel, Qt::LeftButton); });
            runEnded.wait();
        });
        const auto joined = qScopeGuard([&] {
            ended.set_value();
            user.join();
        });
        window->frame().check(); // the run starts and stores on the share
        m_clock.advance(250);
        window->frame().check();
        const QByteArray status = keyLine(setFileText("Window Set"), "Status");
        QVERIFY2(status.contains("CANCELLED"), status.constData());
        QVERIFY(log().contains("CANCEL/STOP BUTTON PRESSED"));
        QVERIFY(!before.isEmpty());
        QVERIFY2(stored().size() < names.size(), "the run went on after the Cancel");
        for (const QString& path : before) {
            const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
            QCOMPARE(testsupport::readFile(QFile::encodeName(path).toStdString()), QByteArray(4096, name[0]));
        }
    }

    // A status text set just after another, then a call that waits on a share: the window shows
    // that text while the call waits (when no timer runs), not the one before it.
    void newestStatusShownWhileAShareWaits()
    {
        loadSet(1);
        frmProcessing* window = frmProcessing::instance();
        window->show();
        window->setStatus(QStringLiteral("[Organizing files]"));
        window->setStatus(QStringLiteral("Reading a file on the share"));
        QVERIFY(platform::RunLeavably(true, [] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }));
        QCOMPARE(window->lblStatus->toPlainText(), QStringLiteral("Reading a file on the share"));
    }

    // A file the run cannot read, to a folder and then to a mail (a real SMTP server): the
    // window names the outcome of each destination, the mail's as the folder's, with the file
    // left out. The picture is kept as screenshots/run window, a file left out of a folder and a
    // mail.png.
    void eachDestinationsOutcomeShown()
    {
        QTemporaryDir store;
        testsupport::Peer smtp("smtp_server.py", { "smtp", store.path(), "mailuser", "mail pw" });
        QVERIFY2(smtp.start(), qPrintable(smtp.errorText()));
        testsupport::FakeMailWindow mail;
        modMail::SetMailWindow(&mail);
        const auto unset = qScopeGuard([] { modMail::SetMailWindow(nullptr); });
        modQuillon::InitBranding();
        QByteArray password = "mail pw";
        for (const auto& [key, value] : { std::pair<const char*, QByteArray> { "txtEmailFrom", "backup@example.test" },
                 { "txtServer", "127.0.0.1" }, { "txtPort", QByteArray::number(smtp.port()) },
                 { "txtUsername", "mailuser" }, { "txtPassword2", modSettings::ScramblePassword(password) },
                 { "chkAuth", "1" } })
            modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", key, value);
        loadSet(2);
        CurrentSet.RotationType = 2;
        CurrentSet.Dest(2).Type = 3;
        CurrentSet.Dest(2).EmailID = "owner@example.test";
        CurrentSet.Dest(2).Subject = "Nightly backup";
        const QByteArray unreadable = QFile::encodeName(m_scratch->filePath("src")) + "/b.txt";
        testsupport::writeFile(unreadable.toStdString(), "b");
        QVERIFY(QFile::setPermissions(QFile::decodeName(unreadable), {}));
        frmProcessing* window = frmProcessing::instance();
        window->keepOpenAfterFailure();
        {
            WithoutWriteOverride asUser;
            advance(window, 250); // the run starts, and ends
        }
        QCOMPARE(window->lblLabel->text(), QString("The backup could not be completed successfully."));
        QCOMPARE(window->lblStatus->toPlainText(),
            QString("(Destination1 LAN = INCOMPLETE) (Destination2 EMAIL = INCOMPLETE) 1 file(s) left out: "
                + QString::fromUtf8(unreadable) + " (Permission denied)"));
        QCOMPARE(QDir(store.path()).entryList({ "*.eml" }, QDir::Files).size(), 1);
        testsupport::saveScreenshot(window, "run window, a file left out of a folder and a mail");
    }

    // The status box is not drawn while the window is hidden (tray or service mode); the
    // newest text appears when it is shown. On screen a text follows another by at most
    // 100 ms.
    void statusDrawnOnlyWhenSeen()
    {
        loadSet(1);
        m_host.visible = false;
        frmProcessing* window = frmProcessing::instance();
        QVERIFY(!window->isVisible());
        window->setStatus("[Creating Index File]");
        window->setStatus("/home/user/b.txt");
        QCOMPARE(window->lblStatus->toPlainText(), QString());
        window->show();
        QCOMPARE(window->lblStatus->toPlainText(), QString("/home/user/b.txt"));
        window->setStatus("/home/user/c.txt");
        window->setStatus("/home/user/d.txt");
        QTRY_COMPARE_WITH_TIMEOUT(window->lblStatus->toPlainText(), QString("/home/user/d.txt"), 1000);
    }

    void pauseShowsTheBox()
    {
        loadSet(1);
        frmProcessing* window = frmProcessing::instance();
        QTest::mouseClick(window->cmdPause, Qt::LeftButton);
        QCOMPARE(m_msgBox->shown().size(), size_t(1));
        QCOMPARE(m_msgBox->shown().at(0).prompt, QString("Backup Paused.  Click OK to continue."));
        QCOMPARE(m_msgBox->shown().at(0).style, int(platform::vbOKOnly));
    }

    void loadWhileCancelledUnloadsAtOnce()
    {
        CancelRequested = true;
        QVERIFY(!frmProcessing::instance());
        QVERIFY(!frmProcessing::loaded());
    }

    // A scheduled run in tray mode runs hidden; the window follows the main window.
    void followsTheMainWindow()
    {
        loadSet(1);
        m_host.visible = false;
        frmProcessing* window = frmProcessing::instance();
        QVERIFY(!window->isVisible());
        m_host.visible = true;
        advance(window, 1000);
        QVERIFY(window->isVisible());
        QTest::mouseClick(window->cmdMin, Qt::LeftButton);
        QVERIFY(m_host.minimized);
        advance(window, 1000);
        QVERIFY(!window->isVisible());
    }

    void restartReusesTheWindow()
    {
        loadSet(1);
        frmProcessing* window = frmProcessing::instance();
        advance(window, 250);
        advance(window, 2000);
        QCOMPARE(window->cmdClose->text(), QString("&Close (12)"));
        RunFinished = false;
        window->turnOffTimer();
        QCOMPARE(window->cmdClose->text(), QString("Cancel"));
        QVERIFY(window->lblStatus->toPlainText().isEmpty());
        advance(window, 250);
        QVERIFY(RunFinished);                                       // the new run ran 250 ms after the restart
        QCOMPARE(window->cmdClose->text(), QString("&Close (11)")); // the countdown goes on from its value
    }
};

QTEST_MAIN(tstProcessing)
#include "tstProcessing.moc"
