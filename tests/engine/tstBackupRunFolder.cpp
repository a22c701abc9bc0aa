// A backup run to folder destinations with real files and archives: every combination of
// compression and encryption with and without timestamps, rotation, a read-only target,
// cancels, masks, and what the run leaves in the set file and the work folders.

#include "runfixture.h"
#include "support/diskimage.h"
#include "support/fakeviews.h"

#include "core/versionline.h"
#include "core/versionmarks.h"
#include "engine/RestoreRun.h"
#include "engine/endedruns.h"
#include "engine/restorelist.h"
#include "engine/restoreview.h"
#include "engine/runframe.h"
#include "engine/versionlist.h"
#include "engine/workfolder.h"
#include "platform/atomicfile.h"
#include "platform/clock.h"
#include "platform/formats.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"

#include <QProcess>
#include <QTimer>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>

using namespace runfixture;

namespace {

constexpr char kPassword[] = "pässwort 1";

} // namespace

class tstBackupRunFolder : public RunTest
{
    Q_OBJECT

private:
    static constexpr qint64 kHugeSize = 48 * 1024 * 1024; // a copy long enough to be caught in
    QByteArray m_src;                                     // the source tree
    QByteArray m_dest;                                    // the first destination folder
    QMap<QByteArray, QByteArray> m_tree;
    QStringList& m_statuses = m_view.statuses;
    std::function<void(const QString&)>& m_onStatus = m_view.onStatus;

    void fillSet(int compression, int protect, bool timestamps, int destinations = 1)
    {
        makeFolderSet(m_dest, compression, protect, timestamps, destinations, kPassword);
    }

    // The bytes the stored file holds once decrypted (when it ends in ".bf").
    QByteArray plain(const QByteArray& path, bool encrypted)
    {
        return encrypted ? decrypt(path, kPassword, m_scratch->path()) : testsupport::readFile(path.toStdString());
    }

    QByteArray sourceEntry(const QByteArray& relative) const { return (m_src + '/' + relative).mid(1); }

    // The set file's text after one successful folder destination, from the text before.
    QByteArray expectedAfterSuccess(QByteArray text, const QByteArray& lastFolder, const QByteArray& versionLine)
    {
        qint64 total = 0;
        for (const QByteArray& bytes : std::as_const(m_tree))
            total += bytes.size();
        text.replace("LastRunTime=\r\n", "LastRunTime=05/03/2026 14:07:09\r\n");
        text.replace("Ran=0\r\n", "Ran=-1\r\n");
        text.replace("Status=Never ran\r\n", "Status=Success\r\n");
        text.replace("CurrentDestination=1\r\n</STATS>", "CurrentDestination=1\r\nDuration=0:00:00\r\n</STATS>");
        text.replace("LastFolder=\r\n", "LastFolder=" + lastFolder + "\r\n");
        text.replace(m_src + "\r\n</FILES>",
            m_src + '\t' + Formats::generalNumber(Formats::fileTimeValue(sourceTime())).toLatin1() + '\t'
                + QByteArray::number(total) + "\r\n</FILES>");
        text.replace("<VERSIONS>\r\n", "<VERSIONS>\r\n" + versionLine + "\r\n");
        return text;
    }

    qint64 sizeBelow(const QByteArray& folder)
    {
        qint64 total = 0;
        for (const QByteArray& f : filesBelow(folder))
            total += QFileInfo(QFile::decodeName(folder + '/' + f)).size();
        return total;
    }

    // Starts the test child on the set and kills it (SIGKILL) once the status names huge.bin
    // for the count-th time (the count-th destination's copy of it) and part of it is written
    // below destination, with a name or without.
    void killDuringHugeCopy(const QByteArray& destination, int count = 1)
    {
        QProcess child;
        int seen = 0;
        QVERIFY(signalWhileCopying(
            child, "My Docs", m_scratch->filePath("child tmp"),
            [&seen, count](const QString& status) {
                return status.startsWith(QLatin1String("[Moving files to the backup location]"))
                    && status.endsWith(QLatin1String("/huge.bin")) && ++seen == count;
            },
            destination, kHugeSize, SIGKILL));
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    // The version a killed run stored in folder: named by a version line marked incomplete and
    // by its own list, each of its files a whole copy of its source (no temporary name left).
    void checkKeptVersion(const QByteArray& text, const QByteArray& folder)
    {
        QByteArray kept;
        for (const QByteArray& line : versionLines(text))
            if (VersionLine::Parse(line).folder == folder)
                kept = line;
        QVERIFY2(!kept.isEmpty(), folder.constData());
        QVERIFY(versionmarks::IsIncomplete(text, kept));
        const std::vector<QByteArray> listed = restorelist::ReadLines(
            restorelist::VersionListPath("My Docs", versionmarks::VersionKey(kept)));
        const QSet<QByteArray> stored = filesBelow(folder);
        QVERIFY(!stored.isEmpty());
        QCOMPARE(qsizetype(listed.size()), stored.size());
        for (const QByteArray& file : stored) {
            QVERIFY2(!file.split('/').last().startsWith('.'), file.constData());
            QCOMPARE(testsupport::readFile((folder + '/' + file).toStdString()),
                testsupport::readFile(('/' + file).toStdString()));
            QVERIFY2(std::find(listed.begin(), listed.end(), '/' + file) != listed.end(), file.constData());
        }
    }

    // A source folder "big" holding one large file, listed after the tree's small files.
    QByteArray bigSource()
    {
        const QByteArray big = QFile::encodeName(m_scratch->filePath("big"));
        testsupport::writeFile((big + "/huge.bin").toStdString(), randomBytes(kHugeSize));
        return big;
    }

private slots:
    void init()
    {
        RunTest::init();
        m_src = scratchPath("source tree");
        m_dest = scratchPath("backup target");
        m_tree = makeTree(m_src);
    }

    void cleanup() { RunTest::cleanup(); }

    void combinations_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<bool>("timestamps");
        for (int compression : { 0, 1, 2 })
            for (int protect : { 0, 1 })
                for (bool timestamps : { false, true })
                    QTest::addRow("compression %d, %s, %s", compression, protect ? "encrypted" : "plain",
                        timestamps ? "timestamps" : "no timestamps")
                        << compression << protect << timestamps;
    }

    void combinations()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(bool, timestamps);
        fillSet(compression, protect, timestamps);
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(lastRun().endStatus(), QString("Backup Successful\r\n"));
        QCOMPARE(m_statuses.last(), QString("Backup Successful\r\n"));

        const QByteArray stamp = timestamps ? QByteArray("-2026_03_05--14_07- My Docs") : QByteArray();
        const QByteArray base = timestamps ? m_dest + '/' + stamp : m_dest;
        const QByteArray bf = protect ? ".bf" : "";

        // Exactly the expected paths, each holding what it should.
        QSet<QByteArray> expected;
        if (compression == 1) {
            expected << (timestamps ? stamp + '/' : QByteArray()) + "My Docs.zip" + bf;
        } else {
            for (const QByteArray& relative : m_tree.keys())
                expected << (timestamps ? stamp + '/' : QByteArray()) + (m_src + '/' + relative).mid(1)
                        + (compression == 2 ? ".zip" : "") + bf;
        }
        QCOMPARE(filesBelow(m_dest), expected);
        if (compression == 1) {
            const QByteArray zip = scratchPath("single.zip");
            testsupport::writeFile(zip.toStdString(), plain(base + "/My Docs.zip" + bf, protect));
            QVERIFY(zipSound(zip));
            QByteArray names;
            testsupport::run("unzip", { "-Z1", QFile::decodeName(zip) }, &names);
            QSet<QByteArray> entries;
            for (const QByteArray& n : names.split('\n'))
                if (!n.isEmpty())
                    entries << n;
            QSet<QByteArray> sources;
            for (const QByteArray& relative : m_tree.keys())
                sources << sourceEntry(relative);
            QCOMPARE(entries, sources);
            for (auto it = m_tree.begin(); it != m_tree.end(); ++it)
                QVERIFY(unzippedEntry(zip, sourceEntry(it.key())) == it.value());
        } else {
            for (auto it = m_tree.begin(); it != m_tree.end(); ++it) {
                const QByteArray stored = base + '/' + sourceEntry(it.key()) + (compression == 2 ? ".zip" : "") + bf;
                QByteArray bytes = plain(stored, protect);
                if (compression == 2) {
                    const QByteArray zip = scratchPath("one.zip");
                    testsupport::writeFile(zip.toStdString(), bytes);
                    QVERIFY2(zipSound(zip), stored.constData());
                    bytes = unzippedEntry(zip, sourceEntry(it.key()));
                }
                QVERIFY2(bytes == it.value(), stored.constData());
            }
        }

        // The set file: status, duration, destination, FILES tails and the version line with
        // the size this destination stored.
        const QByteArray folder = timestamps ? base : m_dest + '/';
        const QByteArray versionLine = "LAN|" + folder + '|' + (timestamps ? base : m_dest) + "/My Docs.zip" + bf
            + "|05/03/2026 14:07:09|" + Formats::generalNumber(double(sizeBelow(m_dest)) / 1024).toLatin1() + '|'
            + QByteArray::number(compression) + '|' + QByteArray::number(protect) + '|' + (protect ? kPassword : "");
        QCOMPARE(setFileText("My Docs"), expectedAfterSuccess(input.text, stamp, versionLine));

        // The last-run list, the untouched sources, and no temporaries anywhere.
        QByteArray list;
        for (const QByteArray& relative : m_tree.keys())
            list += m_src + '/' + relative + "\r\n";
        const QByteArrayList written
            = testsupport::readFile(platform::baseSubFolder("data") / "My Docs.lst").split('\n');
        const QByteArrayList wanted = list.split('\n');
        QCOMPARE(QSet<QByteArray>(written.begin(), written.end()), QSet<QByteArray>(wanted.begin(), wanted.end()));
        QCOMPARE(filesBelow(m_src), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
        QCOMPARE(QFileInfo(QFile::decodeName(m_src)).lastModified().toSecsSinceEpoch(), qint64(sourceTime()));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        QVERIFY(RunFinished);
    }

    // The source-relative names a folder destination holds: the entries of the single
    // archive, or the copies without their ".zip" and ".bf" endings, in m_dest or its
    // timestamp folder stamp.
    QSet<QByteArray> storedNames(int compression, bool encrypted, const QByteArray& stamp = QByteArray())
    {
        QSet<QByteArray> names;
        const QByteArray bf = encrypted ? ".bf" : "";
        const QByteArray base = stamp.isEmpty() ? m_dest : m_dest + '/' + stamp;
        if (compression == 1) {
            const QByteArray zip = scratchPath("single.zip");
            testsupport::writeFile(zip.toStdString(), plain(base + "/My Docs.zip" + bf, encrypted));
            QByteArray listing;
            testsupport::run("unzip", { "-Z1", QFile::decodeName(zip) }, &listing);
            for (const QByteArray& entry : listing.split('\n'))
                if (!entry.isEmpty())
                    names << entry.mid(m_src.size()); // the entry is the path without its leading "/"
            return names;
        }
        for (QByteArray file : filesBelow(base)) {
            if (!file.startsWith(m_src.mid(1) + '/'))
                continue; // not a copy of a source file: the archive of another run, another version
            file.chop(bf.size() + (compression == 2 ? 4 : 0));
            names << file.mid(m_src.size());
        }
        return names;
    }

