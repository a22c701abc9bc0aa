// Extraction through cUnzip of archives made by Info-ZIP's zip, Python's zipfile and by
// hand-made hostile fixtures.
#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"
#include "archive/mUnzip.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "platform/formats.h"
#include "platform/ziplayer.h"
#include "support/testsupport.h"
#include "zipcompare.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

// initTestCase builds one source tree and the shared archives, and the tests extract them into
// separate folders below root(), so that they do not meet each other's files. Archives needed by a
// single test are made there; those shared by several rows are made by whichever row runs first.
class tstUnzip : public QObject
{
    Q_OBJECT

private:
    // The source tree, the archives and all output lie below this folder. It lives as long as the
    // test object, so what one row builds is still there for the next.
    QTemporaryDir m_dir;
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }
    fs::path src() const { return root() / "src"; }
    fs::path fixtures() const { return root() / "fixtures"; }
    // Hostile entries and planted links aim at this folder, which lies beside the destinations.
    // Tests check that it is still empty, so none may put a file here.
    fs::path outside() const { return root() / "outside"; }
    // Keeps the path's bytes as they are, which names that are not UTF-8 need; text() below
    // decodes UTF-8 and would replace such bytes, so it is only for paths known to be valid.
    static QByteArray bytes(const fs::path& p) { return QByteArray::fromStdString(p.string()); }
    static QString text(const fs::path& p) { return QString::fromStdString(p.string()); }
    // Bytes to write at their offsets into a file, farther than its first bytes: what lies
    // between is a hole.
    using Placed = QMap<qint64, QByteArray>;
    static time_t mtime(const fs::path& p)
    {
        // Zeroed first, so a file that cannot be read gives time 0 instead of a random value. stat
        // follows a symbolic link to its target.
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mtime;
    }
    // Files below a folder: relative name -> content.
    static std::map<std::string, QByteArray> tree(const fs::path& folder)
    {
        // The map sorts by name, so two trees compare equal whatever order the file system lists
        // them in. Folders are left out, so an empty one has to be checked separately.
        std::map<std::string, QByteArray> files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                files[fs::relative(e.path(), folder).string()] = readFile(e.path());
        return files;
    }
    // The layer's listing of the archive at path: the names in listed, and its result.
    static int32_t listing(const fs::path& path, QByteArrayList& listed)
    {
        platform::UnzipOptions options;
        options.archive = bytes(path);
        options.list = true;
        platform::UnzipCallbacks callbacks;
        // Only the name is kept, in the order in which the layer reports the entries, so callers
        // can compare the order as well as the set.
        callbacks.message = [&](int64_t, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, char,
                                const QByteArray& name, const QByteArray&, uint32_t, char) { listed << name; };
        // With no chosen names the call covers the whole archive.
        return platform::unzipArchive({}, {}, options, callbacks);
    }
    struct Run {
        // Unzip's own result: true means that something was not done as asked, such as a refused
        // entry, a damaged archive, a kept file or a stop; false means success.
        bool result;
        QByteArrayList messages;
    };
    static Run extract(const fs::path& archive, const fs::path& folder, bool folderNames)
    {
        cUnzip u;
        Run r;
        // Set before Unzip runs, since the messages arrive during that call. The handler refers to
        // r, which must not go out of scope before Unzip returns.
        u.PrintMessage = [&](int32_t, const QByteArray& m) { r.messages << m; };
        u.setZipFile(bytes(archive));
        u.setUnzipFolder(bytes(folder));
        u.setUseFolderNames(folderNames);
        for (int32_t i = 1; i <= u.FileCount(); ++i)
            u.setFileSelected(i, true);
        r.result = u.Unzip();
        return r;
    }

