#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "platform/clock.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QTest>
#include <csignal>
#include <cstdlib>
#include <unistd.h>

namespace {

// The environment variable that makes this program the child of endOfProgram, and says how
// that child ends: "exits" or "killed".
constexpr char kChildEnd[] = "TSTEVENTLOG_CHILD_END";

// The child of endOfProgram: in a run (a KeptLog), logs "line 1", "line 2", ... in bursts a
// few milliseconds apart (several batches), says on its standard output how many it logged,
// then exits at once with the run still going, or waits without logging until it is killed.
[[noreturn]] void logAsChild(const QByteArray& end)
{
    LoggingEnabled = true;
    const modGeneral::KeptLog run; // std::exit leaves it standing
    int logged = 0;
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 50; ++i)
            modGeneral::LogEvent("line " + QByteArray::number(++logged));
        ::usleep(3000);
    }
    const QByteArray said = QByteArray::number(logged) + '\n';
    if (::write(STDOUT_FILENO, said.constData(), size_t(said.size())) != said.size() || end == "exits")
        std::exit(0);
    while (true)
        ::pause();
}

} // namespace

class tstEventLog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void offWritesNothing();
    void lineForm();
    void removeChars_data();
    void removeChars();
    void everyTextIsLogged_data();
    void everyTextIsLogged();
    void unwritableLogLosesOnlyThatLine();
    void keptLog_data();
    void keptLog();
    void endOfProgram_data();
    void endOfProgram();

private:
    std::filesystem::path logPath() const { return m_home->path() / "status.log"; }
    int openLogs() const;
    std::unique_ptr<testsupport::TempHome> m_home;
    platform::ManualClock m_clock;
};

void tstEventLog::init()
{
    testsupport::ResetGlobals();
    m_home = std::make_unique<testsupport::TempHome>();
    m_clock.set(QDateTime(QDate(2026, 3, 5), QTime(9, 4, 3)));
    platform::Clock::setInstance(&m_clock);
    LoggingEnabled = true;
}

void tstEventLog::cleanup()
{
    platform::Clock::setInstance(nullptr);
    LoggingEnabled = false;
    m_home.reset();
}

void tstEventLog::offWritesNothing()
{
    LoggingEnabled = false;
    modGeneral::LogEvent(QByteArray("Backup started"));
    QVERIFY(!std::filesystem::exists(logPath()));
}

void tstEventLog::lineForm()
{
    modGeneral::LogEvent("=========="); // the callers' literal texts
    modGeneral::LogEvent(QByteArray("Backup\r\nstarted\0!", 18));
    m_clock.set(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 58)));
    modGeneral::LogEvent(QStringLiteral("Ende – done"));
    QCOMPARE(testsupport::readFile(logPath()),
        QByteArray("05/03/2026 09:04:03 ==========\r\n"
                   "05/03/2026 09:04:03 Backup started!\r\n"
                   "31/12/2026 23:59:58 Ende \xE2\x80\x93 done\r\n"));
}

void tstEventLog::removeChars_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("CR LF becomes one blank") << QByteArray("a\r\nb\r\nc") << QByteArray("a b c");
    QTest::newRow("lone CR stays") << QByteArray("a\rb") << QByteArray("a\rb");
    QTest::newRow("lone LF stays") << QByteArray("a\nb") << QByteArray("a\nb");
    QTest::newRow("LF CR is no pair") << QByteArray("a\n\rb") << QByteArray("a\n\rb");
    QTest::newRow("NUL removed") << QByteArray("a\0b\0", 4) << QByteArray("ab");
    QTest::newRow("NUL inside a pair goes first") << QByteArray("a\r\0\nb", 5) << QByteArray("a b");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void tstEventLog::removeChars()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(modGeneral::RemoveChars(text), expected);
}

// No text is kept out of the log: a name ending in "a" before a colon (a set called
// "Data") or a path that would have named a drive on another system is logged in full.
void tstEventLog::everyTextIsLogged_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("failure of a set named Data")
        << QByteArray("Backup Complete: FAILURE (Destination1 LAN = FAILURE) 1 file(s) could not be copied to "
                      "/media/backup/Data: /home/me/Data.zip: No space left on device");
    QTest::newRow("upper case A colon") << QByteArray("Copy to A:\\backup");
    QTest::newRow("lower case a colon") << QByteArray("Status data: 3 files");
    QTest::newRow("blank between") << QByteArray("Data : 3 files");
    QTest::newRow("colon after other letter") << QByteArray("Error: disk full");
}

void tstEventLog::everyTextIsLogged()
{
    QFETCH(QByteArray, text);
    modGeneral::LogEvent(text);
    QCOMPARE(testsupport::readFile(logPath()), "05/03/2026 09:04:03 " + text + "\r\n");
}

