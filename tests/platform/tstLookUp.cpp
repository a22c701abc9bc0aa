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
        QByteArrayList mute;
        for (int i = 0; i < silent; ++i) {
            testsupport::writeFile((at + "/real/inbox" + QByteArray::number(i) + ".getattrstall").toStdString(), "z");
            mute << at + "/served/inbox" + QByteArray::number(i) + ".getattrstall";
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
};

QTEST_GUILESS_MAIN(tstLookUp)
#include "tstLookUp.moc"
