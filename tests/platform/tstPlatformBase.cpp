// Base folder, event-loop waits and the message-box service.
#include "platform/basefolder.h"
#include "platform/eventpump.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A backend that answers every message with one answer and keeps what it was shown; it is
// registered while it lives.
class FakeBackend : public platform::MsgBoxBackend
{
public:
    // Registration is a single global pointer, so only one of these can be in use at a time. The
    // answer is fixed and is returned even when the message's style has no such button.
    explicit FakeBackend(int answer) : m_answer(answer) { platform::SetMsgBoxBackend(this); }
    // Clears the registration and does not bring back an earlier backend. Without this the global
    // pointer would outlive the object.
    ~FakeBackend() override { platform::SetMsgBoxBackend(nullptr); }
    int show(const platform::ShownMessage& message) override
    {
        shown.push_back(message);
        return m_answer;
    }
    std::vector<platform::ShownMessage> shown;

private:
    int m_answer;
};

} // namespace

// Covers services that keep process-wide state: the environment, the message-box backend, the
// default title, the unattended flag and its logger. A test that changes one of these can affect
// the next, which is why init resets the globals before each test. The wait tests drive the event
// loop through timers.
class tstPlatformBase : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }

    void baseFolderFollowsEnvironment()
    {
        QTemporaryDir tmp;
        const QByteArray saved = qgetenv("TARVEX_HOME"), savedXdg = qgetenv("XDG_DATA_HOME");
        // With TARVEX_HOME out of the way the folder comes from XDG_DATA_HOME, with "tarvex" added
        // below it.
        qunsetenv("TARVEX_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/xdg"));
        QCOMPARE(platform::baseFolder(), fs::path(tmp.path().toStdString()) / "xdg/tarvex");
        // XDG_DATA_HOME is still set here, so this also shows that TARVEX_HOME wins. Its path is
        // used as it stands, with nothing added.
        qputenv("TARVEX_HOME", QFile::encodeName(tmp.path() + "/home with blank"));
        const fs::path base = platform::baseFolder();
        QCOMPARE(base, fs::path(tmp.path().toStdString()) / "home with blank");
        struct stat st {};
        // The test never makes this folder, so stat can succeed only because baseFolder created
        // it, open to its owner alone.
        QCOMPARE(::stat(base.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        const fs::path data = platform::baseSubFolder("data");
        QVERIFY(fs::is_directory(data));
        QCOMPARE(::stat(data.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
        qputenv("TARVEX_HOME", saved);
        qputenv("XDG_DATA_HOME", savedXdg);
    }

    void waitEndsWhenAHandlerSetsTheFlag()
    {
        bool flag = false;
        // The timer can fire only if WaitUntil runs the event loop while it waits. Ending before
        // 4000 ms shows that the flag ended the wait and not the 5000 ms limit.
        QTimer::singleShot(50, [&] { flag = true; });
        QElapsedTimer t;
        t.start();
        QVERIFY(platform::WaitUntil([&] { return flag; }, 5000));
        QVERIFY(t.elapsed() < 4000);
    }

    void waitTimesOut()
    {
        QElapsedTimer t;
        t.start();
        QVERIFY(!platform::WaitUntil([] { return false; }, 100));
        QVERIFY(t.elapsed() >= 100);
    }

    void waitsNest()
    {
        bool inner = false, outer = false;
        QTimer::singleShot(10, [&] {
            QTimer::singleShot(20, [&] { inner = true; });
            // This wait runs inside a handler called by the outer wait. A failed QVERIFY leaves
            // only the lambda, so outer would stay false and the outer wait would time out and
            // fail the test.
            QVERIFY(platform::WaitUntil([&] { return inner; }, 5000));
            outer = true;
        });
        QVERIFY(platform::WaitUntil([&] { return outer; }, 5000));
    }

    // The outer wait's condition is met while an inner wait (a handler's) still runs: the
    // inner one goes on until its own condition, and only then can the outer one return.
    void waitsEndOutOfOrder()
    {
        bool inner = false, outer = false;
        QStringList order;
        // The first handler runs in the outer wait, queues the second and enters the inner wait.
        // That wait runs the second handler, which sets outer, but the outer call lies beneath the
        // inner one on the stack and cannot return yet. The third handler sets inner, and the two
        // waits then unwind from the inside out.
        QTimer::singleShot(0, [&] {
            QTimer::singleShot(0, [&] {
                outer = true;
                order << "outer met";
                QTimer::singleShot(0, [&] {
                    inner = true;
                    order << "inner met";
                });
            });
            const bool innerDone = platform::WaitUntil([&] { return inner; }, 5000);
            order << (innerDone ? "inner returned" : "inner timed out");
        });
        QVERIFY(platform::WaitUntil([&] { return outer; }, 5000));
        order << "outer returned";
        QCOMPARE(order, QStringList({ "outer met", "inner met", "inner returned", "outer returned" }));
    }

    void defaultAnswers_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<int>("answer");
        QTest::newRow("OK only") << int(platform::vbOKOnly) << int(platform::vbOK);
        QTest::newRow("yes/no") << int(platform::vbYesNo | platform::vbQuestion) << int(platform::vbYes);
        QTest::newRow("yes/no, second default")
            << int(platform::vbYesNo | platform::vbDefaultButton2) << int(platform::vbNo);
        QTest::newRow("yes/no/cancel, third")
            << int(platform::vbYesNoCancel | platform::vbDefaultButton3) << int(platform::vbCancel);
        // OK/Cancel has no third button, so the default falls back to the first one, OK, and not
        // to the last.
        QTest::newRow("third default beyond two buttons")
            << int(platform::vbOKCancel | platform::vbDefaultButton3) << int(platform::vbOK);
        QTest::newRow("retry/cancel") << int(platform::vbRetryCancel | platform::vbExclamation)
                                      << int(platform::vbRetry);
    }
    void defaultAnswers()
    {
        QFETCH(int, style);
        QFETCH(int, answer);
        QCOMPARE(platform::DefaultAnswer(style), answer);
    }

    void scriptedAnswersAndTitles()
    {
        platform::ScriptedMsgBox box;
        platform::SetDefaultTitle(QStringLiteral("Tarvex 1.4"));
        // No differs from Yes, the default of the first message, so getting it proves that the
        // script answered.
        box.queue(platform::vbNo);
        QCOMPARE(platform::MsgBox(QStringLiteral("Overwrite?"), platform::vbYesNo), int(platform::vbNo));
        // The queue is empty by now, so the script falls back on the default button, here the
        // second one, No.
        QCOMPARE(platform::MsgBox(QStringLiteral("Again?"), platform::vbYesNo | platform::vbDefaultButton2,
                     QStringLiteral("T")),
            int(platform::vbNo));
        QCOMPARE(box.shown().size(), size_t(2));
        QCOMPARE(box.shown()[0].title, QStringLiteral("Tarvex 1.4"));
        QCOMPARE(box.shown()[1].title, QStringLiteral("T"));
    }

    void unattendedNeverBlocks()
    {
        // The backend would answer Cancel, so the Retry expected below can come only from the
        // default button.
        FakeBackend backend(platform::vbCancel);
        QStringList logged;
        platform::SetUnattendedLogger([&](const QString& text) { logged << text; });
        platform::SetUnattended(true);
        QCOMPARE(platform::MsgBox(QStringLiteral("Disk full"), platform::vbRetryCancel, QStringLiteral("Tarvex")),
            int(platform::vbRetry));
        platform::SetUnattended(false);
        // The logger holds a reference to the local list and must not stay registered after the
        // test returns.
        platform::SetUnattendedLogger({});
        QCOMPARE(logged, QStringList { QStringLiteral("Tarvex: Disk full") });
        QVERIFY(backend.shown.empty()); // the dialog is never asked
    }

    // Attended messages go to the registered backend, with the default title put in; a
    // script still answers first.
    void backendShowsAttendedMessages()
    {
        // No is not the default of this Yes/No message, so the answer must have come from the
        // backend.
        FakeBackend backend(platform::vbNo);
        platform::SetDefaultTitle(QStringLiteral("Tarvex 1.4"));
        QCOMPARE(platform::MsgBox(QStringLiteral("Overwrite?"), platform::vbYesNo | platform::vbQuestion),
            int(platform::vbNo));
        QCOMPARE(backend.shown.size(), size_t(1));
        QCOMPARE(backend.shown[0].prompt, QStringLiteral("Overwrite?"));
        QCOMPARE(backend.shown[0].style, int(platform::vbYesNo | platform::vbQuestion));
        QCOMPARE(backend.shown[0].title, QStringLiteral("Tarvex 1.4"));

        platform::ScriptedMsgBox script;
        script.queue(platform::vbCancel);
        QCOMPARE(platform::MsgBox(QStringLiteral("Again?"), platform::vbYesNoCancel), int(platform::vbCancel));
        // The count is still 1: the script took the second message and the backend never saw it.
        QCOMPARE(backend.shown.size(), size_t(1));
    }

    // Without a backend (no widget layer, as in a service or a parser test) an attended
    // message is logged and answered with the default button, as if unattended.
    void withoutBackendMessagesAreLogged()
    {
        // The rest of the test means something only if no earlier test left a backend registered.
        QVERIFY(!platform::msgBoxBackend());
        QStringList logged;
        platform::SetUnattendedLogger([&](const QString& text) { logged << text; });
        // Cancel is the second button of Retry/Cancel, so this shows that the default named in the
        // style is followed and not simply the first button.
        QCOMPARE(platform::MsgBox(QStringLiteral("Disk full"), platform::vbRetryCancel | platform::vbDefaultButton2,
                     QStringLiteral("Tarvex")),
            int(platform::vbCancel));
        QCOMPARE(logged, QStringList { QStringLiteral("Tarvex: Disk full") });
    }
};

QTEST_MAIN(tstPlatformBase)
#include "tstPlatformBase.moc"
