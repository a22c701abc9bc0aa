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

private:
    std::filesystem::path logPath() const { return m_home->path() / "status.log"; }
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

QTEST_GUILESS_MAIN(tstEventLog)
#include "tstEventLog.moc"
