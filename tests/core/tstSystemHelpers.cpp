// The system helpers without widgets: the Windows-version test and file-time conversion.
#include "core/globals.h"
#include "core/modFTP.h"
#include "core/modWindowsVersion.h"
#include "platform/formats.h"
#include "platform/msgbox.h"
#include "support/testsupport.h"

#include <QtTest>
#include <ctime>
#include <sys/stat.h>

class tstSystemHelpers : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void ntTest() { QVERIFY(modWindowsVersion::IsNTCompatible()); }
    void fileTimeConversion();
};

void tstSystemHelpers::fileTimeConversion()
{
    // A fixed offset of three hours east, without daylight saving, for this program and touch.
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "XST-3");
    ::tzset();
    QCOMPARE(QDateTime::currentDateTime().offsetFromUtc(), 3 * 3600);
    // 2 January 1601, 00:00 local time is day -109204.
    const int64_t offset = QDateTime::currentDateTime().offsetFromUtc();
    const uint64_t ticks = uint64_t(86400 - offset) * 10'000'000;
    QCOMPARE(modFTP::Win32ToVbTime({ uint32_t(ticks), uint32_t(ticks >> 32) }), -109204.0);

    // A file's modify time from stat, through the file-time form, gives the same value as
    // the program's own conversion of that time.
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/f";
    testsupport::writeFile(file.toStdString(), "x");
    QCOMPARE(testsupport::run("touch", { "-d", "2019-07-08 09:10:11", file }), 0);
    struct stat st;
    QCOMPARE(::stat(QFile::encodeName(file).constData(), &st), 0);
    const double value = modFTP::Win32ToVbTime(modFTP::FileTimeFromUnix(st.st_mtime));
    QCOMPARE(Formats::generalDate(value), QString("08/07/2019 09:10:11"));

    // A time the conversion cannot take: the system's error number, and the zero date.
    platform::ScriptedMsgBox box;
    QCOMPARE(modFTP::Win32ToVbTime({ 0, 0x80000000u }), 0.0);
    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].prompt, QString("87"));
    ServiceMode = true;
    QCOMPARE(modFTP::Win32ToVbTime({ 0, 0xFFFFFFFFu }), 0.0);
    ServiceMode = false;
    QCOMPARE(box.shown().size(), size_t(1));

    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    ::tzset();
}

QTEST_GUILESS_MAIN(tstSystemHelpers)
#include "tstSystemHelpers.moc"
