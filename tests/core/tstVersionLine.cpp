// The version line: read into its fields and written back, the FTP password scrambled in the
// text and read in either stored form.
#include "core/modErrHandler.h"
#include "core/modSettings.h"
#include "core/versionline.h"
#include "support/testsupport.h"

#include <QTest>

namespace {

QByteArray scrambled(QByteArray text)
{
    return modSettings::ScramblePassword(text);
}

} // namespace

class tstVersionLine : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }

    void parseAndText_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArrayList>("fields"); // folder, archive, date, size, compression, encryption,
                                                    // password, user, FTP password, host, port
        QTest::newRow("folder") << QByteArray(
            "LAN|/b/2026-03-05|/b/2026-03-05/Docs.zip.bf|05/03/2026 15:20:00|1.5|1|1|s3cret")
                                << QByteArrayList { "/b/2026-03-05", "/b/2026-03-05/Docs.zip.bf", "05/03/2026 15:20:00",
                                       "1.5", "1", "1", "s3cret", "", "", "", "" };
        QTest::newRow("FTP") << "FTP|anna|" + scrambled("pa55")
                + "|ftp.example.net|2121|/sets/x|/sets/x/Docs.zip|06/03/2026|0|1|0|"
                             << QByteArrayList { "/sets/x", "/sets/x/Docs.zip", "06/03/2026", "0", "1", "0", "", "anna",
                                    "pa55", "ftp.example.net", "2121" };
    }
    void parseAndText()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArrayList, fields);
        const VersionLine v = VersionLine::Parse(line);
        QCOMPARE((QByteArrayList { v.folder, v.archive, v.date, v.size, v.compression, v.encryption, v.bfPassword,
                     v.user, v.ftpPassword, v.host, v.port }),
            fields);
        QCOMPARE(v.Text(), line);
    }

    // An FTP password stored plain, as older files hold it, reads as the same password and
    // is written back scrambled.
    void plainPasswordReadAndWrittenScrambled()
    {
        const VersionLine v = VersionLine::Parse("FTP|anna|pa55|host|21|/f|/f/a.zip|06/03/2026|0|1|0|");
        QCOMPARE(v.ftpPassword, QByteArray("pa55"));
        QCOMPARE(v.Text(), "FTP|anna|" + scrambled("pa55") + "|host|21|/f|/f/a.zip|06/03/2026|0|1|0|");
    }

    // Lines that lack fields read them as empty; a "|" in the last field stays in the
    // encryption password; other kinds are no version.
    void damagedLines()
    {
        const VersionLine shortLine = VersionLine::Parse("LAN|/b");
        QCOMPARE(shortLine.kind, VersionLine::Kind::Folder);
        QCOMPARE(shortLine.folder, QByteArray("/b"));
        QVERIFY(shortLine.date.isEmpty());
        QCOMPARE(shortLine.Key(), QByteArray("LAN|/b"));
        QCOMPARE(VersionLine::Parse("LAN|/b|/b/a|d|1|0|1|a|b").bfPassword, QByteArray("a|b"));
        QCOMPARE(VersionLine::Parse("Email|x").kind, VersionLine::Kind::None);
        QVERIFY(VersionLine::Parse("").Key().isEmpty());
    }

    // The place rule: the same folder and archive (and, on FTP, host, port and user) whatever
    // the date or the password; another account's folder of the same name is another place.
    void samePlace()
    {
        const VersionLine a = VersionLine::Parse("FTP|u|p|h|21|/f|/f/a.zip|1|0|1|0|");
        QVERIFY(a.SamePlace(VersionLine::Parse("FTP|u|q|h|21|/f|/f/a.zip|2|0|1|0|")));
        QVERIFY(!a.SamePlace(VersionLine::Parse("FTP|v|p|h|21|/f|/f/a.zip|1|0|1|0|")));
        QVERIFY(!a.SamePlace(VersionLine::Parse("FTP|u|p|h|2121|/f|/f/a.zip|1|0|1|0|")));
        QVERIFY(!a.SamePlace(VersionLine::Parse("LAN|/f|/f/a.zip|1|0|1|0|")));
    }

    // A field that would break the line is refused by name; a password is never shown.
    void unstorableFieldRefused()
    {
        VersionLine v = VersionLine::Parse("LAN|/b|/b/a.zip|d|1|0|1|x");
        v.bfPassword = "a|b";
        try {
            (void)v.Text();
            QFAIL("not refused");
        } catch (const VbError& e) {
            QVERIFY2(e.description.contains("encryption password"), qPrintable(e.description));
            QVERIFY(!e.description.contains("a|b"));
        }
    }
};

QTEST_APPLESS_MAIN(tstVersionLine)
#include "tstVersionLine.moc"
