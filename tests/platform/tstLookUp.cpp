// The look-ups of the windows that show paths, on real files and on the suite's FUSE file system
// whose entries named "getattrstall" never answer a look-up (a share that stopped answering).
#include "platform/lookup.h"
#include "support/stalledshare.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

using platform::PathKind;

Q_DECLARE_METATYPE(PathKind)

class tstLookUp : public QObject
{
    Q_OBJECT

private slots:
    // One call over local entries and a share's files, some of which never answer: each entry
    // that answers by what it is, the others NoAnswer once the wait has passed. More files that
    // never answer than the threads that ask leave the ones not yet asked unanswered too.
    void kindsBesideFilesThatDoNotAnswer_data()
    {
        QTest::addColumn<int>("silent");
        QTest::newRow("one file that does not answer") << 1;
        QTest::newRow("more than the threads that ask") << 20;
    }

    void kindsBesideFilesThatDoNotAnswer()
    {
        QFETCH(int, silent);
        QTemporaryDir scratch;
        const QByteArray at = QFile::encodeName(scratch.path());
        testsupport::writeFile((at + "/local/notes.txt").toStdString(), "x");
        QVERIFY(QDir().mkpath(QFile::decodeName(at + "/local/sub")));
        QVERIFY(::symlink("sub", (at + "/local/to-sub").constData()) == 0);
        QVERIFY(::symlink("gone", (at + "/local/dangling").constData()) == 0);
        testsupport::writeFile((at + "/real/answers.txt").toStdString(), "y");
        // In a folder of their own: the kernel looks a FUSE folder's names up one at a time, so
        // that a stalled name would hold a look-up of answers.txt beside it.
        QByteArrayList mute;
        for (int i = 0; i < silent; ++i) {
            testsupport::writeFile((at + "/real/mute/inbox" + QByteArray::number(i) + ".getattrstall").toStdString(),
                "z");
            mute << at + "/served/mute/inbox" + QByteArray::number(i) + ".getattrstall";
        }
        StalledShare share(at + "/real", at + "/served");
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));

        const QByteArrayList paths = QByteArrayList { at + "/local/notes.txt", at + "/local/sub", at + "/local/to-sub",
            at + "/local/dangling", at + "/local/missing", QByteArray(), at + "/served/answers.txt" }
            + mute;
        std::vector<PathKind> expected { PathKind::File, PathKind::Folder, PathKind::Folder, PathKind::Missing,
            PathKind::Missing, PathKind::Missing, PathKind::File };
        expected.resize(size_t(paths.size()), PathKind::NoAnswer);
        QElapsedTimer took;
        took.start();
        QCOMPARE(platform::LookUp(paths), expected);
        QVERIFY2(took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(share.waitForStall(1000));
        while (share.waitForStall(1000)) {} // every look-up that reached the share

        // Asked again while the share still holds them: no answer at once, and no new look-up.
        took.restart();
        QCOMPARE(platform::LookUp(mute), std::vector<PathKind>(size_t(silent), PathKind::NoAnswer));
        QVERIFY2(took.elapsed() < 1000, qPrintable(QString::number(took.elapsed())));
        QVERIFY2(!share.waitForStall(1000), "a path whose look-up hangs is not asked again");

        // Let go, the look-ups come back: the paths are asked afresh (the share is gone).
        share.end();
        QTRY_COMPARE(platform::LookUp(mute), std::vector<PathKind>(size_t(silent), PathKind::Missing));
    }

    // The wait is the showing's, not each path's: paths of a share that each answer a little
    // late (a fifth of a second, four at a time) hold the call a quarter of a second, not until
    // the last answers; the ones not answered by then are NoAnswer.
    void waitIsTheShowings()
    {
        QTemporaryDir scratch;
        const QByteArray at = QFile::encodeName(scratch.path());
        QByteArrayList slow;
        for (int i = 0; i < 40; ++i) {
            testsupport::writeFile((at + "/real/page" + QByteArray::number(i) + ".getattrslow").toStdString(), "z");
            slow << at + "/served/page" + QByteArray::number(i) + ".getattrslow";
        }
        StalledShare share(at + "/real", at + "/served");
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        QElapsedTimer took;
        took.start();
        const std::vector<PathKind> kinds = platform::LookUp(slow);
        // The last of ten rounds of a fifth of a second answers after 2 s: a wait that each
        // answer began again would last that long.
        QVERIFY2(took.elapsed() < 1500, qPrintable(QStringLiteral("held %1 ms").arg(took.elapsed())));
        QVERIFY(std::count(kinds.cbegin(), kinds.cend(), PathKind::NoAnswer) > 0);
    }

    // A path on a disk of its own is answered whatever the threads are doing: here each thread
    // is held by a share's path that never answers, given first.
    void localPathsBehindPathsThatDoNotAnswer()
    {
        QTemporaryDir scratch;
        const QByteArray at = QFile::encodeName(scratch.path());
        QByteArrayList paths;
        for (int i = 0; i < 6; ++i) {
            testsupport::writeFile((at + "/real/inbox" + QByteArray::number(i) + ".getattrstall").toStdString(), "z");
            paths << at + "/served/inbox" + QByteArray::number(i) + ".getattrstall";
        }
        testsupport::writeFile((at + "/local/notes.txt").toStdString(), "x");
        paths << at + "/local/notes.txt" << at + "/local" << at + "/local/missing";
        StalledShare share(at + "/real", at + "/served");
        if (!share.error().isEmpty())
            QSKIP(qPrintable(share.error()));
        std::vector<PathKind> expected(6, PathKind::NoAnswer);
        expected.insert(expected.end(), { PathKind::File, PathKind::Folder, PathKind::Missing });
        QCOMPARE(platform::LookUp(paths), expected);
    }
};

QTEST_GUILESS_MAIN(tstLookUp)
#include "tstLookUp.moc"
