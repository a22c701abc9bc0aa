/*
 * Checks the path, file and folder helpers of several core modules against fixed tables, the
 * programs find and touch, and real trees built in temporary folders. A slot with a partner ending
 * in _data runs once for each row of that table; the others build their files, call the helper and
 * then look at the disk. Cases that redirect HOME, TARVEX_HOME or TMPDIR save the old value first
 * and put it back after the calls, because the environment belongs to the whole process and would
 * otherwise leak into later cases.
 */
#include "core/modEncrypt.h"
#include "core/modErrHandler.h"
#include "core/modFTPBackup.h"
#include "core/modGeneral.h"
#include "core/modTreeViewHandler.h"
#include "core/xfileExists.h"
#include "support/errornumber.h"
#include "support/testsupport.h"

#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Keeps the path as raw bytes, with a trailing slash if it has one, so that it can be compared
// byte for byte with the output of find.
QByteArray bytes(const fs::path& p)
{
    return QByteArray::fromStdString(p.string());
}

// NUL-separated output of find, as a set of paths.
QSet<QByteArray> find(const QStringList& args)
{
    QByteArray out;
    // A failed run gives a set holding a marker instead of an empty set, so it cannot pass for a
    // tree without matches.
    if (testsupport::run("find", args, &out) != 0)
        return { "find failed" };
    QSet<QByteArray> paths;
    // With -print0 a NUL follows each path, so the last piece of the split is empty and has to be
    // skipped. Splitting at line ends would break the name that contains one.
    for (const QByteArray& p : out.split('\0'))
        if (!p.isEmpty())
            paths.insert(p);
    return paths;
}

} // namespace

class tstPathHelpers : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test case and before each row of a data-driven one, so no row
    // sees globals changed by another.
    void init() { testsupport::ResetGlobals(); }
    void splitting_data();
    void splitting();
    void failuresReachTheCaller();
    void nulCutting();
    void fileExistsAgreesWithFind();
    void makePath();
    void fileDateIsTheModifyTime();
    void deleteFolder();
    void deleteFolderRefusesProtectedFolders();
    void temporaryFolder();
    void abandonedWorkFolders_data();
    void abandonedWorkFolders();
};

void tstPathHelpers::splitting_data()
{
    // In these rows ftpParent is basedir with one more "/" in front, even where basedir is already
    // absolute: "/home/u" gives "//home/u", and an empty basedir gives "/".
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("basename");
    QTest::addColumn<QByteArray>("basedir");
    QTest::addColumn<QByteArray>("ftpParent");
    QTest::newRow("absolute file") << QByteArray("/home/u/a.txt") << QByteArray("a.txt") << QByteArray("/home/u")
                                   << QByteArray("//home/u");
    // The name is what follows the last slash, so a path that ends in one has an empty name and
    // its whole front part as the folder.
    QTest::newRow("trailing slash") << QByteArray("/home/dir/") << QByteArray("") << QByteArray("/home/dir")
                                    << QByteArray("//home/dir");
    QTest::newRow("bare name") << QByteArray("file.txt") << QByteArray("file.txt") << QByteArray("") << QByteArray("/");
    // The cut falls at position 0, so the folder comes out empty and not as "/", just as it does
    // for a bare name.
    QTest::newRow("top-level entry") << QByteArray("/x") << QByteArray("x") << QByteArray("") << QByteArray("/");
    QTest::newRow("relative remote path")
        << QByteArray("dir/sub/file.txt") << QByteArray("file.txt") << QByteArray("dir/sub") << QByteArray("/dir/sub");
    QTest::newRow("a/b") << QByteArray("a/b") << QByteArray("b") << QByteArray("a") << QByteArray("/a");
    QTest::newRow("backslash is a name character")
        << QByteArray("/d/a\\b") << QByteArray("a\\b") << QByteArray("/d") << QByteArray("//d");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray("/");
}

void tstPathHelpers::splitting()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, basename);
    QFETCH(QByteArray, basedir);
    QFETCH(QByteArray, ftpParent);
    QCOMPARE(modGeneral::Basename(path), basename);
    QCOMPARE(modGeneral::Basedir(path), basedir);
    QCOMPARE(modGeneral::FtpParentFolder(path), ftpParent);
    QCOMPARE(xfileExists::GetFileName(path), basename);
    // The empty path is left out because LastPathPart raises an error for it, which
    // failuresReachTheCaller checks.
    if (!path.isEmpty()) {
        QByteArray inOut = path;
        QCOMPARE(modTreeViewHandler::LastPathPart(inOut), basename);
        QCOMPARE(inOut, basename); // changed in place
    }
    // Without a slash ParentFolder raises an error instead of returning an empty folder, so "bare
    // name" and "empty" skip this comparison.
    if (path.contains('/'))
        QCOMPARE(modTreeViewHandler::ParentFolder(path), basedir);
}

