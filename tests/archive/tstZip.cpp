// Archives made by clsZipFiles, checked with Info-ZIP's unzip and Python's zipfile.
#include "archive/cUnzip.h"
#include "archive/clsZipFiles.h"
#include "archive/modZip.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "platform/ziplayer.h"
#include "support/testsupport.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::run;
using testsupport::writeFile;

// Builds archives in a temporary folder and reads them back with outside tools. A test writes its
// source files below root(), gives their full paths to a clsZipFiles and calls MakeZipFile. It
// then checks the returned code, the messages and globals such as CancelRequested and
// FailureReason, and what unzip, zipinfo, bsdtar or Python find in the archive. The carry tests
// call platform::zipCarry directly with an archive of the run's own and an older one. The tests
// share m_dir, so they keep to different paths in it, and init() resets the global state before a
// test starts.
class tstZip : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run and is removed with this object. Nothing clears it between
    // tests, so a new test needs a subfolder or archive name no other uses, above all where it
    // counts the files in a folder.
    QTemporaryDir m_dir;
    fs::path root() const { return fs::path(m_dir.path().toStdString()); }
    static QByteArray bytes(const fs::path& p) { return QByteArray::fromStdString(p.string()); }
    // An entry is stored under the file's full path without the leading slash: "/tmp/x/a.txt"
    // becomes "tmp/x/a.txt". The path passed in must therefore be absolute, or its first letter
    // would be lost.
    static QByteArray entryOf(const fs::path& p) { return bytes(p).mid(1); }
    // Fills whole 32-bit words, n / 4 of them, so n has to be a multiple of 4: with 10, the last
    // two bytes would stay uninitialized. The data hardly compresses, which keeps archives large
    // and packing slow where a test needs that.
    static QByteArray randomBytes(qsizetype n)
    {
        QByteArray data(n, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(data.data()), n / 4);
        return data;
    }
    // Sets access and modification time alike. A QCOMPARE that fails in here marks the test as
    // failed but returns only from this helper, so the calling test runs on.
    static void setTime(const fs::path& p, time_t t)
    {
        const struct utimbuf times {
            t, t
        };
        QCOMPARE(::utime(p.c_str(), &times), 0);
    }
    // Zips files into zip (updating it when asked) as a run does: the layer's result.
    static int32_t zipOf(const fs::path& zip, const std::vector<fs::path>& files, bool update = false)
    {
        // A new object for each call, so no file list or switch is left over from an earlier
        // archive.
        clsZipFiles z;
        z.setZipFileName(bytes(zip));
        z.setUpdatingZip(update);
        for (const fs::path& file : files)
            z.AddFile(bytes(file));
        return z.MakeZipFile();
    }
    // Python's view of an archive: one line per entry "name|utf8flag|hasUT|mtimeUT".
    static QByteArray pythonView(const fs::path& archive)
    {
        // Walks an entry's extra data as blocks of a 2-byte id, a 2-byte length and the content.
        // In the block 0x5455 the content starts with a flag byte, so the modification time is the
        // four bytes from offset 5, counted from the block's start. Bit 11 of the entry's flags
        // marks a UTF-8 name. A plain name thus prints as "tmp/a.txt|0|1600003601"; without a time
        // block the last field is empty.
        const QString script = QStringLiteral("import sys, zipfile, struct\n"
                                              "for i in zipfile.ZipFile(sys.argv[1]).infolist():\n"
                                              "    x, ut = i.extra, ''\n"
                                              "    while len(x) >= 4:\n"
                                              "        hid, n = struct.unpack('<HH', x[:4])\n"
                                              "        if hid == 0x5455: ut = str(struct.unpack('<i', x[5:9])[0])\n"
                                              "        x = x[4+n:]\n"
                                              "    print('%s|%d|%s' % (i.filename, (i.flag_bits >> 11) & 1, ut))\n");
        QByteArray out;
        // A failed script is only reported here. The test still fails, because the lines it looks
        // for are not in the output.
        if (run("/usr/bin/python3", { "-c", script, QString::fromStdString(archive.string()) }, &out) != 0)
            qWarning() << out;
        return out;
    }

