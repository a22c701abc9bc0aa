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
    void leftOutAsTheSourceIsSpelt_data();
    void leftOutAsTheSourceIsSpelt();
    void copiesInsideASource_data();
    void copiesInsideASource();
    void manyLines_data();
    void manyLines();
    void manyLinesCostTheirCallsOnce();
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

// What is left out is spelt as the source is (through a link, with doubled or trailing "/"
// or a "."), as its listing names the folder: the source's bytes, a "/" where they end in
// none, then the names below it.
void tstTargetFolders::leftOutAsTheSourceIsSpelt_data()
{
    QTest::addColumn<QByteArray>(
        "source"); // "@" stands for a folder holding "real/Backups" and "home", a link to "real"
    QTest::addColumn<QByteArray>("leftOut");
    QTest::newRow("through a link, trailing slash") << QByteArray("@/home/") << QByteArray("@/home/Backups");
    QTest::newRow("doubled trailing slash") << QByteArray("@/real//") << QByteArray("@/real//Backups");
    QTest::newRow("doubled slash inside") << QByteArray("@//real") << QByteArray("@//real/Backups");
    QTest::newRow("trailing dot") << QByteArray("@/real/.") << QByteArray("@/real/./Backups");
}

void tstTargetFolders::leftOutAsTheSourceIsSpelt()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, leftOut);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath("real/Backups")));
    QCOMPARE(::symlink((root + "/real").constData(), (root + "/home").constData()), 0);
    const targetfolders::BackupFolderRule got = targetfolders::JudgeBackupFolder(root + "/real/Backups",
        { source.replace("@", root) });
    QCOMPARE(got.refusal, std::nullopt);
    QCOMPARE(got.leftOut, QByteArrayList { leftOut.replace("@", root) });
}

// A folder holding a source that the copies of a source would land in is refused: the
// copies of "/S" go to folder + "/S" (or folder/<timestamp>/S), one archive to the folder.
void tstTargetFolders::copiesInsideASource_data()
{
    QTest::addColumn<QByteArray>("folder"); // "@" stands for a real folder holding "src/" and "dest/etc", a link to it
    QTest::addColumn<QByteArrayList>("sources");
    QTest::addColumn<QByteArray>("timestamp");
    QTest::addColumn<bool>("pathPerSource");
    QTest::addColumn<bool>("refused");
    const QByteArray none;
    const QByteArray stamp = "-2026_03_05--14_07- Docs";
    QTest::newRow("the source's copies inside itself")
        << QByteArray("/nowhere") << QByteArrayList { "/nowhere/nowhere" } << none << true << true;
    QTest::newRow("spelt with doubled and trailing slashes")
        << QByteArray("/nowhere//") << QByteArrayList { "//nowhere//nowhere/" } << none << true << true;
    QTest::newRow("through dot-dot") << QByteArray("/nowhere/x/..") << QByteArrayList { "/nowhere/nowhere" } << none
                                     << true << true;
    QTest::newRow("another source's copies")
        << QByteArray("/nowhere") << QByteArrayList { "/etc", "/nowhere/etc" } << none << true << true;
    QTest::newRow("another source's copies, a name beginning with a dot")
        << QByteArray("/nowhere") << QByteArrayList { "/.etc", "/nowhere/.etc" } << none << true << true;
    QTest::newRow("another source's copies, spelt through dot-dot")
        << QByteArray("/nowhere") << QByteArrayList { "/etc/x/..", "/nowhere/etc" } << none << true << true;
    QTest::newRow("through a link in the folder")
        << QByteArray("@/dest") << QByteArrayList { "/etc", "@/src" } << none << true << true;
    QTest::newRow("a source inside the run's timestamp folder")
        << QByteArray("/nowhere") << QByteArrayList { "/etc", "/nowhere/" + stamp + "/etc" } << stamp << true << true;
    QTest::newRow("a source inside a backup folder that a source holds")
        << QByteArray("/nowhere/Backups") << QByteArrayList { "/nowhere", "/nowhere/Backups/nowhere" } << none << true
        << true;
    QTest::newRow("copies beside the source")
        << QByteArray("/nowhere") << QByteArrayList { "/nowhere/x" } << none << true << false;
    QTest::newRow("timestamps") << QByteArray("/nowhere") << QByteArrayList { "/nowhere/nowhere" } << stamp << true
                                << false;
    QTest::newRow("one archive") << QByteArray("/nowhere") << QByteArrayList { "/nowhere/nowhere" } << none << false
                                 << false;
    QTest::newRow("a backup folder inside the source")
        << QByteArray("/nowhere/Backups") << QByteArrayList { "/nowhere" } << none << true << false;
}

