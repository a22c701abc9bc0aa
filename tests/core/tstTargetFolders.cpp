// Where a run may write: folder destinations that would write over the files they back up,
// or below whatever folder the program runs in, are refused; one inside a source is left out
// of what the run lists; restore targets must be full paths.

#include "core/targetfolders.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>
#include <unistd.h>

class tstTargetFolders : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void backupFolder_data();
    void backupFolder();
    void leftOutAsTheSourceIsSpelt();
    void restoreFolder_data();
    void restoreFolder();
};

namespace {
const QString kSource = QStringLiteral("is the source");
} // namespace

// "@" stands for a real folder holding "src/" (a source) and "link" (a link to it).
void tstTargetFolders::backupFolder_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QString>("refusal");        // a part of the message; empty: accepted
    QTest::addColumn<QByteArrayList>("leftOut"); // what the run leaves out of its list
    const QByteArrayList none;
    QTest::newRow("a folder of its own") << QByteArray("@/backups") << QString() << none;
    QTest::newRow("a folder beside a source with a longer name") << QByteArray("@/src2") << QString() << none;
    QTest::newRow("dot-dot leading out of a source") << QByteArray("@/src/../backups") << QString() << none;
    QTest::newRow("relative") << QByteArray("backups") << QStringLiteral("must be a full path") << none;
    QTest::newRow("home shorthand") << QByteArray("~/x") << QStringLiteral("must be a full path") << none;
    QTest::newRow("root") << QByteArray("/") << QStringLiteral("The folder \"/\" cannot hold backups") << none;
    QTest::newRow("root spelt with doubled slashes") << QByteArray("//") << QStringLiteral("The folder \"/\"") << none;
    QTest::newRow("root through dot-dot") << QByteArray("/tmp/..") << QStringLiteral("The folder \"/\"") << none;
    QTest::newRow("the source") << QByteArray("@/src") << kSource << none;
    QTest::newRow("the source with a trailing slash") << QByteArray("@/src/") << kSource << none;
    QTest::newRow("a link to the source") << QByteArray("@/link") << kSource << none;
    QTest::newRow("the source through dot-dot") << QByteArray("@/src/x/..") << kSource << none;
    QTest::newRow("inside the source") << QByteArray("@/src/backups") << QString()
                                       << QByteArrayList { "@/src/backups" };
    QTest::newRow("deep inside, trailing slash")
        << QByteArray("@/src/a/b/") << QString() << QByteArrayList { "@/src/a/b" };
    QTest::newRow("inside through a dot") << QByteArray("@/./src/./b") << QString() << QByteArrayList { "@/src/b" };
    QTest::newRow("inside the source through a link")
        << QByteArray("@/link/new") << QString() << QByteArrayList { "@/src/new" };
    QTest::newRow("holding the source") << QByteArray("@") << QString() << none;
}

void tstTargetFolders::backupFolder()
{
    QFETCH(QByteArray, folder);
    QFETCH(QString, refusal);
    QFETCH(QByteArrayList, leftOut);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath("src")));
    QCOMPARE(::symlink((root + "/src").constData(), (root + "/link").constData()), 0);
    folder.replace("@", root);
    for (QByteArray& path : leftOut)
        path.replace("@", root);
    const targetfolders::BackupFolderRule got = targetfolders::JudgeBackupFolder(folder,
        { "/elsewhere", root + "/src" });
    if (refusal.isEmpty())
        QCOMPARE(got.refusal, std::nullopt);
    else
        QVERIFY2(got.refusal && got.refusal->contains(refusal), qPrintable(got.refusal.value_or("accepted")));
    QCOMPARE(got.leftOut, leftOut);
}

// A source spelt through a link: what is left out is spelt as the source is, as its listing
// names the files.
void tstTargetFolders::leftOutAsTheSourceIsSpelt()
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath("real/Backups")));
    QCOMPARE(::symlink((root + "/real").constData(), (root + "/home").constData()), 0);
    const targetfolders::BackupFolderRule got = targetfolders::JudgeBackupFolder(root + "/real/Backups",
        { root + "/home/" });
    QCOMPARE(got.refusal, std::nullopt);
    QCOMPARE(got.leftOut, QByteArrayList { root + "/home/Backups" });
}

void tstTargetFolders::restoreFolder_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("refused");
    QTest::newRow("full path") << QByteArray("/home/u/restored") << false;
    QTest::newRow("root") << QByteArray("/") << false;
    QTest::newRow("relative") << QByteArray("restored") << true;
    QTest::newRow("home shorthand") << QByteArray("~/restored") << true;
    QTest::newRow("dot") << QByteArray("./restored") << true;
}

void tstTargetFolders::restoreFolder()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, refused);
    QCOMPARE(targetfolders::RefuseRestoreFolder(folder).has_value(), refused);
}

QTEST_APPLESS_MAIN(tstTargetFolders)
#include "tstTargetFolders.moc"
