/*
 * Checks that a file is replaced whole or not at all, and that no temporary file stays behind.
 * Each test and each data row gets a fresh home folder from init, with the target file.txt in its
 * "dir" folder; many tests end by listing the folder, where a stray temporary file shows as an
 * extra name. AtomicOutput reports a failure by a filesystem_error that carries the errno,
 * writeFileAtomically by returning it, with 0 for success. The last two tests also run on NTFS and
 * exFAT disk images and are skipped where such a disk cannot be plugged in.
 */
#include "platform/atomicfile.h"
#include "support/diskimage.h"
#include "support/testsupport.h"

#include <QtTest>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::AtomicOutput;

// The shared writer behind every file the program replaces: set files, settings, ".bf" output.
class tstAtomicFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commitReplaces_data();
    void commitReplaces();
    void hookSeesTheCompleteTemporaryFile();
    void namesUpToTheLimit_data();
    void namesUpToTheLimit();
    void failedOrAbandonedWriteKeepsTheOldFile_data();
    void failedOrAbandonedWriteKeepsTheOldFile();
    void writeErrorCarriesErrno();
    void writeFileAtomicallyReturnsErrno();
    void temporaryNamesAreToldBeforeTheyExist_data();
    void temporaryNamesAreToldBeforeTheyExist();
    void newFileNeverTakesATakenName_data();
    void newFileNeverTakesATakenName();
    void keptNameIsNeverReplaced_data();
    void keptNameIsNeverReplaced();

private:
    // Needs m_home, so it may be called only between init and cleanup.
    fs::path target() const { return m_home->path() / "dir" / "file.txt"; }
    // The names in the target's folder: only the target once a write is over.
    QStringList folderNames() const
    {
        QStringList names;
        for (const auto& e : fs::directory_iterator(target().parent_path()))
            names << QString::fromStdString(e.path().filename().string());
        // A directory iterator gives names in no fixed order, and the lists are compared as a
        // whole. Names that begin with a dot are listed too.
        names.sort();
        return names;
    }
    static mode_t modeOf(const fs::path& path)
    {
        struct stat st {};
        // The mask drops the file type and keeps the permission bits. When stat fails the result
        // has all bits set, which equals no mode the tests expect.
        return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
    }

    std::unique_ptr<testsupport::TempHome> m_home;
};

void tstAtomicFile::init()
{
    testsupport::ResetGlobals();
    m_home = std::make_unique<testsupport::TempHome>();
    fs::create_directories(target().parent_path());
}

void tstAtomicFile::cleanup()
{
    // The hook outlives the test that sets it and may hold references to that test's locals, so it
    // is removed here, which also runs after a failed test.
    platform::setBeforeRenameHook(nullptr);
    m_home.reset();
}

void tstAtomicFile::commitReplaces_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("new file 0600") << false << 0600 << QByteArray("secret\r\n");
    QTest::newRow("over old 0644, longer") << true << 0644 << QByteArray(200000, 'x');
    QTest::newRow("over old, emptied") << true << 0600 << QByteArray();
}

void tstAtomicFile::commitReplaces()
{
    QFETCH(bool, existing);
    QFETCH(int, mode);
    QFETCH(QByteArray, bytes);
    if (existing) {
        // The old file gets mode 0666 below, which no row asks for, so a mode carried over from it
        // would show.
        testsupport::writeFile(target(), "old content, longer than some new ones");
        ::chmod(target().c_str(), 0666);
    }
    {
        AtomicOutput out(target(), mode_t(mode));
        // Two writes must add up to one content: "secret\r\n" goes as 7 bytes and 1. For the empty
        // row both parts are empty, and the commit still has to empty the old file.
        out.write(bytes.left(7));
        out.write(bytes.mid(7));
        out.commit();
    }
    QCOMPARE(testsupport::readFile(target()), bytes);
    QCOMPARE(modeOf(target()), mode_t(mode)); // the new file's mode, not the old one's
    QCOMPARE(folderNames(), QStringList { "file.txt" });
}

