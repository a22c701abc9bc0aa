#include "core/clsdirsearch.h"
#include "core/globals.h"
#include "platform/eventpump.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

void makeFile(int dirFd, const QByteArray& name)
{
    const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, name.constData());
    ::close(fd);
}

// Opens (making it first) the folder name under dirFd; relative, so any depth works.
int makeFolder(int dirFd, const QByteArray& name)
{
    ::mkdirat(dirFd, name.constData(), 0755);
    return ::openat(dirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void makeFiles(const QByteArray& folder, const QByteArrayList& names)
{
    const int fd = makeFolder(AT_FDCWD, folder);
    QVERIFY(fd >= 0);
    for (const QByteArray& name : names)
        makeFile(fd, name);
    ::close(fd);
}

// Root may read every folder; this takes the two capabilities that allow it out of the
// effective set for the life of the object, so a folder of mode 000 is unreadable to
// the search under test as it is to any user.
class WithoutReadOverride
{
public:
    WithoutReadOverride()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, reduced);
    }
    ~WithoutReadOverride() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
};

// A scratch folder removed with rm -rf, which copes with paths longer than PATH_MAX.
class Scratch
{
public:
    Scratch() { m_dir.setAutoRemove(false); }
    ~Scratch()
    {
        QProcess::execute(QStringLiteral("chmod"), { QStringLiteral("-R"), QStringLiteral("u+rwx"), m_dir.path() });
        QProcess::execute(QStringLiteral("rm"), { QStringLiteral("-rf"), m_dir.path() });
    }
    QByteArray path() const { return QFile::encodeName(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

// GNU find's list of regular files (and links to them) matching expr, without descending
// into linked folders and, for root, without the capabilities to read unreadable folders.
QByteArrayList findFiles(const QByteArray& root, const QStringList& expr)
{
    QStringList args;
    QString program = QStringLiteral("env");
    if (::geteuid() == 0) {
        program = QStringLiteral("setpriv");
        args << QStringLiteral("--inh-caps=-all") << QStringLiteral("--bounding-set=-dac_override,-dac_read_search")
             << QStringLiteral("env");
    }
    args << QStringLiteral("LC_ALL=C") << QStringLiteral("find") << QFile::decodeName(root) << QStringLiteral("-xtype")
         << QStringLiteral("f") << QStringLiteral("(") << expr << QStringLiteral(")") << QStringLiteral("-print0");
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    QByteArrayList out = p.readAllStandardOutput().split('\0');
    out.removeAll(QByteArray());
    return out;
}

QByteArrayList sorted(QByteArrayList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

class tstDirSearch : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void cleanup() { CancelRequested = false; }

    void sameFilesAsFind_data();
    void sameFilesAsFind();
    void orderAndEvents();
    void unreadableFolderSkippedAndReported();
    void omittedFoldersAndLinksToFolders();
    void treeSize_data();
    void treeSize();
    void cancelStopsWithinOneEntry();
    void pauseEndsOnCancelInsideAnotherWait();
    void statusAndEventLoopThrottled();
};

void tstDirSearch::sameFilesAsFind_data()
{
    QTest::addColumn<QByteArray>("masks");
    QTest::addColumn<QStringList>("findExpr"); // the same selection as find -iname terms

    const QString o = QStringLiteral("-o");
    const QString in = QStringLiteral("-iname");
    QTest::newRow("two extensions") << QByteArray("*.txt|*.LOG") << QStringList { in, "*.txt", o, in, "*.log" };
    QTest::newRow("star dot star is every name") << QByteArray("*.*") << QStringList { in, "*" };
    QTest::newRow("star dot: no extension")
        << QByteArray("*.|*.md") << QStringList { "(", "!", "-name", "*.*", o, "-name", "*.", ")", o, in, "*.md" };
    QTest::newRow("prefix, overlapping masks") << QByteArray("read*|*.TXT|*") << QStringList { in, "*" };
    QTest::newRow("no masks") << QByteArray() << QStringList { "-false" };
}

// Dotfiles, names without a dot, case variants, odd bytes, a path beyond PATH_MAX, links
// (a loop, one to a file, a dangling one), a pipe and an unreadable folder.
void tstDirSearch::sameFilesAsFind()
{
    QFETCH(QByteArray, masks);
    QFETCH(QStringList, findExpr);

    Scratch scratch;
    const QByteArray root = scratch.path();
    makeFiles(root,
        { "a.txt", "A.txt", "a.TXT", "README", "Makefile", ".bashrc", "..dots.txt", "trailing.", "my notes.txt",
            "M\xc3\xbcller.log", "bad\xff.txt", "line\nbreak.txt", "x.md", "readme.md", "archive.tar.gz" });
    makeFiles(root + "/Sub Folder", { "Report.TXT", "report.txt", "data", "run.log" });
    makeFiles(root + "/.hidden", { "secret.txt", "noext" });
    makeFiles(root + "/locked", { "inside.txt" });
    QVERIFY(::symlink(".", (root + "/loop").constData()) == 0);
    QVERIFY(::symlink("a.txt", (root + "/link.txt").constData()) == 0);
    QVERIFY(::symlink("missing.txt", (root + "/dangling.txt").constData()) == 0);
    QVERIFY(::symlink("../Sub Folder", (root + "/.hidden/up").constData()) == 0);
    QVERIFY(::mkfifo((root + "/pipe.txt").constData(), 0644) == 0);

    int fd = ::open(root.constData(), O_RDONLY | O_DIRECTORY);
    size_t depthChars = root.size();
    for (int level = 0; level < 40; ++level) { // 40 levels of 120-character names
        const int next = makeFolder(fd, QByteArray(119, 'd') + QByteArray::number(level % 10));
        ::close(fd);
        fd = next;
        QVERIFY(fd >= 0);
        depthChars += 121;
        if (level == 20)
            makeFile(fd, "middle.Log");
    }
    makeFile(fd, "deep.txt");
    makeFile(fd, "deep");
    ::close(fd);
    QVERIFY(depthChars > 4096);
    QVERIFY(::chmod((root + "/locked").constData(), 0) == 0);

    const QByteArrayList expected = findFiles(root, findExpr);
    clsdirsearch search;
    {
        WithoutReadOverride unprivileged;
        search.findfiles(root, masks);
    }
    const QByteArrayList got = search.filesfound();
    QCOMPARE(sorted(got), sorted(expected));
    QCOMPARE(QSet<QByteArray>(got.begin(), got.end()).size(), got.size());
    if (masks.isEmpty())
        return;
    QVERIFY(!expected.isEmpty());
    for (const QByteArray& path : got)
        QVERIFY2(!path.contains("/loop/") && !path.contains("/up/") && !path.contains("/locked/"), path.constData());
}

void tstDirSearch::orderAndEvents()
{
    Scratch scratch;
    const QByteArray root = scratch.path();
    makeFiles(root, { "b.txt", "a.doc", "A.txt", "a.txt", ".hidden.txt", "noext" });
    makeFiles(root + "/sub2", { "x.txt" });
    makeFiles(root + "/sub1", { "y.doc", "txt.txt" });
    makeFiles(root + "/sub1/deeper", { "z.txt" });
    makeFiles(root + "/sub1/match.txt", {}); // a folder named like a match is not a result

    clsdirsearch search;
    QByteArrayList searched;
    int foundEvents = 0;
    search.searching = [&](const QByteArray& path) { searched << path; };
    search.found = [&](const QByteArray& path, const QByteArray& file) {
        ++foundEvents;
        QCOMPARE(path + file, search.filesfound().last());
    };
    search.findfiles(root, "*.txt|*");

    const QByteArray r = root + '/';
    const QByteArrayList expected { r + ".hidden.txt", r + "A.txt", r + "a.txt", r + "b.txt", // first mask, byte order
        r + "a.doc", r + "noext", // then the second's new ones
        r + "sub1/txt.txt", r + "sub1/y.doc", r + "sub1/deeper/z.txt", r + "sub2/x.txt" };
    QCOMPARE(search.filesfound(), expected);
    QCOMPARE(foundEvents, expected.size());
    QCOMPARE(searched, (QByteArrayList { r, r + "sub1/", r + "sub1/deeper/", r + "sub1/match.txt/", r + "sub2/" }));

    search.findfiles(r, "*.txt|*"); // with the trailing "/" the same results
    QCOMPARE(search.filesfound(), expected);

    search.setSearchinsubfolders(false);
    search.findfiles(r + "sub1", "*.doc");
    QCOMPARE(search.filesfound(), (QByteArrayList { r + "sub1/y.doc" })); // forgets the earlier results

    search.findfiles(r + "missing", "*");
    QVERIFY(search.filesfound().isEmpty());
}

// Folders set aside are not entered, whatever their depth; links to folders are not followed
// and are named, a link to a file is listed.
void tstDirSearch::omittedFoldersAndLinksToFolders()
{
    Scratch scratch;
    const QByteArray r = scratch.path() + '/';
    makeFiles(r + "home", { "notes.txt" });
    makeFiles(r + "home/Backups", { "old.zip" });
    makeFiles(r + "home/Backups/inner", { "older.zip" });
    makeFiles(r + "home/docs", { "a.txt" });
    makeFiles(r + "home/docs/Backups", { "kept.txt" }); // same name, another folder
    QCOMPARE(::symlink((r + "home/docs").constData(), (r + "home/docs link").constData()), 0);
    QCOMPARE(::symlink((r + "home/notes.txt").constData(), (r + "home/notes link").constData()), 0);

    clsdirsearch search;
    search.setOmitted({ r + "home/Backups" });
    search.findfiles(r + "home", "*");
    QCOMPARE(search.filesfound(),
        (QByteArrayList { r + "home/notes link", r + "home/notes.txt", r + "home/docs/a.txt",
            r + "home/docs/Backups/kept.txt" }));
    QCOMPARE(search.linkedfolders(), QByteArrayList { r + "home/docs link" });
    QVERIFY(search.skippedfolders().empty());

    search.setOmitted({ r + "home/docs/" });
    search.findfiles(r + "home/", "*");
    QCOMPARE(search.filesfound(),
        (QByteArrayList { r + "home/notes link", r + "home/notes.txt", r + "home/Backups/old.zip",
            r + "home/Backups/inner/older.zip" }));
}

void tstDirSearch::treeSize_data()
{
    QTest::addColumn<QByteArray>("walk"); // how the search walks the tree
    QTest::addColumn<bool>("whole");      // a size is given
    QTest::newRow("every folder") << QByteArray("every folder") << true;
    QTest::newRow("a folder omitted") << QByteArray("omitted") << false;
    QTest::newRow("a folder it cannot read") << QByteArray("unreadable") << false;
    QTest::newRow("without subfolders") << QByteArray("flat") << false;
    QTest::newRow("cancelled at the first file") << QByteArray("cancelled") << false;
}

// The size of a tree is that of every regular file in it, masks regardless (GNU find's sum of
// "-type f"): hidden files, names no mask takes and a file beyond 4 GiB count; links to files
// or folders, pipes and what lies outside the tree do not. A walk that left something out
// gives no size.
void tstDirSearch::treeSize()
{
    QFETCH(QByteArray, walk);
    QFETCH(bool, whole);
    Scratch scratch;
    const QByteArray root = scratch.path() + "/tree";
    const QByteArray outside = scratch.path() + "/outside";
    testsupport::writeFile((root + "/notes.txt").toStdString(), QByteArray(1000, 'n'));
    testsupport::writeFile((root + "/.hidden").toStdString(), QByteArray(77, 'h'));
    testsupport::writeFile((root + "/sub/data.bin").toStdString(), QByteArray(4321, 'd'));
    testsupport::writeFile((root + "/sub/deeper/empty").toStdString(), QByteArray());
    testsupport::writeFile((root + "/Backups/old.zip").toStdString(), QByteArray(300, 'z'));
    testsupport::writeFile((outside + "/big.txt").toStdString(), QByteArray(50000, 'b'));
    const int sparse = ::open((root + "/sub/disk.img").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(sparse >= 0);
    QCOMPARE(::ftruncate(sparse, (5LL << 30) + 3), 0);
    ::close(sparse);
    QCOMPARE(::symlink((outside + "/big.txt").constData(), (root + "/link to a file.txt").constData()), 0);
    QCOMPARE(::symlink(outside.constData(), (root + "/sub/link to a folder").constData()), 0);
    QCOMPARE(::mkfifo((root + "/pipe.txt").constData(), 0600), 0);
    QCOMPARE(::chmod((root + "/sub/deeper").constData(), walk == "unreadable" ? 0 : 0755), 0);

    QProcess find;
    find.start(QStringLiteral("find"), { QFile::decodeName(root), "-type", "f", "-printf", "%s\n" });
    QVERIFY(find.waitForFinished(60000));
    uint64_t expected = 0;
    for (const QByteArray& size : find.readAllStandardOutput().split('\n'))
        expected += size.toULongLong();
    QCOMPARE(expected, uint64_t((5LL << 30) + 3 + 1000 + 77 + 4321 + 300));

    clsdirsearch search;
    if (walk == "omitted")
        search.setOmitted({ root + "/Backups" });
    search.setSearchinsubfolders(walk != "flat");
    if (walk == "cancelled")
        search.found = [](const QByteArray&, const QByteArray&) { CancelRequested = true; };
    {
        WithoutReadOverride unprivileged;
        search.findfiles(root, "*.txt");
    }
    QCOMPARE(search.treesize(), whole ? std::optional(expected) : std::nullopt);
}

void tstDirSearch::unreadableFolderSkippedAndReported()
{
    Scratch scratch;
    const QByteArray root = scratch.path();
    makeFiles(root + "/a", { "1.txt" });
    makeFiles(root + "/b", { "2.txt" });
    makeFiles(root + "/c", { "3.txt" });
    QVERIFY(::chmod((root + "/b").constData(), 0) == 0);

    QStringList statuses;
    testsupport::FakeRunView run([&](const QString& text) { statuses << text; });
    clsdirsearch search;
    WithoutReadOverride unprivileged;
    const int probe = ::open((root + "/b").constData(), O_RDONLY | O_DIRECTORY);
    if (probe >= 0)
        ::close(probe);
    QVERIFY2(probe < 0, "folder still readable");
    search.findfiles(root, "*");

    QCOMPARE(search.filesfound(), (QByteArrayList { root + "/a/1.txt", root + "/c/3.txt" }));
    QCOMPARE(search.skippedfolders().size(), size_t(1));
    QCOMPARE(search.skippedfolders()[0].path, root + "/b/");
    QCOMPARE(search.skippedfolders()[0].error, EACCES);
    const QString report = QStringLiteral("[Indexing Files]\r\nCannot read folder ") + QFile::decodeName(root)
        + QStringLiteral("/b/: ");
    QVERIFY2(std::any_of(statuses.begin(), statuses.end(), [&](const QString& s) { return s.startsWith(report); }),
        qPrintable(statuses.join('|')));
}

void tstDirSearch::cancelStopsWithinOneEntry()
{
    Scratch scratch;
    const QByteArray root = scratch.path();
    QByteArrayList names;
    for (int i = 0; i < 50; ++i)
        names << "f" + QByteArray::number(100 + i) + ".txt";
    makeFiles(root, names);
    makeFiles(root + "/sub", names);

    clsdirsearch search;
    int statusCalls = 0;
    testsupport::FakeRunView run([&](const QString&) { ++statusCalls; });

    // Already set: nothing is read or shown.
    bool searchingRaised = false;
    search.searching = [&](const QByteArray&) { searchingRaised = true; };
    CancelRequested = true;
    search.findfiles(root, "*");
    QVERIFY(!searchingRaised);
    QCOMPARE(statusCalls, 0);
    QVERIFY(search.filesfound().isEmpty());
    CancelRequested = false;

    // Set by the holder while a file is reported: no further file is added.
    search.found = [&](const QByteArray&, const QByteArray&) {
        if (search.filesfound().size() == 7)
            CancelRequested = true;
    };
    search.findfiles(root, "*");
    QCOMPARE(search.filesfound().size(), 7);
    CancelRequested = false;

    // Set by an event (the run window's Cancel button) while the search lets the loop run:
    // the first entry's turn of the event loop delivers it, and the search ends there.
    search.found = nullptr;
    QTest::qWait(60); // the event loop has not run for over 50 ms, so the first entry runs it
    QTimer::singleShot(0, [] { CancelRequested = true; });
    statusCalls = 0;
    search.findfiles(root, "*");
    QVERIFY(CancelRequested);
    QVERIFY(search.filesfound().isEmpty());
    QCOMPARE(statusCalls, 1);
    CancelRequested = false;

    // Cancel during a pause: the wait ends and the search stops where it stood.
    search.found = [&](const QByteArray&, const QByteArray&) {
        if (search.filesfound().size() == 3) {
            search.setPause(true);
            QTimer::singleShot(10, [&] { search.Cancel(); });
        }
    };
    search.findfiles(root, "*");
    QCOMPARE(search.filesfound().size(), 3);
}

// The pause waits without a time limit; the cancel flag, set by an event, is its way out.
// Here the pause runs inside another wait whose condition is met first: that wait ends
// only after the pause and the search have, and the search keeps what it had found.
void tstDirSearch::pauseEndsOnCancelInsideAnotherWait()
{
    Scratch scratch;
    const QByteArray root = scratch.path();
    makeFiles(root, { "a.txt", "b.txt", "c.txt", "d.txt", "e.txt" });

    clsdirsearch search;
    QStringList order;
    bool outerMet = false;
    search.found = [&](const QByteArray&, const QByteArray&) {
        if (search.filesfound().size() != 2)
            return;
        search.setPause(true);
        QTimer::singleShot(0, [&] {
            outerMet = true;
            order << "outer met";
            QTimer::singleShot(0, [&] {
                CancelRequested = true;
                order << "cancelled";
            });
        });
    };
    QTimer guard; // a pause that ignored the flag would otherwise hold the test forever
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] { search.Cancel(); });
    guard.start(60000);
    QTimer::singleShot(0, [&] {
        search.findfiles(root, "*.txt");
        order << "search returned";
    });
    QVERIFY(platform::WaitUntil([&] { return outerMet; }));
    order << "outer returned";
    QCOMPARE(order, QStringList({ "outer met", "cancelled", "search returned", "outer returned" }));
    QCOMPARE(search.filesfound().size(), 2);
    QVERIFY(search.pause()); // the cancel, not a resume, ended the pause
}

void tstDirSearch::statusAndEventLoopThrottled()
{
    Scratch scratch;
    const QByteArray root = scratch.path();
    for (int folder = 0; folder < 20; ++folder) {
        QByteArrayList names;
        for (int i = 0; i < 150; ++i)
            names << "file" + QByteArray::number(i) + (i % 2 ? ".txt" : ".dat");
        makeFiles(root + "/f" + QByteArray::number(folder), names);
    }

    int statusCalls = 0;
    QString lastStatus;
    testsupport::FakeRunView run([&](const QString& text) {
        ++statusCalls;
        lastStatus = text;
    });
    int loopTurns = 0;
    QTimer ticker; // counts the turns of the event loop during the search
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++loopTurns; });
    ticker.start(0);

    clsdirsearch search;
    QElapsedTimer elapsed;
    elapsed.start();
    search.findfiles(root, "*.txt");
    const qint64 ms = elapsed.elapsed();
    ticker.stop();

    QCOMPARE(search.filesfound().size(), 20 * 75);
    QVERIFY(statusCalls >= 1);
    QVERIFY2(statusCalls <= ms / 50 + 2, qPrintable(QStringLiteral("%1 texts in %2 ms").arg(statusCalls).arg(ms)));
    QVERIFY2(loopTurns <= ms / 50 + 2, qPrintable(QStringLiteral("%1 turns in %2 ms").arg(loopTurns).arg(ms)));
    QVERIFY(lastStatus.startsWith(QStringLiteral("[Indexing Files]\r\n") + QFile::decodeName(root) + "/f"));
}

QTEST_GUILESS_MAIN(tstDirSearch)
#include "tstDirSearch.moc"