void tstPathHelpers::failuresReachTheCaller()
{
    QByteArray empty;
    // The helpers must let their errors out to the caller: 9 for an empty path, 5 for a path
    // without a slash, 53 for the date of a missing file.
    QCOMPARE(testsupport::errorNumberOf([&] { modTreeViewHandler::LastPathPart(empty); }), 9);
    QCOMPARE(testsupport::errorNumberOf([&] { modTreeViewHandler::ParentFolder("name"); }), 5);
    QCOMPARE(testsupport::errorNumberOf([&] { modTreeViewHandler::ParentFolder(""); }), 5);
    QCOMPARE(testsupport::errorNumberOf([&] { modTreeViewHandler::GetFileDate("/no/such/file"); }), 53);
}

void tstPathHelpers::nulCutting()
{
    // The length is given because the constructor would otherwise stop at the NUL: 4 bytes, the
    // NUL and 4 more make 9.
    QByteArray item("name\0rest", 9);
    QCOMPARE(modTreeViewHandler::StripNulls(item), QByteArray("name"));
    QCOMPARE(item, QByteArray("name")); // the caller's variable is cut
    const QByteArray s("ab\0c", 4);
    QCOMPARE(modFTPBackup::TrimNull(s), QByteArray("ab"));
    QCOMPARE(s.size(), 4); // left alone
    // A NUL in first place leaves nothing, whatever follows it.
    QCOMPARE(modFTPBackup::TrimNull(QByteArray("\0x", 2)), QByteArray());
    QCOMPARE(modFTPBackup::TrimNull("plain"), QByteArray("plain"));
}

// On a tree with dotfiles, links, a pipe and odd names, FileExists (and modEncrypt's
// FileExist, the same test) is true exactly for what find -L reports as a regular file.
void tstPathHelpers::fileExistsAgreesWithFind()
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    testsupport::writeFile(root / "plain.txt", "x");
    testsupport::writeFile(root / ".hidden", "x");
    testsupport::writeFile(root / ".hiddendir/inner", "x");
    testsupport::writeFile(root / "sub dir/name with blank", "x");
    testsupport::writeFile(root / "sub dir/line\nbreak", "x");
    testsupport::writeFile(root / "sub dir/*.txt", "x"); // a literal star in the name
    testsupport::writeFile(root / "readonly", "x");
    ::chmod((root / "readonly").c_str(), 0400);
    fs::create_directory(root / "empty");
    fs::create_symlink(root / "plain.txt", root / "link-to-file");
    fs::create_symlink(root / "sub dir", root / "link-to-dir");
    // find -L falls back to the link itself when the target is missing, so this one is not listed
    // as a regular file and FileExists must say false.
    fs::create_symlink(root / "missing", root / "dangling");
    QCOMPARE(::mkfifo((root / "pipe").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", root / "link-to-device");

    const QString r = tmp.path();
    // With -L the type is that of the link's target, and the files below link-to-dir are listed a
    // second time under the link's name.
    const QSet<QByteArray> files = find({ "-L", r, "-type", "f", "-print0" });
    // The candidates are all paths seen with and without following links. Three that find does not
    // print are added below: a folder and a file with a trailing slash, and a missing name. None
    // of them is in files, so the expected answer is false.
    QSet<QByteArray> all = find({ r, "-print0" }) + find({ "-L", r, "-print0" });
    all.insert(bytes(root / "sub dir/"));
    all.insert(bytes(root / "plain.txt/"));
    all.insert(bytes(root / "no-such-file"));
    // Shows that the listings really reached the dotfile, the linked folder and the pipe;
    // otherwise the loop could pass without having tested them.
    QVERIFY(files.contains(bytes(root / ".hidden")));
    QVERIFY(files.contains(bytes(root / "link-to-dir/name with blank")));
    QVERIFY(all.contains(bytes(root / "pipe")));
    for (const QByteArray& p : all) {
        QVERIFY2(xfileExists::FileExists(p) == files.contains(p), p.constData());
        QVERIFY2(modEncrypt::FileExist(p.toStdString()) == files.contains(p), p.constData());
    }
    QVERIFY(!xfileExists::FileExists(""));
    // plain.txt in the same folder would match this pattern, and a file really called *.txt exists
    // only one level down, so true here would mean wildcard matching.
    QVERIFY(!xfileExists::FileExists(bytes(root / "*.txt"))); // no wildcard matching
}

void tstPathHelpers::makePath()
{
    QTemporaryDir tmp;
    const QByteArray r = QFile::encodeName(tmp.path());
    // Whatever follows the last slash counts as a file name and is not created. So "/x/y" makes
    // only x, while "/c/d/" with its closing slash makes both c and d.
    modTreeViewHandler::MakePath(r + "/a/b/file.txt");
    QVERIFY(QFileInfo(r + "/a/b").isDir());
    QVERIFY(!QFileInfo::exists(r + "/a/b/file.txt"));
    modTreeViewHandler::MakePath(r + "/x/y");
    QVERIFY(QFileInfo(r + "/x").isDir());
    QVERIFY(!QFileInfo::exists(r + "/x/y"));
    modTreeViewHandler::MakePath(r + "/c/d/");
    QVERIFY(QFileInfo(r + "/c/d").isDir());
    // Failures are ignored: the folder exists, a file stands in the way.
    modTreeViewHandler::MakeDir(r + "/c");
    testsupport::writeFile((r + "/f").toStdString(), "x");
    modTreeViewHandler::MakePath(r + "/f/g/h");
    QVERIFY(!QFileInfo::exists(r + "/f/g"));
}

void tstPathHelpers::fileDateIsTheModifyTime()
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/dated";
    testsupport::writeFile(file.toStdString(), "x");
    QCOMPARE(testsupport::run("touch", { "-m", "-d", "2021-03-04 05:06:07", file }), 0);
    // The access time gets a different date on purpose: a helper that read the wrong stamp would
    // return 2022 instead of 2021.
    QCOMPARE(testsupport::run("touch", { "-a", "-d", "2022-01-01 00:00:00", file }), 0);
    QCOMPARE(modTreeViewHandler::GetFileDate(QFile::encodeName(file)), QString("04/03/2021 05:06:07"));
    QCOMPARE(testsupport::run("touch", { "-m", "-d", "2020-12-31 00:00:00", file }), 0);
    // The day comes first, and a time of exactly midnight is left out, so 00:00:00 yields the date
    // alone.
    QCOMPARE(modTreeViewHandler::GetFileDate(QFile::encodeName(file)), QString("31/12/2020"));
}

