// What a scheduled run under the service says about the files it could not store: with no
// window and no person, the log and the set's Status name each file left out and why, and
// the version it stored is marked incomplete.
#include "engine/runfixture.h"

#include "app/scheduler.h"
#include "app/service.h"
#include "app/startup.h"
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/versionmarks.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "platform/settingsfile.h"
#include "support/runningclock.h"

#include <QtTest>

using namespace runfixture;

using testsupport::logText;

class tstServiceOutcome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { modQuillon::InitBranding(); }

    void cleanup()
    {
        apptest::unloadWindows();
        platform::Clock::setInstance(nullptr);
        apptest::resetGlobals();
    }

    // A set whose one source folder is gone and whose other holds a name with a line break:
    // the service's run stores the rest and names both left out, in the log and in Status,
    // and its version is marked incomplete.
    void leftOutFilesAreNamed()
    {
        testsupport::TempHome home;
        QTemporaryDir scratch;
        const QByteArray src = QFile::encodeName(scratch.filePath(QStringLiteral("src")));
        const QByteArray gone = QFile::encodeName(scratch.filePath(QStringLiteral("unmounted disk")));
        const QByteArray dest = QFile::encodeName(scratch.filePath(QStringLiteral("dest")));
        testsupport::writeFile((src + "/a.txt").toStdString(), "alpha");
        testsupport::writeFile((src + "/two\nlines.txt").toStdString(), "beta");

        testsupport::RunningClock clock(QDateTime(QDate(2026, 3, 5), QTime(14, 7, 45)));
        platform::Clock::setInstance(&clock);
        newSet("Nightly", 1);
        NewSet.Dest(1).Type = 1;
        NewSet.Dest(1).LocalFolder = dest;
        NewSet.Scheduler = true;
        NewSet.StartDate = "05/03/2026";
        NewSet.StartTime = "14:08:00";
        NewSet.Repeat = true;
        NewSet.SAccurancy = 0;
        writeSet({ src, gone });
        QCOMPARE(platform::registryFile(platform::HKEY_LOCAL_MACHINE)
                     ->setValue(startup::ServiceParametersKey(), QStringLiteral("Active"),
                         platform::SettingsValue::string("1")),
            0);
        LoggingEnabled = true;
        platform::ScriptedMsgBox boxes;

        startup::SetCommandLine(QStringLiteral("/s"));
        frmMain* window = frmMain::instance();
        QVERIFY(window->Form_Load());
        window->showAfterLoad();
        QTRY_VERIFY(ServiceMode);
        QVERIFY(platform::Unattended());
        QTRY_VERIFY_WITH_TIMEOUT(logText().contains("=============SCHEDULE FINISHED==============="), 180000);

        const QByteArray log = logText();
        QVERIFY2(log.contains("Left out: \"" + gone + "\" (No such file or directory)"), log.constData());
        QVERIFY2(log.contains("Left out: \"" + src + "/two\\nlines.txt\" (the name holds a line break)"),
            log.constData());
        const QByteArray text = setFileText("Nightly");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE "), status.constData());
        QVERIFY2(status.contains("1 source left out: " + gone + " (No such file or directory)"), status.constData());
        QVERIFY2(status.contains("1 file(s) left out: " + src + "/two\\nlines.txt (the name holds a line break)"),
            status.constData());
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 1);
        QVERIFY(versionmarks::IsIncomplete(text, versions.first()));
        QCOMPARE(filesBelow(dest), QSet<QByteArray> { "Nightly.zip" });
        QCOMPARE(boxes.shown().size(), size_t(0));
    }
};

QTEST_MAIN(tstServiceOutcome)
#include "tstServiceOutcome.moc"