private slots:
    // Qt Test calls this before each test function and again for each data row. It is needed that
    // often because the globals outlive a test: cancelLeavesNoArchive, for one, ends with
    // CancelRequested set.
    void init() { testsupport::ResetGlobals(); }

    void newObjectDefaults()
    {
        clsZipFiles z;
        QCOMPARE(z.ZipFileCount(), 0);
        // The C++ literal is a single backslash.
        QCOMPARE(z.RootDirectory(), QByteArray("\\"));
        QVERIFY(!z.RecurseFolders() && !z.Encrypted() && !z.IncludeSystemFiles() && !z.UpdatingZip());
        z.setEncrypted(true);
        z.setUpdatingZip(true);
        QVERIFY(z.Encrypted() && z.UpdatingZip());
    }

    void fileListKeepsEachPathOnce()
    {
        clsZipFiles z;
        z.AddFile("/data/Report.txt");
        z.AddFile("/data/Report.txt");
        z.AddFile("/data/report.txt"); // another file on Linux
        z.AddFile("ldrkoj");           // the placeholder is no file
        QCOMPARE(z.ZipFileCount(), 2);

        // Clears what earlier calls may have left, so that the number read below can only come
        // from this RemoveFile.
        Err.Clear();
        // Removing an unknown path reports through the global Err object and leaves the list as it
        // was.
        z.RemoveFile("/data/missing");
        QCOMPARE(Err.Number, modErrHandler::vbObjectError + 2002);
        QCOMPARE(Err.Source, QString("VUDad::RemoveFile"));
        QCOMPARE(Err.Description, QString("File is not in Zip List"));
        QCOMPARE(z.ZipFileCount(), 2);
        z.RemoveFile("ldrkoj");
        QCOMPARE(z.ZipFileCount(), 2);
        // Cleared again so that the zero at the end shows that a removal that succeeds sets no
        // error.
        Err.Clear();
        z.RemoveFile("/data/Report.txt");
        QCOMPARE(z.ZipFileCount(), 1);
        QCOMPARE(Err.Number, 0);
    }

    // Names, contents and times survive the round trip through Info-ZIP's unzip.
    void archiveReadByInfoZip()
    {
        // The list covers an empty file, blanks and non-ASCII letters in names, two names that
        // differ only in case, a deep path, and both well and badly compressible content.
        const fs::path src = root() / "src";
        const std::vector<std::pair<fs::path, QByteArray>> files = {
            { src / "empty.txt", QByteArray() },
            { src / "with blanks  in name.txt", "blanks\n" },
            { src / QString("Grüße ünd €.txt").toStdString(), "non-ascii\n" },
            { src / "Case.txt", "upper\n" },
            { src / "case.txt", "lower\n" },
            { src / "a/b/c/d/e/f/g/h/i/j/k/l/deep.bin", QByteArray(70000, 'x') },
            { src / "random.bin", randomBytes(5 * 1024 * 1024) },
        };
        clsZipFiles z;
        const fs::path archive = root() / "out.zip";
        z.setZipFileName(bytes(archive));
        z.setUpdatingZip(false);
        time_t t = 1'600'000'001; // an odd second: DOS times could not hold it
        for (const auto& [path, data] : files) {
            // The time has to be set after the content, as writing would move it to now. The files
            // lie an hour apart, from 1600003601 for the first; 3600 is even, so each time stays
            // odd and a time given to the wrong entry would show.
            writeFile(path, data);
            setTime(path, t += 3600);
            z.AddFile(bytes(path));
        }
        QCOMPARE(z.MakeZipFile(), 0);
        QVERIFY(!CancelRequested);
        QVERIFY(z.GetLastMessage().contains("adding: " + entryOf(files[0].first)));

        QByteArray out;
        // The -t option makes unzip unpack in memory and check the CRCs; exit code 0 means that it
        // found no error.
        QCOMPARE(run("unzip", { "-tq", QString::fromStdString(archive.string()) }, &out), 0);
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString(archive.string()) }, &out), 0);
        QStringList expected;
        for (const auto& f : files)
            expected << QString::fromUtf8(entryOf(f.first));
        // Compared without sorting: the entries must stand in the order of the AddFile calls.
        QCOMPARE(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts), expected);

        const QByteArray view = pythonView(archive);
        for (const auto& [path, data] : files) {
            struct stat st {};
            ::stat(path.c_str(), &st);
            const QByteArray name = bytes(path);
            // The UTF-8 flag is expected only for a path with a byte of 0x80 or above. Plain ASCII
            // reads the same either way and is stored unflagged.
            const bool ascii = std::none_of(name.begin(), name.end(), [](char c) { return uchar(c) >= 0x80; });
            const QByteArray line = entryOf(path) + "|" + (ascii ? "0" : "1") + "|"
                + QByteArray::number(qint64(st.st_mtime));
            QVERIFY2(view.contains(line + "\n"), line.constData());
        }

        const fs::path dest = root() / "unzipped";
        QCOMPARE(run("unzip",
                     { "-q", QString::fromStdString(archive.string()), "-d", QString::fromStdString(dest.string()) },
                     &out),
            0);
        for (const auto& [path, data] : files) {
            // relative_path() drops the leading slash. Appending the absolute path instead would
            // replace dest altogether, and the source file would then be compared with itself.
            const fs::path copy = dest / path.relative_path();
            QCOMPARE(readFile(copy), data);
            struct stat a {
            }, b {};
            ::stat(path.c_str(), &a);
            ::stat(copy.c_str(), &b);
            // Whole seconds are compared. Equality for the odd seconds shows that unzip took the
            // time from the extra data and not from the DOS field, which counts in steps of two.
            QCOMPARE(b.st_mtime, a.st_mtime);
        }
    }

    // An archive already at the path is replaced whole, never added to.
    // Files are deflated at level 6, Info-ZIP's default (libzip would take "no level" for
    // its slowest one): Info-ZIP's zipinfo names the "normal" sub-type, and the entry's data
    // is what zlib makes of the file at level 6.
    void deflatesAtLevelSix()
    {
        const fs::path file = root() / "level" / "text.txt";
        QByteArray data;
        // The numbers change from line to line but are the same in each run: 0, 919, 838 and so
        // on, repeating after 1000 lines. The data thus compresses well without being one trivial
        // run.
        for (int i = 0; i < 4000; ++i)
            data += "line " + QByteArray::number(i * 7919 % 1000) + " of a text that compresses well\n";
        writeFile(file, data);
        clsZipFiles z;
        const fs::path archive = root() / "level.zip";
        z.setZipFileName(bytes(archive));
        z.setUpdatingZip(false);
        z.AddFile(bytes(file));
        QCOMPARE(z.MakeZipFile(), 0);
        QByteArray out;
        QCOMPARE(run("zipinfo", { "-v", QString::fromStdString(archive.string()) }, &out), 0);
        // simplified() folds zipinfo's column padding into single blanks, so the match does not
        // depend on its layout.
        QVERIFY2(out.simplified().contains("compression sub-type (deflation): normal"), out.constData());
        // Finds the raw data of the first entry. The lengths of name and extra data stand at
        // offsets 26 and 28 of the local header; after reading both, the file position is 30, the
        // end of the fixed part, and skipping n + m bytes leads to the data. It is compared with a
        // raw deflate stream (window -15, no zlib header) at level 6 and memory level 9. Either
        // level can alter the bytes, so both must match the layer's.
        const QString script = QStringLiteral(
            "import sys, zipfile, zlib\n"
            "z = zipfile.ZipFile(sys.argv[1]); i = z.infolist()[0]\n"
            "f = open(sys.argv[1], 'rb'); f.seek(i.header_offset + 26)\n"
            "n, m = int.from_bytes(f.read(2), 'little'), int.from_bytes(f.read(2), 'little')\n"
            "f.seek(n + m, 1); stored = f.read(i.compress_size)\n"
            "c = zlib.compressobj(6, zlib.DEFLATED, -15, 9); want = c.compress(open(sys.argv[2], 'rb').read()) + "
            "c.flush()\n"
            "print('same' if stored == want else 'differs %d %d' % (len(stored), len(want)))\n");
        QCOMPARE(run("/usr/bin/python3",
                     { "-c", script, QString::fromStdString(archive.string()), QString::fromStdString(file.string()) },
                     &out),
            0);
        QCOMPARE(out.trimmed(), QByteArray("same"));
    }

    void existingArchiveReplaced()
    {
        const fs::path a = root() / "fresh/a.txt", b = root() / "fresh/b.txt", archive = root() / "fresh/set.zip";
        writeFile(a, "a");
        writeFile(b, "b");
        // Two separate runs write to the same path. Updating is not switched on, so the second
        // must drop the entry made by the first.
        for (const fs::path& p : { a, b }) {
            clsZipFiles z;
            z.setZipFileName(bytes(archive));
            z.AddFile(bytes(p));
            QCOMPARE(z.MakeZipFile(), 0);
        }
        QByteArray out;
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString(archive.string()) }, &out), 0);
        QCOMPARE(out.trimmed(), entryOf(b));
        // Exactly a.txt, b.txt and set.zip: a temporary file left beside the archive would make it
        // four.
        QCOMPARE(std::distance(fs::directory_iterator(archive.parent_path()), fs::directory_iterator()), 3);
    }

    void missingFileFailsButOthersArchived()
    {
        const fs::path a = root() / "miss/a.txt", archive = root() / "miss/set.zip";
        writeFile(a, "a");
        clsZipFiles z;
        z.setZipFileName(bytes(archive));
        z.AddFile(bytes(root() / "miss/gone.txt"));
        z.AddFile(bytes(a));
        // A file that is missing gives a nonzero result although the archive is written. The
        // caller must not take nonzero to mean that there is no archive.
        QVERIFY(z.MakeZipFile() != 0);
        QVERIFY(!CancelRequested);
        // The message gives the missing file by its full path with the leading slash, unlike the
        // "adding:" lines, which show the entry name.
        QVERIFY(z.GetLastMessage().contains(bytes(root() / "miss/gone.txt")));
        QByteArray out;
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString(archive.string()) }, &out), 0);
        QCOMPARE(out.trimmed(), entryOf(a));
    }

    // An archive that cannot be written where asked is a failed result that names the
    // archive; FailureReason is left to the caller, and nothing is left behind.
    void unusableTargetFolder_data()
    {
        QTest::addColumn<QString>("target"); // below root()
        // Three ways in which the target cannot be created: its parent folder does not exist, its
        // parent is an ordinary file, or the name itself is already taken by a folder.
        QTest::newRow("folder missing") << "nowhere/deeper/set.zip";
        QTest::newRow("folder is a file") << "plain.file/set.zip";
        QTest::newRow("archive name is a folder") << "taken";
    }
    void unusableTargetFolder()
    {
        QFETCH(QString, target);
        // The row's tag names the folder, so rows do not see each other's files.
        const fs::path folder = root() / "unusable" / QTest::currentDataTag();
        // All three items are made for each row, whichever one it uses, so that the count at the
        // end is the same for all rows.
        writeFile(folder / "source.txt", "data");
        writeFile(folder / "plain.file", "a file, not a folder");
        fs::create_directories(folder / "taken");
        const fs::path archive = folder / target.toStdString();
        // A marker text: finding it unchanged shows that MakeZipFile wrote nothing there, which an
        // empty string could not prove.
        FailureReason = "before";
        clsZipFiles z;
        z.setZipFileName(bytes(archive));
        z.AddFile(bytes(folder / "source.txt"));
        QVERIFY(z.MakeZipFile() != 0);
        QVERIFY(!CancelRequested);
        QCOMPARE(FailureReason, QString("before"));
        const QByteArray message = z.GetLastMessage();
        // The text has to hold the failed step, the archive's full path and then a cause in
        // parentheses.
        QVERIFY2(message.contains("zip error: could not ") && message.contains(" " + bytes(archive) + " ("),
            message.constData());
        // source.txt, plain.file and taken, and no temporary file beside them.
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 3);
        QVERIFY(fs::is_empty(folder / "taken"));
    }

    void emptyListIsAFailure()
    {
        clsZipFiles z;
        z.setZipFileName(bytes(root() / "none.zip"));
        // With no file listed the run fails before it leaves an archive, so an empty zip never
        // appears at the target.
        QVERIFY(z.MakeZipFile() != 0);
        QVERIFY(!fs::exists(root() / "none.zip"));
    }

    // The old library's 7000-name limit is gone: one more than it goes into the archive.
    void moreThan7000Files()
    {
        const fs::path folder = root() / "many";
        clsZipFiles z;
        z.setZipFileName(bytes(folder / "many.zip"));
        constexpr int kCount = 7001;
        for (int i = 0; i < kCount; ++i) {
            const fs::path p = folder / QStringLiteral("f%1").arg(i).toStdString();
            writeFile(p, QByteArray::number(i));
            z.AddFile(bytes(p));
        }
        QCOMPARE(z.MakeZipFile(), 0);
        QVERIFY(!CancelRequested);
        QByteArray out;
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString((folder / "many.zip").string()) }, &out), 0);
        // unzip -Z1 prints one name per line and none of these names holds a line break, so the
        // number of line breaks is the number of entries.
        QCOMPARE(out.count('\n'), qsizetype(kCount));
    }

    // The messages of an archive of many files keep its first lines, every warning and its
    // last line, not a line per file.
    void messagesOfManyFilesStayBounded()
    {
        const fs::path folder = root() / "a folder with a name long enough to fill the messages quickly";
        clsZipFiles z;
        z.setZipFileName(bytes(root() / "many.zip"));
        // A line takes more than 80 bytes here, through the long folder name, so 1200 of them
        // would come to over 96,000 bytes if none were dropped.
        constexpr int kCount = 1200;
        for (int i = 0; i < kCount; ++i) {
            const fs::path p = folder / QStringLiteral("file %1.txt").arg(i).toStdString();
            writeFile(p, QByteArray::number(i));
            z.AddFile(bytes(p));
            // The missing file goes in after file 600, in the middle of the list. Its warning
            // therefore falls among the lines that may be dropped, which is where it could get
            // lost.
            if (i == kCount / 2)
                z.AddFile(bytes(folder / "missing.txt"));
        }
        QCOMPARE(z.MakeZipFile(), int32_t(platform::ZipFileNotRead));
        const QByteArray messages = z.GetLastMessage();
        // The kept size is no exact limit: the warnings and the last line come on top of it, and
        // 4096 bytes are allowed for them.
        QVERIFY2(messages.size() < modZip::kKeptMessageBytes + 4096, QByteArray::number(messages.size()).constData());
        QVERIFY(messages.startsWith("  adding: " + entryOf(folder / "file 0.txt") + "\n"));
        QVERIFY(messages.contains("zip warning: name not matched: " + bytes(folder / "missing.txt") + "\n"));
        QVERIFY(messages.endsWith("  adding: " + entryOf(folder / "file 1199.txt") + "\n"));
        QByteArray out;
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString((root() / "many.zip").string()) }, &out), 0);
        // All 1200 real files are in the archive, though fewer are named in the messages.
        QCOMPARE(out.count('\n'), qsizetype(kCount));
    }

    // Files that cannot be read are named with their reason; the archive holds the others. A
    // listed name is a file's: a folder there, or a link to one, is not a regular file and
    // gives no folder entry.
    void leftOutFilesAreNamed()
    {
        const fs::path folder = root() / "some";
        writeFile(folder / "kept", "kept");
        writeFile(folder / "special", "");
        // mkfifo fails when the name exists, so the ordinary file has to go first. A plain open of
        // a FIFO for reading waits for a writer, and there is none here: the type must be found
        // out before the file is opened, or the test would hang.
        fs::remove(folder / "special");
        QVERIFY(::mkfifo((folder / "special").c_str(), 0600) == 0);
        writeFile(folder / "folder/inside", "in a folder");
        writeFile(root() / "elsewhere/inside", "in a folder elsewhere");
        // The link leads to a folder with a file in it, so following it would add an entry that
        // the listing below does not allow.
        fs::create_directory_symlink(root() / "elsewhere", folder / "link to a folder");
        clsZipFiles z;
        z.setZipFileName(bytes(folder / "some.zip"));
        for (const char* name : { "gone", "kept", "special", "folder", "link to a folder" })
            z.AddFile(bytes(folder / name));
        QCOMPARE(z.MakeZipFile(), int32_t(platform::ZipFileNotRead));
        const std::vector<std::pair<QByteArray, QByteArray>> expected {
            { bytes(folder / "gone"), "No such file or directory" },
            { bytes(folder / "special"), "not a regular file" },
            { bytes(folder / "folder"), "not a regular file" },
            { bytes(folder / "link to a folder"), "not a regular file" },
        };
        // The order counts too: the files left out are reported in the order they were added, with
        // the path as given to AddFile and not as an entry name.
        QCOMPARE(z.LeftOut(), expected);
        QByteArray out;
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString((folder / "some.zip").string()) }, &out), 0);
        QCOMPARE(out, bytes(folder / "kept").mid(1) + '\n');
    }

    // A name is flagged UTF-8 only when it is valid UTF-8: one with an encoded UTF-16 surrogate
    // (as some file systems hand back) or an overlong form is stored as its bytes, unflagged,
    // however the archive is written, so that Python's zipfile and bsdtar read every entry.
    void namesNotUtf8StayUnflagged_data()
    {
        QTest::addColumn<QString>("written");
        QTest::newRow("a new archive") << QStringLiteral("new");
        QTest::newRow("an archive updated") << QStringLiteral("update");
        QTest::newRow("entries carried") << QStringLiteral("carry");
    }

    void namesNotUtf8StayUnflagged()
    {
        QFETCH(QString, written);
        const fs::path folder = root() / "names" / written.toStdString();
        // Each name with its flag as it must be stored.
        const std::vector<std::pair<QByteArray, int>> names { { "plain.txt", 0 }, { "caf\xC3\xA9.txt", 1 },
            { "caf\xE9.txt", 0 }, { "surrogate \xED\xA0\x80.txt", 0 }, { "overlong \xC0\xAF.txt", 0 } };
        const fs::path archive = folder / "names.zip", made = folder / "made.zip";
        std::vector<fs::path> files;
        for (const auto& [name, flag] : names) {
            files.push_back(folder / name.toStdString());
            writeFile(files.back(), name);
        }
        // For the "carry" row the names go into made.zip first and reach the archive under test
        // through zipCarry; the other rows write them straight into it.
        QCOMPARE(zipOf(written == "carry" ? made : archive, files), 0);
        QByteArrayList expected;
        // The entry names are compared as hex, since some of them are not valid text in any one
        // encoding. "caf\xE9.txt" gives a line that ends in "636166e92e747874 0".
        for (const auto& [name, flag] : names)
            expected << entryOf(folder / name.toStdString()).toHex() + ' ' + QByteArray::number(flag);
        const fs::path later = folder / "later.txt";
        writeFile(later, "later");
        expected << entryOf(later).toHex() + " 0";
        if (written == "update") {
            QCOMPARE(zipOf(archive, { later }, true), 0);
        } else if (written == "carry") {
            const fs::path base = folder / "base.zip";
            QCOMPARE(zipOf(base, { later }), 0);
            // base.zip holds only later.txt and the function given accepts every entry, so the
            // five names come over from made.zip.
            QCOMPARE(platform::zipCarry(bytes(archive), bytes(base), bytes(made),
                         [](const QByteArray&) { return true; }, {}),
                int32_t(platform::ZipOk));
        } else {
            // later.txt is written to disk for this row too but goes into no archive, so its line
            // is taken back.
            expected.removeLast();
        }
        // Sorted because the rows give different orders: an update adds later.txt to the names,
        // while a carry starts from the archive that holds it.
        std::sort(expected.begin(), expected.end());

        const QString zip = QString::fromStdString(archive.string());
        QByteArray out;
        // Python decodes an unflagged name as cp437 and a flagged one as UTF-8. Encoding it back
        // the same way returns the stored bytes, since cp437 has a character for each byte value.
        // testzip() reads the entries as well and checks their CRCs.
        QCOMPARE(run("/usr/bin/python3",
                     { "-c",
                         "import sys, zipfile\n"
                         "z = zipfile.ZipFile(sys.argv[1])\n"
                         "assert z.testzip() is None\n"
                         "for i in z.infolist():\n"
                         "    f = (i.flag_bits >> 11) & 1\n"
                         "    print(i.filename.encode('utf-8' if f else 'cp437').hex(), f)\n",
                         zip },
                     &out),
            0);
        QByteArrayList seen = out.trimmed().split('\n');
        std::sort(seen.begin(), seen.end());
        QCOMPARE(seen, expected);
        QCOMPARE(run("bsdtar", { "-tf", zip }, &out), 0);
        // bsdtar must both end without an error and list one line per entry, so a name it skipped
        // would show.
        QCOMPARE(out.count('\n'), expected.size());
        QCOMPARE(run("unzip", { "-tq", zip }), 0);
    }

    // A file deleted after it was taken into the archive, before the archive is written out,
    // is left out and named; the archive is written with the others.
    void fileGoneWhileWritingIsLeftOut()
    {
        const fs::path folder = root() / "going";
        writeFile(folder / "goes", "goes");
        writeFile(folder / "stays", "stays");
        clsZipFiles z;
        z.setZipFileName(bytes(folder / "going.zip"));
        z.AddFile(bytes(folder / "goes"));
        z.AddFile(bytes(folder / "stays"));
        QTimer remover; // runs in the layer's message callback
        // An interval of 0 fires whenever events are processed. Nothing runs an event loop in this
        // test itself, so the handler depends on MakeZipFile processing events while it works.
        remover.setInterval(0);
        connect(&remover, &QTimer::timeout, this, [&] {
            // "stays" was added second, so its message means that "goes" has been taken in
            // already. Deleting earlier would only test a file that is missing from the start.
            if (modZip::ZipMessageText.contains("adding: " + bytes(folder / "stays").mid(1))) {
                fs::remove(folder / "goes");
                remover.stop();
            }
        });
        remover.start();
        QCOMPARE(z.MakeZipFile(), int32_t(platform::ZipFileNotRead));
        // The timer stops itself after the deletion. If it were still active, the file would not
        // have been removed during the run and the checks below would mean nothing.
        QVERIFY(!remover.isActive());
        const std::vector<std::pair<QByteArray, QByteArray>> expected { { bytes(folder / "goes"),
            "No such file or directory" } };
        QCOMPARE(z.LeftOut(), expected);
        QByteArray out;
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString((folder / "going.zip").string()) }, &out), 0);
        QCOMPARE(out, bytes(folder / "stays").mid(1) + '\n');
    }

    // A cancel while the archive is written leaves neither the archive nor a temporary file.
    void cancelLeavesNoArchive()
    {
        const fs::path folder = root() / "cancel", archive = folder / "big.zip";
        // 48 MB, half of it random and half one repeated byte, so that packing is still going on
        // when the 20 ms timer fires. A much smaller file could be finished before the cancel
        // arrives.
        QByteArray data = randomBytes(24 * 1024 * 1024);
        data.append(QByteArray(24 * 1024 * 1024, 'z'));
        writeFile(folder / "big.bin", data);
        clsZipFiles z;
        z.setZipFileName(bytes(archive));
        z.AddFile(bytes(folder / "big.bin"));
        QTimer::singleShot(20, [] { CancelRequested = true; });
        // A cancelled run returns 0 just as a finished one does. Callers have to look at
        // CancelRequested to tell them apart.
        QCOMPARE(z.MakeZipFile(), 0);
        QVERIFY(CancelRequested);
        QVERIFY(z.GetLastMessage().contains("Interrupted"));
        // An empty reason marks a cancel that was asked for; failureWhilePackingStopsTheRun shows
        // the same flag with a reason set.
        QVERIFY(FailureReason.isEmpty());
        // Only big.bin is left.
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    // A failure of its own while packing (here: an error raised by an event handler that
    // runs while the archive is written) stops the run with a reason that names it and
    // leaves neither the archive nor a temporary file.
    void failureWhilePackingStopsTheRun()
    {
        const fs::path folder = root() / "raised", archive = folder / "big.zip";
        writeFile(folder / "big.bin", randomBytes(32 * 1024 * 1024));
        clsZipFiles z;
        z.setZipFileName(bytes(archive));
        z.AddFile(bytes(folder / "big.bin"));
        // The error is raised inside a timer handler, so it comes up in the middle of MakeZipFile
        // when that processes events. Like the cancel test, this needs a file large enough to be
        // still in work after 20 ms.
        QTimer::singleShot(20, [] { Raise(errornumbers::kDiskFull, "frmProcessing"); });
        // The result is 0 here too: the failure is told by CancelRequested together with
        // FailureReason, not by the return value.
        QCOMPARE(z.MakeZipFile(), 0);
        QVERIFY(CancelRequested);
        QCOMPARE(FailureReason, QString("(Zipping failed: Disk full)"));
        // The error has been turned into the reason and cleared, so later code does not find it a
        // second time.
        QCOMPARE(Err.Number, 0);
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }

    // Entries carried from an older archive into a new one are copied as stored: each keeps
    // its compressed bytes (Info-ZIP's fastest deflate stays so), CRC, time and mode. The new
    // archive's own entry of a name stands over the older one's, which is not even asked for,
    // and of the others only those asked for are taken.
    void entriesCarriedAsStored()
    {
        const fs::path folder = root() / "carry";
        // One file for each case: kept is asked for and taken, both is in the two archives, and
        // other is asked for and refused.
        const fs::path kept = folder / "kept.txt", both = folder / "both.txt", other = folder / "not asked.txt";
        writeFile(kept, QByteArray(40000, 'k') + randomBytes(1000));
        writeFile(both, "both, as the older archive holds it");
        writeFile(other, "not asked for");
        QCOMPARE(::chmod(kept.c_str(), 0640), 0);
        const struct utimbuf stamp {
            1700000000, 1700000000
        };
        QCOMPARE(::utime(kept.c_str(), &stamp), 0);
        const QString older = QString::fromStdString((folder / "older.zip").string());
        QCOMPARE(run("zip",
                     { "-1", "-q", older, QString::fromStdString(kept.string()), QString::fromStdString(both.string()),
                         QString::fromStdString(other.string()) }),
            0);
        // Rewritten after the older archive was made, so the two archives hold different content
        // under one name and the test can tell which of them won.
        writeFile(both, "both, as the new archive holds it");
        const fs::path base = folder / "base.zip", carried = folder / "carried.zip";
        {
            clsZipFiles z;
            z.setZipFileName(bytes(base));
            z.AddFile(bytes(both));
            QCOMPARE(z.MakeZipFile(), 0);
        }
        QByteArrayList asked;
        QCOMPARE(platform::zipCarry(bytes(carried), bytes(base), older.toUtf8(),
                     [&](const QByteArray& entry) {
                         // Records each name it is asked about before answering, so that the list
                         // also shows which names were not put to it.
                         asked << entry;
                         return entry != entryOf(other);
                     },
                     {}),
            int32_t(platform::ZipOk));
        std::sort(asked.begin(), asked.end());
        QCOMPARE(asked, QByteArrayList({ entryOf(kept), entryOf(other) }));
        const QString target = QString::fromStdString(carried.string());
        QCOMPARE(run("unzip", { "-tq", target }), 0);
        QByteArray names;
        QCOMPARE(run("unzip", { "-Z1", target }, &names), 0);
        // The order is fixed: the new archive's own entries first, the carried ones after them.
        QCOMPARE(names, entryOf(both) + '\n' + entryOf(kept) + '\n');
        QByteArray content;
        run("unzip", { "-p", target, QString::fromUtf8(entryOf(both)) }, &content);
        QCOMPARE(content, QByteArray("both, as the new archive holds it"));
        // Length, method, compressed size, date, time, CRC and name; the mode.
        const auto line = [&](const QString& zip, const char* option) {
            QByteArray out;
            run("unzip", { option, zip, QString::fromUtf8(entryOf(kept)) }, &out);
            // Picks the row that ends in the entry's name. For "-Z" it returns the first ten
            // characters, the permission column; for "-v" the whole row with its blanks folded.
            for (const QByteArray& row : out.split('\n'))
                if (row.endsWith(entryOf(kept)))
                    return option == QLatin1String("-Z") ? row.left(10) : row.simplified();
            return QByteArray("<no line>");
        };
        QCOMPARE(line(target, "-v"), line(older, "-v"));
        // Also guards the comparison above: if neither listing had a matching row, both sides
        // would be "<no line>" and equal. A layer that packed the data afresh at level 6 would
        // show "Defl:N" in the new archive.
        QVERIFY2(line(older, "-v").contains("Defl:F"), line(older, "-v").constData());
        QCOMPARE(line(target, "-Z"), QByteArray("-rw-r-----"));
    }

    // Of the older archive's entries asked for, those that can be read are carried and each
    // that cannot is named with its cause (the others are not lost with it); an entry the run
    // could not have stored (a name that is not a plain path, a link, a folder) is not carried.
    // The older archive, made by Info-ZIP's zip, is damaged in one entry by Python as the row says.
    void carryTakesWhatCanBeRead_data()
    {
        QTest::addColumn<QString>("damage"); // Python statements on `data` (the archive's bytes) and `at`
        // Text that the reported reason must contain. Where it is empty, any reason that is not
        // empty will do.
        QTest::addColumn<QByteArray>("cause");
        // at: (local header offset, central header offset) of the entry "bad.txt"
        QTest::newRow("flagged encrypted") << "data[at[0]+6] |= 1; data[at[1]+8] |= 1" << QByteArray("password");
        // Bytes 20 to 23 of the central header hold the compressed size; 0x7ffffff0 is about 2 GB,
        // far more than this archive holds.
        QTest::newRow("compressed size past the end")
            << "data[at[1]+20:at[1]+24] = (0x7ffffff0).to_bytes(4, 'little')" << QByteArray("");
        // Skips the 30 fixed bytes of the local header, the 7 bytes of the name and the extra
        // data, then 5 bytes more to land inside the compressed stream, and zeroes 16 bytes there.
        // With 28 bytes of extra data that is offset 70 from the start of the header. The headers
        // stay intact, so the damage shows only when the data is read.
        QTest::newRow("data damaged") << "n = at[0]+30+len('bad.txt'.encode())+int.from_bytes(data[at[0]+28:at[0]+30], "
                                         "'little') + 5; data[n:n+16] = bytes(16)"
                                      << QByteArray("");
    }
    void carryTakesWhatCanBeRead()
    {
        QFETCH(QString, damage);
        QFETCH(QByteArray, cause);
        const fs::path folder = root() / ("carry bad " + QString(QTest::currentDataTag()).toStdString());
        const fs::path good = folder / "good.txt", bad = folder / "bad.txt", other = folder / "other.txt";
        writeFile(good, "a sound entry" + randomBytes(3000));
        writeFile(bad, QByteArray(20000, 'b') + randomBytes(3000));
        writeFile(other, "another sound entry" + randomBytes(3000));
        const QString older = QString::fromStdString((folder / "older.zip").string());
        // -j stores the names without folders, which is why the script can look for plain
        // "bad.txt". The damaged entry lies between two sound ones, so other.txt proves that the
        // copying goes on after a failure.
        QCOMPARE(run("zip",
                     { "-q", "-j", older, QString::fromStdString(good.string()), QString::fromStdString(bad.string()),
                         QString::fromStdString(other.string()) }),
            0);
        // Finds the end record by its signature, takes the start of the central directory from
        // offset 16 in it and walks the headers, each 46 bytes plus name, extra data and comment.
        // For "bad.txt" it notes the local header's offset, kept at 42, and the central header's
        // own. The row's statements replace %1; "; " becomes a line break so that each stands on
        // its own line.
        const QString script = QStringLiteral(
            "import sys, zipfile\n"
            "data = bytearray(open(sys.argv[1], 'rb').read())\n"
            "eocd = data.rfind(b'PK\\x05\\x06')\n"
            "p = int.from_bytes(data[eocd+16:eocd+20], 'little')\n"
            "while data[p:p+4] == b'PK\\x01\\x02':\n"
            "    n, e, c = (int.from_bytes(data[p+k:p+k+2], 'little') for k in (28, 30, 32))\n"
            "    if data[p+46:p+46+n] == b'bad.txt': at = (int.from_bytes(data[p+42:p+46], 'little'), p)\n"
            "    p += 46 + n + e + c\n"
            "%1\n"
            "open(sys.argv[1], 'wb').write(data)\n")
                                   .arg(QString(damage).replace("; ", "\n"));
        QByteArray out;
        QVERIFY2(run("/usr/bin/python3", { "-c", script, older }, &out) == 0, out.constData());
        const fs::path base = folder / "base.zip", carried = folder / "carried.zip";
        writeFile(folder / "new.txt", "the run's own");
        QCOMPARE(zipOf(base, { folder / "new.txt" }), 0);
        std::vector<std::pair<QByteArray, QByteArray>> notCarried;
        platform::ZipCallbacks callbacks;
        callbacks.notRead = [&](const QByteArray& entry, const QByteArray& reason) {
            notCarried.emplace_back(entry, reason);
        };
        // As with files that cannot be read, the result says that something was left out while the
        // archive is still written.
        QCOMPARE(platform::zipCarry(
                     bytes(carried), bytes(base), older.toUtf8(), [](const QByteArray&) { return true; }, callbacks),
            int32_t(platform::ZipFileNotRead));
        QCOMPARE(notCarried.size(), size_t(1));
        QCOMPARE(notCarried.front().first, QByteArray("bad.txt"));
        QVERIFY2(!notCarried.front().second.isEmpty() && notCarried.front().second.contains(cause),
            notCarried.front().second.constData());
        const QString target = QString::fromStdString(carried.string());
        // No part of the damaged entry may have reached the new archive: unzip would complain
        // about it here.
        QCOMPARE(run("unzip", { "-tq", target }), 0);
        QCOMPARE(run("unzip", { "-Z1", target }, &out), 0);
        // The run's own entry first, then the older archive's in their old order, with bad.txt
        // missing from between them.
        QCOMPARE(out, entryOf(folder / "new.txt") + "\ngood.txt\nother.txt\n");
        run("unzip", { "-p", target, "other.txt" }, &out);
        QCOMPARE(out, readFile(other));
    }

    // Only entries the run could have stored are carried: a plain path of a regular file. An
    // archive at the place may hold anything (made by hand, or by another program): a name
    // through "..", ".", "//", a link, a folder entry are named and left where they are.
    void carryTakesOnlyWhatTheRunStores()
    {
        const fs::path folder = root() / "carry names";
        // Python opens the archive for writing but does not create its folder.
        fs::create_directories(folder);
        const QString older = QString::fromStdString((folder / "older.zip").string());
        // writestr takes the ZipInfo's name as it is, so the odd paths reach the archive
        // unchanged. create_system 3 stands for Unix, which makes the upper 16 bits of
        // external_attr the file's mode; that is how an entry becomes a link or a folder. The
        // content of a link entry is its target.
        const QString script = QStringLiteral(
            "import sys, zipfile, stat\n"
            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
            "    for name, mode in [('src/left/../../etc/passwd', stat.S_IFREG | 0o644),\n"
            "                       ('src/left/./dot.txt', stat.S_IFREG | 0o644),\n"
            "                       ('src/left//twice.txt', stat.S_IFREG | 0o644),\n"
            "                       ('src/left/link', stat.S_IFLNK | 0o777),\n"
            "                       ('src/left/folder/', stat.S_IFDIR | 0o755),\n"
            "                       ('src/left/kept.txt', stat.S_IFREG | 0o640)]:\n"
            "        i = zipfile.ZipInfo(name)\n"
            "        i.create_system = 3\n"
            "        i.external_attr = mode << 16\n"
            "        z.writestr(i, '/etc/passwd' if name.endswith('link') else 'bytes of ' + name)\n");
        QByteArray out;
        QVERIFY2(run("/usr/bin/python3", { "-c", script, older }, &out) == 0, out.constData());
        writeFile(folder / "new.txt", "the run's own");
        const fs::path base = folder / "base.zip", carried = folder / "carried.zip";
        QCOMPARE(zipOf(base, { folder / "new.txt" }), 0);
        QByteArrayList named;
        platform::ZipCallbacks callbacks;
        callbacks.notRead = [&](const QByteArray& entry, const QByteArray&) { named << entry; };
        // The function accepts all six names, so the five refusals come from zipCarry's own check
        // of path and type and not from the caller's choice.
        QCOMPARE(platform::zipCarry(
                     bytes(carried), bytes(base), older.toUtf8(),
                     [](const QByteArray& entry) { return entry.startsWith("src/left/"); }, callbacks),
            int32_t(platform::ZipFileNotRead));
        QCOMPARE(named,
            QByteArrayList({ "src/left/../../etc/passwd", "src/left/./dot.txt", "src/left//twice.txt", "src/left/link",
                "src/left/folder/" }));
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString(carried.string()) }, &out), 0);
        QCOMPARE(out, entryOf(folder / "new.txt") + "\nsrc/left/kept.txt\n");
    }

    // An older archive that cannot be read at all (cut short) is named with its cause in words.
    void carryFromAnArchiveCutShort()
    {
        const fs::path folder = root() / "carry cut";
        writeFile(folder / "a.txt", randomBytes(20000));
        const QString older = QString::fromStdString((folder / "older.zip").string());
        QCOMPARE(run("zip", { "-q", "-j", older, QString::fromStdString((folder / "a.txt").string()) }), 0);
        // A zip file's directory and end record stand at its end, so half the file has neither and
        // cannot be opened as an archive. The random content makes the packed data long enough for
        // the cut to fall inside it.
        fs::resize_file(older.toStdString(), fs::file_size(older.toStdString()) / 2);
        writeFile(folder / "new.txt", "new");
        const fs::path base = folder / "base.zip";
        QCOMPARE(zipOf(base, { folder / "new.txt" }), 0);
        QByteArrayList printed;
        platform::ZipCallbacks callbacks;
        // The callback is given a length with the text, so the string is built from both. Trimming
        // removes the line break at its end.
        callbacks.print = [&](const char* text, int32_t length) { printed << QByteArray(text, length).trimmed(); };
        // Unlike a single unreadable entry, an older archive that cannot be opened ends the whole
        // call with a result of its own, and no new archive is made, not even with the entries of
        // base.zip.
        QCOMPARE(platform::zipCarry(
                     bytes(folder / "carried.zip"), bytes(base), older.toUtf8(), [](const QByteArray&) { return true; },
                     callbacks),
            int32_t(platform::ZipBadArchive));
        // value(0) gives an empty array when nothing was printed, so the comparison fails cleanly
        // instead of reading past the list.
        QCOMPARE(printed.value(0), "zip error: could not read " + older.toUtf8() + " (Not a zip archive)");
        QVERIFY(!fs::exists(folder / "carried.zip"));
    }

    // Dormant switches: folders recursed into, an archive updated in place.
    void recurseAndUpdate()
    {
        const fs::path tree = root() / "tree";
        writeFile(tree / "one.txt", "1");
        writeFile(tree / "sub/two.txt", "2");
        const fs::path archive = root() / "tree.zip";
        {
            clsZipFiles z;
            z.setZipFileName(bytes(archive));
            // With this switch on, a folder in the list is taken with what lies below it. Without
            // it, a folder is left out as "not a regular file", as leftOutFilesAreNamed checks.
            z.setRecurseFolders(true);
            z.AddFile(bytes(tree));
            QCOMPARE(z.MakeZipFile(), 0);
        }
        writeFile(root() / "three.txt", "3");
        {
            clsZipFiles z;
            z.setZipFileName(bytes(archive));
            // The second object knows only three.txt, so the tree's entries can be in the result
            // only if the existing archive was kept and added to.
            z.setUpdatingZip(true);
            z.AddFile(bytes(root() / "three.txt"));
            QCOMPARE(z.MakeZipFile(), 0);
        }
        QByteArray out;
        QCOMPARE(run("unzip", { "-Z1", QString::fromStdString(archive.string()) }, &out), 0);
        QStringList names = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
        const QString t = QString::fromUtf8(entryOf(tree));
        // Folders get entries of their own here, told by the slash at the end: tree and sub along
        // with the three files make five.
        QStringList expected { t + "/", t + "/one.txt", t + "/sub/", t + "/sub/two.txt",
            QString::fromUtf8(entryOf(root() / "three.txt")) };
        names.sort();
        expected.sort();
        QCOMPARE(names, expected);
    }

    // A file's mode travels in its entry, 0000 (a file only root reads) and set-ID bits alone
    // included: Info-ZIP's unzip gives the archived file its permission bits, and the
    // extraction gives them from this archive and from one Info-ZIP's zip made, never write
    // access for others nor a set-ID bit, whatever the umask.
    void entryModesComeBack_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("mask"); // the umask of the extraction
        // Four modes with two umasks give eight rows. 04000 is a set-user-ID bit with no
        // permission at all, and 0757 gives others write access, which the extraction has to take
        // away.
        for (const int mode : { 0000, 04000, 0640, 0757 })
            for (const int mask : { 022, 0 })
                QTest::addRow("%04o, umask %03o", mode, mask) << mode << mask;
    }
    void entryModesComeBack()
    {
        QFETCH(int, mode);
        QFETCH(int, mask);
        // Modes 0000 and 04000 have no read bit, so an ordinary user could not even pack the file.
        // Those rows are skipped unless the test runs as root, who may read it regardless.
        if (!(mode & 0444) && ::geteuid() != 0)
            QSKIP("reading a file no one may read needs root");
        const fs::path base = root() / QString::asprintf("modes %04o %03o", mode, mask).toStdString();
        const fs::path file = base / "src" / "file.txt";
        writeFile(file, "content\n");
        // Set after writing, so that neither the umask nor a missing write permission gets in the
        // way.
        QCOMPARE(::chmod(file.c_str(), mode_t(mode)), 0);
        const fs::path ours = base / "ours.zip", infoZip = base / "info-zip.zip";
        clsZipFiles z;
        z.setZipFileName(bytes(ours));
        z.setUpdatingZip(false);
        z.AddFile(bytes(file));
        QCOMPARE(z.MakeZipFile(), 0);
        QCOMPARE(run("zip", { "-q", QString::fromStdString(infoZip.string()), QString::fromStdString(file.string()) }),
            0);
        // Keeps the set-ID and sticky bits (07777), so an unwanted one would show in the
        // comparison. A missing file gives -1, which equals no mode.
        const auto modeOf = [](const fs::path& path) {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };

        const fs::path byInfoZip = base / "by Info-ZIP";
        QByteArray out;
        QVERIFY2(run("unzip",
                     { "-q", QString::fromStdString(ours.string()), "-d", QString::fromStdString(byInfoZip.string()) },
                     &out)
                == 0,
            out.constData());
        // Set-ID bits are not expected back from unzip: 04000 comes out as 0.
        QCOMPARE(modeOf(byInfoZip / file.relative_path()), mode & 0777);

        for (const fs::path& archive : { ours, infoZip }) {
            const fs::path folder = base / ("out of " + archive.stem().string());
            cUnzip u;
            u.setZipFile(bytes(archive));
            u.setUnzipFolder(bytes(folder));
            // Keeps the stored folders, so the copy lies at the source's full path below the
            // target folder, where the checks look for it.
            u.setUseFolderNames(true);
            // File numbers start at 1 and run up to and including FileCount().
            for (int32_t i = 1; i <= u.FileCount(); ++i)
                u.setFileSelected(i, true);
            // The umask belongs to the whole process. It is put back straight after Unzip and
            // before the first check, because a failing check returns at once and would leave the
            // changed mask to the tests that follow.
            const mode_t before = ::umask(mode_t(mask));
            const bool failed = u.Unzip();
            ::umask(before);
            QVERIFY(!failed);
            QCOMPARE(readFile(folder / file.relative_path()), QByteArray("content\n"));
            // The mask 0775 removes set-ID bits and write access for others: 0757 comes out as
            // 0755 and 04000 as 0, while 0640 stays. The expected value does not contain the
            // umask, so rows that differ only in it must agree.
            QCOMPARE(modeOf(folder / file.relative_path()), mode & 0775);
        }
    }

    void printCallbackTakesTheText_data()
    {
        QTest::addColumn<QByteArray>("buffer");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("taken");
        // Ten characters and a NUL. The length of 10 would let an eleventh byte through, but that
        // is the NUL, which ends the text.
        QTest::newRow("whole line") << QByteArray("adding: a\n\0", 11) << 10 << QByteArray("adding: a\n");
        QTest::newRow("stops at NUL") << QByteArray("ab\0cd", 5) << 5 << QByteArray("ab");
        // A length of 2 takes three bytes, the ones at index 0 to 2, so the length acts as the
        // last index and not as a count.
        QTest::newRow("length plus one") << QByteArray("abcdef") << 2 << QByteArray("abc");
        // A length of 9000 is cut down to the buffer's 4097 bytes.
        QTest::newRow("never past the buffer") << QByteArray(4097, 'q') << 9000 << QByteArray(4097, 'q');
    }
    void printCallbackTakesTheText()
    {
        QFETCH(QByteArray, buffer);
        QFETCH(int, length);
        QFETCH(QByteArray, taken);
        // Text already there must stay in front: the callback appends and does not replace.
        modZip::ZipMessageText = "before|";
        QByteArray padded = buffer;
        // An X in the result would mean that the callback had read too far. The extra bytes also
        // keep such a read inside memory that belongs to the test.
        padded.append(QByteArray(8, 'X')); // bytes beyond the 4097-byte buffer are never read
        QCOMPARE(modZip::ZipPrintCallback(padded.constData(), length), 0);
        QCOMPARE(modZip::ZipMessageText, "before|" + taken);
    }
};

// Creates a QCoreApplication, which the timers in these tests need, but no graphical one, so the
// tests run without a display.
QTEST_GUILESS_MAIN(tstZip)
#include "tstZip.moc"
