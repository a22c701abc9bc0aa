// The incomplete-version marks: kept in their own section, named without the password,
// and gone without a trace when the last one goes.
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/versionmarks.h"
#include "support/testsupport.h"

#include <QTest>

namespace {

// The password s3cret ends this line so that the tests can prove it reaches neither the key nor
// the INCOMPLETE section.
const QByteArray kLine1 = "LAN|/b/2026-03-05_15-10|/b/2026-03-05_15-10/Docs.zip.bf|05/03/2026 15:20:00|1|1|1|s3cret";
const QByteArray kLine2 = "FTP|user|pw|host|21|/f|/f/Docs.zip|06/03/2026 15:20:00|1|0|1|";
// Another version on the same server by the same user.
const QByteArray kLine3 = "FTP|user|pw|host|21|/f|/f/Other.zip|07/03/2026 15:20:00|1|0|1|";

// Gives a small set file whose sections each end with an empty line. kLine3 is never in it, since
// marks are kept by key and need no matching entry in VERSIONS.
QByteArray setText(bool withVersions)
{
    QByteArray text = "<STATS>\r\nStatus=Success\r\n</STATS>\r\n\r\n";
    if (withVersions)
        text += "<VERSIONS>\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n</VERSIONS>\r\n\r\n";
    return text + "<DEST1>\r\nType=1\r\n</DEST1>\r\n\r\n";
}

} // namespace

class tstVersionMarks : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void keyNamesOneVersionWithoutThePassword()
    {
        // The line is passed with its line end, which must not get into the key. Of a folder line
        // the first four fields remain: kind, folder, archive and date.
        QCOMPARE(versionmarks::VersionKey(kLine1 + "\r\n"),
            QByteArray("LAN|/b/2026-03-05_15-10|/b/2026-03-05_15-10/Docs.zip.bf|05/03/2026 15:20:00"));
        QCOMPARE(versionmarks::VersionKey("LAN|x"), QByteArray("LAN|x"));
        // An FTP key drops user, password, port and folder. The archive path stays, which is what
        // separates kLine2 from kLine3.
        QCOMPARE(versionmarks::VersionKey(kLine2), QByteArray("FTP|host|/f/Docs.zip|06/03/2026 15:20:00"));
        // Two versions on one server are told apart.
        QVERIFY(!versionmarks::IsIncomplete(versionmarks::MarkIncomplete(setText(true), kLine2), kLine3));
    }

    void markAndUnmark_data()
    {
        QTest::addColumn<bool>("withVersions");
        QTest::newRow("after VERSIONS") << true;
        QTest::newRow("no VERSIONS section") << false;
    }
    void markAndUnmark()
    {
        QFETCH(bool, withVersions);
        const QByteArray original = setText(withVersions);

        QByteArray marked = versionmarks::MarkIncomplete(original, kLine1);
        // Marking the same version again must give back identical text, or one Unmark would leave
        // a second mark behind.
        QCOMPARE(versionmarks::MarkIncomplete(marked, kLine1), marked); // once only
        marked = versionmarks::MarkIncomplete(marked, kLine2);
        QVERIFY(versionmarks::IsIncomplete(marked, kLine1));
        QVERIFY(versionmarks::IsIncomplete(marked, kLine2));
        QCOMPARE(versionmarks::IncompleteKeys(marked).size(), 2);
        QVERIFY(!setfile::SectionText(marked, "INCOMPLETE").contains("s3cret"));
        QVERIFY(marked.endsWith(">\r\n\r\n")); // the file still ends with an empty line
        // The other sections read as before.
        QCOMPARE(setfile::SectionText(marked, "DEST1"), setfile::SectionText(original, "DEST1"));
        QCOMPARE(setfile::SectionText(marked, "VERSIONS"), setfile::SectionText(original, "VERSIONS"));
        QVERIFY(setfile::SectionStandsAlone(marked, "INCOMPLETE"));
        QVERIFY(setfile::SectionStandsAlone(marked, "DEST1"));

        // Taking out one of two marks must leave the section and the other mark in place.
        const QByteArray one = versionmarks::Unmark(marked, kLine2);
        QVERIFY(versionmarks::IsIncomplete(one, kLine1));
        QVERIFY(!versionmarks::IsIncomplete(one, kLine2));
        // The inner call removes the last mark, and the outer one finds nothing to remove.
        // Comparing with the original byte for byte proves that the section's tags and its empty
        // line went too.
        QCOMPARE(versionmarks::Unmark(versionmarks::Unmark(one, kLine1), kLine1), original);
    }

    void unmarkedTextIsUnchanged()
    {
        const QByteArray text = setText(true);
        QVERIFY(!versionmarks::IsIncomplete(text, kLine1));
        QCOMPARE(versionmarks::Unmark(text, kLine1), text);
        QVERIFY(versionmarks::IncompleteKeys(text).isEmpty());
    }
};

QTEST_GUILESS_MAIN(tstVersionMarks)
#include "tstVersionMarks.moc"