private slots:
    // The order matters: all files first, then their times, because creating a file changes the
    // time of its folder, and the archives last, because they record those times.
    void initTestCase()
    {
        writeFile(src() / "a.txt", "alpha\n");
        writeFile(src() / "blank name.txt", "");
        // 305000 bytes, the largest file of the tree. writeFailureLeavesNoPartialFile relies on
        // this one, and no other, being longer than its limit of 100000.
        writeFile(src() / "sub/b.bin", QByteArray(300000, 'b') + QByteArray(5000, 'c'));
        writeFile(src() / "sub/deeper/c.txt", QString("ünïcode\n").toUtf8());
        // Code page 437 has no euro sign, so this name cannot be stored in the classic zip
        // encoding.
        writeFile(src() / QString("sub/ü €.txt").toStdString(), "named\n");
        fs::create_directories(src() / "empty folder");
        // The odd step of 7777 makes the seconds alternate between even and odd: 1500000000, then
        // 1500007777. An archive that keeps only DOS times cannot hold the odd ones exactly.
        time_t t = 1'500'000'000;
        for (const auto& e : fs::recursive_directory_iterator(src())) {
            const struct utimbuf times {
                t, t
            };
            ::utime(e.path().c_str(), &times);
            t += 7777;
        }
        // Made even though it should stay empty, because fs::is_empty throws for a folder that
        // does not exist.
        fs::create_directories(outside());
        QByteArray out;
        QCOMPARE(run("/usr/bin/python3",
                     { TARVEX_FIXTURES_DIR "/zip/make_archives.py", text(fixtures()), text(src()), text(outside()) },
                     &out),
            0);
        // zip drops the leading slash of an absolute path, so the entries carry the whole path of
        // src without its root. The tests look for them under src().relative_path().
        QCOMPARE(run("zip", { "-r", "-q", text(fixtures() / "deflate.zip"), text(src()) }, &out), 0);
        QCOMPARE(run("zip", { "-r", "-q", "-0", text(fixtures() / "store.zip"), text(src()) }, &out), 0);
    }

    void cleanupTestCase()
    {
        // The overload with an error code does not throw, so a failed removal does not fail the
        // run.
        std::error_code ec;
        fs::remove_all(root(), ec); // QTemporaryDir cannot remove names that are not UTF-8
    }

    void init() { testsupport::ResetGlobals(); }

    // Archives of Info-ZIP and Python extract to the same files, with or without folders.
    void referenceArchives_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("prefix"); // the folder the entries are stored under
        QTest::addColumn<int>("timeSlack");  // DOS times count in 2-second steps
        // relative_path() removes the root: "/tmp/x/src" becomes "tmp/x/src", the form in which
        // zip stored the entries.
        const QString abs = text(src().relative_path());
        QTest::newRow("zip -r deflate") << "deflate.zip" << abs << 0;
        QTest::newRow("zip -r -0 store") << "store.zip" << abs << 0;
        // Python's zipfile writes only the DOS time, which cannot hold odd seconds, so a restored
        // file may be off by one. Info-ZIP adds a field with full seconds, hence no slack in the
        // rows above.
        QTest::newRow("python zipfile") << "python.zip" << QString() << 2;
    }
    void referenceArchives()
    {
        QFETCH(QString, archive);
        QFETCH(QString, prefix);
        QFETCH(int, timeSlack);
        const auto expected = tree(src());
        const fs::path dest = root() / ("ref-" + archive.toStdString());

        const Run folders = extract(fixtures() / archive.toStdString(), dest / "folders", true);
        QVERIFY2(!folders.result, folders.messages.join('|').constData());
        const fs::path base = dest / "folders" / prefix.toStdString();
        QCOMPARE(tree(base), expected);
        // tree() lists regular files only, so a lost empty folder would not show in the comparison
        // above.
        QVERIFY(fs::is_directory(base / "empty folder"));
        for (const auto& [name, data] : expected)
            QVERIFY2(std::abs(mtime(base / name) - mtime(src() / name)) <= timeSlack, name.c_str());

        // Without folder names all files land in one folder. This works only while the file names
        // in src are unique: a second "a.txt" deeper down would meet the first one and be
        // reported.
        const Run flat = extract(fixtures() / archive.toStdString(), dest / "flat", false);
        QVERIFY(!flat.result);
        std::map<std::string, QByteArray> flatExpected;
        for (const auto& [name, data] : expected)
            flatExpected[fs::path(name).filename().string()] = data;
        QCOMPARE(tree(dest / "flat"), flatExpected);
    }

    // Our own archives restore each path below the folder, names kept byte for byte.
    void ownArchiveRoundTrip()
    {
        const QByteArray odd("odd \xff\xfe name.txt"); // not UTF-8: stored as the file system has it
        fs::create_directories(root() / "own");
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before the archive is made.
        std::ofstream(root() / "own" / odd.toStdString()) << "odd";
        clsZipFiles z;
        z.setZipFileName(bytes(root() / "own.zip"));
        for (const auto& [name, data] : tree(src()))
            z.AddFile(bytes(src() / name));
        z.AddFile(bytes(root() / "own" / odd.toStdString()));
        // On Linux a backslash and a colon are ordinary characters, so this is one file in "own",
        // and it must come back as one file and not as a folder "back" with something in it.
        writeFile(root() / "own/back\\slash: c.txt", "plain bytes on Linux");
        z.AddFile(bytes(root() / "own/back\\slash: c.txt"));
        QVERIFY2(z.MakeZipFile() == 0, z.GetLastMessage().constData());

        const fs::path dest = root() / "own-out";
        QVERIFY(!extract(root() / "own.zip", dest, true).result);
        QCOMPARE(tree(dest / src().relative_path()), tree(src()));
        std::string back;
        std::ifstream(dest / root().relative_path() / "own" / odd.toStdString()) >> back;
        QCOMPARE(back, std::string("odd"));
        QCOMPARE(readFile(dest / root().relative_path() / "own/back\\slash: c.txt"),
            QByteArray("plain bytes on Linux"));
        // No slack is allowed here although source times can be odd, so our own archives must
        // carry more than the 2-second DOS time.
        for (const auto& [name, data] : tree(src()))
            QCOMPARE(mtime(dest / src().relative_path() / name), mtime(src() / name));
    }

    // Entries that aim outside the folder are refused and reported; the rest is extracted.
    void hostileArchives_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("extracted");
        QTest::addColumn<int>("refused");
        // The names with backslashes are extracted, not refused: on Linux they are single file
        // names without any folder part, so they cannot lead out of the folder.
        QTest::newRow("dot-dot, absolute, drive, backslash")
            << "hostile.zip" << QStringList { "D:\\x9", "a\\..\\..\\x8", "good/first.txt", "good/last.txt" } << 7;
        // The archive holds a link "lnk" and an entry "lnk/evil.txt" meant to pass through it. The
        // link is refused, so "lnk" is then made as a real folder and the file stays inside it.
        QTest::newRow("symbolic link from zip -y") << "links.zip" << QStringList { "lnk/evil.txt", "plain.txt" } << 1;
    }
    void hostileArchives()
    {
        QFETCH(QString, archive);
        QFETCH(QStringList, extracted);
        QFETCH(int, refused);
        // The extra level "inner" leaves room above the destination that belongs to this row
        // alone, so an entry that climbs one level can be seen.
        const fs::path dest = root() / "hostile" / archive.toStdString() / "inner";
        const Run r = extract(fixtures() / archive.toStdString(), dest, true);
        QVERIFY(r.result);
        QCOMPARE(std::count_if(r.messages.begin(), r.messages.end(),
                     [](const QByteArray& m) { return m.startsWith("refused:"); }),
            qsizetype(refused));
        QStringList found;
        // The search starts one level above the destination, while names are taken relative to it.
        // A file that got out would appear as "../name" and spoil the comparison.
        for (const auto& e : fs::recursive_directory_iterator(root() / "hostile" / archive.toStdString()))
            if (!e.is_directory())
                found << QString::fromStdString(fs::relative(e.path(), dest).string());
        // Directory order is unspecified, so the names are sorted by character code. Capitals come
        // before small letters, so expected lists must start with "D:\x9".
        found.sort();
        QCOMPARE(found, extracted);
        QVERIFY(fs::is_empty(outside()));
        QVERIFY(!fs::is_symlink(dest / "lnk"));
    }

    // A link already inside the folder does not lead an entry out of it.
    void existingLinkInFolderNotFollowed()
    {
        const fs::path dest = root() / "linked";
        fs::create_directories(dest);
        // "hostile.zip" holds entries below "good/", so following this link would put "first.txt"
        // into the outside folder.
        fs::create_directory_symlink(outside(), dest / "good");
        const Run r = extract(fixtures() / "hostile.zip", dest, true);
        QVERIFY(r.result);
        QVERIFY(fs::is_empty(outside()));

        // A link in the place of a file: kept, or replaced itself, never written through.
        for (const bool overwrite : { false, true }) {
            const fs::path folder = root() / (overwrite ? "leaf-link-replaced" : "leaf-link-kept");
            fs::create_directories(folder);
            // The target does not exist. A check that follows the link would find no file here,
            // and opening the path for writing would then create one outside.
            fs::create_symlink(outside() / "top.txt", folder / "top.txt");
            cUnzip u;
            u.setZipFile(bytes(fixtures() / "cp437.zip"));
            u.setUnzipFolder(bytes(folder));
            u.setOverwriteExisting(overwrite);
            // Keeping the link means that "top.txt" was not extracted, which Unzip reports as
            // true; replacing it is a success.
            QCOMPARE(u.Unzip(), !overwrite);
            QCOMPARE(fs::is_symlink(folder / "top.txt"), !overwrite);
            QVERIFY(fs::is_empty(outside()));
        }
        QCOMPARE(readFile(root() / "leaf-link-replaced/top.txt"), QByteArray("top"));
    }

    void damagedArchives_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QStringList>("extracted");
        // The entry with the wrong CRC must not stay on disk, while its sound neighbour is still
        // extracted.
        QTest::newRow("CRC error") << "crc.zip" << QStringList { "fine.txt" };
        QTest::newRow("truncated") << "truncated.zip" << QStringList {};
        QTest::newRow("missing") << "nothing-here.zip" << QStringList {};
    }
    void damagedArchives()
    {
        QFETCH(QString, archive);
        QFETCH(QStringList, extracted);
        const fs::path dest = root() / "damaged" / archive.toStdString();
        QVERIFY(extract(fixtures() / archive.toStdString(), dest, true).result);
        QStringList found;
        // A refused archive need not create the folder at all, and the iterator would throw for a
        // missing one.
        if (fs::exists(dest))
            for (const auto& e : fs::directory_iterator(dest))
                found << QString::fromStdString(e.path().filename().string());
        // The names found are not sorted, so a row can expect at most one.
        QCOMPARE(found, extracted);
    }

    // An existing file is kept unless the options or the holder's answer say otherwise.
    void existingFiles_data()
    {
        QTest::addColumn<bool>("overwrite");
        QTest::addColumn<bool>("prompt");
        QTest::addColumn<int>("answer"); // the holder's answer to OverwritePrompt; 0: none
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("result");
        // Keeping the old file counts as something to report, so the result is true here and in
        // the unanswered row, although the other entries were extracted.
        QTest::newRow("kept as the callers leave it") << false << false << 0 << QByteArray("mine") << true;
        QTest::newRow("overwrite") << true << false << 0 << QByteArray("top") << false;
        QTest::newRow("prompt answered yes") << false << true << 102 << QByteArray("top") << false;
        QTest::newRow("prompt left unanswered") << false << true << 0 << QByteArray("mine") << true;
    }
    void existingFiles()
    {
        QFETCH(bool, overwrite);
        QFETCH(bool, prompt);
        QFETCH(int, answer);
        QFETCH(QByteArray, content);
        QFETCH(bool, result);
        const fs::path dest = root() / "existing" / QTest::currentDataTag();
        writeFile(dest / "top.txt", "mine");
        cUnzip u;
        QByteArrayList asked;
        u.OverwritePrompt = [&](const QByteArray& name, int32_t& response) {
            asked << name;
            // The response starts at 100, and leaving it there keeps the file; 102 replaces it. A
            // failed QCOMPARE returns only from this handler: the test is marked as failed but
            // runs on.
            QCOMPARE(response, 100);
            if (answer)
                response = answer;
        };
        u.setZipFile(bytes(fixtures() / "cp437.zip"));
        u.setUnzipFolder(bytes(dest));
        u.setOverwriteExisting(overwrite);
        u.setPromptToOverwrite(prompt);
        QCOMPARE(u.Unzip(), result);
        QCOMPARE(readFile(dest / "top.txt"), content);
        // The archive stores this entry under "dir/sub", and it lands directly in the destination
        // since folder names are not switched on. It must arrive whatever happens to "top.txt".
        QCOMPARE(readFile(dest / "file.txt"), QByteArray("listed"));
        // Only the entry that meets an existing file is asked about, and only when prompting is
        // on.
        QCOMPARE(asked, prompt ? QByteArrayList { "top.txt" } : QByteArrayList {});
    }

    // Encrypted entries take the holder's password; a declined password is asked for once.
    void passwords_data()
    {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("extracted");
        // The archive's password has no blanks around it, so this row also shows that blanks in
        // the answer do not matter. The archive has two encrypted entries and two requests are
        // expected.
        QTest::newRow("right") << QByteArray("  secret ") << 2 << true;
        // An empty answer counts as declining, and the second entry must then be skipped without
        // another request.
        QTest::newRow("declined") << QByteArray() << 1 << false;
    }
    void passwords()
    {
        QFETCH(QByteArray, password);
        QFETCH(int, requests);
        QFETCH(bool, extracted);
        const fs::path archive = root() / "enc.zip";
        // The rows share this archive, and the first to run makes it. The -j switch drops the
        // folders, so the entries are plain "a.txt" and "b.bin".
        if (!fs::exists(archive))
            QCOMPARE(
                run("zip",
                    { "-q", "-j", "-P", "secret", text(archive), text(src() / "a.txt"), text(src() / "sub/b.bin") }),
                0);
        const fs::path dest = root() / "enc" / QTest::currentDataTag();
        cUnzip u;
        int asked = 0;
        u.PasswordRequest = [&](QByteArray& p, bool&) {
            ++asked;
            p = password;
        };
        u.setZipFile(bytes(archive));
        u.setUnzipFolder(bytes(dest));
        QCOMPARE(u.Unzip(), !extracted);
        QCOMPARE(asked, requests);
        QCOMPARE(fs::exists(dest / "b.bin"), extracted);
        if (extracted)
            QCOMPARE(readFile(dest / "b.bin"), readFile(src() / "sub/b.bin"));
    }

    // An entry under strong encryption, which nothing here can decrypt, is reported as
    // unsupported without asking for a password and without being opened (opening it leaks
    // inside libzip), when extracting and when testing.
    void strongEncryptionIsUnsupported_data()
    {
        QTest::addColumn<bool>("testOnly");
        QTest::newRow("extract") << false;
        QTest::newRow("test") << true;
    }
    void strongEncryptionIsUnsupported()
    {
        QFETCH(bool, testOnly);
        const fs::path dest = root() / "strong" / QTest::currentDataTag();
        cUnzip u;
        int asked = 0;
        QByteArrayList messages;
        // The handler would supply a password, so a request made by mistake shows up in the count
        // and does not pass for a declined one.
        u.PasswordRequest = [&](QByteArray& p, bool&) {
            ++asked;
            p = "secret";
        };
        u.PrintMessage = [&](int32_t, const QByteArray& m) { messages << m; };
        u.setZipFile(bytes(fixtures() / "strong.zip"));
        u.setUnzipFolder(bytes(dest));
        u.setTestZip(testOnly);
        QVERIFY(u.Unzip());
        QCOMPARE(asked, 0);
        QVERIFY2(messages.join().contains("strong.txt (unsupported encryption method)"), messages.join().constData());
        // Holds for both rows: the extraction must leave no empty or partial file, and testing
        // writes nothing anyway.
        QVERIFY(!fs::exists(dest / "strong.txt"));
    }

    // Sizes an archive claims near 2^57 give their compression ratio, not an overflow.
    void hugeZip64SizesList()
    {
        cUnzip u;
        u.setZipFile(bytes(fixtures() / "zip64ratio.zip"));
        u.Directory();
        QCOMPARE(u.FileCount(), 1);
        QCOMPARE(u.Filename(1), QByteArray("huge.bin"));
        // Multiplying by 100 before dividing would not fit a signed 64-bit number: 2^57 times 100
        // is about 1.4e19, while the limit is about 9.2e18.
        QCOMPARE(u.FileCompressionRatio(1), 50);
    }

    // The holder's cancel in ServiceMessage stops before the next entry is written.
    void serviceMessageCancels()
    {
        const fs::path dest = root() / "service";
        cUnzip u;
        QByteArrayList seen;
        u.ServiceMessage = [&](const QByteArray& name, bool& cancel) {
            seen << name;
            // Set on each call, so the answer is false for every name except the one that ends in
            // "c.txt".
            cancel = name.endsWith("c.txt");
        };
        u.setZipFile(bytes(fixtures() / "python.zip"));
        u.setUnzipFolder(bytes(dest));
        u.setUseFolderNames(true);
        QVERIFY(u.Unzip());
        // The handler receives the folder separators as backslashes, although the archive and the
        // disk use slashes.
        QVERIFY(seen.contains("sub\\deeper\\c.txt"));
        // Needs "a.txt" to come before "c.txt" in the archive, since nothing after the cancelled
        // entry is extracted.
        QVERIFY(fs::exists(dest / "a.txt"));
        QVERIFY(!fs::exists(dest / "sub/deeper/c.txt"));
    }

    // StopRequested is asked between data blocks too: a stop inside a large entry leaves
    // no part of it behind.
    void stopRequestedInsideAnEntry()
    {
        const fs::path archive = root() / "stop.zip", dest = root() / "stopped";
        QCOMPARE(run("/usr/bin/python3",
                     { "-c",
                         "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr('zeros.bin', bytes(8 * 1024 * 1024))\n"
                         "    z.writestr('after.txt', b'after')\n",
                         text(archive) }),
            0);
        cUnzip u;
        QByteArrayList messages;
        int asked = 0;
        u.PrintMessage = [&](int32_t, const QByteArray& m) { messages << m; };
        u.StopRequested = [&] { return ++asked == 3; }; // before the entry, after its first block, after its second
        u.setZipFile(bytes(archive));
        u.setUnzipFolder(bytes(dest));
        QVERIFY(u.Unzip());
        // The handler would answer false to a fourth question. A count of exactly 3 shows that a
        // single true ends the extraction and is not asked for again.
        QCOMPARE(asked, 3);
        QVERIFY(messages.contains("unzip: interrupted\n"));
        // Covers both the partly written "zeros.bin" and "after.txt", which must not be started
        // once the stop is given.
        QVERIFY(fs::is_empty(dest));
    }

    void testWritesNothing_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<bool>("result");
        QTest::newRow("sound") << "whole.zip" << false;
        QTest::newRow("CRC error") << "crc.zip" << true;
    }
    void testWritesNothing()
    {
        QFETCH(QString, archive);
        QFETCH(bool, result);
        const fs::path dest = root() / "tested" / archive.toStdString();
        cUnzip u;
        u.setZipFile(bytes(fixtures() / archive.toStdString()));
        u.setUnzipFolder(bytes(dest));
        u.setTestZip(true);
        QCOMPARE(u.Unzip(), result);
        // Testing must not create even the destination folder.
        QVERIFY(!fs::exists(dest));
    }

    void nameAndLineEndSwitches()
    {
        const fs::path dest = root() / "switches";
        cUnzip u;
        u.setZipFile(bytes(fixtures() / "options.zip"));
        u.setUnzipFolder(bytes(dest));
        u.setSpaceToUnderScore(true);
        u.setConvertCRToCRLF(true);
        QVERIFY(!u.Unzip());
        QCOMPARE(readFile(dest / "x_y.txt"), QByteArray("a\nb\n"));
        // The length is given because the text starts with NUL, which would otherwise end it at
        // once. This file keeps its CR LF, while the text file above has bare line feeds.
        QCOMPARE(readFile(dest / "bin.dat"), QByteArray("\0\r\n", 3));
    }

    // A file that cannot be written whole (here: over the file-size limit, as on a full
    // disk) leaves no partial file and makes Unzip report it.
    void writeFailureLeavesNoPartialFile()
    {
        const fs::path dest = root() / "limited";
        struct rlimit before {};
        ::getrlimit(RLIMIT_FSIZE, &before);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error that the extraction can handle.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = before;
        // Only the soft limit is lowered. The hard limit stays, so an ordinary user may raise the
        // soft one again afterwards.
        limited.rlim_cur = 100000;
        ::setrlimit(RLIMIT_FSIZE, &limited);
        // No check stands between setting the limit and restoring it: a failing QVERIFY would
        // return at once and leave the later tests with the limit still in force.
        const Run r = extract(fixtures() / "python.zip", dest, true);
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, oldHandler);

        QVERIFY(r.result);
        QCOMPARE(readFile(dest / "a.txt"), QByteArray("alpha\n"));
        QVERIFY(!fs::exists(dest / "sub/b.bin"));
        // Counting the folder's entries also finds a leftover under a temporary name, which
        // looking for "b.bin" alone would miss.
        QCOMPARE(std::distance(fs::directory_iterator(dest / "sub"), fs::directory_iterator()),
            2); // deeper/ and "ü €.txt": no temporary file left
    }

    // An error raised by an event handler while an entry is written reaches the caller of
    // Unzip; the part of the file already written does not stay behind.
    void errorRaisedWhileWritingLeavesNoPartialFile()
    {
        // 96 MiB of zeros make a small archive whose extraction should still be going on when the
        // timer below fires.
        const fs::path archive = root() / "zeros.zip", dest = root() / "raised";
        QCOMPARE(run("/usr/bin/python3",
                     { "-c",
                         "import sys, zipfile\n"
                         "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                         "    z.writestr('zeros.bin', bytes(96 * 1024 * 1024))\n",
                         text(archive) }),
            0);
        cUnzip u;
        u.setZipFile(bytes(archive));
        u.setUnzipFolder(bytes(dest));
        // The timer can fire only while Unzip lets Qt handle events, so the error is raised in the
        // middle of the extraction and has to pass through it on the way to the catch below.
        QTimer::singleShot(20, [] { Raise(errornumbers::kDiskFull, "frmRestoring"); });
        try {
            u.Unzip();
            QFAIL("no error raised");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 61);
            // The number arrives unchanged, but the source now ends in ".VBUnzip" in place of the
            // "frmRestoring" it was raised with.
            QVERIFY(e.source.endsWith(".VBUnzip"));
        }
        QVERIFY(fs::is_empty(dest));
    }

    // An archive of more entries than libzip is given at once is read a slice of its
    // directory at a time: every entry comes in order, a choice across the slices takes just
    // those entries, a stop ends the whole extraction, and a directory damaged anywhere
    // refuses the archive before anything is written.
    void largeArchives_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::newRow("Info-ZIP zip") << "large.zip";
        QTest::newRow("ZIP64 end records") << "large64.zip";
        QTest::newRow("a comment holding PK after the end record") << "largecomment.zip";
        QTest::newRow("own archive") << "largeown.zip";
    }
    void largeArchives()
    {
        QFETCH(QString, archive);
        // The source tree and the four archives are shared by the rows and made once, by the row
        // that runs first.
        const fs::path large = root() / "large", path = root() / archive.toStdString();
        if (!fs::exists(large)) {
            // Adding 10000 gives every file number five digits. For i = 2500 the file is
            // "d2/f12500.txt" and holds "2500" and a line feed.
            for (int i = 0; i < 5000; ++i) // more than two slices
                writeFile(large / QString("d%1/f%2.txt").arg(i / 1000).arg(10000 + i).toStdString(),
                    QByteArray::number(i) + '\n');
            const QString folder = text(large.relative_path());
            // After sh -c and its script, the first argument becomes $0 and the second $1: here
            // the output folder and the tree. Changing to "/" first lets the relative path of the
            // tree be found and stored as it is. The -fz switch forces ZIP64 records although the
            // sizes do not need them.
            QCOMPARE(run("sh",
                         { "-c",
                             "cd / && zip -q -r \"$0/large.zip\" \"$1\" && zip -q -r -fz \"$0/large64.zip\" \"$1\" && "
                             "cp \"$0/large.zip\" \"$0/largecomment.zip\" && "
                             "echo 'PK\x05\x06 in the comment' | zip -q -z \"$0/largecomment.zip\"",
                             text(root()), folder }),
                0);
            const QByteArray listed = bytes(large);
            platform::ZipArchiveOptions own;
            own.recurse = true;
            own.quiet = true;
            QCOMPARE(platform::zipArchive(bytes(root() / "largeown.zip"), { &listed, 1 }, own, {}), platform::ZipOk);
        }
        QByteArray out;
        // zipinfo prints one name per line in directory order, folders included, and so gives a
        // reference that does not depend on the code under test.
        QCOMPARE(run("zipinfo", { "-1", text(path) }, &out), 0);
        const QByteArrayList names = out.trimmed().split('\n');

        QByteArrayList listed;
        QCOMPARE(listing(path, listed), platform::UnzipOk);
        QCOMPARE(listed, names);

        platform::UnzipOptions options;
        options.archive = bytes(path);
        platform::UnzipCallbacks callbacks;
        options.useFolderNames = true;
        options.folder = bytes(root() / "large-out" / archive.toStdString() / "all");
        QCOMPARE(platform::unzipArchive({}, {}, options, {}), platform::UnzipOk);
        QCOMPARE(tree(root() / "large-out" / archive.toStdString() / "all" / large.relative_path()), tree(large));

        // Stored names have no leading slash, so the choice has to be given in the same form.
        const QByteArray stored = bytes(large.relative_path()) + '/';
        // Three names exist, taken from different folders of the tree, and the fourth does not.
        // The missing one must give UnzipNoMatch and one message without holding back the other
        // three.
        const std::vector<QByteArray> chosen { stored + "d0/f10007.txt", stored + "d2/f12500.txt",
            stored + "d4/f14999.txt", stored + "d9/not there.txt" };
        options.folder = bytes(root() / "large-out" / archive.toStdString() / "some");
        options.caseSensitive = true;
        options.messageLevel = 1;
        QByteArrayList messages;
        callbacks.print = [&](const char* t, int32_t n) { messages << QByteArray(t, n); };
        QCOMPARE(platform::unzipArchive(chosen, {}, options, callbacks), platform::UnzipNoMatch);
        QCOMPARE(messages, QByteArrayList { "caution: filename not matched:  " + chosen[3] + '\n' });
        const auto some = tree(root() / "large-out" / archive.toStdString() / "some" / large.relative_path());
        QCOMPARE(some,
            (std::map<std::string, QByteArray> { { "d0/f10007.txt", "7\n" }, { "d2/f12500.txt", "2500\n" },
                { "d4/f14999.txt", "4999\n" } }));

        int asked = 0;
        // With two questions for each small file, 6000 of them are used up near the 3000th file:
        // after the first slice of 2048 entries and well before the 5000th. The bounds checked
        // below depend on this number.
        callbacks.keepGoing = [&] { return ++asked < 6000; }; // asked per entry and per block read
        options.folder = bytes(root() / "large-out" / archive.toStdString() / "stopped");
        QCOMPARE(platform::unzipArchive({}, {}, options, callbacks), platform::UnzipAborted);
        const auto stopped = tree(root() / "large-out" / archive.toStdString() / "stopped" / large.relative_path());
        QVERIFY2(stopped.size() > 2048 && stopped.size() < 5000, std::to_string(stopped.size()).c_str());
        QVERIFY(!stopped.contains("d4/f14999.txt"));

        // An entry of the third slice whose directory record is damaged.
        QByteArray damaged = readFile(path);
        // Starts at the first directory record and moves on 4500 times, reaching record 4500
        // counted from 0, which lies in the third slice of 4096 to 6143. The files hold only short
        // numbers, so the signature does not turn up in their data.
        qsizetype at = damaged.indexOf("PK\x01\x02");
        for (int k = 0; k < 4500; ++k)
            at = damaged.indexOf("PK\x01\x02", at + 1);
        // Changes the last byte of the record's signature, so it is no longer a directory record,
        // while all lengths and offsets stay right.
        damaged[at + 3] = 'X';
        writeFile(root() / "large-out" / ("damaged-" + archive.toStdString()), damaged);
        options.archive = bytes(root() / "large-out" / ("damaged-" + archive.toStdString()));
        options.folder = bytes(root() / "large-out" / archive.toStdString() / "damaged");
        // keepGoing is still set, and after 6000 questions it would answer false at once. The
        // expected result is nevertheless UnzipNoArchive and not UnzipAborted.
        QCOMPARE(platform::unzipArchive({}, {}, options, callbacks), platform::UnzipNoArchive);
        QVERIFY(!fs::exists(root() / "large-out" / archive.toStdString() / "damaged"));
    }

    // A large archive, sound or not, is read as libzip reads the whole file, or refused with
    // nothing written: a directory entry damaged in a later slice, an end record in an
    // entry's comment near a slice's end, end records that the archive comment adds, a
    // directory that passes 4 GiB with another planted 4 GiB before a slice's start.
    void largeArchivesReadAsTheWholeFile_data()
    {
        QTest::addColumn<QByteArray>("archive");
        QTest::addColumn<Placed>("farther"); // bytes farther into the file, after a hole
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QByteArrayList>("names"); // the names listed, when the row knows them

        using zipcompare::Entry;
        // 3500 entries make one full slice of 2048 and a second, last one of 1452.
        const std::vector<Entry> entries = zipcompare::numberedEntries(3500);
        // Takes the archive by value, so the caller's copy stays intact for the next row. The
        // bytes replaced are as many as those put in, so no later offset moves.
        const auto patched = [](zipcompare::Built built, qsizetype at, const QByteArray& bytes) {
            built.bytes.replace(at, bytes.size(), bytes);
            return built.bytes;
        };
        const QByteArray ones(8, '\xFF');
        for (const size_t k : { size_t(2048), entries.size() - 1 }) { // the second slice's first, the last
            const QByteArray where = k == 2048 ? " in the second slice" : " in the last slice";
            std::vector<Entry> changed = entries;
            // The sub-field claims 0x0014 = 20 bytes, but only 5 follow. The length 4 is passed
            // because the header text contains a NUL.
            changed[k].extra = QByteArray("UT\x14\x00", 4) + "12345";
            QTest::newRow(("a sub-field longer than its extra field" + where).constData())
                << zipcompare::build(changed, false).bytes << Placed() << true << QByteArrayList();
            // In a directory record the compressed and uncompressed sizes stand at 20 and 24, so
            // eight bytes of 0xFF cover both, and the local header's offset stands at 42.
            // 0xFFFFFFFF means that the true value is in a ZIP64 field, which these entries lack.
            zipcompare::Built built = zipcompare::build(entries, false);
            QTest::newRow(("sizes 0xFFFFFFFF without a ZIP64 field" + where).constData())
                << patched(built, built.central[k] + 20, ones) << Placed() << true << QByteArrayList();
            QTest::newRow(("offset 0xFFFFFFFF without a ZIP64 field" + where).constData())
                << patched(built, built.central[k] + 42, ones.left(4)) << Placed() << true << QByteArrayList();
            changed = entries;
            // A ZIP64 field with 8 bytes of content, while two sizes set to 0xFFFFFFFF need 16.
            changed[k].extra = QByteArray("\x01\x00\x08\x00", 4) + QByteArray(8, '\0');
            built = zipcompare::build(changed, true);
            QTest::newRow(("a ZIP64 field too short" + where).constData())
                << patched(built, built.central[k] + 20, ones) << Placed() << true << QByteArrayList();
            changed = entries;
            // The byte 0xFF never occurs in UTF-8. Offset 9 is the high byte of the entry's flags,
            // and 0x08 there sets bit 11, which declares the name to be UTF-8.
            changed[k].name = "d3/\xFF.txt";
            built = zipcompare::build(changed, false);
            QTest::newRow(("a name flagged UTF-8 that is not" + where).constData())
                << patched(built, built.central[k] + 9, "\x08") << Placed() << true << QByteArrayList();
            built = zipcompare::build(entries, true);
            // The method stands at offset 10, low byte first. The letter "c" is 0x63 = 99, and the
            // high byte stays 0.
            QTest::newRow(("method 99 without its extra field" + where).constData())
                << patched(built, built.central[k] + 10, "c") << Placed() << true << QByteArrayList();
        }

        QByteArrayList names;
        for (const Entry& entry : entries)
            names << entry.name;
        // Each position gets four rows, for a plain or ZIP64 decoy in a plain or ZIP64 archive.
        // For the last entry the names stay empty, so only agreement with libzip is checked there.
        for (const size_t k : { size_t(2047), entries.size() - 1 }) { // the first slice's last, the last
            for (const bool decoyZip64 : { false, true })
                for (const bool zip64 : { false, true })
                    QTest::newRow(("a decoy in an entry's comment"
                        + QByteArray(k == 2047 ? " in the first slice" : " in the last slice")
                        + (decoyZip64 ? ", ZIP64 decoy" : ", plain decoy")
                        + (zip64 ? ", ZIP64 archive" : ", plain archive"))
                                      .constData())
                        << zipcompare::withDecoyInComment(entries, k, decoyZip64, zip64).bytes << Placed() << false
                        << (k == 2047 ? names : QByteArrayList());
        } // in the last slice the decoy is in the file's last 64 KiB too: libzip itself may take it
        for (const bool zip64 : { false, true })
            QTest::newRow(zip64 ? "end records in the comment after ZIP64 ones" : "end records in the comment")
                << zipcompare::withDecoyThroughTheComment(entries, zip64).bytes << Placed() << false
                << QByteArrayList();

        // A plain archive of 2 049 entries whose directory starts below 4 GiB and whose second
        // slice starts above it; 4 GiB before that start, among the bytes no entry claims, a
        // directory of one entry of the same length naming the last entry with other data.
        const std::vector<Entry> across = zipcompare::numberedEntries(2049);
        const zipcompare::Built built = zipcompare::build(across, false);
        // The length of the first 2048 directory records, and so the distance from the directory's
        // start to its second slice, which holds a single entry.
        const qsizetype firstSlice = built.central[2048] - built.directoryStart;
        const QByteArray directory = built.bytes.mid(built.directoryStart, built.endRecords - built.directoryStart);
        QByteArray head = built.bytes.left(built.directoryStart);
        const qint64 fourGiB = qint64(1) << 32, planted = head.size();
        // Puts the second slice at exactly 4 GiB + planted. An offset cut to 32 bits would give
        // just planted, where the other directory lies.
        const qint64 directoryStart = fourGiB + planted - firstSlice;
        // It has the same name, so the list of names would look right even if the wrong directory
        // were read; only the content tells the two apart.
        const Entry other { across[2048].name, "planted\n", {}, {} };
        const zipcompare::Built otherAlone = zipcompare::build({ other }, false);
        // The planted directory is as long as the one record after the first slice,
        // directory.size() - firstSlice. Its local entry follows directly, so that length added to
        // planted is the offset the record has to name.
        head += zipcompare::directoryEntry(other.name, other.data, planted + directory.size() - firstSlice)
            + otherAlone.bytes.left(otherAlone.directoryStart);
        QByteArrayList acrossNames;
        for (const Entry& entry : across)
            acrossNames << entry.name;
        // Holds only while the local entries take less room than the first 2048 directory records;
        // longer test data would break it.
        QVERIFY2(directoryStart < fourGiB, "the directory starts below 4 GiB");
        // The directory is passed as a placed piece, so the bytes in the row stay few and the gap
        // below 4 GiB becomes a hole in the file.
        QTest::newRow("a plain directory across 4 GiB, another 4 GiB before its second slice")
            << head
            << Placed { { directoryStart,
                   directory
                       + zipcompare::endRecords(quint64(across.size()), quint64(directory.size()),
                           quint64(directoryStart), quint64(directoryStart + directory.size()), false) } }
            << false << acrossNames;
    }
    void largeArchivesReadAsTheWholeFile()
    {
        QFETCH(QByteArray, archive);
        QFETCH(Placed, farther);
        QFETCH(bool, refused);
        QFETCH(QByteArrayList, names);
        const fs::path folder = root() / "whole" / QTest::currentDataTag(), path = folder / "archive.zip";
        writeFile(path, archive);
        QFile file(text(path));
        // ReadWrite keeps what writeFile has just written, whereas WriteOnly alone would empty the
        // file.
        QVERIFY(file.open(QIODevice::ReadWrite));
        for (auto it = farther.cbegin(); it != farther.cend(); ++it)
            QVERIFY(file.seek(it.key()) && file.write(it.value()) == it.value().size());
        file.close();
        // An empty text means that both ways of reading agree; otherwise it says where they differ
        // and becomes the failure message.
        const QByteArray difference = zipcompare::disagreement(path, folder / "out");
        QVERIFY2(difference.isEmpty(), difference.constData());

        QByteArrayList listed;
        // Compares two truth values, so the row fails both when a sound archive is refused and
        // when a damaged one is listed.
        QCOMPARE(listing(path, listed) == platform::UnzipNoArchive, refused);
        if (!names.isEmpty())
            QCOMPARE(listed, names);
    }

    void emptyZipFileDoesNothing()
    {
        cUnzip u;
        u.setUnzipFolder(bytes(root() / "never"));
        // With no archive set there is nothing to report, so the result is false, and the
        // destination is not created.
        QVERIFY(!u.Unzip());
        QVERIFY(!fs::exists(root() / "never"));
    }

    // Directory lists entries; a deselected entry is left out of the next Unzip.
    void directoryAndSelection()
    {
        cUnzip u;
        u.setZipFile(bytes(fixtures() / "cp437.zip"));
        u.Directory();
        QCOMPARE(u.FileCount(), 3);
        QCOMPARE(u.Filename(1), QString("café.txt").toUtf8()); // code page 437 decoded
        QCOMPARE(u.FileDirectory(1), QByteArray());
        QCOMPARE(u.Filename(2), QByteArray("file.txt"));
        QCOMPARE(u.FileDirectory(2), QByteArray("dir\\sub"));
        // The time has an even second, so the DOS format holds it exactly.
        QCOMPARE(u.FileDate(2), Formats::dateValue(2021, 3, 5, 14, 30, 0));
        QCOMPARE(u.FileCompressionMethod(2), QByteArray("Stored"));
        QCOMPARE(u.FileSize(2), int64_t(6));
        QCOMPARE(uint32_t(u.FileCRC(3)), uint32_t(0x1ED91FCA)); // crc32(b"top")
        QVERIFY(!u.FileEncrypted(3));
        QVERIFY(u.FileSelected(3));
        // Entries are numbered from 1 to FileCount(), so with three entries both 4 and 0 have to
        // raise an error.
        QVERIFY_THROWS_EXCEPTION(VbError, u.Filename(4));
        QVERIFY_THROWS_EXCEPTION(VbError, u.FileSelected(0));

        u.setFileSelected(2, false);
        const fs::path dest = root() / "selected";
        u.setUnzipFolder(bytes(dest));
        u.setUseFolderNames(true);
        // An entry left out by choice is no failure, so the result is still false.
        QVERIFY(!u.Unzip());
        QCOMPARE(readFile(dest / QString("café.txt").toStdString()), QByteArray("cafe"));
        QCOMPARE(readFile(dest / "top.txt"), QByteArray("top"));
        QVERIFY(!fs::exists(dest / "dir"));

        // Setting the archive again, even to the same path, drops the listing, so Directory has to
        // be called before entries can be selected once more.
        u.setZipFile(bytes(fixtures() / "cp437.zip"));
        QCOMPARE(u.FileCount(), 0);
    }

    // Selected entries come back in the restore's layout, however long their path, and a
    // selected entry the archive no longer holds makes Unzip report it.
    void selectionOfLongPathsAndMissingEntries()
    {
        // Each part stays below the usual limit of 255 bytes for one name, while the whole path is
        // longer than 270 characters.
        const fs::path deep = root() / "long" / std::string(90, 'p') / std::string(90, 'q') / std::string(90, 'r');
        writeFile(deep / "wanted.txt", "wanted");
        writeFile(deep / "left.txt", "left");
        writeFile(root() / "long/other.txt", "other");
        const auto archive = [&](const fs::path& path, const std::vector<fs::path>& files) {
            clsZipFiles z;
            z.setZipFileName(bytes(path));
            for (const fs::path& f : files)
                z.AddFile(bytes(f));
            QCOMPARE(z.MakeZipFile(), 0);
        };
        // The order of the files fixes their numbers below: 1 is "wanted.txt", 2 is "left.txt" and
        // 3 is "other.txt".
        archive(root() / "long.zip", { deep / "wanted.txt", deep / "left.txt", root() / "long/other.txt" });

        cUnzip u;
        u.setZipFile(bytes(root() / "long.zip"));
        u.Directory();
        QCOMPARE(u.FileCount(), 3);
        QCOMPARE(u.Filename(1), QByteArray("wanted.txt"));
        QCOMPARE(u.FileDirectory(1), bytes(deep.relative_path()).replace('/', '\\'));
        u.setFileSelected(2, false);
        const fs::path dest = root() / "long-out";
        u.setUnzipFolder(bytes(dest));
        u.setUseFolderNames(true);
        QVERIFY(!u.Unzip());
        QCOMPARE(readFile(dest / deep.relative_path() / "wanted.txt"), QByteArray("wanted"));
        QCOMPARE(readFile(dest / root().relative_path() / "long/other.txt"), QByteArray("other"));
        QVERIFY(!fs::exists(dest / deep.relative_path() / "left.txt"));

        // The archive is replaced between listing and extraction: "other.txt" is gone.
        archive(root() / "long.zip", { deep / "wanted.txt", deep / "left.txt" });
        // The object keeps the listing of the old archive, with entries 1 and 3 selected, because
        // neither setZipFile nor Directory is called again.
        const fs::path again = root() / "long-again";
        u.setUnzipFolder(bytes(again));
        QVERIFY(u.Unzip());
        QCOMPARE(readFile(again / deep.relative_path() / "wanted.txt"), QByteArray("wanted"));
    }

    void splitZipPath_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("folder");
        QTest::newRow("nested") << QByteArray("dir/sub/file.txt") << QByteArray("file.txt") << QByteArray("dir\\sub");
        QTest::newRow("top") << QByteArray("file.txt") << QByteArray("file.txt") << QByteArray();
        QTest::newRow("leading slash") << QByteArray("/file.txt") << QByteArray("file.txt") << QByteArray();
        // The length 7 keeps the bytes behind the NUL. The cut has to come before the split:
        // otherwise the last slash would be the one in "c/d", and the name would be "d".
        QTest::newRow("cut at NUL") << QByteArray("a/b\0c/d", 7) << QByteArray("b") << QByteArray("a");
        QTest::newRow("backslashes not split") << QByteArray("a\\b") << QByteArray("a\\b") << QByteArray();
    }
    void splitZipPath()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, folder);
        QByteArray f;
        // The first argument goes in as the whole path and comes back as the bare name; the folder
        // is returned in the second, with backslashes and no trailing one.
        mUnzip::SplitZipPath(path, f);
        QCOMPARE(path, name);
        QCOMPARE(f, folder);
    }

    void printMessagesOfTwoTo1023Bytes()
    {
        cUnzip u;
        QByteArrayList seen;
        u.PrintMessage = [&](int32_t count, const QByteArray& m) {
            QCOMPARE(count, 1);
            seen << m;
        };
        // The callback gets only a text and its length, so it finds the handler of u through this
        // pointer, which has to be set before the first call.
        mUnzip::CurrentUnzip = &u;
        const QByteArray big(1100, 'm');
        mUnzip::UnzipPrintCallback("x", 1);
        mUnzip::UnzipPrintCallback("ok/now", 6);
        mUnzip::UnzipPrintCallback(big.constData(), 1023);
        mUnzip::UnzipPrintCallback(big.constData(), 1024);
        // Of the lengths 1, 6, 1023 and 1024 only the middle two are passed on, and a slash in a
        // message arrives as a backslash.
        QCOMPARE(seen, QByteArrayList({ "ok\\now", big.left(1023) }));
    }

    void overListLimitRaisesBeforeTheLayer()
    {
        cUnzip u;
        const std::vector<QByteArray> names(1024, "x");
        try {
            // 1024 names are already too many, and the error has to come while the list is
            // checked; no archive or folder is set up for this call.
            mUnzip::VBUnzip(u, UnzipControl(), 1024, names, 0, {});
            QFAIL("no error raised");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 9);
            QVERIFY(e.source.endsWith(".VBUnzip"));
        }
        // No pointer to u may remain after the error, because u ends with this function and a
        // later callback would reach a destroyed object.
        QVERIFY(mUnzip::CurrentUnzip == nullptr);
    }
};

// Gives the tests a QCoreApplication without a display; the timer in
// errorRaisedWhileWritingLeavesNoPartialFile needs its event handling.
QTEST_GUILESS_MAIN(tstUnzip)
#include "tstUnzip.moc"
