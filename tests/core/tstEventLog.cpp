#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "platform/clock.h"
#include "support/testsupport.h"

#include <QTest>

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
// as soon as it is logged; a log removed or replaced meanwhile is opened again for the next
// line. The last KeptLog closes it.
void tstEventLog::keptLog()
{
    QFETCH(QString, meanwhile);
    {
        const modGeneral::KeptLog run;
        modGeneral::LogEvent("first");
        QByteArray expected = "05/03/2026 09:04:03 first\r\n";
        QCOMPARE(testsupport::readFile(logPath()), expected);
        QCOMPARE(openLogs(), 1);
        {
            const modGeneral::KeptLog inner;
            modGeneral::LogEvent("second");
            expected += "05/03/2026 09:04:03 second\r\n";
        }
        QCOMPARE(testsupport::readFile(logPath()), expected);
        QCOMPARE(openLogs(), 1);
        if (meanwhile == "removed") {
            std::filesystem::remove(logPath());
            expected.clear();
        } else if (meanwhile == "replaced") {
            expected = "edited\r\n";
            testsupport::writeFile(m_home->path() / "edited.log", expected);
            std::filesystem::rename(m_home->path() / "edited.log", logPath());
        }
        modGeneral::LogEvent("third");
        QCOMPARE(testsupport::readFile(logPath()), expected + "05/03/2026 09:04:03 third\r\n");
        QCOMPARE(openLogs(), 1);
    }
    QCOMPARE(openLogs(), 0);
}

QTEST_GUILESS_MAIN(tstEventLog)
#include "tstEventLog.moc"