void tstAtomicFile::hookSeesTheCompleteTemporaryFile()
{
    testsupport::writeFile(target(), "old");
    QByteArray seen;
    fs::path seenTarget;
    // The hook gets the target first and the temporary file second. It only records what it sees:
    // a failed QCOMPARE in here would return from the lambda and not from the test.
    platform::setBeforeRenameHook([&](const fs::path& named, const fs::path& t) {
        seenTarget = named;
        seen = testsupport::readFile(t);
    });
    QCOMPARE(platform::writeFileAtomically(target(), "new bytes", 0640), 0);
    QCOMPARE(seen, QByteArray("new bytes"));
    QCOMPARE(seenTarget, target());
    QCOMPARE(testsupport::readFile(target()), QByteArray("new bytes"));
    QCOMPARE(modeOf(target()), mode_t(0640));
}

void tstAtomicFile::namesUpToTheLimit_data()
{
    QTest::addColumn<int>("length");
    // 255 bytes is the usual limit for a name on Linux file systems, so a temporary name made by
    // adding to such a name would be too long.
    for (int length : { 247, 248, 255 })
        QTest::addRow("%d bytes", length) << length;
}

// A name as long as a name may be is written through a temporary name that fits as well.
void tstAtomicFile::namesUpToTheLimit()
{
    QFETCH(int, length);
    const fs::path file = target().parent_path() / std::string(size_t(length), 'n');
    fs::create_directories(file.parent_path());
    QCOMPARE(platform::writeFileAtomically(file, "long name", 0600), 0);
    QCOMPARE(testsupport::readFile(file), QByteArray("long name"));
    QCOMPARE(folderNames(), QStringList { QString(length, u'n') });
}

// Fault: a crash, a full disk or an abandoned write left a half-written file, or a stray
// temporary file, in place of the old one.
void tstAtomicFile::failedOrAbandonedWriteKeepsTheOldFile_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("abandoned before commit") << "abandon";
    QTest::newRow("stopped right before the rename") << "hook";
    QTest::newRow("rename refused: a folder holds the name") << "folder";
}

void tstAtomicFile::failedOrAbandonedWriteKeepsTheOldFile()
{
    QFETCH(QString, how);
    // In the "folder" row the name is held by a folder that is not empty, which a rename cannot
    // replace with a file.
    const fs::path path = how == "folder" ? target().parent_path() / "sub" : target();
    if (how == "folder")
        fs::create_directories(path / "inner");
    else
        testsupport::writeFile(path, "old content");
    // Taken before the write, so that one check at the end serves both the rows with file.txt and
    // the one with "sub".
    const QStringList before = folderNames();
    // The exception stands in for a crash at the last moment before the rename. Unlike a real one
    // it unwinds the stack, so the destructor of out still runs and has to remove the temporary
    // file.
    if (how == "hook")
        platform::setBeforeRenameHook([](const fs::path&, const fs::path&) { throw std::runtime_error("crash"); });
    bool threw = false;
    try {
        AtomicOutput out(path, 0600);
        out.write(QByteArray("new content, never seen"));
        // Without a commit, leaving the block destroys out, which has to drop the new content.
        if (how != "abandon")
            out.commit();
    } catch (const std::filesystem::filesystem_error& e) {
        // filesystem_error derives from runtime_error, so this handler has to come first. In the
        // "hook" row it would leave threw false, and the check below would fail.
        threw = how == "folder" && e.code().value() == EISDIR;
    } catch (const std::runtime_error&) {
        threw = how == "hook";
    }
    QCOMPARE(threw, how != "abandon");
    if (how == "folder")
        QVERIFY(fs::is_directory(path / "inner"));
    else
        QCOMPARE(testsupport::readFile(path), QByteArray("old content"));
    QCOMPARE(folderNames(), before); // no temporary file left
}

