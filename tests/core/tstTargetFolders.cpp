// Where a run may write: folder destinations that would write over or into the files they
// back up, or below whatever folder the program runs in, are refused; restore targets must
// be full paths.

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
    void restoreFolder_data();
    void restoreFolder();
};

namespace {
const QString kOverlap = QStringLiteral("overlaps the source");
} // namespace

// "@" stands for a real folder holding "src/" (a source) and "link" (a link to it).
void tstTargetFolders::backupFolder_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QString>("refusal"); // a part of the message; empty: accepted
    QTest::newRow("a folder of its own") << QByteArray("@/backups") << QString();
    QTest::newRow("a folder beside a source with a longer name") << QByteArray("@/src2") << QString();
    QTest::newRow("dot-dot leading out of a source") << QByteArray("@/src/../backups") << QString();
    QTest::newRow("relative") << QByteArray("backups") << QStringLiteral("must be a full path");
    QTest::newRow("home shorthand") << QByteArray("~/x") << QStringLiteral("must be a full path");
    QTest::newRow("root") << QByteArray("/") << QStringLiteral("The folder \"/\" cannot hold backups");
    QTest::newRow("root spelt with doubled slashes") << QByteArray("//") << QStringLiteral("The folder \"/\"");
    QTest::newRow("root through dot-dot") << QByteArray("/tmp/..") << QStringLiteral("The folder \"/\"");
    QTest::newRow("the source") << QByteArray("@/src") << kOverlap;
    QTest::newRow("the source with a trailing slash") << QByteArray("@/src/") << kOverlap;
    QTest::newRow("inside the source") << QByteArray("@/src/backups") << kOverlap;
    QTest::newRow("inside through a dot") << QByteArray("@/./src/./b") << kOverlap;
    QTest::newRow("holding the source") << QByteArray("@") << kOverlap;
    QTest::newRow("a link to the source") << QByteArray("@/link") << kOverlap;
    QTest::newRow("inside the source through a link") << QByteArray("@/link/new") << kOverlap;
}

void tstTargetFolders::backupFolder()
{
    QFETCH(QByteArray, folder);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    QVERIFY(QDir().mkpath(dir.filePath("src")));
    QCOMPARE(::symlink((root + "/src").constData(), (root + "/link").constData()), 0);
    folder.replace("@", root);
    const std::optional<QString> got = targetfolders::RefuseBackupFolder(folder, { "/elsewhere", root + "/src" });
    if (refusal.isEmpty())
        QCOMPARE(got, std::nullopt);
    else
        QVERIFY2(got && got->contains(refusal), qPrintable(got.value_or(QStringLiteral("accepted"))));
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