void tstTargetFolders::copiesInsideASource()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArrayList, sources);
    QFETCH(QByteArray, timestamp);
    QFETCH(bool, pathPerSource);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath("src")));
    QVERIFY(QDir().mkpath(dir.filePath("dest")));
    QCOMPARE(::symlink((root + "/src").constData(), (root + "/dest/etc").constData()), 0);
    folder.replace("@", root);
    for (QByteArray& source : sources)
        source.replace("@", root);
    const targetfolders::BackupFolderRule got = targetfolders::JudgeBackupFolder(folder, sources,
        { timestamp, pathPerSource });
    if (refused)
        QVERIFY2(got.refusal && got.refusal->contains("holds the source"),
            qPrintable(got.refusal.value_or("accepted")));
    else
        QCOMPARE(got.refusal, std::nullopt);
}

// A set of many FILES lines, each a file of its own in "@/src" ("@" a real folder that also
// holds "dest"), judged right whatever their number; the last line tells what comes of it.
void tstTargetFolders::manyLines_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("last"); // the set's last line
    QTest::addColumn<QString>("refusal"); // a part of the message; empty: accepted
    QTest::addColumn<QByteArrayList>("leftOut");
    for (const int lines : { 200, 400, 1000 }) {
        const QByteArray count = QByteArray::number(lines);
        QTest::addRow("%d files beside the folder", lines)
            << lines << QByteArray("@/dest") << QByteArray("@/src/last") << QString() << QByteArrayList();
        QTest::addRow("%d files, the last one inside the folder", lines)
            << lines << QByteArray("@/dest") << QByteArray("@/dest/@/src/f7")
            << QStringLiteral("holds the source @/dest/@/src/f7, and the copies of @/src/f7") << QByteArrayList();
        QTest::addRow("%d files and the folder inside the last", lines)
            << lines << QByteArray("@/dest/Backups") << QByteArray("@/dest") << QString()
            << QByteArrayList { "@/dest/Backups" };
        QTest::addRow("%d files, the last the folder", lines)
            << lines << QByteArray("@/dest") << QByteArray("@/dest/") << QStringLiteral("is the source @/dest/")
            << QByteArrayList();
    }
}

void tstTargetFolders::manyLines()
{
    QFETCH(int, lines);
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, last);
    QFETCH(QString, refusal);
    QFETCH(QByteArrayList, leftOut);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath("dest")));
    QByteArrayList sources;
    for (int i = 0; i < lines - 1; ++i) {
        sources << root + "/src/f" + QByteArray::number(i);
        testsupport::writeFile(sources.last().toStdString(), "x");
    }
    sources << last.replace("@", root);
    for (QByteArray& path : leftOut)
        path.replace("@", root);
    const targetfolders::BackupFolderRule got = targetfolders::JudgeBackupFolder(folder.replace("@", root), sources,
        { {}, true });
    if (refusal.isEmpty())
        QCOMPARE(got.refusal, std::nullopt);
    else
        QVERIFY2(got.refusal && got.refusal->contains(refusal.replace("@", QFile::decodeName(root))),
            qPrintable(got.refusal.value_or("accepted")));
    QCOMPARE(got.leftOut, leftOut);
}

// The check runs twice a run: its system calls grow with the lines, not with their pairs.
// Counted as the difference between sets of 200 and 400 lines judged in a process of their
// own (this test's rows above), which leaves out the process's start and end; a line costs
// the making of its file and the spellings of the source and of its copies' path.
void tstTargetFolders::manyLinesCostTheirCallsOnce()
{
    if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
        QSKIP(qPrintable(why));
    for (const char* row : { "files and the folder inside the last", "files, the last one inside the folder" }) {
        long calls[2] = {};
        for (const int lines : { 200, 400 }) {
            int exitCode = -1;
            calls[lines == 400] = testsupport::countCalls(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                { QStringLiteral("manyLines:%1 %2").arg(lines).arg(QLatin1String(row)) }, &exitCode);
            QCOMPARE(exitCode, 0);
        }
        QVERIFY(calls[0] > 0);
        const double perLine = double(calls[1] - calls[0]) / 200;
        QVERIFY2(perLine < 40, qPrintable(QStringLiteral("%1: %2 calls a line").arg(QLatin1String(row)).arg(perLine)));
    }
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