// A write the file system refuses part way (here: over the file size limit) throws with the
// errno and leaves the old file whole.
void tstAtomicFile::writeErrorCarriesErrno()
{
    testsupport::writeFile(target(), "old content");
    rlimit old {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. When it is ignored, the write fails with EFBIG, which
    // the test can look at.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit goes down: a process without privileges could not raise a lowered hard
    // limit again. 65536 lies well below the 200000 bytes written.
    small.rlim_cur = 65536;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    int error = 0;
    try {
        AtomicOutput out(target(), 0600);
        out.write(QByteArray(200000, 'y'));
        out.commit();
    } catch (const std::filesystem::filesystem_error& e) {
        // Kept for later, because a failed check returns at once and would leave the small limit
        // in force for the rest of the run.
        error = e.code().value();
    }
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The signal stays ignored until the old limit is back, so the small limit never meets the
    // default action.
    std::signal(SIGXFSZ, oldHandler);
    QCOMPARE(error, EFBIG);
    QCOMPARE(testsupport::readFile(target()), QByteArray("old content"));
    QCOMPARE(folderNames(), QStringList { "file.txt" });
}

void tstAtomicFile::writeFileAtomicallyReturnsErrno()
{
    // A missing parent folder is an error and is not created, as the next line checks.
    QCOMPARE(platform::writeFileAtomically(m_home->path() / "missing" / "f", "x"), ENOENT);
    QVERIFY(!fs::exists(m_home->path() / "missing"));

    testsupport::writeFile(target(), "kept");
    ::chmod(target().c_str(), 0400); // the user made it read-only
    // A rename needs write permission on the folder and not on the file it replaces, so it would
    // go through here; the refusal has to come from a look at the target's own mode.
    QCOMPARE(platform::writeFileAtomically(target(), "new"), EACCES);
    QCOMPARE(testsupport::readFile(target()), QByteArray("kept"));
    QCOMPARE(folderNames(), QStringList { "file.txt" });
}

void tstAtomicFile::temporaryNamesAreToldBeforeTheyExist_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("commit");
    QTest::newRow("nothing there: named straight, no temporary name") << false << true;
    QTest::newRow("nothing there, abandoned: nothing left") << false << false;
    QTest::newRow("a file there: replaced through a temporary name") << true << true;
}

// A watch learns of each temporary name before it exists, and only of temporary names: a
// caller that records them removes nothing else after a crash.
void tstAtomicFile::temporaryNamesAreToldBeforeTheyExist()
{
    QFETCH(bool, existing);
    QFETCH(bool, commit);
    if (existing)
        testsupport::writeFile(target(), "old content");
    QList<fs::path> told;
    bool existedWhenTold = false;
    // The watch is set up before the writer and outlives it, so it also hears of names taken
    // during the commit or the clean-up.
    const platform::CreationWatch watch([&](const fs::path& name, const platform::FileIdentity&) {
        told << name;
        // symlink_status does not follow links, so a link that points nowhere counts as existing
        // too. The |= keeps a hit from an earlier name.
        existedWhenTold |= fs::exists(fs::symlink_status(name));
    });
    {
        AtomicOutput out(target(), 0640, platform::Flush::Later);
        out.write(QByteArray("new content"));
        if (commit)
            out.commit();
    }
    QVERIFY(!existedWhenTold);
    for (const fs::path& name : std::as_const(told)) {
        QCOMPARE(name.parent_path(), target().parent_path());
        // The temporary name is built from the target's name with a dot in front and something
        // added behind.
        QVERIFY(name.filename().string().starts_with(".file.txt."));
    }
    if (!commit) {
        // An empty folder is right only because the abandoned row starts without a file; a row
        // with an old file would have to expect that file here.
        QCOMPARE(folderNames(), QStringList());
        return;
    }
    // Only a replacement goes through a temporary name; a new file gets its own name directly, and
    // the watch is not told of that one.
    QCOMPARE(told.size(), existing ? 1 : 0);
    QCOMPARE(testsupport::readFile(target()), QByteArray("new content"));
    QCOMPARE(modeOf(target()), mode_t(0640));
    QCOMPARE(folderNames(), QStringList { "file.txt" });
}

void tstAtomicFile::newFileNeverTakesATakenName_data()
{
    QTest::addColumn<QString>("kind"); // "": the test's own folder
    QTest::newRow("without a name, linked") << "";
    QTest::newRow("NTFS: a temporary name, renamed") << "ntfs";
    QTest::newRow("exFAT: a temporary name, renamed") << "exfat";
}