void tstPathHelpers::deleteFolder()
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    const fs::path victim = root / "old";
    testsupport::writeFile(victim / "a.txt", "x");
    testsupport::writeFile(victim / ".hidden", "x");
    // The folder loses its write permission below, and without that an ordinary user cannot remove
    // its entries. DeleteFolder has to get past this to succeed.
    testsupport::writeFile(victim / "locked/inner.txt", "x");
    ::chmod((victim / "locked/inner.txt").c_str(), 0400);
    ::chmod((victim / "locked").c_str(), 0500);
    testsupport::writeFile(root / "outside/keep.txt", "keep");
    fs::create_symlink(root / "outside", victim / "link-out");
    fs::create_symlink(root / "outside/keep.txt", victim / "file-link");

    QVERIFY(modGeneral::DeleteFolder(bytes(victim) + "/")); // one trailing "/" is dropped
    // symlink_status looks at the path itself, so even a dangling link left in its place would
    // count as not deleted.
    QVERIFY(!fs::exists(fs::symlink_status(victim)));
    QCOMPARE(testsupport::readFile(root / "outside/keep.txt"), QByteArray("keep")); // links not followed

    QVERIFY(!modGeneral::DeleteFolder(bytes(victim)));                    // missing now
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "outside/keep.txt"))); // a file is no folder
    fs::create_symlink(root / "outside", root / "folder-link");
    // A link to a folder is refused as a whole: both the link and the contents of its target must
    // remain.
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "folder-link")));
    QVERIFY(fs::exists(root / "folder-link"));
    QVERIFY(fs::exists(root / "outside/keep.txt"));
    // A folder named through "." or ".." is refused before anything inside it is touched.
    testsupport::writeFile(root / "outside/sub/x.txt", "x");
    // This path means outside itself, so keep.txt one level up is at stake as well as sub.
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "outside/sub/..")));
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "outside/sub/.")));
    QCOMPARE(testsupport::readFile(root / "outside/keep.txt"), QByteArray("keep"));
    QVERIFY(fs::exists(root / "outside/sub/x.txt"));
}