    // A run that cannot store every selected file stores the others, names each file it left
    // out with its reason in the status, the log and the run window, is no success, and
    // marks its version incomplete. After a complete run at the same place (no timestamps, or
    // the same timestamp folder), the version keeps that run's copy of the file left out, the
    // single archive too (its entry kept as stored), and stays complete: the file's last
    // copy is restorable, the changed file's new one and the new file stored.
    void leftOut_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>(
            "earlier"); // 0: none; a complete run before at the same place: 1, in its timestamp folder: 2
        for (int compression : { 0, 1, 2 })
            for (const char* situation : { "missing source", "unreadable file", "line break" })
                for (int protect : { 0, 1 })
                    if (protect == 0 || QByteArray(situation).endsWith("file"))
                        QTest::addRow("compression %d, %s, %s", compression, protect ? "encrypted" : "plain", situation)
                            << compression << protect << QString(situation) << 0;
        for (int compression : { 0, 1, 2 })
            for (int protect : { 0, 1 })
                QTest::addRow("compression %d, %s, unreadable file after a complete run", compression,
                    protect ? "encrypted" : "plain")
                    << compression << protect << QString("unreadable file") << 1;
        for (int protect : { 0, 1 })
            QTest::addRow("compression 1, %s, unreadable file after a complete run in its folder",
                protect ? "encrypted" : "plain")
                << 1 << protect << QString("unreadable file") << 2;
    }

    void leftOut()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(QString, situation);
        QFETCH(int, earlier);
        LoggingEnabled = true;
        fillSet(compression, protect, earlier == 2);
        QByteArray left = m_src + "/Grüße ñ.txt";
        QString reason = "No such file or directory";
        QByteArrayList sources { m_src };
        std::unique_ptr<WithoutWriteOverride> asUser;
        if (situation == "missing source") {
            left = scratchPath("unmounted disk");
            sources << left;
        } else if (situation == "line break") {
            left = m_src + "/line\nbreak.txt";
            testsupport::writeFile(left.toStdString(), "text");
            reason = "the name holds a line break";
        }
        const BackupRun::Input input = writeSet(sources);
        QMap<QByteArray, QByteArray> stored = m_tree; // relative path: what the version holds
        if (earlier) {
            QCOMPARE(runOnce(input), BackupRun::End::Success);
            const QByteArray changed = stored.lastKey();
            stored[changed] = "changed after the complete run";
            stored["added after.txt"] = "added after the complete run";
            for (const QByteArray& relative : { changed, QByteArray("added after.txt") })
                testsupport::writeFile((m_src + '/' + relative).toStdString(), stored[relative]);
        }
        if (situation == "unreadable file") {
            QVERIFY(QFile::setPermissions(QFile::decodeName(left), {}));
            asUser = std::make_unique<WithoutWriteOverride>();
            reason = "Permission denied";
        }
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        asUser.reset();
        if (situation == "unreadable file")
            QVERIFY(QFile::setPermissions(QFile::decodeName(left), QFile::ReadOwner | QFile::WriteOwner));

        const QByteArray text = setFileText("My Docs");
        QSet<QByteArray> expected;
        for (const QByteArray& relative : stored.keys())
            if (earlier || m_src + '/' + relative != left)
                expected << relative;
        const QByteArray stamp = earlier == 2 ? keyLine(text, "LastFolder").mid(int(qstrlen("LastFolder=")))
                                              : QByteArray();
        QCOMPARE(storedNames(compression, protect, stamp), expected);

        const QString named = QString::fromUtf8(left).replace('\n', "\\n") + " (" + reason + ")";
        // A missing source is counted as a source, not as a file.
        const QString counted = (situation == "missing source" ? "1 source left out: " : "1 file(s) left out: ")
            + named;
        QCOMPARE(QString::fromUtf8(keyLine(text, "Status")),
            "Status=FAILURE (Destination1 LAN = INCOMPLETE) " + counted);
        QCOMPARE(versionLines(text).size(), 1);
        QCOMPARE(versionmarks::IsIncomplete(text, versionLines(text).first()), earlier == 0);
        QVERIFY2(lastRun().endStatus().contains(counted), qPrintable(lastRun().endStatus()));
        QCOMPARE(m_statuses.last(), lastRun().endStatus());
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        QVERIFY(log.contains(
            "Left out: \"" + named.left(named.lastIndexOf(" (")).toUtf8() + "\" (" + reason.toUtf8() + ")"));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        if (!earlier)
            return;
        const QByteArray restored = scratchPath("restored");
        std::vector<QByteArray> chosen;
        for (const QByteArray& relative : stored.keys())
            chosen.push_back(m_src + '/' + relative);
        QCOMPARE(restoreNewest("My Docs", chosen, restored), QStringList());
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            QCOMPARE(testsupport::readFile((restored + m_src + '/' + it.key()).toStdString()), it.value());
    }

    // A failed run that left files out replaces the single archive at the place only with one
    // that keeps what it held of them. Where it cannot keep them (the archive there cannot be
    // read, or the work folder has no room to merge it) the archive stays as it was, its
    // version line too, and the destination fails saying why. An archive made under the set's
    // earlier password is read with the password its version line names; of an archive with
    // one entry that cannot be read the others are kept and that one is named. The newest
    // version that holds the files left out restores their bytes of the first run. A run that
    // leaves nothing out replaces a damaged archive.
    void archiveThereKeptUnlessItsCopiesAre_data()
    {
        QTest::addColumn<int>("protect");
        QTest::addColumn<QString>("there");   // what became of the archive at the place after the first run
        QTest::addColumn<bool>("leaveOut");   // the second run leaves two files out
        QTest::addColumn<QString>("outcome"); // the second run's destination after "(Destination1 LAN = "
        QTest::newRow("encrypted, the password changed since")
            << 1 << "password changed" << true << "INCOMPLETE) 2 file(s) left out: ";
        QTest::newRow("one entry flagged encrypted")
            << 0 << "one entry encrypted" << true << "INCOMPLETE) 2 file(s) left out: ";
        QTest::newRow("cut short") << 0 << "cut short" << true
                                   << "FAILURE) the archive there could not be read: Not a zip archive; it is kept as "
                                      "it was. 2 file(s) left out: ";
        QTest::newRow("no room in the work folder")
            << 0 << "no room" << true << "FAILURE) the files left out could not be kept from the archive there: ";
        QTest::newRow("encrypted, no room in the work folder")
            << 1 << "no room" << true << "FAILURE) the files left out could not be kept from the archive there: ";
        QTest::newRow("cut short, nothing left out") << 0 << "cut short" << false << "";
    }

    void archiveThereKeptUnlessItsCopiesAre()
    {
        QFETCH(int, protect);
        QFETCH(QString, there);
        QFETCH(bool, leaveOut);
        QFETCH(QString, outcome);
        LoggingEnabled = true;
        std::unique_ptr<DiskImage> disk;
        if (there == "no room") { // the base folder, which holds the work folder, on a disk of its own
            if (const QString why = plugInNewDisk(disk, m_scratch->filePath("home.img"), "ext4",
                    QString::fromStdString(m_home->path().string()));
                !why.isEmpty())
                QSKIP(qPrintable(why));
        }
        fillSet(1, protect, false);
        BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QByteArray archive = m_dest + "/My Docs.zip" + (protect ? ".bf" : "");
        const QByteArray firstLine = versionLines(setFileText("My Docs")).value(0);
        const QByteArrayList left { m_src + "/Grüße ñ.txt", m_src + "/sub dir/naïve – x.dat" };
        if (there == "password changed") {
            input.set.BFPassword = "the password now";
        } else if (there == "one entry encrypted") {
            const QString script = QStringLiteral(
                "import sys\n"
                "data = bytearray(open(sys.argv[1], 'rb').read())\n"
                "name = sys.argv[2].encode('utf-8', 'surrogateescape')\n"
                "eocd = data.rfind(b'PK\\x05\\x06')\n"
                "p = int.from_bytes(data[eocd+16:eocd+20], 'little')\n"
                "while data[p:p+4] == b'PK\\x01\\x02':\n"
                "    n, e, c = (int.from_bytes(data[p+k:p+k+2], 'little') for k in (28, 30, 32))\n"
                "    if data[p+46:p+46+n] == name:\n"
                "        data[p+8] |= 1\n"
                "        data[int.from_bytes(data[p+42:p+46], 'little')+6] |= 1\n"
                "    p += 46 + n + e + c\n"
                "open(sys.argv[1], 'wb').write(data)\n");
            QByteArray out;
            QVERIFY2(testsupport::run("/usr/bin/python3",
                         { "-c", script, QFile::decodeName(archive), QString::fromUtf8(left.first().mid(1)) }, &out)
                    == 0,
                out.constData());
        } else if (there == "cut short") {
            QVERIFY(QFile::resize(QFile::decodeName(archive), QFileInfo(QFile::decodeName(archive)).size() / 2));
        } else if (there == "no room") { // room for one archive in the work folder, not for two
            struct statvfs st {};
            QCOMPARE(::statvfs(m_home->path().c_str(), &st), 0);
            const qint64 size = QFileInfo(QFile::decodeName(archive)).size();
            const qint64 fill = qint64(st.f_bfree) * qint64(st.f_frsize) - size * 3 / 2;
            QVERIFY(fill > 0);
            testsupport::writeFile(m_home->path() / "filler", QByteArray(fill, 'f'));
        }
        const QByteArray before = testsupport::readFile(archive.toStdString());
        if (leaveOut)
            for (const QByteArray& file : left)
                QVERIFY(QFile::setPermissions(QFile::decodeName(file), {}));
        BackupRun::End end;
        {
            WithoutWriteOverride asUser;
            end = runOnce(input);
        }
        for (const QByteArray& file : left)
            QVERIFY(QFile::setPermissions(QFile::decodeName(file), QFile::ReadOwner | QFile::WriteOwner));
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        if (!leaveOut) { // replaced whole, as by any complete run
            QCOMPARE(end, BackupRun::End::Success);
            QCOMPARE(status, QByteArray("Status=Success"));
            QCOMPARE(storedNames(1, protect), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
            return;
        }
        QCOMPARE(end, BackupRun::End::Failure);
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 LAN = " + outcome.toUtf8()), status.constData());
        const bool kept = outcome.startsWith("FAILURE");
        if (kept) { // the archive there and its line as the first run left them
            QVERIFY2(status.contains("; it is kept as it was. 2 file(s) left out: "), status.constData());
            QVERIFY2(!status.contains("/run-"), status.constData()); // the run's work folder is not named
            QVERIFY(testsupport::readFile(archive.toStdString()) == before);
            QCOMPARE(versionLines(text), QByteArrayList { firstLine });
            QVERIFY(!versionmarks::IsIncomplete(text, firstLine));
        }
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        if (there == "cut short")
            return; // nothing can be restored of it; it stays until a run that leaves nothing out
        // The entry flagged encrypted held no copy to keep: the other one is kept.
        const bool oneLost = there == "one entry encrypted";
        const QByteArray restored = scratchPath("restored");
        const std::vector<QByteArray> chosen { left.begin() + (oneLost ? 1 : 0), left.end() };
        QCOMPARE(restoreNewest("My Docs", chosen, restored), QStringList());
        for (const QByteArray& file : chosen)
            QCOMPARE(testsupport::readFile((restored + file).toStdString()), m_tree.value(file.mid(m_src.size() + 1)));
        QCOMPARE(versionmarks::IsIncomplete(text, versionLines(text).value(0)), oneLost);
        if (kept)
            return;
        const QByteArray log = testsupport::logText();
        QVERIFY(log.contains(QByteArray("Kept as stored before: ") + (oneLost ? "1" : "2") + " file(s): \""));
        QVERIFY(!oneLost || log.contains("Not kept from the archive there: \"" + left.first() + "\" ("));
    }

    // A name that fits the file system but not once ".zip" or ".bf" is added: that file is
    // left out and named, the rest of the destination is stored and recorded.
    void longNames_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<QString>("added");
        QTest::newRow("an archive per file") << 2 << 0 << ".zip";
        QTest::newRow("copies, encrypted") << 0 << 1 << ".bf";
        QTest::newRow("an archive per file, encrypted") << 2 << 1 << ".zip.bf";
    }

    void longNames()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(QString, added);
        LoggingEnabled = true;
        fillSet(compression, protect, true);
        const QByteArray left = m_src + "/sub dir/" + QByteArray(250, 'n') + ".txt"; // 254 bytes
        testsupport::writeFile(left.toStdString(), "long");
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Failure);
        QCOMPARE(storedNames(compression, protect, "-2026_03_05--14_07- My Docs"),
            QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
        const QString named = QString::fromUtf8(left) + " (the name is too long once \"" + added
            + "\" is added: " + QString::number(254 + added.size()) + " bytes, the file system holds at most 255)";
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(QString::fromUtf8(keyLine(text, "Status")),
            "Status=FAILURE (Destination1 LAN = INCOMPLETE) 1 file(s) left out: " + named);
        QCOMPARE(versionLines(text).size(), 1);
        QVERIFY(versionmarks::IsIncomplete(text, versionLines(text).first()));
        QVERIFY2(lastRun().endStatus().contains(named), qPrintable(lastRun().endStatus()));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A name that fits the file system with ".zip" (and ".bf") added, up to its limit (255 bytes
    // on ext4 and tmpfs), is stored in its archive under that name and restored from it.
    void longNamesThatFit_data()
    {
        QTest::addColumn<int>("protect");
        QTest::addColumn<int>("length"); // of the name
        for (int length = 243; length <= 251; ++length)
            QTest::addRow("%d bytes", length) << 0 << length;
        for (int length = 243; length <= 248; ++length)
            QTest::addRow("%d bytes, encrypted", length) << 1 << length;
    }

    void longNamesThatFit()
    {
        QFETCH(int, protect);
        QFETCH(int, length);
        const QByteArray folder = scratchPath("long");
        const QByteArray source = folder + '/' + QByteArray(length - 4, 'n') + ".txt";
        const QByteArray bytes = "a name of " + QByteArray::number(length) + " bytes\n";
        testsupport::writeFile(source.toStdString(), bytes);
        fillSet(2, protect, false);
        QVERIFY2(runOnce(writeSet({ folder })) == BackupRun::End::Success, qPrintable(lastRun().endStatus()));
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Success"));
        QCOMPARE(filesBelow(m_dest), QSet<QByteArray>({ source.mid(1) + ".zip" + (protect ? ".bf" : "") }));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());

        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreNewest("My Docs", { source }, restored), QStringList());
        QCOMPARE(testsupport::readFile((restored + source).toStdString()), bytes);
    }

    // However many files are left out, Status names the first few with the count and stays
    // a line the set file's readers take (they fail past 32 767 characters); the log names
    // every one.
    void manyLeftOut()
    {
        LoggingEnabled = true;
        fillSet(1, 0, false);
        const QByteArray many = m_src + "/many";
        QVERIFY(QDir().mkpath(QFile::decodeName(many)));
        const int folder = ::open(many.constData(), O_RDONLY | O_DIRECTORY);
        QVERIFY(folder >= 0);
        constexpr int kCount = 20000;
        for (int i = 0; i < kCount; ++i) { // names the run's list cannot hold
            const QByteArray name = "line\nbreak " + QByteArray::number(i) + ' ' + QByteArray(40, 'x');
            const int fd = ::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            QVERIFY(fd >= 0);
            ::close(fd);
        }
        ::close(folder);
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Failure);

        QCOMPARE(storedNames(1, false), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.size() < 4000, QByteArray::number(status.size()).constData());
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 LAN = INCOMPLETE) 20000 file(s) left out: " + many
                     + "/line\\nbreak 0 "),
            status.left(300).constData());
        QVERIFY2(status.endsWith("(the name holds a line break) and 19995 more (named in the log)"),
            status.right(300).constData());
        QVERIFY(lastRun().endStatus().size() < 4000);
        QVERIFY(versionmarks::IsIncomplete(text, versionLines(text).first()));
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        for (int i : { 0, 4999, kCount - 1 }) {
            QVERIFY2(log.contains("Left out: \"" + many + "/line\\nbreak " + QByteArray::number(i) + ' '),
                QByteArray::number(i).constData());
        }
    }

    // A folder inside a source that the run cannot enter (another user's private folder; the
    // run as an ordinary user) is left out and named like a file, and its version is marked
    // incomplete; a link to a folder is not followed, and the log names it.
    void unreadableFolderAndLinks()
    {
        fillSet(0, 0, false);
        const QByteArray secret = m_src + "/sub dir/other user's";
        testsupport::writeFile((secret + "/private.txt").toStdString(), "theirs");
        QVERIFY(QDir().mkpath(m_scratch->filePath("elsewhere")));
        testsupport::writeFile(m_scratch->filePath("elsewhere/outside.txt").toStdString(), "outside");
        QCOMPARE(::symlink(QFile::encodeName(m_scratch->filePath("elsewhere")).constData(),
                     (m_src + "/link to elsewhere").constData()),
            0);
        writeSet({ m_src });
        // The run as nobody; the private folder another user's.
        QCOMPARE(
            QProcess::execute("chown",
                { "-R", "nobody:nogroup", m_scratch->path(), QString::fromStdString(platform::baseFolder().string()) }),
            0);
        QCOMPARE(QProcess::execute("chown", { "-R", "4242:4242", QFile::decodeName(secret) }), 0);
        QVERIFY(
            QFile::setPermissions(QFile::decodeName(secret), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TMPDIR"), m_scratch->filePath(QStringLiteral("child tmp")));
        QDir().mkpath(m_scratch->filePath(QStringLiteral("child tmp")));
        QCOMPARE(QProcess::execute("chown", { "nobody:nogroup", m_scratch->filePath(QStringLiteral("child tmp")) }), 0);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral("setpriv"),
            { "--reuid=nobody", "--regid=nogroup", "--clear-groups", QStringLiteral(TARVEX_RUN_CHILD), "My Docs",
                "log" });
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 1); // no success

        QCOMPARE(storedNames(0, false), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(QString::fromUtf8(keyLine(text, "Status")),
            "Status=FAILURE (Destination1 LAN = INCOMPLETE) 1 file(s) left out: " + QString::fromUtf8(secret)
                + " (the folder cannot be read: Permission denied)");
        QCOMPARE(versionLines(text).size(), 1);
        QVERIFY(versionmarks::IsIncomplete(text, versionLines(text).first()));
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        QVERIFY(log.contains("Left out: \"" + secret + "\" (the folder cannot be read: Permission denied)"));
        QVERIFY(log.contains("Link to a folder not followed: \"" + m_src + "/link to elsewhere\""));
    }

    // A folder inside a source that the run cannot read (the superuser's power to read any folder
    // set aside, as for an ordinary user) is named by the run; the source's size is measured
    // without it, and no message box holds the run.
    void unreadableFolderRaisesNoBox()
    {
        fillSet(0, 0, false);
        const QByteArray closed = m_src + "/sub dir/closed";
        testsupport::writeFile((closed + "/inside.txt").toStdString(), "unread");
        QCOMPARE(::chmod(closed.constData(), 0), 0);
        const BackupRun::Input input = writeSet({ m_src });
        {
            WithoutWriteOverride asUser;
            QCOMPARE(runOnce(input), BackupRun::End::Failure);
        }
        QStringList boxes;
        for (const platform::ShownMessage& box : m_msgBox->shown())
            boxes << box.title + QStringLiteral(": ") + box.prompt;
        QCOMPARE(boxes, QStringList());
        qint64 total = 0;
        for (const QByteArray& bytes : std::as_const(m_tree))
            total += bytes.size();
        QByteArray line; // the source's FILES line: its path, date and size
        for (const QByteArray& l : setfile::SectionText(setFileText("My Docs"), "FILES").split('\n'))
            if (l.startsWith(m_src + '\t'))
                line = l.trimmed();
        QVERIFY2(line.endsWith('\t' + QByteArray::number(total)), line.constData());
        QVERIFY(lastRun().endStatus().contains(
            QString::fromUtf8(closed) + " (the folder cannot be read: Permission denied)"));
    }

    // What is neither a file nor a folder holds nothing to store: a link whose target is gone,
    // a socket, a named pipe and a link to it are passed over, each named in the log, and the
    // run is a success. The run is a process of its own, so that a pipe opened by mistake
    // cannot hang the test.
    void entriesPassedOver()
    {
        fillSet(0, 0, false);
        QCOMPARE(::symlink("gone.txt", (m_src + "/dangling").constData()), 0);
        const QByteArray socketPath = m_src + "/sub dir/agent.sock";
        const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        QVERIFY(size_t(socketPath.size()) < sizeof address.sun_path);
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        QCOMPARE(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        ::close(sock);
        QCOMPARE(::mkfifo((m_src + "/sub dir/pipe").constData(), 0600), 0);
        QCOMPARE(::symlink("pipe", (m_src + "/sub dir/link to pipe").constData()), 0);
        writeSet({ m_src });
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QStringLiteral(TARVEX_RUN_CHILD), { "My Docs", "log" });
        QVERIFY(child.waitForFinished(120000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0); // a success

        QCOMPARE(storedNames(0, false), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(keyLine(text, "Status"), QByteArray("Status=Success"));
        QVERIFY(!versionmarks::IsIncomplete(text, versionLines(text).first()));
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        for (const QByteArray& line : { "Link not followed (No such file or directory): \"" + m_src + "/dangling\"",
                 "Socket not backed up: \"" + socketPath + '"',
                 "Named pipe not backed up: \"" + m_src + "/sub dir/pipe\"",
                 "Link to a named pipe not followed: \"" + m_src + "/sub dir/link to pipe\"" })
            QVERIFY2(log.contains(line + "\r\n"), line.constData());
    }

    // A folder removed after its parent was read and before the run entered it: left out and
    // named, the version marked incomplete.
    void folderGoneWhileListing()
    {
        fillSet(1, 0, false);
        const QByteArray gone = m_src + "/sub dir";
        m_onStatus = [gone](const QString& text) { // the first entry of the source is shown
            if (text.startsWith("[Indexing Files]"))
                QDir(QFile::decodeName(gone)).removeRecursively();
        };
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Failure);
        QCOMPARE(storedNames(1, false), (QSet<QByteArray> { "empty file.txt", "Grüße ñ.txt" }));
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(QString::fromUtf8(keyLine(text, "Status")),
            "Status=FAILURE (Destination1 LAN = INCOMPLETE) 1 file(s) left out: " + QString::fromUtf8(gone)
                + " (the folder cannot be read: No such file or directory)");
        QVERIFY(versionmarks::IsIncomplete(text, versionLines(text).first()));
    }

    // Nothing to archive: the single-archive run says so and stores no version.
    void nothingToBackUp()
    {
        fillSet(1, 0, false);
        const QByteArray gone = scratchPath("deleted folder");
        const BackupRun::Input input = writeSet({ gone });
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        const QByteArray text = setFileText("My Docs");
        const QByteArray reason = "There was nothing to back up. 1 source left out: " + gone
            + " (No such file or directory)";
        QCOMPARE(keyLine(text, "Status"), "Status=FAILURE " + reason);
        QCOMPARE(lastRun().endStatus(), QString::fromUtf8(reason));
        QVERIFY(versionLines(text).isEmpty());
        QVERIFY(filesBelow(m_dest).isEmpty());
    }

    // Values the run cannot honour stop it before it stores anything, naming the key.
    void refusedValues_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<int>("accuracy");
        QTest::addColumn<QString>("reason");
        QTest::newRow("compression 7") << 7 << 0 << 3 << "The set's Compression=7 cannot be used: it must be 0, 1 or 2";
        QTest::newRow("protection 2") << 0 << 2 << 3 << "The set's ProtectData=2 cannot be used: it must be 0 or 1";
        QTest::newRow("accuracy 4") << 1 << 0 << 4 << "The set's Accurancy=4 cannot be used: it must be 0, 1, 2 or 3";
        QTest::newRow("accuracy -1") << 0 << 1 << -1
                                     << "The set's Accurancy=-1 cannot be used: it must be 0, 1, 2 or 3";
    }

    void refusedValues()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(int, accuracy);
        QFETCH(QString, reason);
        fillSet(0, 0, true);
        BackupRun::Input input = writeSet({ m_src });
        input.set.Compression = int16_t(compression);
        input.set.ProtectData = int16_t(protect);
        input.set.Accurancy = int16_t(accuracy);
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        QCOMPARE(lastRun().endStatus(), reason);
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(QString::fromUtf8(keyLine(text, "Status")), "Status=FAILURE " + reason);
        QVERIFY(versionLines(text).isEmpty());
        QVERIFY(filesBelow(m_dest).isEmpty());
        QVERIFY(!fs::exists(platform::baseSubFolder("data") / "My Docs.lst"));
    }

    // A full disk, at the destination or in the work folder, is named as the cause.
    void fullDisk_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("atDestination"); // else the base folder's tmp/
        QTest::addColumn<bool>("stops");         // the run ends at once: the cancelled end
        for (int compression : { 0, 1, 2 })
            QTest::addRow("compression %d, destination", compression) << compression << true << false;
        QTest::newRow("compression 1, work folder") << 1 << false << true;
        QTest::newRow("compression 2, work folder") << 2 << false << false;
    }

    void fullDisk()
    {
        QFETCH(int, compression);
        QFETCH(bool, atDestination);
        QFETCH(bool, stops);
        fillSet(compression, 0, false);
        const BackupRun::Input input = writeSet({ m_src });
        const QByteArray full = atDestination ? m_dest
                                              : QByteArray::fromStdString(platform::baseSubFolder("tmp").string());
        QVERIFY(QDir().mkpath(QFile::decodeName(full)));
        struct Mount {
            QString point;
            ~Mount() { QProcess::execute("umount", { "-l", point }); }
        } small { QFile::decodeName(full) };
        QCOMPARE(QProcess::execute("mount", { "-t", "tmpfs", "-o", "size=1m", "tmpfs", small.point }), 0);
        QCOMPARE(runOnce(input), stops ? BackupRun::End::Cancelled : BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.contains("No space left on device"), status.constData());
        QVERIFY2(lastRun().endStatus().contains("No space left on device"), qPrintable(lastRun().endStatus()));
        if (compression == 1 && !atDestination) {
            // The archive step's own texts, each with its cause.
            QVERIFY2(status.startsWith("Status=FAILURE An error occurred while zipping the files, please try again ("),
                status.constData());
            QVERIFY2(lastRun().endStatus().startsWith("Error Zipping Files - A restart might help ("),
                qPrintable(lastRun().endStatus()));
        } else {
            QVERIFY2(!status.contains("try again") && !status.contains("restart"), status.constData());
        }
        // The small files stored one by one stay as an incomplete version; the archive fits nowhere.
        const QByteArray text = setFileText("My Docs");
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), compression == 1 ? 0 : 1);
        for (const QByteArray& line : lines)
            QVERIFY(versionmarks::IsIncomplete(text, line));
    }

    // A second run without timestamps replaces the stored files. The copy of a file deleted
    // from the sources since stays on the disk, but the version no longer offers it.
    void secondRunReplaces()
    {
        fillSet(0, 0, false);
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        testsupport::writeFile((m_src + "/Grüße ñ.txt").toStdString(), "changed");
        QVERIFY(QFile::remove(QFile::decodeName(m_src + "/sub dir/naïve – x.dat")));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(testsupport::readFile((m_dest + m_src + "/Grüße ñ.txt").toStdString()), QByteArray("changed"));
        QCOMPARE(filesBelow(m_dest).size(), m_tree.size()); // no temporary names left behind
        const QByteArrayList lines = versionLines(setFileText("My Docs"));
        QCOMPARE(lines.size(), 1);
        QSet<QByteArray> all;
        for (const QByteArray& relative : m_tree.keys())
            all << m_src + '/' + relative;
        all.remove(m_src + "/sub dir/naïve – x.dat");
        QCOMPARE(offeredFiles("My Docs", lines.first()), all);
    }

    // A source file that became a folder of the same name, without timestamps: the copy of
    // the file stands where the folder goes, and the Status says which and what to do.
    void folderWhereTheBackupHoldsAFile()
    {
        fillSet(0, 0, false);
        const QByteArray source = scratchPath("project");
        testsupport::writeFile((source + "/x.dat").toStdString(), "a file");
        const BackupRun::Input input = writeSet({ source });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QVERIFY(QFile::remove(QFile::decodeName(source + "/x.dat")));
        testsupport::writeFile((source + "/x.dat/inner.txt").toStdString(), "in a folder now");
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        const QByteArray expected = "(the backup holds a file x.dat where the source now has a folder; move or delete "
            + m_dest + source + "/x.dat at the destination)";
        QVERIFY2(status.contains(expected), status.constData());
    }

    // ---- The run's own names, sources named twice, sources gone before they are read ----

    // The run writes the disk's identity through a temporary name beside it and asks the disk
    // whether it tells case apart through a probe name: a file a person keeps under either
    // name is neither written nor removed, by a run that stores its files or by one that
    // stores nothing there (whose clean-up removes the temporaries it recorded), and the
    // identity is still written at every run. A leftover a killed run wrote (a whole
    // identity) is taken up.
    void ownNamesLeaveAPersonsFiles_data()
    {
        QTest::addColumn<QByteArray>("beside");
        QTest::addColumn<bool>("stays");
        QTest::addColumn<bool>("storesNothing");
        QTest::newRow("a person's files, every file stored") << QByteArray("my notes\n") << true << false;
        QTest::newRow("a person's files, nothing stored") << QByteArray("my notes\n") << true << true;
        QTest::newRow("a killed run's identity leftover")
            << QByteArray("0123456789abcdef0123456789abcdef 7\n") << false << false;
    }

    void ownNamesLeaveAPersonsFiles()
    {
        QFETCH(QByteArray, beside);
        QFETCH(bool, stays);
        QFETCH(bool, storesNothing);
        fillSet(0, 0, false);
        const QByteArray source = scratchPath("one file");
        testsupport::writeFile((source + "/a.txt").toStdString(), "a");
        const QByteArray probe = ".case-probe-" + QByteArray::number(::getpid());
        testsupport::writeFile((m_dest + '/' + probe).toStdString(), "mine");
        testsupport::writeFile((m_dest + "/.tarvex-disk.new").toStdString(), beside);
        std::unique_ptr<WithoutWriteOverride> asUser;
        if (storesNothing) {
            QVERIFY(QFile::setPermissions(QFile::decodeName(source + "/a.txt"), {}));
            asUser = std::make_unique<WithoutWriteOverride>();
        }
        const BackupRun::Input input = writeSet({ source });
        QSet<QByteArray> expected { probe };
        if (stays)
            expected << ".tarvex-disk.new";
        if (!storesNothing)
            expected << (source + "/a.txt").mid(1);
        for (int run = 1; run <= 2; ++run) {
            const BackupRun::End end = runOnce(input);
            QVERIFY2(end == (storesNothing ? BackupRun::End::Failure : BackupRun::End::Success),
                keyLine(setFileText("My Docs"), "Status").constData());
            QCOMPARE(filesBelow(m_dest), expected);
            QCOMPARE(testsupport::readFile((m_dest + '/' + probe).toStdString()), QByteArray("mine"));
            if (stays)
                QCOMPARE(testsupport::readFile((m_dest + "/.tarvex-disk.new").toStdString()), beside);
            // The identity, written by each run: its generation counts the runs.
            const QByteArrayList identity
                = testsupport::readFile((m_dest + '/' + diskidentity::kFileName).toStdString()).split(' ');
            QCOMPARE(identity.size(), 2);
            QCOMPARE(identity.last(), QByteArray::number(run) + '\n');
        }
    }

    // A set naming a folder and a file in it (a set file edited by hand or written by an older
    // version; the editor refuses the pair) lists that file once: it is stored once in every
    // form, timestamps on, on a disk that tells case apart.
    void fileNamedTwice_data() { addEveryFormRows(); }

    void fileNamedTwice()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        fillSet(compression, protect, true);
        const QByteArray twice = m_src + "/sub dir/naïve – x.dat";
        BackupRun::Input input = writeSet({ m_src });
        input.text.replace(m_src + "\r\n</FILES>", m_src + "\r\n" + twice + "\r\n</FILES>");
        input.files << twice;
        testsupport::writeFile(setfile::SetFilePath("My Docs"), input.text);
        const BackupRun::End end = runOnce(input);
        QVERIFY2(end == BackupRun::End::Success, keyLine(setFileText("My Docs"), "Status").constData());
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Success"));
        const QByteArray stamp = "-2026_03_05--14_07- My Docs";
        QCOMPARE(storedNames(compression, protect, stamp), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
        if (compression == 1) {
            const QByteArray zip = scratchPath("single.zip");
            testsupport::writeFile(zip.toStdString(),
                plain(m_dest + '/' + stamp + "/My Docs.zip" + (protect ? ".bf" : ""), protect));
            QByteArray listing;
            testsupport::run("unzip", { "-Z1", QFile::decodeName(zip) }, &listing);
            QCOMPARE(listing.count(twice.mid(1) + '\n'), 1);
        }
        // The run's list and the version's list name the file once.
        QCOMPARE(testsupport::readFile(platform::baseSubFolder("data") / "My Docs.lst").count(twice + "\r\n"), 1);
        const QByteArrayList versions = versionLines(setFileText("My Docs"));
        QCOMPARE(versions.size(), 1);
        const std::vector<QByteArray> listed = restorelist::ReadLines(
            restorelist::VersionListPath("My Docs", versionmarks::VersionKey(versions.first())));
        QCOMPARE(std::count(listed.begin(), listed.end(), twice), 1);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // Sources spelt with "//", "/./", "x/../" or a "/" at the end (a set file edited by hand)
    // name the files they name plainly: each file is listed once and stored once, at its own
    // path, with timestamps and without.
    void sourcesSpeltAnotherWay_data()
    {
        QTest::addColumn<QByteArrayList>("sources"); // below the source tree
        QTest::addColumn<QByteArrayList>("files");   // the files stored, below it
        QTest::addColumn<bool>("timestamps");
        const QByteArrayList all { "empty file.txt", "Grüße ñ.txt", "sub dir/naïve – x.dat", "sub dir/big file.bin" };
        for (const bool timestamps : { true, false }) {
            const char* stamps = timestamps ? "timestamps" : "no timestamps";
            QTest::addRow("a folder and its subfolder after \"//\", %s", stamps)
                << QByteArrayList { "/", "//sub dir/" } << all << timestamps;
            QTest::addRow("a folder and a file in it after \"/./\", %s", stamps)
                << QByteArrayList { "/", "/./sub dir/naïve – x.dat" } << all << timestamps;
            QTest::addRow("a file after \"x/../x\", %s", stamps)
                << QByteArrayList { "/sub dir/../sub dir/naïve – x.dat" } << QByteArrayList { "sub dir/naïve – x.dat" }
                << timestamps;
        }
    }

    void sourcesSpeltAnotherWay()
    {
        QFETCH(QByteArrayList, sources);
        QFETCH(QByteArrayList, files);
        QFETCH(bool, timestamps);
        fillSet(0, 0, timestamps);
        BackupRun::Input input = writeSet({ m_src });
        QByteArray lines;
        input.files.clear();
        for (const QByteArray& source : sources) {
            lines += m_src + source + "\r\n";
            input.files << m_src + source;
        }
        input.text.replace(m_src + "\r\n</FILES>", lines + "</FILES>");
        testsupport::writeFile(setfile::SetFilePath("My Docs"), input.text);
        const BackupRun::End end = runOnce(input);
        QVERIFY2(end == BackupRun::End::Success, keyLine(setFileText("My Docs"), "Status").constData());
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Success"));
        QSet<QByteArray> stored;
        QByteArrayList listed;
        for (const QByteArray& file : files) {
            stored << (m_src + '/' + file).mid(1);
            listed << m_src + '/' + file;
        }
        const QByteArray base = timestamps ? m_dest + "/-2026_03_05--14_07- My Docs" : m_dest;
        QCOMPARE(filesBelow(base), stored);
        for (const QByteArray& file : files)
            QCOMPARE(testsupport::readFile((base + m_src + '/' + file).toStdString()), m_tree.value(file));
        QByteArrayList lastRunList = testsupport::readFile(platform::baseSubFolder("data") / "My Docs.lst").split('\n');
        lastRunList.removeAll(QByteArray());
        for (QByteArray& line : lastRunList)
            line.chop(1); // its CR
        std::sort(lastRunList.begin(), lastRunList.end());
        std::sort(listed.begin(), listed.end());
        QCOMPARE(lastRunList, listed);
    }

    // A listed file that another program deletes before the run reads it held nothing to
    // back up: it is named as gone (log, Status, run window), the run is a success with
    // warnings and its version complete, in every form; the other files are stored.
    void goneBeforeItWasRead_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<QString>("moment"); // the status at which the file is deleted
        for (int compression : { 0, 1, 2 })
            for (int protect : { 0, 1 })
                QTest::addRow("compression %d, %s", compression, protect ? "encrypted" : "plain")
                    << compression << protect
                    << (compression == 1 ? "[Compressing data" : "[Moving files to the backup location]");
        // After the run opened it, before the encryption reads it by its name.
        QTest::newRow("compression 0, encrypted, deleted before its encryption") << 0 << 1 << "[Encrypting Files]\r\n";
    }

    void goneBeforeItWasRead()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(QString, moment);
        LoggingEnabled = true;
        fillSet(compression, protect, false);
        const QByteArray gone = m_src + "/Grüße ñ.txt";
        bool deleted = false;
        deleteAtStatus(
            m_view, gone,
            [&](const QString& text) {
                return text.startsWith(moment) && (!moment.endsWith("\n") || text.endsWith(QString::fromUtf8(gone)));
            },
            deleted);
        const BackupRun::End end = runOnce(writeSet({ m_src }));
        QVERIFY(deleted);
        const QByteArray text = setFileText("My Docs");
        QVERIFY2(end == BackupRun::End::Success, keyLine(text, "Status").constData());
        const QByteArray named = "1 file(s) gone before they were read: " + gone;
        QCOMPARE(keyLine(text, "Status"), "Status=Success with warnings: " + named);
        QCOMPARE(lastRun().endStatus(), "Backup Successful with warnings: " + QString::fromUtf8(named) + "\r\n");
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        QVERIFY(log.contains("Gone before it was read: \"" + gone + '"'));
        QVERIFY(log.contains("Overall Status: Success with warnings: " + named));

        QSet<QByteArray> others;
        for (const QByteArray& relative : m_tree.keys())
            if (m_src + '/' + relative != gone)
                others << relative;
        QCOMPARE(storedNames(compression, protect), others);
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 1);
        QVERIFY(!versionmarks::IsIncomplete(text, versions.first()));
        QSet<QByteArray> offered;
        for (const QByteArray& relative : others)
            offered << m_src + '/' + relative;
        QCOMPARE(offeredFiles("My Docs", versions.first()), offered);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A plain copy's first reading trusts what the listing saw of the file only while the file
    // is still as seen: one rewritten, cut short or put in another's place between the
    // listing and its copy is stored as it is now, whole, with no warning; a folder put in its
    // place fails the file, named as not a regular file.
    void changedBetweenListingAndCopy_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("rewritten in place") << "rewritten";
        QTest::newRow("cut short") << "cut";
        QTest::newRow("another file in its place") << "replaced";
        QTest::newRow("a folder in its place") << "folder";
    }

    void changedBetweenListingAndCopy()
    {
        QFETCH(QString, change);
        fillSet(0, 0, false);
        const QByteArray path = m_src + "/sub dir/naïve – x.dat";
        QByteArray now = m_tree.value("sub dir/naïve – x.dat");
        bool changed = false;
        m_view.onStatus = [&](const QString& text) {
            if (changed || !text.startsWith(QLatin1String("[Creating Index File]")))
                return;
            changed = true;
            if (change == "rewritten") {
                std::reverse(now.begin(), now.end());
                QFile file(QFile::decodeName(path));
                QVERIFY(file.open(QIODevice::ReadWrite) && file.write(now) == now.size());
            } else if (change == "cut") {
                now.truncate(100);
                QCOMPARE(::truncate(path.constData(), 100), 0);
            } else if (change == "replaced") {
                now = randomBytes(int(now.size()));
                testsupport::writeFile((path + ".new").toStdString(), now);
                QCOMPARE(::rename((path + ".new").constData(), path.constData()), 0);
            } else {
                QCOMPARE(::unlink(path.constData()), 0);
                QCOMPARE(::mkdir(path.constData(), 0755), 0);
            }
        };
        const BackupRun::End end = runOnce(writeSet({ m_src }));
        QVERIFY(changed);
        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        const QByteArray stored = m_dest + path;
        if (change == "folder") {
            QCOMPARE(end, BackupRun::End::Failure);
            QVERIFY2(status.contains("left out: " + path + " (not a regular file)"), status.constData());
            QVERIFY(!QFileInfo::exists(QFile::decodeName(stored)));
        } else {
            QVERIFY2(end == BackupRun::End::Success, status.constData());
            QCOMPARE(status, QByteArray("Status=Success"));
            QCOMPARE(testsupport::readFile(stored.toStdString()), now);
        }
        QCOMPARE(testsupport::readFile((m_dest + m_src + "/sub dir/big file.bin").toStdString()),
            m_tree.value("sub dir/big file.bin"));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // ---- end of the run's own names, sources named twice, sources gone ----

    // The set file edited by hand while the run goes on: the write-back changes only the
    // run's own fields in the file as it is then, and the edit stays.
    void editDuringRunStays_data()
    {
        QTest::addColumn<bool>("cancelled");
        QTest::newRow("success") << false;
        QTest::newRow("cancelled end") << true;
    }

    void editDuringRunStays()
    {
        QFETCH(bool, cancelled);
        fillSet(1, 0, false);
        const BackupRun::Input input = writeSet({ m_src });
        QByteArray edited = input.text;
        edited.replace("Exclude=\r\n", "Exclude=*.tmp\r\n");
        edited.replace("</FILES>", "/home/u/added by hand\r\n</FILES>");
        QVERIFY(edited != input.text);
        m_onStatus = [&](const QString& text) {
            if (!text.startsWith(QLatin1String("[Moving files to the backup location]")) || edited.isEmpty())
                return;
            testsupport::writeFile(setfile::SetFilePath("My Docs"), edited);
            edited.clear();
            CancelRequested = cancelled;
        };
        QCOMPARE(runOnce(input), cancelled ? BackupRun::End::Cancelled : BackupRun::End::Success);
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(keyLine(text, "Exclude"), QByteArray("Exclude=*.tmp"));
        QVERIFY(setfile::SectionText(text, "FILES").contains("\r\n/home/u/added by hand\r\n"));
        QVERIFY(keyLine(text, "Status").startsWith(cancelled ? "Status=FAILURE (" : "Status=Success"));
        QCOMPARE(versionLines(text).size(), cancelled ? 0 : 1);
    }

    // A run killed where it stands (SIGKILL, as a crash or a power cut ends it) leaves the
    // earlier version whole; what it left in tmp/ and its private folder in TMPDIR go at the
    // next start, and its hidden partial copies at the destination go with the next run.
    void killedRun_data()
    {
        QTest::addColumn<QString>("stage"); // the status the run shows when it is killed
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::newRow("zipping") << "[Compressing data... please wait...]" << 1 << 0;
        QTest::newRow("encrypting") << "[Encrypting data...]" << 1 << 1;
        QTest::newRow("copying") << "[Moving files to the backup location] " << 0 << 0;
    }

    void killedRun()
    {
        QFETCH(QString, stage);
        QFETCH(int, compression);
        QFETCH(int, protect);
        testsupport::writeFile((m_src + "/sub dir/huge.bin").toStdString(), randomBytes(kHugeSize));
        fillSet(compression, protect, false);
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const auto visible = [this] {
            QMap<QByteArray, QByteArray> files;
            for (const QByteArray& f : filesBelow(m_dest))
                if (!f.split('/').last().startsWith('.'))
                    files[f] = testsupport::readFile((m_dest + '/' + f).toStdString());
            return files;
        };
        const QMap<QByteArray, QByteArray> earlier = visible();
        const QByteArray setText = setFileText("My Docs");

        QProcess child;
        qint64 pid = 0;
        QVERIFY(startRunChild(
            child, QStringLiteral(TARVEX_RUN_CHILD), "My Docs", m_scratch->filePath(QStringLiteral("child tmp")),
            [&stage](const QString& status) { return status.startsWith(stage); }, &pid));
        testsupport::killRunning(child, pid, SIGKILL);
        QVERIFY(child.waitForFinished());
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);

        QCOMPARE(visible(), earlier);
        QCOMPARE(setFileText("My Docs"), setText);
        const QDir childTmp(m_scratch->filePath(QStringLiteral("child tmp")));
        QCOMPARE(childTmp.entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1); // the run's file lists
        // What the start does with the work folders.
        QCOMPARE(workfolder::Empty(), QString());
        const QByteArray ownTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(childTmp.path()));
        modFTPBackup::RemoveAbandonedTmpDirs();
        ownTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", ownTmp);
        QCOMPARE(childTmp.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(filesBelow(QByteArray::fromStdString(platform::baseSubFolder("tmp").string())), QSet<QByteArray>());

        QCOMPARE(runOnce(input), BackupRun::End::Success);
        for (const QByteArray& f : filesBelow(m_dest))
            QVERIFY2(!f.split('/').last().startsWith('.'), f.constData());
        QCOMPARE(visible().keys(), earlier.keys()); // a ".bf" file differs from run to run
    }

    // The copies reach the disk in one flush of the destination's file system, after the last
    // of them is in place and before the version line names them; no copy and no file of the
    // work folder is flushed on its own. Seen in the system calls of a run in a child process.
    void destinationFlushedOnceBeforeTheVersionLine_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::newRow("copies") << 0 << 0;
        QTest::newRow("one archive, encrypted") << 1 << 1;
        QTest::newRow("archive per file, encrypted") << 2 << 1;
    }

    void destinationFlushedOnceBeforeTheVersionLine()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(int, compression);
        QFETCH(int, protect);
        fillSet(compression, protect, false);
        writeSet({ m_src });
        int exitCode = -1;
        const auto calls = testsupport::traceFlushesAndRenames(QStringLiteral(TARVEX_RUN_CHILD),
            { QStringLiteral("My Docs") }, &exitCode);
        QCOMPARE(exitCode, 0);
        const QByteArray setFile = QByteArray::fromStdString(setfile::SetFilePath("My Docs").string());
        int lastCopy = -1, syncs = 0, syncAt = -1, versionAt = -1;
        for (int i = 0; i < int(calls.size()); ++i) {
            const auto& [name, call] = calls[size_t(i)];
            const bool naming = name.startsWith("rename") || name.startsWith("link");
            if (naming && call.contains('<' + m_dest)) { // a copy takes its name at the destination
                lastCopy = i;
            } else if (name.startsWith("rename")
                && call.contains("\"" + setFile.mid(setFile.lastIndexOf('/') + 1) + "\"")) {
                versionAt = versionAt < 0 ? i : versionAt;
            } else if (name == "syncfs") {
                QVERIFY2(call.contains('<' + m_dest), call.constData());
                ++syncs;
                syncAt = i;
            } else if ((name == "fsync" || name == "fdatasync")
                && !call.contains('<' + m_dest + '/' + diskidentity::kFileName + '>')) {
                // The disk's identity, made once, is flushed on its own before a record names it.
                QVERIFY2(!call.contains('<' + m_dest) && !call.contains("/tmp/run-"), call.constData());
            }
        }
        QVERIFY(lastCopy >= 0);
        QCOMPARE(syncs, 1);
        QVERIFY(lastCopy < syncAt);
        QVERIFY(syncAt < versionAt);
        QCOMPARE(versionLines(setFileText("My Docs")).size(), 1);
    }

    // A run names each file of the base folder's data folder at most once (each is written
    // and flushed whole each time): the first run of a disk, and a later one that finds the
    // earlier version's folder there. Seen in the system calls of a run in a child process.
    void dataFilesWrittenOncePerRun_data()
    {
        QTest::addColumn<bool>("timestamps");
        QTest::newRow("copies") << false;
        QTest::newRow("timestamp folders") << true;
    }

    void dataFilesWrittenOncePerRun()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(bool, timestamps);
        fillSet(0, 0, timestamps);
        writeSet({ m_src });
        const QByteArray data = QByteArray::fromStdString((platform::baseFolder() / "data").string());
        for (int run = 0; run < 2; ++run) {
            int exitCode = -1;
            const auto calls = testsupport::traceFlushesAndRenames(QStringLiteral(TARVEX_RUN_CHILD),
                { QStringLiteral("My Docs") }, &exitCode);
            QCOMPARE(exitCode, 0);
            QHash<QByteArray, int> named; // per file of the data folder: how often it took its name
            for (const auto& [name, call] : calls) {
                if ((!name.startsWith("rename") && !name.startsWith("link")) || !call.trimmed().endsWith("= 0"))
                    continue; // a name taken, not one refused
                // The target is the last folder and name: ...<folder>, "name", flags) = 0
                const qsizetype folder = call.lastIndexOf("</");
                const qsizetype quote = call.indexOf('"', folder);
                const QByteArray target = call.mid(quote + 1, call.indexOf('"', quote + 1) - quote - 1);
                if (call.mid(folder + 1, call.indexOf('>', folder) - folder - 1) == data && !target.startsWith('.'))
                    ++named[target];
            }
            QVERIFY(named.contains("version-disks.ini"));
            for (auto file = named.cbegin(); file != named.cend(); ++file)
                QVERIFY2(file.value() == 1,
                    qPrintable(QStringLiteral("run %1: %2 named %3 times")
                                   .arg(run + 1)
                                   .arg(QString::fromUtf8(file.key()))
                                   .arg(file.value())));
        }
    }

    // With logging on, the log's lines do not look the time zone up again each: a run that
    // logs looks at it as often as one that does not.
    void loggingLooksTheZoneUpOnce()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        fillSet(0, 0, false);
        writeSet({ m_src });
        QTemporaryDir traced;
        const QString asan = testsupport::asanOptionsWithoutLeakCheck();
        int looks[2] = {};
        for (const bool logging : { false, true }) {
            const QString trace = traced.filePath(logging ? QStringLiteral("logging") : QStringLiteral("quiet"));
            QStringList args { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), trace,
                QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-e"),
                QStringLiteral("trace=%file"), QStringLiteral("-E"), QStringLiteral("ASAN_OPTIONS=") + asan,
                QStringLiteral(TARVEX_RUN_CHILD), QStringLiteral("My Docs") };
            if (logging)
                args << QStringLiteral("log");
            QCOMPARE(testsupport::run(QStringLiteral("strace"), args), 0);
            looks[logging] = int(testsupport::readFile(trace.toStdString()).count("\"/etc/localtime\""));
        }
        QVERIFY(testsupport::readFile(platform::baseFolder() / "status.log").count("\r\n") > 10);
        QVERIFY2(looks[1] <= looks[0] + 1,
            qPrintable(QStringLiteral("%1 looks, logging %2").arg(looks[0]).arg(looks[1])));
    }

    void storedFileCostsItsCalls_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<QByteArray>("exclude"); // the set's exclude masks
        QTest::addColumn<double>("most");        // system calls a file
        // The file met in its folder, opened, read once and looked at after the read, a
        // nameless file written, given its time and linked, both closed, its line in the run's
        // record: 11, and a little over for what the event loop does now and then.
        QTest::newRow("copies") << 0 << QByteArray() << 11.5;
        // The same with the first file left out by a mask: the others keep their listing's state.
        QTest::newRow("copies, the first file excluded") << 0 << QByteArray("*/file 0") << 11.5;
        // The file met in its folder and found readable (looked at, opened, closed); then, as
        // the archive is written, looked at, opened, looked at, read, looked at and closed,
        // and its entry written, with libzip's own seeks and reads of the archive: 18; and more
        // over than for copies, as the archive's run takes longer a file: the event loop's and
        // the mount table's looks (read again when other disks come and go) come with the time.
        QTest::newRow("one archive") << 1 << QByteArray() << 19.3;
    }

    // What a stored file costs in system calls, counted as the difference between runs over
    // 200 and 400 files in a process of their own, which leaves out the start and the end.
    void storedFileCostsItsCalls()
    {
        QFETCH(int, compression);
        QFETCH(QByteArray, exclude);
        QFETCH(double, most);
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        fillSet(compression, 0, false);
        NewSet.Exclude = exclude;
        const int excluded = exclude.isEmpty() ? 0 : 1;
        long calls[2] = {};
        for (const int count : { 200, 400 }) {
            const QByteArray tree = m_src + QByteArray::number(count);
            for (int i = 0; i < count; ++i)
                testsupport::writeFile((tree + "/d/file " + QByteArray::number(i)).toStdString(),
                    QByteArray(4096, char('a' + i % 26)));
            writeSet({ tree });
            int exitCode = -1;
            calls[count == 400] = testsupport::countCalls(QStringLiteral(TARVEX_RUN_CHILD),
                { QStringLiteral("My Docs"), QStringLiteral("quiet") }, &exitCode);
            QCOMPARE(exitCode, 0);
            if (compression == 1)
                QCOMPARE(storedNames(1, false).size(), qsizetype(count));
            else
                QCOMPARE(filesBelow(m_dest + tree + "/d").size(), count - excluded);
        }
        QVERIFY(calls[0] > 0);
        const double perFile = double(calls[1] - calls[0]) / 200;
        QVERIFY2(perFile < most, qPrintable(QStringLiteral("%1 calls a file").arg(perFile)));
    }

    // The version line is written only once the version's files are in place: while any of
    // them is still complete under its temporary name, the set file holds no new line.
    void versionLineAfterTheFiles_data()
    {
        QTest::addColumn<int>("compression");
        QTest::newRow("copies") << 0;
        QTest::newRow("one archive") << 1;
        QTest::newRow("an archive per file") << 2;
    }

    void versionLineAfterTheFiles()
    {
        QFETCH(int, compression);
        fillSet(compression, 0, true);
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QDateTime first = m_clock.now();
        const auto clockBack = qScopeGuard([&] { m_clock.set(first); }); // the other tests' time
        m_clock.set(first.addSecs(3600));
        int renames = 0;
        QList<qsizetype> linesSeen;
        platform::setBeforeRenameHook([&](const std::filesystem::path& target, const std::filesystem::path&) {
            if (!QByteArray::fromStdString(target.native()).startsWith("/proc/self/fd/"))
                return; // the set's own files, not the copies into the opened destination
            ++renames;
            linesSeen << versionLines(setFileText("My Docs")).size();
        });
        const BackupRun::End end = runOnce(input);
        platform::setBeforeRenameHook(nullptr);
        QCOMPARE(end, BackupRun::End::Success);
        QCOMPARE(renames, compression == 1 ? 1 : m_tree.size());
        QCOMPARE(linesSeen, QList<qsizetype>(renames, 1));
        QCOMPARE(versionLines(setFileText("My Docs")).size(), 2);
    }

    // Files that look like the temporary files of an ended copy, but that no record of a run
    // names (a person's own hidden files), stay where they are.
    void lookAlikeTemporariesStay()
    {
        fillSet(0, 0, false);
        const QByteArray folder = m_dest + m_src;
        const QByteArrayList planted { folder + "/.Grüße ñ.txt.mine", folder + "/.other.txt.Ab12Cd",
            folder + "/Grüße ñ.txt.Ab12Cd", folder + "/.Grüße ñ.txt.Ab12Cd", folder + "/sub dir/.big file.bin.x9Y8z7" };
        for (const QByteArray& path : planted)
            testsupport::writeFile(path.toStdString(), "partial");
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Success);
        endedruns::Settle();
        QSet<QByteArray> expected;
        for (const QByteArray& relative : m_tree.keys())
            expected << (m_src + '/' + relative).mid(1);
        for (const QByteArray& path : planted)
            expected << path.mid(m_dest.size() + 1);
        QCOMPARE(filesBelow(m_dest), expected);
    }

    void rotationOneTakesOneDestinationInTurn()
    {
        fillSet(1, 0, false, 3);
        NewSet.CurrentDestination = 3;
        BackupRun::Input input = writeSet({ m_src });
        input.set.CurrentDestination = 3;
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QVERIFY(filesBelow(m_dest).isEmpty());
        QVERIFY(filesBelow(m_dest + "2").isEmpty());
        QCOMPARE(filesBelow(m_dest + "3"), QSet<QByteArray>({ "My Docs.zip" }));
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(keyLine(text, "CurrentDestination"), QByteArray("CurrentDestination=1"));
        QCOMPARE(versionLines(text).size(), 1);
        QVERIFY(versionLines(text).at(0).startsWith("LAN|" + m_dest + "3/|"));

        // The next run, from the set as stored, takes destination 1.
        input.text = text;
        input.set.CurrentDestination = 1;
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(filesBelow(m_dest), QSet<QByteArray>({ "My Docs.zip" }));
        QCOMPARE(keyLine(setFileText("My Docs"), "CurrentDestination"), QByteArray("CurrentDestination=2"));
    }

    void rotationTwoVisitsAll()
    {
        fillSet(1, 1, true, 3);
        NewSet.RotationType = 2;
        BackupRun::Input input = writeSet({ m_src });
        input.set.CurrentDestination = 2; // rotation 2 always starts at 1
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        for (const QByteArray& folder : { m_dest, m_dest + "2", m_dest + "3" })
            QCOMPARE(filesBelow(folder), QSet<QByteArray>({ "-2026_03_05--14_07- My Docs/My Docs.zip.bf" }));
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(keyLine(text, "CurrentDestination"), QByteArray("CurrentDestination=1"));
        QCOMPARE(keyLine(text, "Status"), QByteArray("Status=Success"));
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 3);
        QVERIFY(versions.at(0).startsWith("LAN|" + m_dest + "3/-2026_03_05--14_07- My Docs|"));
        QVERIFY(versions.at(2).startsWith("LAN|" + m_dest + "/-2026_03_05--14_07- My Docs|"));
        // The set file was written after every destination: its backup copy holds the second.
        QCOMPARE(versionLines(testsupport::readFile(setfile::SetFilePath("My Docs").string() + ".bak")).size(), 2);
    }

    // Destination 2 fails: its reason names it, the others keep their real results, and the
    // run's status is not "Success" even though the last destination succeeded.
    void rotationTwoNamesEachResult()
    {
        fillSet(0, 0, false, 3);
        NewSet.RotationType = 2;
        const BackupRun::Input input = writeSet({ m_src });
        QVERIFY(QDir().mkpath(QFile::decodeName(m_dest + "2")));
        QVERIFY(QFile::setPermissions(QFile::decodeName(m_dest + "2"), QFile::ReadOwner | QFile::ExeOwner));
        WithoutWriteOverride asUser;
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 LAN = Success) (Destination2 LAN = FAILURE) 4 file(s) "
                                   "could not be copied to "
                     + m_dest + "2: ")
                && status.endsWith(" (Destination3 LAN = Success)"),
            status.constData());
        const QByteArrayList versions = versionLines(text);
        QCOMPARE(versions.size(), 2);
        QVERIFY(versions.at(0).startsWith("LAN|" + m_dest + "3/|"));
        QVERIFY(versions.at(1).startsWith("LAN|" + m_dest + "/|"));
        QVERIFY(lastRun().endStatus().startsWith(
            "(Destination1 LAN = Success) (Destination2 LAN = FAILURE) 4 file(s) could not be copied to "));
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
    }

    // A file stands where a plain copy's folder must go: the files left out name the cause
    // as the path error it is.
    // A set named "Data" whose destination folder, also "Data", refuses the archive: the
    // failure line, which names the folder before a colon, is in the log as it is in Status.
    void failureOfASetNamedDataIsLogged()
    {
        fillSet(1, 0, false);
        NewSet.ItemName = "Data";
        NewSet.ZIPName = "Data.zip";
        const QByteArray folder = scratchPath("Data");
        NewSet.Dest(1).LocalFolder = folder;
        const BackupRun::Input input = writeSet({ m_src });
        QVERIFY(QDir().mkpath(QFile::decodeName(folder)));
        QVERIFY(QFile::setPermissions(QFile::decodeName(folder), QFile::ReadOwner | QFile::ExeOwner));
        LoggingEnabled = true;
        {
            WithoutWriteOverride asUser;
            QCOMPARE(runOnce(input), BackupRun::End::Failure);
        }
        const QByteArray status = keyLine(setFileText("Data"), "Status").mid(qstrlen("Status="));
        QVERIFY2(
            status.startsWith("FAILURE (Destination1 LAN = FAILURE) 1 file(s) could not be copied to " + folder + ": "),
            status.constData());
        QVERIFY2(testsupport::logText().contains(" Backup Complete: " + status + "\r\n"),
            testsupport::logText().constData());
    }

    void fileInTheWayOfAFolder()
    {
        fillSet(0, 0, false);
        QVERIFY(QDir().mkpath(QFile::decodeName(m_dest)));
        testsupport::writeFile((m_dest + '/' + m_src.split('/').at(1)).toStdString(), "in the way");
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Failure);
        QVERIFY2(lastRun().copyErrors().startsWith("Error 76 Not a directory ("), qPrintable(lastRun().copyErrors()));
    }

    // Thirty destinations fail, each naming files with long names: the Status keeps its
    // beginning and each destination with its count of files, and stays far below what a set
    // file's line may hold; the log names every file.
    void manyFailedDestinations()
    {
        const QByteArray longName = QByteArray(180, 'n');
        for (int i = 0; i < 2; ++i)
            testsupport::writeFile((m_src + '/' + longName + QByteArray::number(i)).toStdString(), "x");
        fillSet(0, 0, false, BackupSetRecord::kMaxDestinations);
        NewSet.RotationType = 2;
        QByteArrayList folders;
        for (int n = 1; n <= BackupSetRecord::kMaxDestinations; ++n) {
            folders << scratchPath("backup target ") + QByteArray::number(n) + ' ' + longName;
            NewSet.Dest(n).LocalFolder = folders.last();
            // A file where the copies' folder would be: every copy fails.
            testsupport::writeFile((folders.last() + '/' + m_src.split('/').at(1)).toStdString(), "in the way");
        }
        LoggingEnabled = true;
        QCOMPARE(runOnce(writeSet({ m_src })), BackupRun::End::Failure);

        const QByteArray status = keyLine(setFileText("My Docs"), "Status");
        QVERIFY2(status.size() < 16000, QByteArray::number(status.size()).constData());
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 LAN = FAILURE) 6 file(s) could not be copied to "
                     + folders[0] + ": "),
            status.left(300).constData());
        for (int n = 1; n <= BackupSetRecord::kMaxDestinations; ++n) {
            QVERIFY2(status.contains("(Destination" + QByteArray::number(n)
                         + " LAN = FAILURE) 6 file(s) could not be "
                           "copied to "
                         + folders[n - 1]),
                QByteArray::number(n).constData());
        }
        const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
        for (const QByteArray& folder : std::as_const(folders))
            for (int i = 0; i < 2; ++i)
                QVERIFY(log.contains("Not copied: " + m_src + '/' + longName + QByteArray::number(i)
                    + ": Not a directory (" + folder + m_src + ")\r\n"));
    }

    void readOnlyTargetKeepsThePreviousVersion()
    {
        fillSet(0, 0, false);
        const BackupRun::Input input = writeSet({ m_src });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QByteArray afterFirst = setFileText("My Docs");
        QMap<QByteArray, QByteArray> stored;
        for (const QByteArray& f : filesBelow(m_dest))
            stored[f] = testsupport::readFile((m_dest + '/' + f).toStdString());

        testsupport::writeFile((m_src + "/Grüße ñ.txt").toStdString(), "new text");
        QProcess::execute("chmod", { "-R", "a-w", QFile::decodeName(m_dest) });
        WithoutWriteOverride asUser;
        BackupRun::Input again = input;
        again.text = afterFirst;
        QCOMPARE(runOnce(again), BackupRun::End::Failure);
        QVERIFY2(lastRun().copyErrors().startsWith("Error 70 "), qPrintable(lastRun().copyErrors()));
        QVERIFY(lastRun().copyErrors().contains("\r\nFile: " + QString::fromUtf8(m_src) + "/Grüße ñ.txt\r\n\r\n"));
        QVERIFY(lastRun().endStatus().contains(lastRun().copyErrors()));
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith(
                     "Status=FAILURE (Destination1 LAN = FAILURE) 4 file(s) could not be copied to " + m_dest + ": "),
            status.constData());
        for (const QByteArray& relative : m_tree.keys()) // each file with its cause and the path it concerns
            QVERIFY2(status.contains(
                         m_src + '/' + relative + ": Permission denied (" + m_dest + m_src + '/' + relative + ')'),
                relative.constData());
        QCOMPARE(versionLines(text), versionLines(afterFirst)); // no version line for a failure
        for (auto it = stored.begin(); it != stored.end(); ++it)
            QCOMPARE(testsupport::readFile((m_dest + '/' + it.key()).toStdString()), it.value());
        QCOMPARE(filesBelow(m_dest).size(), stored.size());
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("when"); // the status at which Cancel is pressed
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("keepsList"); // the last-run list was already written
        QTest::newRow("during listing") << "[Indexing Files]" << 1 << false;
        QTest::newRow("during archiving") << "[Compressing data... please wait...]" << 1 << true;
        QTest::newRow("while encrypting per file") << "[Encrypting Files]" << 2 << true;
    }

    void cancel()
    {
        QFETCH(QString, when);
        QFETCH(int, compression);
        QFETCH(bool, keepsList);
        fillSet(compression, 1, true);
        const BackupRun::Input input = writeSet({ m_src });
        m_onStatus = [when](const QString& text) {
            if (text.startsWith(when))
                CancelRequested = true;
        };
        CurrentSet.ItemName = input.set.ItemName; // the main window shows the set: its row turns red
        testsupport::FakeMainWindowView window;
        std::vector<SetRowValues> rows;
        window.onRow = [&](const SetRowValues& values) { rows.push_back(values); };
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        QVERIFY(!rows.empty() && rows.back().stopped);
        QVERIFY(CancelRequested);
        QVERIFY(RunFinished);
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(keyLine(text, "Status"),
            QByteArray(
                compression == 1 ? "Status=FAILURE (CANCELLED)" : "Status=FAILURE (Destination1 LAN = CANCELLED)"));
        QCOMPARE(keyLine(text, "Ran"), QByteArray("Ran=-1"));
        QVERIFY(versionLines(text).isEmpty());
        QCOMPARE(fs::exists(platform::baseSubFolder("data") / "My Docs.lst"), keepsList);
        QCOMPARE(leftTemporaries(), QSet<QByteArray>());
        QCOMPARE(filesBelow(m_src), QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));
        QVERIFY(filesBelow(m_dest).isEmpty());
    }

    void masks_data()
    {
        QTest::addColumn<QByteArray>("include");
        QTest::addColumn<QByteArray>("exclude");
        QTest::addColumn<QByteArrayList>("listed");
        const QByteArrayList all { "My Report 1.doc", "a.txt", "b.DAT", "c.TXT", "d.bak", "e.old", "f.tmp" };
        const QByteArrayList noBakOld { "My Report 1.doc", "a.txt", "b.DAT", "c.TXT", "f.tmp" };
        QTest::newRow("blank inside a mask is kept") << QByteArray("My Report*.doc, *.txt") << QByteArray()
                                                     << QByteArrayList { "My Report 1.doc", "a.txt", "c.TXT" };
        QTest::newRow("empty include means every file") << QByteArray("  ") << QByteArray() << all;
        QTest::newRow("include comma and blank")
            << QByteArray("*.bak, *.old") << QByteArray() << QByteArrayList { "d.bak", "e.old" };
        QTest::newRow("include semicolon")
            << QByteArray("*.bak;*.old") << QByteArray() << QByteArrayList { "d.bak", "e.old" };
        QTest::newRow("include mixed") << QByteArray("*.bak, *.old;*.tmp") << QByteArray()
                                       << QByteArrayList { "d.bak", "e.old", "f.tmp" };
        QTest::newRow("exclude comma and blank") << QByteArray("*.*") << QByteArray("*.bak, *.old") << noBakOld;
        QTest::newRow("exclude comma") << QByteArray("*.*") << QByteArray("*.bak,*.old") << noBakOld;
        QTest::newRow("exclude semicolon") << QByteArray("*.*") << QByteArray("*.bak;*.old") << noBakOld;
        QTest::newRow("exclude mixed") << QByteArray("*.*") << QByteArray("*.bak, *.old;*.tmp;")
                                       << QByteArrayList { "My Report 1.doc", "a.txt", "b.DAT", "c.TXT" };
        QTest::newRow("exclude compares letter case")
            << QByteArray("*.*") << QByteArray("*.TXT")
            << QByteArrayList { "My Report 1.doc", "a.txt", "b.DAT", "d.bak", "e.old", "f.tmp" };
    }

    void masks()
    {
        QFETCH(QByteArray, include);
        QFETCH(QByteArray, exclude);
        QFETCH(QByteArrayList, listed);
        const QByteArray folder = scratchPath("masked");
        for (const char* name : { "My Report 1.doc", "a.txt", "b.DAT", "c.TXT", "d.bak", "e.old", "f.tmp" })
            testsupport::writeFile((folder + '/' + name).toStdString(), name);
        fillSet(0, 0, false);
        NewSet.Include = include;
        NewSet.Exclude = exclude;
        const BackupRun::Input input = writeSet({ folder });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QByteArray expected;
        for (const QByteArray& name : listed)
            expected += folder + '/' + name + "\r\n";
        QCOMPARE(testsupport::readFile(platform::baseSubFolder("data") / "My Docs.lst"), expected);
        QSet<QByteArray> sent; // what the destination received, by file name
        for (const QByteArray& path : filesBelow(m_dest))
            sent << path.mid(path.lastIndexOf('/') + 1);
        QCOMPARE(sent, QSet<QByteArray>(listed.begin(), listed.end()));
    }

    void noDestinationIsNoSuccess()
    {
        fillSet(0, 0, false, 1);
        BackupRun::Input input = writeSet({ m_src });
        input.set.DestCount = 0;
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=FAILURE The set has no destination"));
        QCOMPARE(lastRun().endStatus(), QString("The set has no destination"));
    }

    // The run works on its own copy: the set loaded in the main window changing during the
    // run does not redirect its results.
    void ownCopyOfTheSet()
    {
        fillSet(0, 0, false);
        const BackupRun::Input input = writeSet({ m_src });
        CurrentSet = BackupSetRecord();
        CurrentSet.ItemName = "Other";
        CurrentSetText = "<STATS>\r\nStatus=untouched\r\n</STATS>\r\n";
        m_onStatus = [](const QString&) {
            CurrentSet.ItemName = "Other set";
            CurrentSet.Dest(1).LocalFolder = "/nowhere";
        };
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Success"));
        QCOMPARE(CurrentSetText, QByteArray("<STATS>\r\nStatus=untouched\r\n</STATS>\r\n"));
        QVERIFY(!fs::exists(setfile::SetFilePath("Other set")));
        QCOMPARE(filesBelow(m_dest).size(), m_tree.size());
    }

    // A folder destination that would write over the sources, or below whatever folder the
    // program runs in, is refused before anything is written.
    void refusedFolders_data()
    {
        QTest::addColumn<QByteArray>("folder"); // "@" stands for the source tree
        QTest::addColumn<QString>("refusal");
        QTest::newRow("root") << QByteArray("/") << "The folder \"/\" cannot hold backups";
        QTest::newRow("the source") << QByteArray("@") << "is the source";
        QTest::newRow("the source with a trailing slash") << QByteArray("@/") << "is the source";
        QTest::newRow("relative") << QByteArray("tarvex relative backups") << "must be a full path";
    }

    // "Home folder -> ~/Backups": a backup folder inside a source (or holding one) takes the
    // set's backups run after run, and no run backs up what an earlier one stored there.
    void backupFolderInsideASource_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QByteArray>("exclude");
        QTest::addColumn<QByteArray>("folder"); // "@" stands for the source tree
        QTest::newRow("one archive") << 1 << false << QByteArray() << QByteArray("@/Backups");
        QTest::newRow("one archive, timestamps") << 1 << true << QByteArray() << QByteArray("@/Backups");
        QTest::newRow("one archive, its own exclude mask")
            << 1 << true << QByteArray("*/Backups/*") << QByteArray("@/Backups");
        QTest::newRow("copies, timestamps, deeper") << 0 << true << QByteArray() << QByteArray("@/sub dir/Backups");
        QTest::newRow("an archive per file") << 2 << false << QByteArray() << QByteArray("@/Backups/");
        QTest::newRow("holding the source") << 0 << false << QByteArray() << QByteArray("@/..");
    }

    void backupFolderInsideASource()
    {
        QFETCH(int, compression);
        QFETCH(bool, timestamps);
        QFETCH(QByteArray, exclude);
        QFETCH(QByteArray, folder);
        LoggingEnabled = true;
        fillSet(compression, 0, timestamps);
        NewSet.Exclude = exclude;
        m_dest = QFile::encodeName(QDir::cleanPath(QFile::decodeName(folder.replace("@", m_src))));
        NewSet.Dest(1).LocalFolder = folder;
        const BackupRun::Input input = writeSet({ m_src });
        const QByteArray stamp = timestamps ? QByteArray("-2026_03_05--14_07- My Docs") : QByteArray();
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QSet<QByteArray> first = storedNames(compression, false, stamp);
        QCOMPARE(first, QSet<QByteArray>(m_tree.keyBegin(), m_tree.keyEnd()));

        m_clock.advance(60 * 1000); // the second run's timestamp folder is another
        const QByteArray secondStamp = timestamps ? QByteArray("-2026_03_05--14_08- My Docs") : QByteArray();
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Success"));
        QCOMPARE(storedNames(compression, false, secondStamp), first); // nothing of the first run
        // Without timestamps the second version takes the first one's place.
        QCOMPARE(versionLines(setFileText("My Docs")).size(), timestamps ? 2 : 1);
        if (folder != m_src + "/..") {
            const QByteArray log = testsupport::readFile(platform::baseFolder() / "status.log");
            QVERIFY(log.contains("Backup folder left out: \"" + m_dest + '"'));
        }
    }

    // A backup folder inside a source is left out of the listing however the source is spelt:
    // the second run's list holds nothing of the first run's archive.
    void backupFolderLeftOutWhateverTheSpelling_data()
    {
        QTest::addColumn<QByteArray>("source"); // "@" stands for the source tree
        QTest::newRow("a doubled trailing slash") << QByteArray("@//");
        QTest::newRow("a trailing dot") << QByteArray("@/./");
        QTest::newRow("a doubled slash inside") << QByteArray("@");
    }

    void backupFolderLeftOutWhateverTheSpelling()
    {
        QFETCH(QByteArray, source);
        if (source == "@")
            source = m_src.left(m_src.lastIndexOf('/')) + '/' + m_src.mid(m_src.lastIndexOf('/'));
        source.replace("@", m_src);
        LoggingEnabled = true;
        fillSet(1, 0, false);
        m_dest = m_src + "/Backups";
        NewSet.Dest(1).LocalFolder = m_dest;
        const BackupRun::Input input = writeSet({ source });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QByteArray listed = testsupport::readFile(platform::baseSubFolder("data") / "My Docs.lst");
        QCOMPARE(listed.split('\n').size() - 1, m_tree.size());
        QVERIFY2(!listed.contains("/Backups/"), listed.constData());
    }

    // A folder that holds a source whose copies would land inside that source (folder "D",
    // source "D/D": the copy of "D/D/f.txt" is "D/D/D/f.txt") is refused before anything is
    // written; with timestamps, or into one archive, the copies land elsewhere. The person's
    // file where a copy would have landed stays as it was.
    void copiesInsideASource_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<bool>("refused");
        QTest::newRow("copies") << 0 << false << true;
        QTest::newRow("an archive per file") << 2 << false << true;
        QTest::newRow("copies into timestamp folders") << 0 << true << false;
        QTest::newRow("one archive") << 1 << false << false;
    }

    void copiesInsideASource()
    {
        QFETCH(int, compression);
        QFETCH(bool, timestamps);
        QFETCH(bool, refused);
        const QByteArray folder = scratchPath("data");
        const QByteArray source = folder + folder;
        const QByteArray person = source + folder + "/f.txt"; // where the copy of source/f.txt lands
        testsupport::writeFile((source + "/f.txt").toStdString(), "the source's file");
        testsupport::writeFile(person.toStdString(), "a person's own file");
        fillSet(compression, 0, timestamps);
        NewSet.Dest(1).LocalFolder = folder;
        const BackupRun::Input input = writeSet({ source });
        const BackupRun::End end = runOnce(input);
        QCOMPARE(testsupport::readFile(person.toStdString()), QByteArray("a person's own file"));
        QCOMPARE(end, refused ? BackupRun::End::Failure : BackupRun::End::Success);
        if (refused) {
            QVERIFY2(lastRun().endStatus().contains("holds the source"), qPrintable(lastRun().endStatus()));
            QCOMPARE(filesBelow(folder).size(), 2); // nothing written
        } else {
            QVERIFY(filesBelow(folder).size() > 2); // the run's copies or its archive beside the two files
        }
    }

    // The FILES line a run leaves for a folder source holds the folder's date and the size of
    // every file below it (hidden ones too, links to files or folders not), masks and
    // left-out folders regardless, as the folder stands once the run has stored everything:
    // also when its destinations lie inside it, and when a later destination fails or is
    // cancelled.
    void sourceFactsAfterTheRun_data()
    {
        QTest::addColumn<QByteArray>("include");
        QTest::addColumn<QByteArray>("exclude");
        QTest::addColumn<QByteArrayList>("folders"); // the destinations; "@" stands for the source tree
        QTest::addColumn<int>("cancelAt"); // the copy at whose status Cancel is pressed (6 a destination), 0: none
        QTest::addColumn<BackupRun::End>("end");
        const QByteArray none;
        const BackupRun::End success = BackupRun::End::Success;
        QTest::newRow("include mask") << QByteArray("*.txt") << none << QByteArrayList { "@ out" } << 0 << success;
        QTest::newRow("excluded sub-folder")
            << QByteArray("*.*") << QByteArray("*/sub dir/*") << QByteArrayList { "@ out" } << 0 << success;
        QTest::newRow("backup folder inside the source")
            << QByteArray("*.*") << none << QByteArrayList { "@/Backups" } << 0 << success;
        QTest::newRow("several destinations")
            << QByteArray("*.*") << none << QByteArrayList { "@ out", "@ out 2", "@ out 3" } << 0 << success;
        QTest::newRow("several destinations inside the source")
            << QByteArray("*.*") << QByteArray("*.dat") << QByteArrayList { "@/Backups", "@/sub dir/Backups" } << 0
            << success;
        QTest::newRow("the last destination fails")
            << QByteArray("*.*") << none << QByteArrayList { "@/Backups", "relative" } << 0 << BackupRun::End::Failure;
        QTest::newRow("cancelled before the second destination stored")
            << QByteArray("*.*") << none << QByteArrayList { "@/Backups", "@/Backups 2" } << 7
            << BackupRun::End::Cancelled;
        QTest::newRow("cancelled after the second destination stored a file")
            << QByteArray("*.*") << none << QByteArrayList { "@/Backups", "@/Backups 2" } << 8
            << BackupRun::End::Cancelled;
    }

    void sourceFactsAfterTheRun()
    {
        QFETCH(QByteArray, include);
        QFETCH(QByteArray, exclude);
        QFETCH(QByteArrayList, folders);
        QFETCH(int, cancelAt);
        QFETCH(BackupRun::End, end);
        fillSet(0, 0, true, int(folders.size()));
        NewSet.Include = include;
        NewSet.Exclude = exclude;
        NewSet.RotationType = folders.size() > 1 ? 2 : 1;
        for (int n = 1; n <= folders.size(); ++n)
            NewSet.Dest(n).LocalFolder = QByteArray(folders.at(n - 1)).replace("@", m_src);
        const QByteArray elsewhere = QFile::encodeName(m_scratch->filePath("elsewhere"));
        testsupport::writeFile((elsewhere + "/outside.txt").toStdString(), QByteArray(50000, 'o'));
        QCOMPARE(::symlink((elsewhere + "/outside.txt").constData(), (m_src + "/link to a file.txt").constData()), 0);
        QCOMPARE(::symlink(elsewhere.constData(), (m_src + "/sub dir/link to a folder").constData()), 0);
        testsupport::writeFile((m_src + "/.hidden").toStdString(), QByteArray(77, 'h'));
        int copies = 0;
        m_onStatus = [&](const QString& text) {
            if (text.startsWith("[Moving files to the backup location] \r\n") && ++copies == cancelAt)
                CancelRequested = true;
        };
        QCOMPARE(runOnce(writeSet({ m_src })), end);
        QVERIFY(!filesBelow(QByteArray(folders.first()).replace("@", m_src)).isEmpty()); // the first one stored

        QByteArray forDate = m_src;
        QByteArray forSize = m_src;
        const QByteArray expected = m_src + '\t' + Formats::generalNumber(modGeneral::GetFolderDate(forDate)).toLatin1()
            + '\t' + Formats::generalNumber(modGeneral::GetFolderSize(forSize)).toLatin1();
        QCOMPARE(setfile::SectionText(setFileText("My Docs"), "FILES"), "\r\n" + expected + "\r\n");
    }

    void refusedFolders()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QString, refusal);
        testsupport::writeFile((m_src + "/Grüße ñ.txt.zip").toStdString(), "the user's own file");
        const QSet<QByteArray> before = filesBelow(m_src);
        fillSet(2, 0, false);
        NewSet.Dest(1).LocalFolder = folder.replace("@", m_src);
        const BackupRun::End end = runOnce(writeSet({ m_src }));
        QDir(QStringLiteral("tarvex relative backups")).removeRecursively();
        QCOMPARE(end, BackupRun::End::Failure);
        QVERIFY2(lastRun().endStatus().contains(refusal), qPrintable(lastRun().endStatus()));
        QCOMPARE(filesBelow(m_src), before);
        QCOMPARE(testsupport::readFile((m_src + "/Grüße ñ.txt.zip").toStdString()), QByteArray("the user's own file"));
        QVERIFY(versionLines(setFileText("My Docs")).isEmpty());
    }

    // What the run writes keeps private files private, and a restore of its output brings
    // back each file's content, mode and time: plain copies keep the source's permission bits
    // (set-ID bits dropped), archives and ".bf" files are 0600, the folders the run makes 0700.
    // Mode 0000 (a file only root reads), and set-ID bits alone, are modes like any other.
    void modesAndTimesRoundTrip_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        for (int mode : { 0600, 0644, 0755, 06755, 0000, 04000 })
            for (int compression : { 0, 1, 2 })
                for (int protect : { 0, 1 })
                    QTest::addRow("%04o, compression %d, %s", mode, compression, protect ? "encrypted" : "plain")
                        << mode << compression << protect;
    }

    void modesAndTimesRoundTrip()
    {
        QFETCH(int, mode);
        QFETCH(int, compression);
        QFETCH(int, protect);
        if (const QString why = (mode & 0444) ? QString() : rootNeededFor("reading a file no one may read");
            !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray source = scratchPath("own") + "/private.txt";
        testsupport::writeFile(source.toStdString(), "only for me\n");
        QCOMPARE(::chmod(source.constData(), mode_t(mode)), 0);
        const struct utimbuf times {
            sourceTime(), sourceTime()
        };
        ::utime(source.constData(), &times);
        fillSet(compression, protect, true);
        QCOMPARE(runOnce(writeSet({ source })), BackupRun::End::Success);

        const bool plainCopy = compression == 0 && !protect;
        const auto modeOf = [](const QByteArray& path) {
            struct stat st {};
            return ::stat(path.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        const QSet<QByteArray> stored = filesBelow(m_dest);
        QCOMPARE(stored.size(), 1);
        const QByteArray copy = m_dest + '/' + *stored.begin();
        QCOMPARE(modeOf(copy), plainCopy ? (mode & 0777) : 0600);
        if (plainCopy)
            QCOMPARE(QFileInfo(QFile::decodeName(copy)).lastModified().toSecsSinceEpoch(), qint64(sourceTime()));
        for (QByteArray folder = copy.left(copy.lastIndexOf('/')); folder.size() >= m_dest.size();
             folder = folder.left(folder.lastIndexOf('/')))
            QCOMPARE(modeOf(folder), 0700);

        // The version line the run wrote, restored to a new folder.
        const auto rows = versionlist::ParseVersionRows(
            "<VERSIONS>" + setfile::SectionText(setFileText("My Docs"), "VERSIONS") + "</VERSIONS>");
        QCOMPARE(int(rows.size()), 1);
        RestoreRequest request;
        request.setName = "My Docs";
        request.type = "1";
        request.details = rows.front().details;
        request.archivePath = rows.front().archivePath;
        request.versionKey = rows.front().key;
        request.newFolder = scratchPath("restored");
        request.compression = QByteArray::number(compression);
        request.encryption = QByteArray::number(protect);
        request.key = rows.front().password;
        request.zipName = "My Docs.zip";
        restorelist::WriteRestoreList("My Docs", { source });
        RestoreRunView view;
        RestoreRun restore(request, view);
        QCOMPARE(restore.run(), RestoreRun::End::Finished);
        QCOMPARE(restore.placed(), 1);
        const QByteArray restored = request.newFolder + source;
        QCOMPARE(testsupport::readFile(restored.toStdString()), QByteArray("only for me\n"));
        // A bare ".bf" copy holds no mode: the mode the run kept for it comes back.
        QCOMPARE(modeOf(restored), mode & 0777);
        QCOMPARE(QFileInfo(QFile::decodeName(restored)).lastModified().toSecsSinceEpoch(), qint64(sourceTime()));
    }

    // A private folder (0700) of readable files, with a folder of its own (0750) inside, in
    // every form: a restore gives each folder it makes the mode of its source folder, to a new
    // folder and at the former place; a folder that is there keeps its own mode.
    void folderModesComeBack_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<bool>("over"); // at the former place, the private folder there, or to a new folder
        for (const bool over : { false, true })
            for (const int compression : { 0, 1, 2 })
                for (const int protect : { 0, 1 })
                    QTest::addRow("%s, %s, %s",
                        compression == 0       ? "copies"
                            : compression == 1 ? "one archive"
                                               : "per file",
                        protect ? "encrypted" : "plain", over ? "at the former place" : "to a new folder")
                        << compression << protect << over;
    }

    void folderModesComeBack()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(bool, over);
        const QByteArray home = scratchPath("home");
        const QByteArray own = home + "/private";
        const std::vector<QByteArray> files { own + "/letter.txt", own + "/inner/notes.txt" };
        for (const QByteArray& file : files) {
            testsupport::writeFile(file.toStdString(), "private: " + file);
            QCOMPARE(::chmod(file.constData(), 0644), 0);
        }
        QCOMPARE(::chmod((own + "/inner").constData(), 0750), 0);
        QCOMPARE(::chmod(own.constData(), 0700), 0);
        fillSet(compression, protect, false);
        QCOMPARE(runOnce(writeSet({ home })), BackupRun::End::Success);
        if (over) { // the person opened the private folder and lost what it held
            std::filesystem::remove_all((own + "/inner").toStdString());
            std::filesystem::remove(files.front().toStdString());
            QCOMPARE(::chmod(own.constData(), 0755), 0);
        }

        const QByteArray restored = over ? QByteArray() : scratchPath("restored");
        QCOMPARE(restoreNewest("My Docs", files, restored), QStringList());
        const auto modeOf = [](const QByteArray& path) {
            struct stat st {};
            return ::stat(path.constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        for (const QByteArray& file : files) {
            QCOMPARE(testsupport::readFile((restored + file).toStdString()), "private: " + file);
            QCOMPARE(modeOf(restored + file), 0644);
        }
        QCOMPARE(modeOf(restored + own), over ? 0755 : 0700);
        QCOMPARE(modeOf(restored + own + "/inner"), 0750);
    }

    // A file last changed after January 2038, which the archive's Unix time field cannot hold,
    // keeps its date in the one archive and in one archive per file: Info-ZIP's unzip lists and
    // extracts it with that date, and a restore gives it back (to the 2 seconds a ZIP date holds).
    // A date after 2107, which no DOS date holds, is stored as the last one it holds.
    void timeAfter2038_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<QDateTime>("modified");
        QTest::addColumn<QDateTime>("stored");
        const QDateTime in2040(QDate(2040, 6, 15), QTime(12, 34, 57));
        const QDateTime in2200(QDate(2200, 1, 1), QTime(8, 0));
        const QDateTime lastDos(QDate(2107, 12, 31), QTime(23, 59, 58));
        QTest::newRow("one archive") << 1 << in2040 << in2040;
        QTest::newRow("one archive per file") << 2 << in2040 << in2040;
        QTest::newRow("one archive, after 2107") << 1 << in2200 << lastDos;
        QTest::newRow("one archive per file, after 2107") << 2 << in2200 << lastDos;
    }

    void timeAfter2038()
    {
        QFETCH(int, compression);
        QFETCH(QDateTime, modified);
        QFETCH(QDateTime, stored);
        const QByteArray folder = scratchPath("plans");
        const QByteArray source = folder + "/" + QByteArray::number(modified.date().year()) + ".txt";
        testsupport::writeFile(source.toStdString(), "for later\n");
        const struct utimbuf times {
            time_t(modified.toSecsSinceEpoch()), time_t(modified.toSecsSinceEpoch())
        };
        QCOMPARE(::utime(source.constData(), &times), 0);
        fillSet(compression, 0, false);
        QVERIFY2(runOnce(writeSet({ folder })) == BackupRun::End::Success, qPrintable(lastRun().endStatus()));
        const qint64 when = stored.toSecsSinceEpoch();
        const auto near = [when](const QByteArray& path) {
            const qint64 got = QFileInfo(QFile::decodeName(path)).lastModified().toSecsSinceEpoch();
            return got <= when && got >= when - 2 ? QByteArray() : path + " dated " + QByteArray::number(got);
        };

        const QByteArray archive = compression == 1 ? m_dest + "/My Docs.zip" : m_dest + source + ".zip";
        QByteArray listing;
        QCOMPARE(testsupport::run("unzip", { "-l", QFile::decodeName(archive) }, &listing), 0);
        QVERIFY2(listing.contains(stored.toString("yyyy-MM-dd hh:mm").toLatin1()), listing.constData());
        const QByteArray unzipped = scratchPath("unzipped");
        QCOMPARE(
            testsupport::run("unzip", { "-q", "-o", QFile::decodeName(archive), "-d", QFile::decodeName(unzipped) }),
            0);
        // The entry is the path without its leading "/". Info-ZIP's unzip lists a date after
        // 2100 as it is but gives the file a day more (it counts 2100 as a leap year).
        if (stored.date().year() < 2100)
            QCOMPARE(near(unzipped + source), QByteArray());

        const QByteArray restored = scratchPath("restored");
        QCOMPARE(restoreNewest("My Docs", { source }, restored), QStringList());
        QCOMPARE(near(restored + source), QByteArray());
    }

    void oneRunAtATime()
    {
        fillSet(0, 0, false);
        const BackupRun::Input input = writeSet({ m_src });
        platform::RunGuard other(QStringLiteral("restore"));
        QCOMPARE(runOnce(input), BackupRun::End::Busy);
        QVERIFY(filesBelow(m_dest).isEmpty());
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Never ran"));
    }

    // A run ended during a large copy. By SIGTERM it cancels: what it stored stays as an
    // incomplete version, with no partial copy. By SIGKILL the same, written at the next start
    // or run from its record in the base folder. The earlier version stays whole either way.
    void endedDuringALargeCopy_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("after"); // what comes after a kill: a start or a run
        QTest::newRow("SIGTERM") << int(SIGTERM) << QString();
        QTest::newRow("SIGKILL, then a start") << int(SIGKILL) << QStringLiteral("start");
        QTest::newRow("SIGKILL, then a run") << int(SIGKILL) << QStringLiteral("run");
    }

    void endedDuringALargeCopy()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(int, signal);
        QFETCH(QString, after);
        // The large file is a source of its own, listed after the small ones, so that the run
        // has stored those when it ends during the large copy.
        const QByteArray big = QFile::encodeName(m_scratch->filePath("big"));
        const QByteArray huge = big + "/huge.bin";
        testsupport::writeFile(huge.toStdString(), randomBytes(kHugeSize));
        fillSet(0, 0, true);
        const BackupRun::Input input = writeSet({ m_src, big });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QSet<QByteArray> earlier = filesBelow(m_dest);
        const auto folders = [this] { // what the destination holds but the disk's identity
            QStringList entries
                = QDir(QFile::decodeName(m_dest)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            entries.removeAll(QLatin1String(diskidentity::kFileName));
            return entries;
        };
        const QStringList earlierFolders = folders();
        QCOMPARE(earlierFolders.size(), 1);

        QProcess child;
        QVERIFY(signalWhileCopying(
            child, "My Docs", m_scratch->filePath("child tmp"),
            [](const QString& status) {
                return status.startsWith(QLatin1String("[Moving files to the backup location]"))
                    && status.endsWith(QLatin1String("/huge.bin"));
            },
            m_dest, kHugeSize, signal));
        QVERIFY(child.waitForFinished(120000));
        const QByteArray text = setFileText("My Docs");
        const QByteArrayList lines = versionLines(text);
        if (signal == SIGTERM) {
            QCOMPARE(child.exitStatus(), QProcess::NormalExit);
            QCOMPARE(keyLine(text, "Status"), QByteArray("Status=FAILURE (Destination1 LAN = CANCELLED)"));
            QCOMPARE(lines.size(), 2);
            QVERIFY(versionmarks::IsIncomplete(text, lines.first())); // the newest line comes first
            QVERIFY(!versionmarks::IsIncomplete(text, lines.last()));
            QCOMPARE(folders().size(), 2);
            QByteArray ended;
            for (const QString& folder : folders())
                if (!earlierFolders.contains(folder))
                    ended = QFile::encodeName(folder);
            const QSet<QByteArray> stored = filesBelow(m_dest + '/' + ended);
            QVERIFY(!stored.isEmpty());
            for (const QByteArray& file : stored) { // whole copies only (the large one whole or not at all)
                QVERIFY2(!file.split('/').last().startsWith('.'), file.constData());
                QCOMPARE(testsupport::readFile((m_dest + '/' + ended + '/' + file).toStdString()),
                    testsupport::readFile(('/' + file).toStdString()));
            }
        } else {
            QCOMPARE(child.exitStatus(), QProcess::CrashExit);
            QCOMPARE(lines.size(), 1);
            QCOMPARE(folders().size(), 2); // the killed run's folder
            if (after == QLatin1String("start")) {
                // The kill's Status and the version it stored reach the set file in one save.
                const std::filesystem::path setFile = setfile::SetFilePath("My Docs");
                int saves = 0;
                platform::setBeforeRenameHook([&](const std::filesystem::path& target, const std::filesystem::path&) {
                    saves += target == setFile;
                });
                endedruns::Settle();
                platform::setBeforeRenameHook(nullptr);
                QCOMPARE(saves, 1);
                QVERIFY(keyLine(setFileText("My Docs"), "Status").contains("ended without finishing"));
            } else
                QCOMPARE(runOnce(input), BackupRun::End::Success); // into the earlier version's folder
            QCOMPARE(folders().size(), 2);
            for (const QString& folder : folders())
                if (!earlierFolders.contains(folder))
                    checkKeptVersion(setFileText("My Docs"), m_dest + '/' + QFile::encodeName(folder));
            for (const QByteArray& file : earlier)
                QCOMPARE(testsupport::readFile((m_dest + '/' + file).toStdString()),
                    testsupport::readFile(('/' + file.mid(file.indexOf('/') + 1)).toStdString()));
        }
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // After a kill, nothing the run stored under its final name is removed, whatever stands at
    // the destination now: a link put in place of its timestamp folder (or of a folder below
    // it) is not followed, and a file a person put under a name the run wrote stays.
    void killedRunRemovesNothingStored_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("a link in place of the timestamp folder") << "timestamp folder";
        QTest::newRow("a link in place of a folder below it") << "folder below";
        QTest::newRow("a person's file under a recorded name") << "own file";
    }

    void killedRunRemovesNothingStored()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, tamper);
        fillSet(0, 0, true);
        writeSet({ m_src, bigSource() });
        killDuringHugeCopy(m_dest);
        const QStringList stamps = QDir(QFile::decodeName(m_dest)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(stamps.size(), 1);
        const QByteArray stamp = m_dest + '/' + QFile::encodeName(stamps.first());
        const QByteArray top = m_src.mid(1, m_src.indexOf('/', 1) - 1); // the sources' first folder, "tmp"
        const QByteArray person = stamp + '/' + sourceEntry("Grüße ñ.txt");
        const QSet<QByteArray> stored = filesBelow(m_dest);
        QVERIFY(!stored.isEmpty());
        QByteArray moved = QFile::encodeName(m_scratch->filePath("moved away"));
        if (tamper == QLatin1String("timestamp folder")) {
            // Moved away by someone who can write the destination folder, and a link to the root put there.
            QVERIFY(QDir().rename(QFile::decodeName(stamp), QFile::decodeName(moved)));
            QVERIFY(QFile::link(QStringLiteral("/"), QFile::decodeName(stamp)));
            moved += '/' + top;
        } else if (tamper == QLatin1String("folder below")) {
            QVERIFY(QDir().rename(QFile::decodeName(stamp + '/' + top), QFile::decodeName(moved)));
            QVERIFY(QFile::link(QFile::decodeName('/' + top), QFile::decodeName(stamp + '/' + top)));
        } else {
            QVERIFY(QFile::remove(QFile::decodeName(person)));
            testsupport::writeFile(person.toStdString(), "a person's own file");
        }
        endedruns::Settle();
        for (auto it = m_tree.cbegin(); it != m_tree.cend(); ++it)
            QCOMPARE(testsupport::readFile((m_src + '/' + it.key()).toStdString()), it.value());
        QCOMPARE(QFileInfo(m_scratch->filePath("big/huge.bin")).size(), kHugeSize);
        if (tamper == QLatin1String("own file")) {
            QCOMPARE(testsupport::readFile(person.toStdString()), QByteArray("a person's own file"));
            QCOMPARE(filesBelow(m_dest), stored);
        } else {
            QCOMPARE(filesBelow(moved).size(), stored.size());
        }
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // A killed run's destination is away at the next start (its disk unplugged: an empty folder
    // stands where it was mounted): what it stored is a version all the same, marked
    // incomplete, and its record stays until the disk is back, where nothing stored goes.
    void killedRunDestinationAwayAtTheNextStart()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray disk = scratchPath("disk");
        QVERIFY(QDir().mkdir(QFile::decodeName(disk)));
        fillSet(0, 0, true);
        NewSet.Dest(1).LocalFolder = disk + "/backups";
        writeSet({ m_src, bigSource() });
        killDuringHugeCopy(disk);
        const QSet<QByteArray> stored = filesBelow(disk);
        QVERIFY(QDir().rename(QFile::decodeName(disk), m_scratch->filePath("disk away")));
        QVERIFY(QDir().mkdir(QFile::decodeName(disk)));
        endedruns::Settle();
        QVERIFY(!runRecords().isEmpty());
        QCOMPARE(filesBelow(disk), QSet<QByteArray>());
        QVERIFY(QDir().rmdir(QFile::decodeName(disk)));
        QVERIFY(QDir().rename(m_scratch->filePath("disk away"), QFile::decodeName(disk)));
        endedruns::Settle();
        QCOMPARE(filesBelow(disk), stored);
        const QStringList stamps
            = QDir(QFile::decodeName(disk + "/backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(stamps.size(), 1);
        const QByteArray text = setFileText("My Docs");
        QCOMPARE(versionLines(text).size(), 1);
        checkKeptVersion(text, disk + "/backups/" + QFile::encodeName(stamps.first()));
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // Two disks used in turn at one mount point, on file systems that keep no birth time and
    // number their files alike on every volume (a FUSE mount may get the same device number
    // again): a run killed on disk A, and the next start with disk B in its place, leaves B's
    // complete backup whole; A's partial copy, under the run's own temporary name, goes once A
    // is back.
    void killedOnOneDiskOfTwo_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("below"); // the destination below the mount point
        QTest::newRow("NTFS, the mount point itself") << "ntfs"
                                                      << "";
        QTest::newRow("NTFS, a folder on each disk") << "ntfs"
                                                     << "/Backups";
        QTest::newRow("exFAT, a folder on each disk") << "exfat"
                                                      << "/Backups";
    }

    void killedOnOneDiskOfTwo()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        QFETCH(QString, kind);
        QFETCH(QString, below);
        if (const QString why = rootNeededFor("mounting disk images"); !why.isEmpty())
            QSKIP(qPrintable(why));
        DiskImage diskA(m_scratch->filePath("a.img"), kind), diskB(m_scratch->filePath("b.img"), kind);
        if (!diskA.error().isEmpty())
            QSKIP(qPrintable(diskA.error()));
        const QString mount = m_scratch->filePath("usb");
        QVERIFY(QDir().mkpath(mount));
        fillSet(0, 0, false); // a mirror: no timestamp folders
        NewSet.Dest(1).LocalFolder = QFile::encodeName(mount + below);
        const BackupRun::Input input = writeSet({ m_src, bigSource() });
        if (const QString error = diskB.plugIn(mount); !error.isEmpty())
            QSKIP(qPrintable(error));
        if (!below.isEmpty())
            QVERIFY(QDir().mkdir(mount + below));
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QByteArray mirror = QFile::encodeName(mount + below);
        const QSet<QByteArray> whole = filesBelow(mirror);
        QCOMPARE(whole.size(), m_tree.size() + 1);
        diskB.unplug();

        QVERIFY(diskA.plugIn(mount).isEmpty());
        if (!below.isEmpty())
            QVERIFY(QDir().mkdir(mount + below));
        killDuringHugeCopy(mirror);
        const QSet<QByteArray> leftOnA = filesBelow(mirror);
        diskA.unplug();

        QVERIFY(diskB.plugIn(mount).isEmpty());
        endedruns::Settle(); // the start
        QCOMPARE(filesBelow(mirror), whole);
        for (const QByteArray& file : whole)
            QCOMPARE(testsupport::readFile((mirror + '/' + file).toStdString()),
                testsupport::readFile(('/' + file).toStdString()));
        const QByteArray text = setFileText("My Docs");
        // B's complete mirror, still complete, and beside it what the killed run stored on A,
        // as A's own incomplete version: one folder, two disks, a version each.
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(std::count_if(lines.begin(), lines.end(),
                     [&](const QByteArray& line) { return versionmarks::IsIncomplete(text, line); }),
            1);
        QVERIFY(!runRecords().isEmpty()); // A's partial copy waits for A
        diskB.unplug();

        QVERIFY(diskA.plugIn(mount).isEmpty());
        endedruns::Settle();
        QCOMPARE(runRecords(), QSet<QByteArray>());
        QSet<QByteArray> stored = leftOnA;
        for (const QByteArray& file : leftOnA)
            if (file.split('/').last().startsWith('.'))
                stored.remove(file); // the partial copy under its temporary name
        QVERIFY(stored.size() < leftOnA.size());
        QCOMPARE(filesBelow(mirror), stored);
        diskA.unplug();
    }

    // The same disk back under another device number (a USB disk plugged in again): what the
    // killed run stored is offered as an incomplete version and its record is settled.
    void killedThenMountedOnAnotherDevice()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        std::unique_ptr<DiskImage> disk;
        const QString mount = m_scratch->filePath("usb");
        if (const QString why = plugInScratchDisk(disk, "disk.img", QStringLiteral("ext4"), "usb"); !why.isEmpty())
            QSKIP(qPrintable(why));
        fillSet(0, 0, true);
        NewSet.Dest(1).LocalFolder = QFile::encodeName(mount + "/Backups");
        writeSet({ m_src, bigSource() });
        killDuringHugeCopy(QFile::encodeName(mount));
        // Another image takes the first device while the disk comes back, so that the disk
        // gets another one. A test beside this one may take that device first and let it go
        // again before the disk is back: then the disk is plugged in once more.
        const QString first = disk->device();
        const QString other = m_scratch->filePath("other.img");
        QCOMPARE(QProcess::execute("truncate", { "-s", "1M", other }), 0);
        bool held = false;
        const auto release = qScopeGuard([&] {
            if (held)
                QProcess::execute("losetup", { "-d", first });
        });
        for (int attempt = 0; attempt < 10 && (attempt == 0 || disk->device() == first); ++attempt) {
            disk->unplug();
            held = held || QProcess::execute("losetup", { first, other }) == 0;
            QVERIFY(disk->plugIn(mount).isEmpty());
        }
        QVERIFY(disk->device() != first);
        endedruns::Settle();
        const QStringList stamps = QDir(mount + "/Backups").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(stamps.size(), 1);
        checkKeptVersion(setFileText("My Docs"), QFile::encodeName(mount + "/Backups/" + stamps.first()));
        QCOMPARE(runRecords(), QSet<QByteArray>());
        disk->unplug();
    }

    // A run whose record cannot take a line (the base folder's disk full) stops at once with
    // the reason, and leaves nothing at its destination that neither a version line nor its
    // record names.
    void recordThatCannotBeWrittenStopsTheRun()
    {
        if (const QString why = rootNeededFor("mounting a small file system"); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray runs = QByteArray::fromStdString((platform::baseSubFolder("data") / "runs").string());
        QVERIFY(QDir().mkpath(QFile::decodeName(runs)));
        if (QProcess::execute("mount", { "-t", "tmpfs", "-o", "size=64k", "tmpfs", QFile::decodeName(runs) }) != 0)
            QSKIP("cannot mount a tmpfs");
        const auto unmount = qScopeGuard([&] { QProcess::execute("umount", { QFile::decodeName(runs) }); });
        // Room for the record's start and a few dozen of its lines.
        testsupport::writeFile((runs + "/filler").toStdString(), QByteArray(64 * 1024 - 12 * 1024, 'x'));
        const QByteArray many = scratchPath("many");
        for (int n = 0; n < 300; ++n)
            testsupport::writeFile(
                (many + "/a file with a long name to fill the record " + QByteArray::number(n)).toStdString(),
                QByteArray::number(n));
        fillSet(0, 0, true);
        const BackupRun::Input input = writeSet({ many });
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        const QByteArray text = setFileText("My Docs");
        QVERIFY2(keyLine(text, "Status").contains("Cannot record the run in the base folder: "),
            keyLine(text, "Status").constData());
        const QSet<QByteArray> stored = filesBelow(m_dest);
        QVERIFY(!stored.isEmpty());
        QVERIFY(stored.size() < 300); // it stopped where the record failed
        QCOMPARE(versionLines(text).size(), 1);
        checkKeptVersion(text, VersionLine::Parse(versionLines(text).first()).folder);
    }

    // A record that cannot be read whole is named once in the log, set aside, and stops
    // neither the start, nor a run, nor the records after it.
    void damagedRecordsStopNothing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("se");
        QTest::newRow("NUL bytes") << QByteArray(40, '\0');
        QTest::newRow("random bytes") << randomBytes(300);
        QTest::newRow("a set name of ..") << QByteArray("tarvex-run 2\nset ..\npid 12\nstart 01/02/2026%2012:00:00\n");
        QTest::newRow("a set name out of the folder")
            << QByteArray("tarvex-run 2\nset ..%2FAlpha\npid 12\nstart 01/02/2026%2012:00:00\n");
        QTest::newRow("the format before") << QByteArray("set My%20Docs\npid 12\nstart 01/02/2026%2012:00:00\nended\n");
    }

    void damagedRecordsStopNothing()
    {
        QFETCH(QByteArray, bytes);
        LoggingEnabled = true;
        fillSet(0, 0, true);
        const BackupRun::Input input = writeSet({ m_src });
        const std::filesystem::path runs = platform::baseSubFolder("data") / "runs";
        std::filesystem::create_directories(runs);
        testsupport::writeFile(runs / "100-damage.run", bytes);
        // A killed run's record behind it, of this set.
        testsupport::writeFile(runs / "101-killed.run",
            "tarvex-run 2\nset My%20Docs\npid 101\nstart 01/02/2026%2012:00:00\nplan 1 1\n");
        endedruns::Settle();
        QVERIFY(keyLine(setFileText("My Docs"), "Status").startsWith("Status=FAILURE The run of 01/02/2026 12:00:00"));
        QVERIFY(std::filesystem::exists(runs / "set-aside" / "100-damage.run"));
        endedruns::Settle();
        QCOMPARE(runRecords(), QSet<QByteArray>());
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        QCOMPARE(testsupport::logText().count("100-damage.run"), 1);
    }

    // A run killed while its second destination is copying: the next start says in the set's
    // Status that the run ended without finishing, with its time and the destination it did not
    // finish, where the first destination's "Success" stood.
    void killedRunLeavesATrace()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        fillSet(0, 0, true, 2);
        NewSet.RotationType = 2; // every destination, in turn
        writeSet({ m_src, bigSource() });
        killDuringHugeCopy(m_dest + '2', 2);
        const QByteArray before = setFileText("My Docs");
        QCOMPARE(keyLine(before, "Status"), QByteArray("Status=Success"));
        endedruns::Settle();
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE The run of ")
                && status.endsWith(" ended without finishing "
                                   "(Destination2 LAN = NOT FINISHED)"),
            status.constData());
        QVERIFY(status.contains(keyLine(text, "LastRunTime").mid(int(qstrlen("LastRunTime=")))));
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 2); // the first destination's version, complete, and the second's
        QVERIFY(!versionmarks::IsIncomplete(text, lines.last()));
        const QStringList stamps = QDir(QFile::decodeName(m_dest + '2')).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(stamps.size(), 1);
        checkKeptVersion(text, m_dest + "2/" + QFile::encodeName(stamps.first()));
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // The destination's disk is not there, or goes away during a copy (a lazy unmount): no
    // folder is made above the destination folder, nothing lands on the disk beneath the mount
    // point, and the run fails. What it stored on the disk that went away is a version marked
    // incomplete, for when that disk is back.
    void destinationAway_data()
    {
        QTest::addColumn<bool>("mounted");
        QTest::newRow("not mounted at the start") << false;
        QTest::newRow("unmounted during a copy") << true;
    }

    void destinationAway()
    {
        QFETCH(bool, mounted);
        const QByteArray point = scratchPath("mount point");
        QVERIFY(QDir().mkpath(QFile::decodeName(point)));
        fillSet(0, 0, true);
        NewSet.Dest(1).LocalFolder = point + (mounted ? "/backups" : "/disk/backups");
        const BackupRun::Input input = writeSet({ bigSource(), m_src });
        TmpfsMount disk { QFile::decodeName(point) };
        if (mounted) {
            if (!disk.mount("128m"))
                QSKIP("A file system cannot be mounted here");
            m_onStatus = [&disk](const QString& text) {
                if (disk.mounted && text.startsWith(QLatin1String("[Moving files to the backup location]"))
                    && text.endsWith(QLatin1String("/huge.bin"))) {
                    QCOMPARE(QProcess::execute("umount", { "-l", disk.point }), 0);
                    disk.mounted = false;
                }
            };
        }
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        QVERIFY(!disk.mounted);
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.contains(mounted ? "is no longer the folder written into" : "Could not create folder: "),
            status.constData());
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), mounted ? 1 : 0);
        for (const QByteArray& line : lines)
            QVERIFY(versionmarks::IsIncomplete(text, line));
        QCOMPARE(QDir(QFile::decodeName(point)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList());
    }

    // A cancel during a large copy keeps what was stored as an incomplete version that names
    // only the files stored and counts only their bytes. In the folder of an earlier complete
    // version (a run of the same minute) the folder holds one version under the cancelled
    // run's line, still complete (the cancelled run only replaced copies), naming the earlier
    // run's copies too.
    void cancelledVersionTellsWhatWasStored_data()
    {
        QTest::addColumn<bool>("earlier"); // a complete version of the same minute stands there
        QTest::newRow("first run") << false;
        QTest::newRow("second run of the minute") << true;
    }

    void cancelledVersionTellsWhatWasStored()
    {
        QFETCH(bool, earlier);
        const QByteArray after = scratchPath("after");
        testsupport::writeFile((after + "/z.txt").toStdString(), "listed after the large file");
        fillSet(0, 0, true);
        const BackupRun::Input input = writeSet({ m_src, bigSource(), after });
        if (earlier)
            QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QByteArray complete = earlier ? versionLines(setFileText("My Docs")).first() : QByteArray();
        m_onStatus = [](const QString& text) {
            if (text.startsWith(QLatin1String("[Moving files to the backup location]"))
                && text.endsWith(QLatin1String("/huge.bin")))
                CancelRequested = true;
        };
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        const QByteArray text = setFileText("My Docs");
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(versionmarks::IsIncomplete(text, lines.first()), !earlier);
        if (earlier) {
            QCOMPARE(VersionLine::Parse(lines.first()).folder, VersionLine::Parse(complete).folder);
            const QByteArray listed = testsupport::readFile(
                restorelist::VersionListPath("My Docs", versionmarks::VersionKey(lines.first())));
            for (const char* file : { "/Grüße ñ.txt", "/huge.bin", "/z.txt" })
                QVERIFY2(listed.contains(file), listed.constData());
            return;
        }
        const VersionLine version = VersionLine::Parse(lines.first());
        qint64 total = 0;
        for (const QByteArray& bytes : std::as_const(m_tree))
            total += bytes.size();
        QCOMPARE(version.size, Formats::generalNumber(double(total) / 1024.0).toLatin1());
        const QByteArray listed = testsupport::readFile(
            restorelist::VersionListPath("My Docs", versionmarks::VersionKey(lines.first())));
        QVERIFY(listed.contains("/Grüße ñ.txt"));
        QVERIFY2(!listed.contains("huge.bin") && !listed.contains("z.txt"), listed.constData());
    }

    // The destination's file system fills up. What fit stays as an incomplete version whose
    // Status names the full disk; a destination that could store nothing keeps no folder of
    // the run and no partial copy.
    void fullDestinationKeepsWhatFits_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<bool>("keeps");
        QTest::newRow("copies: the small files fit") << 0 << true;
        QTest::newRow("one archive: nothing fits") << 1 << false;
    }

    void fullDestinationKeepsWhatFits()
    {
        QFETCH(int, compression);
        QFETCH(bool, keeps);
        fillSet(compression, 0, true);
        const BackupRun::Input input = writeSet({ m_src });
        QVERIFY(QDir().mkpath(QFile::decodeName(m_dest)));
        TmpfsMount small { QFile::decodeName(m_dest) };
        if (!small.mount("1m"))
            QSKIP("A small file system cannot be mounted here");
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE (Destination1 LAN = FAILURE) ")
                && status.contains("No space left on device"),
            status.constData());
        QVERIFY2(!status.contains("/run-"), status.constData()); // no path in the run's work folder
        const QByteArrayList lines = versionLines(text);
        const QSet<QByteArray> stored = filesBelow(m_dest);
        for (const QByteArray& file : stored)
            QVERIFY2(!file.split('/').last().startsWith('.'), file.constData());
        if (keeps) {
            QCOMPARE(lines.size(), 1);
            QVERIFY(versionmarks::IsIncomplete(text, lines.first()));
            const QByteArray folder = "-2026_03_05--14_07- My Docs";
            QVERIFY(lines.first().startsWith("LAN|" + m_dest + '/' + folder + '|'));
            QVERIFY(stored.contains(folder + '/' + sourceEntry("Grüße ñ.txt")));
            QVERIFY(!stored.contains(folder + '/' + sourceEntry("sub dir/big file.bin")));
        } else {
            QVERIFY(lines.isEmpty());
            QCOMPARE(QDir(small.point).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                QStringList { QLatin1String(diskidentity::kFileName) });
        }
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // A set without timestamps killed twice before any complete run, the second time after
    // storing another file than the first: both runs stored into one folder, and the one
    // incomplete version there offers every file either stored whole.
    void killedTwiceBeforeACompleteRun()
    {
        if (const QString why = testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        const QByteArray big = bigSource();
        fillSet(0, 0, false);
        writeSet({ m_src, big });
        killDuringHugeCopy(m_dest);
        const QByteArray added = scratchPath("added");
        testsupport::writeFile((added + "/added.txt").toStdString(), "added to the set after the first run");
        fillSet(0, 0, false);
        writeSet({ added, big, m_src }); // the next run stores added.txt, then is killed at huge.bin
        killDuringHugeCopy(m_dest);
        endedruns::Settle(); // the start

        const QByteArray text = setFileText("My Docs");
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 1);
        QVERIFY(versionmarks::IsIncomplete(text, lines.first()));
        QSet<QByteArray> expected { added + "/added.txt" };
        for (const QByteArray& relative : m_tree.keys())
            expected << m_src + '/' + relative;
        QCOMPARE(offeredFiles("My Docs", lines.first()), expected);
        for (const QByteArray& file : filesBelow(m_dest)) { // whole copies, each offered
            QCOMPARE(testsupport::readFile((m_dest + '/' + file).toStdString()),
                testsupport::readFile(('/' + file).toStdString()));
            QVERIFY2(expected.contains('/' + file), file.constData());
        }
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // The destination is lost during the run after some files are stored: its folder renamed
    // away at the third copy (a disk pulled) and back after the run, or its disk failing so that
    // the flush reports an error. The run fails, and what it stored is a version marked
    // incomplete, found where its line names it; no record waits for it.
    void destinationLostDuringTheRun_data()
    {
        QTest::addColumn<QString>("loss");
        QTest::newRow("folder renamed away and back") << "renamed";
        QTest::newRow("the disk's writes fail") << "failing disk";
    }

    void destinationLostDuringTheRun()
    {
        QFETCH(QString, loss);
        const bool renamed = loss == QLatin1String("renamed");
        const QString away = m_scratch->filePath("away");
        // The failing disk: an image on a small file system that fills up, so that the disk's
        // writes fail.
        const QString hold = m_scratch->filePath("hold");
        QVERIFY(QDir().mkpath(hold));
        TmpfsMount holder { hold };
        std::unique_ptr<DiskImage> disk;
        QByteArray folder = m_dest;
        if (!renamed) {
            if (!rootNeededFor("mounting disk images").isEmpty() || !holder.mount("40m"))
                QSKIP("mounting disk images needs root");
            disk = std::make_unique<DiskImage>(hold + "/disk.img", QStringLiteral("ext4"));
            QVERIFY2(disk->error().isEmpty(), qPrintable(disk->error()));
            const QString usb = m_scratch->filePath("usb");
            QVERIFY(QDir().mkpath(usb));
            QVERIFY(disk->plugIn(usb).isEmpty());
            folder = QFile::encodeName(usb + "/Backups");
        }
        fillSet(0, 0, true);
        NewSet.Dest(1).LocalFolder = folder;
        const BackupRun::Input input = writeSet({ m_src });
        int copies = 0;
        m_onStatus = [&](const QString& text) {
            if (!text.startsWith(QLatin1String("[Moving files to the backup location]")) || ++copies != 3)
                return;
            if (renamed) {
                QVERIFY(QDir().rename(QFile::decodeName(folder), away));
                return;
            }
            QFile filler(hold + "/filler");
            QVERIFY(filler.open(QIODevice::WriteOnly));
            const QByteArray block(1 << 20, 'x');
            while (filler.write(block) == block.size()) {}
        };
        QCOMPARE(runOnce(input), BackupRun::End::Failure);
        m_onStatus = nullptr;
        if (renamed)
            QVERIFY(QDir().rename(away, QFile::decodeName(folder)));
        endedruns::Settle(); // the start
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        const QByteArray stamp = folder + "/-2026_03_05--14_07- My Docs";
        // A failed flush names the folder it flushed, with the error the disk gave.
        QVERIFY2(status.contains(renamed ? "is no longer the folder written into" : stamp + ": "), status.constData());
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(VersionLine::Parse(lines.first()).folder, stamp);
        QVERIFY(versionmarks::IsIncomplete(text, lines.first()));
        QSet<QByteArray> sources;
        for (const QByteArray& relative : m_tree.keys())
            sources << m_src + '/' + relative;
        const std::vector<QByteArray> listed = restorelist::ReadLines(
            restorelist::VersionListPath("My Docs", versionmarks::VersionKey(lines.first())));
        QCOMPARE(QSet<QByteArray>(listed.begin(), listed.end()), sources);
        if (renamed)
            checkKeptVersion(text, stamp);
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // A copy whose record cannot name it (the base folder's disk full at its first "stored"
    // line), on a disk where every new copy is written under a temporary name (NTFS through
    // FUSE): the run stops, and the copy is left under its final name only where it replaced
    // the copy that the version already there names.
    void copyTheRecordCannotName_data()
    {
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<QByteArray>("before"); // the file a complete run stored there first, if any
        QTest::addColumn<bool>("foreign");      // a file no version names stands where huge.bin goes
        QTest::addColumn<bool>("stays");
        QTest::newRow("a new name in the timestamp folder") << true << QByteArray() << false << false;
        QTest::newRow("no timestamps, over the copy the version names")
            << false << QByteArray("huge.bin") << false << true;
        QTest::newRow("no timestamps, over a file no version names")
            << false << QByteArray("small.txt") << true << false;
    }

    void copyTheRecordCannotName()
    {
        QFETCH(bool, timestamps);
        QFETCH(QByteArray, before);
        QFETCH(bool, foreign);
        QFETCH(bool, stays);
        std::unique_ptr<DiskImage> disk;
        const QString usb = m_scratch->filePath("usb");
        if (const QString why = plugInScratchDisk(disk, "ntfs.img", QStringLiteral("ntfs"), "usb"); !why.isEmpty())
            QSKIP(qPrintable(why));
        RecordFiller filler;
        QVERIFY(filler.mount());
        const QByteArray deep = deepFolder(scratchPath("big"));
        const QByteArray backups = QFile::encodeName(usb + "/Backups");
        fillSet(0, 0, timestamps);
        NewSet.Dest(1).LocalFolder = backups;
        const BackupRun::Input input = writeSet({ deep });
        QByteArrayList earlier;
        constexpr qint64 size = 16 * 1024 * 1024; // the disk holds a copy and its replacement
        if (!before.isEmpty()) {
            testsupport::writeFile((deep + '/' + before).toStdString(), randomBytes(size));
            QCOMPARE(runOnce(input), BackupRun::End::Success);
            earlier = versionLines(setFileText("My Docs"));
        }
        if (foreign)
            testsupport::writeFile((backups + deep + "/huge.bin").toStdString(), "a person's file");
        const QByteArray huge = randomBytes(size);
        testsupport::writeFile((deep + "/huge.bin").toStdString(), huge);
        filler.start("huge.bin");
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        QVERIFY(filler.filled());
        const QByteArray text = setFileText("My Docs");
        QVERIFY2(keyLine(text, "Status").contains("Cannot record the run in the base folder: "),
            keyLine(text, "Status").constData());
        QCOMPARE(versionLines(text), earlier);
        QSet<QByteArray> left;
        for (const QByteArray& file : filesBelow(backups))
            left << file.split('/').last();
        QSet<QByteArray> expected;
        if (!before.isEmpty())
            expected << before;
        if (stays) {
            expected << "huge.bin";
            QCOMPARE(testsupport::readFile((backups + deep + "/huge.bin").toStdString()), huge);
        }
        QCOMPARE(left, expected);
        QCOMPARE(runRecords(), QSet<QByteArray>());
        if (!earlier.isEmpty()) // the version there names what it holds
            QCOMPARE(offeredFiles("My Docs", earlier.first()), QSet<QByteArray>({ deep + '/' + before }));
    }

    // The base folder's disk fills up during a run, so that neither its record nor its set
    // file can take more: the run stops. Once space is freed, the next start writes into the
    // set's Status and LastRunTime that the run ended without finishing, with the cause it met,
    // names that in the log, and keeps what the run stored as an incomplete version.
    void baseFolderFullDuringTheRun()
    {
        if (const QString why = rootNeededFor("mounting a small file system"); !why.isEmpty())
            QSKIP(qPrintable(why));
        TmpfsMount base { QString::fromStdString(m_home->path().string()) };
        QVERIFY(base.mount("2m"));
        LoggingEnabled = true;
        const QByteArray many = scratchPath("many");
        for (int n = 0; n < 300; ++n)
            testsupport::writeFile((many + "/file " + QByteArray::number(n)).toStdString(), QByteArray::number(n));
        fillSet(0, 0, true);
        const BackupRun::Input input = writeSet({ many });
        const QString filler = base.point + "/filler";
        int copies = 0;
        m_onStatus = [&](const QString& text) {
            if (!text.startsWith(QLatin1String("[Moving files to the backup location]")) || ++copies != 3)
                return;
            QFile file(filler);
            QVERIFY(file.open(QIODevice::WriteOnly));
            while (file.write(QByteArray(4096, 'x')) == 4096) {}
        };
        QCOMPARE(runOnce(input), BackupRun::End::Cancelled);
        m_onStatus = nullptr;
        QCOMPARE(keyLine(setFileText("My Docs"), "Status"), QByteArray("Status=Never ran"));
        QVERIFY(QFile::remove(filler));

        endedruns::Settle(); // the start
        const QByteArray text = setFileText("My Docs");
        const QByteArray status = keyLine(text, "Status");
        QVERIFY2(status.startsWith("Status=FAILURE The run of 05/03/2026 14:07:09 ended without finishing ")
                && status.endsWith("Cannot record the run in the base folder: No space left on device"),
            status.constData());
        QCOMPARE(keyLine(text, "LastRunTime"), QByteArray("LastRunTime=05/03/2026 14:07:09"));
        QVERIFY(testsupport::logText().contains("Cannot record the run in the base folder: No space left on device"));
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 1);
        checkKeptVersion(text, VersionLine::Parse(lines.first()).folder);
        QCOMPARE(runRecords(), QSet<QByteArray>());
    }

    // Without timestamps, the newest complete version names what the sources held at its run:
    // a file deleted and one renamed since the run before are not offered and a whole restore
    // does not bring them back, while their old copies stay on the disk.
    void newestVersionHoldsItsOwnRun_data()
    {
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::newRow("copies") << 0 << 0;
        QTest::newRow("one archive per file, encrypted") << 2 << 1;
    }

    void newestVersionHoldsItsOwnRun()
    {
        QFETCH(int, compression);
        QFETCH(int, protect);
        const QByteArray home = scratchPath("home");
        for (const char* name : { "keep.txt", "gone.txt", "old-name.txt" })
            testsupport::writeFile((home + '/' + name).toStdString(), QByteArray("bytes of ") + name);
        fillSet(compression, protect, false);
        const BackupRun::Input input = writeSet({ home });
        QCOMPARE(runOnce(input), BackupRun::End::Success);
        const QSet<QByteArray> before = filesBelow(m_dest);
        QCOMPARE(before.size(), 3);
        QVERIFY(QFile::remove(QFile::decodeName(home + "/gone.txt")));
        QVERIFY(QFile::rename(QFile::decodeName(home + "/old-name.txt"), QFile::decodeName(home + "/new-name.txt")));
        QCOMPARE(runOnce(input), BackupRun::End::Success);

        const QByteArrayList lines = versionLines(setFileText("My Docs"));
        QCOMPARE(lines.size(), 1);
        QCOMPARE(offeredFiles("My Docs", lines.first()),
            QSet<QByteArray>({ home + "/keep.txt", home + "/new-name.txt" }));
        QVERIFY(filesBelow(m_dest).contains(before)); // the old copies stay

        // "Restore all" of the newest version: the paths it offers.
        const auto rows = versionlist::ParseVersionRows(
            "<VERSIONS>" + setfile::SectionText(setFileText("My Docs"), "VERSIONS") + "</VERSIONS>");
        QCOMPARE(int(rows.size()), 1);
        const QSet<QByteArray> offered = offeredFiles("My Docs", lines.first());
        restorelist::WriteRestoreList("My Docs", std::vector<QByteArray>(offered.begin(), offered.end()));
        RestoreRequest request;
        request.setName = "My Docs";
        request.type = "1";
        request.details = rows.front().details;
        request.archivePath = rows.front().archivePath;
        request.versionKey = rows.front().key;
        request.newFolder = scratchPath("restored");
        request.compression = QByteArray::number(compression);
        request.encryption = QByteArray::number(protect);
        request.key = rows.front().password;
        request.zipName = "My Docs.zip";
        RestoreRunView view;
        RestoreRun restore(request, view);
        QCOMPARE(restore.run(), RestoreRun::End::Finished);
        QCOMPARE(filesBelow(request.newFolder),
            QSet<QByteArray>({ (home + "/keep.txt").mid(1), (home + "/new-name.txt").mid(1) }));
    }

    // A home with private files and scripts backed up as copies that hold no modes, on a disk
    // that holds none (whatever its type: NTFS through FUSE from its image file takes every
    // chmod and reports 0777) or as ".bf" copies on one that does: a restore over the changed
    // files ("Yes to All") or into a new folder gives each file the mode it had at the backup, as
    // from copies that hold modes; a version whose modes were not kept (made before they were)
    // leaves each replaced file's mode as it is now. Never the mode the disk reports or the
    // private mode of a ".bf" file, never a set-ID bit, never write access for others. So also
    // when the run is killed during a large file and the next start settles it while its disk
    // is away, or while another disk, one that holds modes, stands at its mount point.
    void modesWhereCopiesHoldNone_data()
    {
        QTest::addColumn<QString>("kind"); // of the disk the copies go to; "" for the scratch folder's
        QTest::addColumn<bool>("over");    // over the changed files at their place, or to a new folder
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<bool>("kept"); // the run's modes for the version are there
        // "": the run ends; else it is killed and settled with its disk "away" or an "ext4" disk there
        QTest::addColumn<QString>("settled");
        for (const char* kind : { "exfat", "ntfs" }) {
            for (const bool over : { true, false })
                QTest::addRow("%s, %s", kind, over ? "over changed files" : "to a new folder")
                    << kind << over << 0 << 0 << true << QString();
            QTest::addRow("%s, over changed files, modes not kept", kind)
                << kind << true << 0 << 0 << false << QString();
        }
        for (const bool over : { true, false }) {
            QTest::addRow("ntfs-3g from the image file, %s", over ? "over changed files" : "to a new folder")
                << "ntfs-file" << over << 0 << 0 << true << QString();
            QTest::addRow("exfat, %s, killed, settled with the disk away",
                over ? "over changed files" : "to a new folder")
                << "exfat" << over << 0 << 0 << true << "away";
            QTest::addRow("exfat, %s, killed, settled with an ext4 disk in its place",
                over ? "over changed files" : "to a new folder")
                << "exfat" << over << 0 << 0 << true << "ext4";
            QTest::addRow("exfat, %s, one archive per file", over ? "over changed files" : "to a new folder")
                << "exfat" << over << 2 << 0 << true << QString();
            QTest::addRow("exfat, %s, one archive for all", over ? "over changed files" : "to a new folder")
                << "exfat" << over << 1 << 0 << true << QString();
            QTest::addRow("exfat, %s, encrypted copies", over ? "over changed files" : "to a new folder")
                << "exfat" << over << 0 << 1 << true << QString();
            QTest::addRow("a disk that holds modes, %s, encrypted copies",
                over ? "over changed files" : "to a new folder")
                << "" << over << 0 << 1 << true << QString();
        }
        QTest::addRow("a disk that holds modes, over changed files, encrypted copies, modes not kept")
            << "" << true << 0 << 1 << false << QString();
    }

    void modesWhereCopiesHoldNone()
    {
        QFETCH(QString, kind);
        QFETCH(bool, over);
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(bool, kept);
        QFETCH(QString, settled);
        if (const QString why = settled.isEmpty() ? QString() : testsupport::cannotTrace(); !why.isEmpty())
            QSKIP(qPrintable(why));
        std::unique_ptr<DiskImage> disk;
        if (const QString why = kind.isEmpty()
                ? QString()
                : plugInScratchDisk(disk, QStringLiteral("disk.img"), kind, QStringLiteral("disk"));
            !why.isEmpty())
            QSKIP(qPrintable(why));
        QVERIFY(QDir().mkpath(m_scratch->filePath(QStringLiteral("disk"))));
        const QByteArray home = scratchPath("home");
        // name, mode at the backup, mode the person gives it before the restore, mode restored
        const struct {
            QByteArray name;
            mode_t atBackup, now, restored;
        } files[] = {
            { ".ssh/id_key", 0600, 0644, 0600 },
            { "bin/tool.sh", 0755, 0700, 0755 },
            { "notes.txt", 0640, 0640, 0640 },
            { "locked.txt", 0600, 0400, 0600 },
            { "shared.sh", 0750, 0755, 0750 },
            { "setuid.sh", 04755, 0700, 0755 },
            { "open.txt", 0666, 0600, 0664 },
        };
        for (const auto& file : files) {
            testsupport::writeFile((home + '/' + file.name).toStdString(), "at the backup: " + file.name);
            QCOMPARE(::chmod((home + '/' + file.name).constData(), file.atBackup), 0);
        }
        m_dest = scratchPath("disk/Backups");
        fillSet(compression, protect, false);
        if (settled.isEmpty()) {
            QCOMPARE(runOnce(writeSet({ home })), BackupRun::End::Success);
        } else {
            writeSet({ home, bigSource() });
            killDuringHugeCopy(m_dest);
            disk->unplug(); // an empty folder stands at the mount point
            std::unique_ptr<DiskImage> other;
            if (settled == QLatin1String("ext4")) { // a backup disk of its own, used in turn
                QCOMPARE(plugInScratchDisk(other, QStringLiteral("other.img"), settled, QStringLiteral("disk")),
                    QString());
                QVERIFY(QDir().mkpath(QFile::decodeName(m_dest)));
            }
            endedruns::Settle();
            other.reset();
            QCOMPARE(disk->plugIn(m_scratch->filePath(QStringLiteral("disk"))), QString());
        }
        for (const auto& file : files) {
            const QByteArray path = home + '/' + file.name;
            QCOMPARE(::chmod(path.constData(), 0600), 0);
            testsupport::writeFile(path.toStdString(), "changed since");
            QCOMPARE(::chmod(path.constData(), file.now), 0);
        }

        const auto rows = versionlist::ParseVersionRows(
            "<VERSIONS>" + setfile::SectionText(setFileText("My Docs"), "VERSIONS") + "</VERSIONS>");
        QCOMPARE(int(rows.size()), 1);
        if (!kept)
            QVERIFY(std::filesystem::remove(restorelist::VersionModesPath("My Docs", rows.front().key)));
        RestoreRequest request;
        request.setName = "My Docs";
        request.type = "1";
        request.details = rows.front().details;
        request.archivePath = rows.front().archivePath;
        request.versionKey = rows.front().key;
        request.newFolder = over ? QByteArray() : scratchPath("restored");
        request.compression = QByteArray::number(compression);
        request.encryption = QByteArray::number(protect);
        request.key = rows.front().password;
        request.zipName = "My Docs.zip";
        std::vector<QByteArray> chosen;
        for (const auto& file : files)
            chosen.push_back(home + '/' + file.name);
        restorelist::WriteRestoreList("My Docs", chosen);
        class YesToAll : public RestoreRunView
        {
        public:
            int askOverwrite() override { return 8; }
        } view;
        RestoreRun restore(request, view);
        QCOMPARE(restore.run(), RestoreRun::End::Finished);
        QString failures; // what kept files from their place, for the message
        for (const RestoreRun::Failure& failure : restore.failures())
            failures += QString::fromUtf8(failure.path) + QStringLiteral(": ") + failure.reason + u'\n';
        QVERIFY2(restore.placed() == int(std::size(files)),
            qPrintable(QStringLiteral("%1 placed\n").arg(restore.placed()) + failures));
        for (const auto& file : files) {
            const QByteArray restored = request.newFolder + home + '/' + file.name;
            QCOMPARE(testsupport::readFile(restored.toStdString()), "at the backup: " + file.name);
            struct stat st {};
            QCOMPARE(::stat(restored.constData(), &st), 0);
            QCOMPARE(int(st.st_mode & 07777), int(kept ? file.restored : file.now));
        }
    }
};

QTEST_GUILESS_MAIN(tstBackupRunFolder)
#include "tstBackupRunFolder.moc"