// A complete new file takes a free name and never one that something stands at, on a disk
// that writes files without a name and on FUSE disks that do not (and refuse a rename that
// refuses a taken name); its temporary name does not stay.
void tstAtomicFile::newFileNeverTakesATakenName()
{
    QFETCH(QString, kind);
    const fs::path folder = m_home->path() / (kind.isEmpty() ? "here" : "disk");
    fs::create_directories(folder);
    // Declared outside the if, so that the disk stays until the test returns, after the last look
    // into folder.
    std::unique_ptr<DiskImage> disk;
    if (!kind.isEmpty()) {
        // An empty answer means the disk is there; any other text is the reason the row is skipped
        // with.
        if (const QString why = plugInNewDisk(disk, QString::fromStdString((m_home->path() / "disk.img").string()),
                kind, QString::fromStdString(folder.string()));
            !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    testsupport::writeFile(folder / "taken", "old");
    // O_PATH gives a descriptor that only marks the place of the folder, which is enough to name
    // files relative to it.
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folderFd >= 0);
    int made = 0;
    {
        // The callback is asked for a temporary name only where the disk cannot hold a file
        // without one, so made tells which way was taken. The count in the name makes a second try
        // differ from the first.
        platform::NewFile file(folderFd, folder / "new", 0600, O_WRONLY,
            [&](const platform::FileIdentity&) { return ".new." + std::to_string(++made); });
        QCOMPARE(::write(file.fd(), "new", 3), ssize_t(3));
        // The refusal must leave the file usable: the same object takes the free name right after
        // it.
        QVERIFY(!file.nameFree("taken"));
        QVERIFY(file.nameFree("free"));
    }
    ::close(folderFd);
    // 0 on the test's own folder, where the nameless file is linked into place, and 1 on the NTFS
    // and exFAT disks.
    QCOMPARE(made, kind.isEmpty() ? 0 : 1);
    QCOMPARE(testsupport::readFile(folder / "taken"), QByteArray("old"));
    QCOMPARE(testsupport::readFile(folder / "free"), QByteArray("new"));
    QStringList names;
    for (const auto& e : fs::directory_iterator(folder))
        names << QString::fromStdString(e.path().filename().string());
    names.sort();
    // A temporary name left behind, such as ".new.1", would be a third entry.
    QCOMPARE(names, QStringList({ "free", "taken" }));
}

void tstAtomicFile::keptNameIsNeverReplaced_data()
{
    // Both tests run on the same kinds of disk, so a row added there counts for this one too.
    newFileNeverTakesATakenName_data();
}

// A write told to keep what stands under its name fails with EEXIST there and leaves that
// file and nothing else, on every kind of disk; to a free name it is written whole.
void tstAtomicFile::keptNameIsNeverReplaced()
{
    QFETCH(QString, kind);
    const fs::path folder = m_home->path() / (kind.isEmpty() ? "here" : "disk");
    fs::create_directories(folder);
    std::unique_ptr<DiskImage> disk;
    if (!kind.isEmpty()) {
        if (const QString why = plugInNewDisk(disk, QString::fromStdString((m_home->path() / "disk.img").string()),
                kind, QString::fromStdString(folder.string()));
            !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    testsupport::writeFile(folder / "taken", "old");
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    QVERIFY(folderFd >= 0);
    // Declared after disk, so it runs before disk is destroyed, also when a check returns early.
    // An open descriptor would keep a mounted disk busy.
    const auto closed = qScopeGuard([&] { ::close(folderFd); });
    // Each name gets a writer of its own, which is gone before the next begins, so the refused
    // write must have cleaned up by the time the folder is listed.
    for (const char* name : { "taken", "free" }) {
        AtomicOutput out(platform::InFolder { folderFd, name, nullptr, true }, 0600);
        out.write(QByteArray("new"));
        try {
            out.commit();
            // Reached only when the commit passed, which is right for "free" alone; the handler
            // below checks the opposite case. QCOMPARE compares the text of C strings and not
            // their addresses.
            QCOMPARE(name, "free");
        } catch (const fs::filesystem_error& e) {
            QCOMPARE(name, "taken");
            QCOMPARE(e.code().value(), EEXIST);
        }
    }
    QCOMPARE(testsupport::readFile(folder / "taken"), QByteArray("old"));
    QCOMPARE(testsupport::readFile(folder / "free"), QByteArray("new"));
    QStringList names;
    for (const auto& e : fs::directory_iterator(folder))
        names << QString::fromStdString(e.path().filename().string());
    names.sort();
    QCOMPARE(names, QStringList({ "free", "taken" }));
}

QTEST_APPLESS_MAIN(tstAtomicFile)
#include "tstAtomicFile.moc"