void tstPathHelpers::deleteFolderRefusesProtectedFolders()
{
    QTemporaryDir tmp;
    const fs::path root = tmp.path().toStdString();
    // Both variables are pointed into the temporary tree, so the home and base folders that
    // DeleteFolder has to protect are throwaway ones here.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(QString::fromStdString((root / "home/user").string())));
    const QByteArray oldBase = qgetenv("TARVEX_HOME");
    qputenv("TARVEX_HOME", QFile::encodeName(QString::fromStdString((root / "apps/tarvex").string())));
    testsupport::writeFile(root / "home/user/doc.txt", "x");
    testsupport::writeFile(root / "apps/tarvex/status.log", "x");

    QVERIFY(!modGeneral::DeleteFolder("/"));
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "home/user")));
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "home/user/")));
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "home")));         // holds the home
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "apps/tarvex")));  // the base folder
    QVERIFY(!modGeneral::DeleteFolder(bytes(root / "apps/../apps"))); // holds it, spelt otherwise
    QVERIFY(fs::exists(root / "home/user/doc.txt"));
    QVERIFY(fs::exists(root / "apps/tarvex/status.log"));
    testsupport::writeFile(root / "home/user/Backups/old.zip", "x"); // inside the home is fine
    QVERIFY(modGeneral::DeleteFolder(bytes(root / "home/user/Backups")));

    qputenv("HOME", oldHome);
    qputenv("TARVEX_HOME", oldBase);
    // qgetenv gives an empty array for an unset variable, so the line above may have created an
    // empty TARVEX_HOME; it is removed again.
    if (oldBase.isEmpty())
        qunsetenv("TARVEX_HOME");
}

void tstPathHelpers::temporaryFolder()
{
    const QByteArray dir = modFTPBackup::WinTmpDir();
    QVERIFY(dir.endsWith('/'));
    QCOMPARE(modFTPBackup::WinTmpDir(), dir); // one folder for the process
    struct stat st;
    QCOMPARE(::stat(dir.constData(), &st), 0);
    // The mask drops the file type bits. Only the owner may enter the folder, and the next check
    // makes that owner the current user.
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
    QCOMPARE(st.st_uid, ::getuid());
    QVERIFY(!dir.endsWith("/tmp/"));
    // Gone: made again.
    QDir(QString::fromUtf8(dir)).removeRecursively();
    // The path is remembered for the process, so a second call must notice that the folder has
    // gone and not just hand back the old name.
    const QByteArray again = modFTPBackup::WinTmpDir();
    QVERIFY(QFileInfo(QString::fromUtf8(again)).isDir());
}

void tstPathHelpers::abandonedWorkFolders_data()
{
    // Only a folder named "tarvex-", a process number, "-" and six letters or digits may go. Each
    // row marked false breaks one part of that rule.
    QTest::addColumn<QString>("name"); // %1: the number of a process that has ended
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("removed");
    QTest::newRow("work folder") << "tarvex-%1-aB3xY9" << true << true;
    QTest::newRow("a file of that name") << "tarvex-%1-aB3xY9" << false << false;
    QTest::newRow("five letters") << "tarvex-%1-aB3xY" << true << false;
    QTest::newRow("seven letters") << "tarvex-%1-aB3xY9z" << true << false;
    QTest::newRow("not a letter") << "tarvex-%1-aB3_Y9" << true << false;
    QTest::newRow("leading zero") << "tarvex-0%1-aB3xY9" << true << false;
    QTest::newRow("no number") << "tarvex--aB3xY9" << true << false;
    // 10000000000 is above 2147483647, the largest number a 32-bit process number can hold.
    QTest::newRow("eleven digits") << "tarvex-10000000000-aB3xY9" << true << false;
    QTest::newRow("other prefix") << "Tarvex-%1-aB3xY9" << true << false;
    QTest::newRow("suffix") << "tarvex-%1-aB3xY9.old" << true << false;
}

// The start removes the work folders of ended processes in the temporary folder, and
// nothing else there.
void tstPathHelpers::abandonedWorkFolders()
{
    QFETCH(QString, name);
    QFETCH(bool, folder);
    QFETCH(bool, removed);
    QProcess ended;
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForStarted());
    // Read while the process is known to have started: QProcess reports 0 once it has ended.
    // Waiting for the end below then makes this the number of an ended process.
    const qint64 endedPid = ended.processId();
    QVERIFY(ended.waitForFinished());
    QTemporaryDir tmp;
    // Calling arg on a name without %1 would print a warning, so the row with a fixed number is
    // used as it stands.
    const QString path = tmp.filePath(name.contains(QLatin1String("%1")) ? name.arg(endedPid) : name);
    // The folder gets an entry of its own, so removing it has to work on a folder that is not
    // empty.
    if (folder)
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    else
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
    const QByteArray ownTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    modFTPBackup::RemoveAbandonedTmpDirs();
    // Restored before the comparison, which leaves the function when it fails. isNull tells an
    // unset variable from one set to an empty value.
    ownTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", ownTmp);
    QCOMPARE(QFileInfo::exists(path), !removed);
}

QTEST_GUILESS_MAIN(tstPathHelpers)
#include "tstPathHelpers.moc"