void tstEventLog::unwritableLogLosesOnlyThatLine()
{
    std::filesystem::create_directory(logPath()); // cannot be opened as a file
    modGeneral::LogEvent(QByteArray("lost"));
    QVERIFY(modErrHandler::LastReport().contains(QStringLiteral("Method: modGeneral.LogEvent ")));
    std::filesystem::remove(logPath());
    modGeneral::LogEvent(QByteArray("kept"));
    QCOMPARE(testsupport::readFile(logPath()), QByteArray("05/03/2026 09:04:03 kept\r\n"));
}

// How many descriptors of this process name the log (or a log since removed).
int tstEventLog::openLogs() const
{
    int count = 0;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        count += target == logPath().string() || target == logPath().string() + " (deleted)";
    }
    return count;
}

void tstEventLog::keptLog_data()
{
    QTest::addColumn<QString>("meanwhile"); // what a person does to the log between two lines
    QTest::newRow("nothing") << QString();
    QTest::newRow("removed") << "removed";
    QTest::newRow("replaced") << "replaced";
}

// While a KeptLog lives (a run), the log stays open from line to line, each line in the file
// a few milliseconds after it is logged without waiting for the next; a log removed or
// replaced meanwhile is opened again for the next line. The last KeptLog writes out what
// waits and closes the log.
void tstEventLog::keptLog()
{
    QFETCH(QString, meanwhile);
    QByteArray expected = "05/03/2026 09:04:03 first\r\n";
    {
        const modGeneral::KeptLog run;
        modGeneral::LogEvent("first");
        QTRY_COMPARE(testsupport::readFile(logPath()), expected);
        QCOMPARE(openLogs(), 1);
        {
            const modGeneral::KeptLog inner;
            modGeneral::LogEvent("second");
            expected += "05/03/2026 09:04:03 second\r\n";
        }
        QTRY_COMPARE(testsupport::readFile(logPath()), expected);
        QCOMPARE(openLogs(), 1);
        if (meanwhile == "removed") {
            std::filesystem::remove(logPath());
            expected.clear();
        } else if (meanwhile == "replaced") {
            expected = "edited\r\n";
            testsupport::writeFile(m_home->path() / "edited.log", expected);
            std::filesystem::rename(m_home->path() / "edited.log", logPath());
        }
        for (const char* text : { "third", "fourth", "fifth" }) {
            modGeneral::LogEvent(text);
            expected += "05/03/2026 09:04:03 " + QByteArray(text) + "\r\n";
        }
    }
    QCOMPARE(testsupport::readFile(logPath()), expected);
    QCOMPARE(openLogs(), 0);
}

void tstEventLog::endOfProgram_data()
{
    QTest::addColumn<QByteArray>("end");
    QTest::newRow("killed") << QByteArray("killed");
    QTest::newRow("exits during a run") << QByteArray("exits");
}

// A program that logs in a run (a KeptLog) and is killed (SIGKILL) loses at most the lines
// it logged in its last 100 ms; one that exits during the run loses none. The lines in the
// log are whole and in the order they were logged.
void tstEventLog::endOfProgram()
{
    QFETCH(QByteArray, end);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // TARVEX_HOME: this test's
    environment.insert(QString::fromLatin1(kChildEnd), QString::fromLatin1(end));
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForStarted());
    const pid_t pid = pid_t(child.processId());
    while (!child.canReadLine() && child.state() == QProcess::Running)
        child.waitForReadyRead(1000);
    bool ok = false;
    const int logged = child.readLine().trimmed().toInt(&ok);
    QVERIFY2(ok, child.readAllStandardError().constData());
    if (end == "killed") {
        QVERIFY(!child.waitForFinished(100)); // waits 100 ms, the child still running
        ::kill(pid, SIGKILL);
    }
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), end == "killed" ? QProcess::CrashExit : QProcess::NormalExit);

    const QByteArrayList lines = testsupport::readFile(logPath()).split('\n');
    QCOMPARE(lines.size(), logged + 1); // each line ended, no more after them
    for (int i = 0; i < logged; ++i)    // "dd/mm/yyyy hh:mm:ss line N\r"
        QCOMPARE(lines[i].mid(20), "line " + QByteArray::number(i + 1) + '\r');
    QCOMPARE(lines.last(), QByteArray());
}

int main(int argc, char** argv)
{
    if (const QByteArray end = qgetenv(kChildEnd); !end.isEmpty())
        logAsChild(end);
    QCoreApplication app(argc, argv);
    tstEventLog test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tstEventLog.moc"
