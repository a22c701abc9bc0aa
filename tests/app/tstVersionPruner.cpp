// Version pruning on histories made by real backup runs with timestamps: to folders, to a
// real FTP server (pyftpdlib) and to a real SMTP server (aiosmtpd). What goes is exactly
// the oldest versions' folders and lines; every other file stays byte-identical. Each way
// of losing data has its own case: a removed line whose copy stays (or the reverse), a
// line naming the destination itself, a scan without end, a failed deletion, a set file
// written meanwhile, a count below 1.

#include "engine/runfixture.h"

#include "app/scheduler.h"
#include "app/versionpruner.h"
#include "app/versionpruning.h"
#include "apptestsupport.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "core/versionmarks.h"
#include "editors/frmSettings.h"
#include "engine/diskidentity.h"
#include "engine/frmProcessing.h"
#include "engine/runframe.h"
#include "net/modMail.h"
#include "platform/clock.h"
#include "platform/msgbox.h"
#include "platform/reentry.h"
#include "support/fakeviews.h"

#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using namespace runfixture;

namespace {

constexpr char kUser[] = "pruner";
constexpr char kPassword[] = "secret";
constexpr char kReader[] = "reader"; // may list and read, not delete
constexpr char kReaderPassword[] = "look only";

// Every file below folder (relative path prefixed with prefix) with its bytes.
void addContents(QMap<QByteArray, QByteArray>& contents, const QByteArray& folder, const QByteArray& prefix)
{
    for (const QByteArray& file : filesBelow(folder))
        contents.insert(prefix + file, testsupport::readFile((folder + '/' + file).toStdString()));
}

// The text with field n of every version line of the kind ("LAN", "FTP") set to value.
QByteArray withVersionField(const QByteArray& text, const QByteArray& kind, int n, const QByteArray& value)
{
    QByteArray changed = text;
    for (const QByteArray& line : versionLines(text)) {
        QByteArrayList fields = line.split('|');
        if (fields.first() != kind)
            continue;
        fields[n] = value;
        changed.replace(line + "\r\n", fields.join('|') + "\r\n");
    }
    return changed;
}

// The text with the value of key (an FTP destination's "FTPPort", "FTPUser", ...) set to
// value in every destination, as the settings dialog would write it.
QByteArray withDestinationKey(const QByteArray& text, const QByteArray& key, const QByteArray& value)
{
    QByteArrayList lines = text.split('\n');
    for (QByteArray& line : lines)
        if (line.startsWith(key + '='))
            line = key + '=' + value + '\r';
    return lines.join('\n');
}

// The text with its FTP destination and the version lines stored there moved to another
// port of the host: the server the set uses now listens there.
QByteArray onPort(const QByteArray& text, quint16 port)
{
    return withDestinationKey(withVersionField(text, "FTP", 4, QByteArray::number(port)), "FTPPort",
        QByteArray::number(port));
}

QByteArray scrambled(QByteArray password)
{
    return modSettings::ScramblePassword(password);
}

// Takes the rights of root to write anywhere and to change what it does not own, for the
// life of the object: a folder of another user without write permission is then read-only.
class AsPlainUser
{
public:
    AsPlainUser()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        ::syscall(SYS_capset, &m_header, reduced);
    }
    ~AsPlainUser() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
};

// Gives the folder and everything in it to another user, without write permission (or
// back to root with it).
void ownFolder(const QByteArray& folder, bool byOther)
{
    const uid_t owner = byOther ? 65534 : 0;
    const mode_t dirMode = byOther ? 0555 : 0755;
    QDirIterator it(QString::fromUtf8(folder), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
        QDirIterator::Subdirectories);
    QByteArrayList paths { folder };
    while (it.hasNext())
        paths << QFile::encodeName(it.next());
    for (const QByteArray& path : paths) {
        QVERIFY(::lchown(path.constData(), owner, owner) == 0);
        if (QFileInfo(QString::fromUtf8(path)).isDir())
            QVERIFY(::chmod(path.constData(), dirMode) == 0);
    }
}

// How a source's disk is lost after a complete version.
enum class Loss {
    UnmountedWhileCopying,  // unmounted lazily while the run copies
    NotMountedAtStart,      // the source's disk not mounted when the run starts
    InnerNotMountedAtStart, // a disk mounted inside the source folder not mounted when the run starts
    SwappedWhileCopying,    // unmounted lazily while the run copies, a disk with the same names in its place
    SwappedOnItsDevice,     // before the copies, a disk with the same names put on its loop device
};

} // namespace

Q_DECLARE_METATYPE(Loss)

using testsupport::logText;

class tstVersionPruner : public RunTest
{
    Q_OBJECT

public:
    tstVersionPruner() : RunTest(QDateTime(QDate(2026, 3, 5), QTime(10, 0))) {}

private:
    QTemporaryDir m_root; // the FTP server's root
    QTemporaryDir m_mailStore;
    std::unique_ptr<testsupport::Peer> m_server;
    std::unique_ptr<testsupport::Peer> m_smtp;
    std::unique_ptr<testsupport::FakeMailWindow> m_mailWindow;
    QByteArray m_src;
    QByteArray m_dest;

    QByteArray ftpRoot() const { return QFile::encodeName(m_root.path()); }
    QByteArray onServer(const QByteArray& remote) const { return ftpRoot() + remote; }

    // The set "Docs" with the given destinations ('L' folder, 'F' FTP, 'M' e-mail).
    // adjust changes the set before it is written.
    void writeDocs(const QByteArray& kinds, int rotation, bool timestamps, int compression = 1, int protect = 0,
        int16_t keep = 2, const QByteArray& ftpFolder = "/sets",
        const std::function<void(BackupSetRecord&)>& adjust = {})
    {
        NewSet = BackupSetRecord();
        NewSet.ItemName = "Docs";
        NewSet.Include = "*.*";
        NewSet.ZIPName = "Docs.zip";
        NewSet.Compression = int16_t(compression);
        NewSet.ProtectData = int16_t(protect);
        NewSet.BFPassword = protect ? "blowfish key" : "";
        NewSet.UseTimeStamp = timestamps;
        NewSet.Accurancy = 3;
        NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh_mm-";
        NewSet.DeleteBackups = 1;
        NewSet.KeepVersions = keep;
        NewSet.DestCount = int16_t(kinds.size());
        NewSet.RotationType = int16_t(rotation);
        NewSet.CurrentDestination = 1;
        for (int n = 1; n <= kinds.size(); ++n) {
            DestinationRecord& d = NewSet.Dest(n);
            const char kind = kinds.at(n - 1);
            d.Type = kind == 'L' ? 1 : kind == 'F' ? 2 : 3;
            if (kind == 'L')
                d.LocalFolder = m_dest;
            if (kind == 'F') {
                d.FTPHost = "127.0.0.1";
                d.FTPPort = QByteArray::number(m_server->port());
                d.FTPUser = kUser;
                d.FTPPass = kPassword;
                d.FTPFolder = ftpFolder;
                d.FTPPassive = true;
            }
            if (kind == 'M') {
                d.EmailID = "owner@example.test";
                d.Subject = "Docs";
            }
        }
        if (adjust)
            adjust(NewSet);
        writeSet({ m_src });
    }

    // Docs with three FTP versions whose server (the port the destination and its lines name)
    // now never answers.
    bool docsOnSilentServer(testsupport::Peer& silent)
    {
        writeDocs("F", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        if (!silent.start()) {
            qWarning() << silent.errorText();
            return false;
        }
        saveText(onPort(setFileText("Docs"), silent.port()));
        return true;
    }

    static void saveText(QByteArray text) { modGeneral::SaveProject("Docs", text); }

    // One real run of the set as its file holds it now, an hour after the previous one (or
    // after the given time); it must succeed unless a destination is meant to fail.
    void runOnce(qint64 afterMs = 3600 * 1000, bool mustSucceed = true)
    {
        m_clock.advance(afterMs);
        const BackupRun::End end = RunTest::runOnce(QByteArray("Docs"));
        if (mustSucceed)
            QCOMPARE(end, BackupRun::End::Success);
    }

    // Switches a value of the set file (as the settings dialog would).
    void setValue(const QByteArray& key, const QByteArray& from, const QByteArray& to)
    {
        QByteArray text = setFileText("Docs");
        QVERIFY(text.contains(key + '=' + from + "\r\n"));
        text.replace(key + '=' + from + "\r\n", key + '=' + to + "\r\n");
        saveText(text);
    }

    // Loads the set as the main window does and prunes it.
    bool prune()
    {
        const setreader::LoadedSet loaded = setreader::ReadSet("Docs", setFileText("Docs"));
        VersionPruner pruner(loaded.record, loaded.text);
        return pruner.run(loaded.versions, loaded.record.KeepVersions);
    }

    // Every file at the folder destination and on the server, with its bytes.
    QMap<QByteArray, QByteArray> everything() const
    {
        QMap<QByteArray, QByteArray> contents;
        addContents(contents, m_dest, "LAN ");
        addContents(contents, ftpRoot(), "FTP /");
        return contents;
    }

    // The stored folder a version line names, as a key prefix of everything().
    static QByteArray placeOf(const QByteArray& line, const QByteArray& dest)
    {
        const QByteArrayList fields = line.split('|');
        if (fields.first() == "LAN")
            return "LAN " + fields.value(1).mid(dest.size() + 1) + '/';
        // A relative remote folder lies below the log-in's folder, the server's root here.
        return "FTP " + QByteArray(fields.value(5).startsWith('/') ? "" : "/") + fields.value(5) + '/';
    }

    // files without those of the stored folder the version line names.
    void dropVersion(QMap<QByteArray, QByteArray>& files, const QByteArray& line) const
    {
        const QByteArray place = placeOf(line, m_dest);
        files.removeIf([&](const auto& entry) { return entry.key().startsWith(place); });
    }

    // The log-ins the server reported since the last call.
    int logins()
    {
        while (m_server->process().waitForReadyRead(0)) {}
        return int(m_server->process().readAllStandardOutput().count("LOGIN "));
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<testsupport::Peer>("ftp_logins.py",
            QStringList { m_root.path(), kUser, kPassword, kReader, kReaderPassword });
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        m_smtp = std::make_unique<testsupport::Peer>("smtp_server.py",
            QStringList { "smtp", m_mailStore.path(), "u", "p" });
        QVERIFY2(m_smtp->start(), qPrintable(m_smtp->errorText()));
    }

    void init()
    {
        RunTest::init(apptest::resetGlobals);
        LoggingEnabled = true;
        modQuillon::InitBranding();
        m_mailWindow = std::make_unique<testsupport::FakeMailWindow>();
        modMail::SetMailWindow(m_mailWindow.get());
        for (const auto& [key, value] : { std::pair { "txtEmailFrom", QByteArray("backup@example.test") },
                 { "txtServer", QByteArray("127.0.0.1") }, { "txtPort", QByteArray::number(m_smtp->port()) } })
            modSettings::SaveRegSetting(modQuillon::BrandingProduct, "Settings", key, value);
        m_src = QFile::encodeName(m_scratch->filePath(QStringLiteral("src")));
        m_dest = QFile::encodeName(m_scratch->filePath(QStringLiteral("dest")));
        testsupport::writeFile((m_src + "/a.txt").toStdString(), "alpha");
        testsupport::writeFile((m_src + "/sub/b.txt").toStdString(), "beta");
        QDir(m_root.path()).removeRecursively();
        QVERIFY(QDir().mkpath(m_root.path() + "/sets"));
    }

    void cleanup()
    {
        apptest::unloadWindows();
        apptest::resetGlobals();
        modMail::SetMailWindow(nullptr);
        m_mailWindow.reset();
        RunTest::cleanup();
    }

    // Runs keeping 2: exactly the pruned versions' folders are gone, every other file is
    // byte-identical, the VERSIONS section holds the kept lines, every deletion is logged,
    // and one FTP session serves the whole pruning. The copies are found in each version's
    // own folder: the last run's file list is gone before the pruning.
    void keepsTheNewest_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("runsWithout"); // runs with timestamps off, before the others
        QTest::addColumn<int>("runsWith");
        QTest::addColumn<int>("compression");
        QTest::addColumn<int>("protect");
        QTest::addColumn<QList<int>>("kept"); // positions in the VERSIONS lines, newest first

        QTest::newRow("folder, one per run, one archive")
            << QByteArray("L") << 1 << 0 << 4 << 1 << 0 << QList<int> { 0, 1 };
        QTest::newRow("folder, one per run, plain copies")
            << QByteArray("L") << 1 << 0 << 4 << 0 << 0 << QList<int> { 0, 1 };
        QTest::newRow("FTP, one per run, encrypted archive per file")
            << QByteArray("F") << 1 << 0 << 4 << 2 << 1 << QList<int> { 0, 1 };
        QTest::newRow("folder, timestamps off then on, one per run")
            << QByteArray("L") << 1 << 1 << 3 << 1 << 0 << QList<int> { 0, 1, 3 };
        QTest::newRow("FTP, timestamps off then on, one per run")
            << QByteArray("F") << 1 << 1 << 3 << 2 << 0 << QList<int> { 0, 1, 3 };
        QTest::newRow("folder+FTP+mail, all in every run")
            << QByteArray("LFM") << 2 << 0 << 3 << 1 << 0 << QList<int> { 0, 1, 2, 3 };
        QTest::newRow("folder+FTP, timestamps off then on, all in every run")
            << QByteArray("LF") << 2 << 1 << 3 << 0 << 1 << QList<int> { 0, 1, 2, 3, 6, 7 };
    }

    void keepsTheNewest()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(int, rotation);
        QFETCH(int, runsWithout);
        QFETCH(int, runsWith);
        QFETCH(int, compression);
        QFETCH(int, protect);
        QFETCH(QList<int>, kept);
        writeDocs(kinds, rotation, runsWithout == 0, compression, protect);
        for (int i = 0; i < runsWithout; ++i)
            runOnce();
        if (runsWithout > 0)
            setValue("UseTimeStamp", "0", "-1");
        for (int i = 0; i < runsWith; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), (runsWithout + runsWith) * int(kinds.size() - kinds.count('M')));
        QVERIFY(std::filesystem::remove(setfile::SetFilePath("Docs").replace_extension(".lst")));
        QByteArrayList keptLines;
        QMap<QByteArray, QByteArray> stays = everything();
        for (int i = 0; i < before.size(); ++i) {
            if (kept.contains(i)) {
                keptLines << before.at(i);
                continue;
            }
            const qsizetype files = stays.size();
            dropVersion(stays, before.at(i));
            QVERIFY(stays.size() < files); // the version to go has files to lose
        }
        logins();

        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), keptLines);
        QCOMPARE(everything(), stays);
        const bool ftpDeleted = std::any_of(before.begin() + keptLines.size(), before.end(),
            [](const QByteArray& line) { return line.startsWith("FTP|"); });
        QCOMPARE(logins(), ftpDeleted ? 1 : 0);
        const QByteArray log = logText();
        for (int i = 0; i < before.size(); ++i) {
            const QByteArrayList fields = before.at(i).split('|');
            const QByteArray deleted = "Pruning \"Docs\": deleted the version of "
                + fields.value(fields.first() == "LAN" ? 3 : 7) + ", \"" + fields.value(fields.first() == "LAN" ? 1 : 5)
                + '"';
            QVERIFY2(log.contains(deleted) != kept.contains(i), deleted.constData());
        }
    }

    // Versions stored while a source was missing are marked incomplete: only complete versions
    // count toward the versions kept. Of the incomplete ones only the newest stays, while it is
    // newer than the newest complete one (also while none has completed); it goes once a
    // complete or another incomplete one is newer.
    void onlyCompleteVersionsCount_data()
    {
        QTest::addColumn<QByteArray>("runs"); // oldest first: 'C' complete, 'I' a source missing
        QTest::addColumn<QList<int>>("kept"); // positions in the VERSIONS lines, newest first
        QTest::newRow("one complete, then two with the source gone") << QByteArray("CII") << QList<int> { 0, 2 };
        QTest::newRow("one complete, then three with the source gone") << QByteArray("CIII") << QList<int> { 0, 3 };
        QTest::newRow("incomplete between complete ones") << QByteArray("CICCI") << QList<int> { 0, 1, 2 };
        QTest::newRow("only incomplete ones") << QByteArray("IIII") << QList<int> { 0 };
    }

    void onlyCompleteVersionsCount()
    {
        QFETCH(QByteArray, runs);
        QFETCH(QList<int>, kept);
        const QByteArray usb = QFile::encodeName(m_scratch->filePath(QStringLiteral("usb disk")));
        writeDocs("L", 1, true, 0);
        QByteArray text = setFileText("Docs");
        text.replace(m_src + "\r\n", m_src + "\r\n" + usb + "\r\n");
        saveText(text);
        for (const char run : runs) {
            if (run == 'C')
                testsupport::writeFile((usb + "/c.txt").toStdString(), "gamma");
            else
                std::filesystem::remove_all(usb.toStdString());
            runOnce(3600 * 1000, run == 'C');
        }
        const QByteArray before = setFileText("Docs");
        const QByteArrayList lines = versionLines(before);
        QCOMPARE(lines.size(), runs.size());
        for (int i = 0; i < lines.size(); ++i)
            QCOMPARE(versionmarks::IsIncomplete(before, lines.at(i)), runs.at(runs.size() - 1 - i) == 'I');

        QByteArrayList keptLines;
        QMap<QByteArray, QByteArray> stays = everything();
        for (int i = 0; i < lines.size(); ++i) {
            if (kept.contains(i))
                keptLines << lines.at(i);
            else
                dropVersion(stays, lines.at(i));
        }
        prune();
        const QByteArray after = setFileText("Docs");
        QCOMPARE(versionLines(after), keptLines);
        QCOMPARE(everything(), stays);
        for (const QByteArray& line : lines) // a deleted version's mark goes with it
            QCOMPARE(versionmarks::IsIncomplete(after, line),
                keptLines.contains(line) && versionmarks::IsIncomplete(before, line));
    }

    // Every folder and FTP destination keeps its own newest complete versions, however the runs
    // took turns, whichever runs failed there, wherever its remote folder lies; its newest
    // incomplete one stays on top of them while newer than its newest complete one, other
    // incomplete ones go, and the marks of those deleted go with them.
    void keepsPerDestination_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QList<int>>("ftpRefused"); // runs (from 1) whose FTP log-in is refused
        QTest::addColumn<QByteArray>("ftpFolder");
        QTest::addColumn<QList<int>>("incomplete"); // positions in the VERSIONS lines, newest first
        QTest::addColumn<QList<int>>("kept");
        QTest::addColumn<int>("lastFolderOf"); // the position whose folder LastFolder names; -1: as the runs left it

        const QList<int> none;
        QTest::newRow("folder, FTP, folder, FTP; next the folder")
            << QByteArray("LF") << 1 << 1 << 4 << none << QByteArray("/sets") << none << QList<int> { 0, 1 } << -1;
        QTest::newRow("FTP, folder, FTP, folder, FTP; next the folder")
            << QByteArray("FL") << 1 << 1 << 5 << none << QByteArray("/sets") << none << QList<int> { 0, 1 } << -1;
        QTest::newRow("folder and FTP take turns, keep 2")
            << QByteArray("LF") << 1 << 2 << 6 << none << QByteArray("/sets") << none << QList<int> { 0, 1, 2, 3 }
            << -1;
        QTest::newRow("folder, mail, folder; next the mail")
            << QByteArray("LM") << 1 << 1 << 3 << none << QByteArray("/sets") << none << QList<int> { 0 } << -1;
        QTest::newRow("one per run, the FTP side refused in its next two turns")
            << QByteArray("LF") << 1 << 1 << 6 << QList<int> { 4, 6 } << QByteArray("/sets") << none
            << QList<int> { 0, 2 } << -1;
        QTest::newRow("all in every run, the FTP side refused for two runs")
            << QByteArray("LF") << 2 << 1 << 3 << QList<int> { 2, 3 } << QByteArray("/sets") << none
            << QList<int> { 0, 2 } << -1;
        QTest::newRow("all in every run, folder, FTP and mail, keep 2")
            << QByteArray("LFM") << 2 << 2 << 3 << none << QByteArray("/sets") << none << QList<int> { 0, 1, 2, 3 }
            << -1;
        QTest::newRow("FTP in a relative folder")
            << QByteArray("F") << 1 << 1 << 3 << none << QByteArray("sets") << none << QList<int> { 0 } << -1;
        QTest::newRow("all in every run, FTP in a relative folder")
            << QByteArray("LF") << 2 << 1 << 2 << none << QByteArray("sets") << none << QList<int> { 0, 1 } << -1;
        QTest::newRow("the two newest incomplete, keep 2")
            << QByteArray("L") << 1 << 2 << 4 << none << QByteArray("/sets") << QList<int> { 0, 1 }
            << QList<int> { 0, 2, 3 } << -1;
        QTest::newRow("an incomplete one older than the newest complete, keep 1")
            << QByteArray("L") << 1 << 1 << 4 << none << QByteArray("/sets") << QList<int> { 1 } << QList<int> { 0 }
            << -1;
        QTest::newRow("only incomplete versions") << QByteArray("L") << 1 << 1 << 3 << none << QByteArray("/sets")
                                                  << QList<int> { 0, 1, 2 } << QList<int> { 0 } << -1;
        QTest::newRow("FTP, only incomplete versions, keep 1")
            << QByteArray("F") << 1 << 1 << 3 << none << QByteArray("/sets") << QList<int> { 0, 1, 2 }
            << QList<int> { 0 } << -1;
        QTest::newRow("folder and FTP take turns, every version incomplete, keep 1")
            << QByteArray("LF") << 1 << 1 << 6 << none << QByteArray("/sets") << QList<int> { 0, 1, 2, 3, 4, 5 }
            << QList<int> { 0, 1 } << -1;
        QTest::newRow("folder and FTP take turns, the folder's two newest incomplete, keep 1")
            << QByteArray("LF") << 1 << 1 << 6 << none << QByteArray("/sets") << QList<int> { 1, 3 }
            << QList<int> { 0, 1, 5 } << -1;
        // A run failed and the next one was killed, settled as an incomplete version at the next
        // start: the version the last finished run left goes, whatever folder it names.
        QTest::newRow("the last run's folder an older incomplete version, keep 1")
            << QByteArray("L") << 1 << 1 << 3 << none << QByteArray("/sets") << QList<int> { 0, 1 }
            << QList<int> { 0, 2 } << 1;
        QTest::newRow("FTP, the last run's folder an older incomplete version, keep 1")
            << QByteArray("F") << 1 << 1 << 3 << none << QByteArray("/sets") << QList<int> { 0, 1 }
            << QList<int> { 0, 2 } << 1;
    }

    void keepsPerDestination()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(int, rotation);
        QFETCH(int, keep);
        QFETCH(int, runs);
        QFETCH(QList<int>, ftpRefused);
        QFETCH(QByteArray, ftpFolder);
        QFETCH(QList<int>, incomplete);
        QFETCH(QList<int>, kept);
        QFETCH(int, lastFolderOf);
        writeDocs(kinds, rotation, true, 1, 0, int16_t(keep), ftpFolder);
        for (int run = 1; run <= runs; ++run) {
            const bool refused = ftpRefused.contains(run);
            if (refused)
                setValue("FTPUser", kUser, "nobody");
            runOnce(3600 * 1000, !refused);
            if (refused)
                setValue("FTPUser", "nobody", kUser);
        }
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QByteArray text = setFileText("Docs");
        for (int i : incomplete)
            text = versionmarks::MarkIncomplete(text, before.at(i));
        if (lastFolderOf >= 0) {
            const QByteArray folder = VersionLine::Parse(before.at(lastFolderOf)).folder;
            text = modGeneral::ReplaceValue(text, "LastFolder", folder.mid(folder.lastIndexOf('/') + 1));
        }
        saveText(text);
        QMap<QByteArray, QByteArray> stays = everything();
        QByteArrayList keptLines;
        QSet<QByteArray> keptMarks;
        for (int i = 0; i < before.size(); ++i) {
            if (kept.contains(i)) {
                keptLines << before.at(i);
                if (incomplete.contains(i))
                    keptMarks << versionmarks::VersionKey(before.at(i));
            } else {
                dropVersion(stays, before.at(i));
            }
        }

        QCOMPARE(prune(), keptLines.size() < before.size());
        QCOMPARE(versionLines(setFileText("Docs")), keptLines);
        QCOMPARE(everything(), stays);
        QCOMPARE(versionmarks::IncompleteKeys(setFileText("Docs")), keptMarks);
    }

    // Which versions pruning keeps, from the set's version lines and the disks that hold them:
    // complete ('C') and incomplete ('I') versions on the disk at the destination now ('a',
    // their folders there) and on another disk ('b', remembered only), newest first, each with
    // its fate: '+' stays, '-' is deleted with its folder, '~' is due but waits for its disk;
    // '*' after it: the folder the set's last run names (a killed run settled since).
    void completeAndIncompleteOnTwoDisks_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<QByteArray>("versions");
        QTest::newRow("two failed runs after three complete ones, keep 3") << 3 << QByteArray("aI+ aI- aC+ aC+ aC+");
        QTest::newRow("two failed runs after more complete ones than kept, keep 2")
            << 2 << QByteArray("aI+ aI- aC+ aC+ aC-");
        QTest::newRow("incomplete ones older than the newest complete one, keep 2")
            << 2 << QByteArray("aC+ aI- aC+ aI- aC-");
        QTest::newRow("no complete version yet, keep 1") << 1 << QByteArray("aI+ aI- aI-");
        QTest::newRow("each disk counts its own complete versions, keep 1")
            << 1 << QByteArray("aI+ bI+ bC+ aI- aC+ bC~ aC- aI-");
        QTest::newRow("the other disk's incomplete ones newer than its complete ones, keep 1")
            << 1 << QByteArray("bI+ bI~ aC+ bC+ aI- bC~");
        QTest::newRow("the other disk's versions only, keep 1") << 1 << QByteArray("bI+ bI~ bC+ bI~ bC~");
        QTest::newRow("the last run's folder an older incomplete one, keep 1") << 1 << QByteArray("aI+ aI-* aC+");
        QTest::newRow("the last run's folder an older incomplete one, older ones behind it, keep 1")
            << 1 << QByteArray("aI+ aI-* aI- aC+ aC-");
    }

    void completeAndIncompleteOnTwoDisks()
    {
        QFETCH(int, keep);
        QFETCH(QByteArray, versions);
        writeDocs("L", 1, true, 0, 0, int16_t(keep));
        runOnce(); // the disk at the destination gets an identity of its own, proven
        const QByteArray here = diskidentity::InFolder(m_dest);
        QVERIFY(diskidentity::Proven(m_dest));
        const QByteArray other(here.size(), here.startsWith('b') ? 'c' : 'b');
        const QByteArray base = setFileText("Docs");
        const QByteArray real = versionLines(base).first();
        const QByteArrayList fates = versions.split(' ');
        QByteArrayList lines;
        QByteArrayList folders;
        for (int i = 0; i < fates.size(); ++i) {
            QByteArrayList fields = real.split('|');
            fields[1] = m_dest + "/version " + QByteArray::number(i);
            fields[2] = fields[1] + "/Docs.zip";
            folders << fields[1];
            lines << fields.join('|');
            if (fates[i][0] == 'a')
                testsupport::writeFile((fields[1] + "/a.txt").toStdString(), "alpha");
        }
        QByteArray text = base;
        text.replace(real + "\r\n", lines.join("\r\n") + "\r\n");
        for (int i = 0; i < fates.size(); ++i) {
            if (fates[i][1] == 'I')
                text = versionmarks::MarkIncomplete(text, lines.at(i));
            if (fates[i].endsWith('*'))
                text = modGeneral::ReplaceValue(text, "LastFolder", "version " + QByteArray::number(i));
        }
        saveText(text);
        for (int i = 0; i < fates.size(); ++i)
            if (fates[i][0] == 'b')
                QCOMPARE(diskidentity::RememberVersion("Docs", text, lines.at(i), { other, m_dest }), QString());
        QByteArrayList kept;
        for (int i = 0; i < fates.size(); ++i)
            if (fates[i][2] != '-')
                kept << lines.at(i);

        prune();
        QCOMPARE(versionLines(setFileText("Docs")), kept);
        const QByteArray log = logText();
        for (int i = 0; i < fates.size(); ++i) {
            if (fates[i][0] == 'a')
                QCOMPARE(QFileInfo::exists(QString::fromUtf8(folders.at(i) + "/a.txt")), fates[i][2] == '+');
            const QByteArray waits = "kept the version of " + real.split('|').at(3) + ", \"" + folders.at(i)
                + "\" until its disk is back";
            QVERIFY2(log.contains(waits) == (fates[i][2] == '~'), waits.constData());
        }
    }

    // Three complete versions on a small disk, then two runs that fail for want of space there:
    // keeping 3, the main window's loads keep the three complete versions and the newer
    // incomplete one (the older incomplete one goes). Once a run completes again, the oldest
    // complete version goes, and the incomplete one with it, now older than the newest
    // complete one.
    void runsFailingForSpaceKeepTheCompleteVersions()
    {
        std::unique_ptr<DiskImage> disk;
        if (const QString why = plugInScratchDisk(disk, "small.img", "ext4", "usb", "8M"); !why.isEmpty())
            QSKIP(qPrintable(why));
        m_dest = scratchPath("usb") + "/backups";
        writeDocs("L", 1, true, 0, 0, 3);
        versionpruning::SetPruner(&frmMain::SyncVersions);
        const QByteArray big = m_src + "/big.bin";
        const auto runAndLoad = [&](bool fits) {
            if (fits)
                std::filesystem::remove(big.toStdString());
            else
                testsupport::writeFile(big.toStdString(), randomBytes(16 * 1024 * 1024));
            runOnce(3600 * 1000, fits);
            const QByteArray status = keyLine(setFileText("Docs"), "Status");
            QVERIFY2(fits == !status.contains("No space left on device"), status.constData());
            frmMain::instance()->LoadBackupSets(-1);
            QTRY_VERIFY(!versionpruning::Pending("Docs"));
        };
        for (const bool fits : { true, true, true, false, false }) {
            runAndLoad(fits);
            if (QTest::currentTestFailed())
                return;
        }
        const QByteArray text = setFileText("Docs");
        const QByteArrayList lines = versionLines(text);
        QCOMPARE(lines.size(), 4);
        const QByteArray copy = m_src.mid(1) + "/a.txt";
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(versionmarks::IsIncomplete(text, lines.at(i)), i < 1);
            QVERIFY(filesBelow(lines.at(i).split('|').at(1)).contains(copy));
        }

        runAndLoad(true);
        const QByteArrayList after = versionLines(setFileText("Docs"));
        QCOMPARE(after.size(), 3);
        QCOMPARE(after.mid(1), lines.mid(1, 2));
        QCOMPARE(versionmarks::IncompleteKeys(setFileText("Docs")), QSet<QByteArray>());
        for (const int gone : { 0, 3 })
            QVERIFY(!QFileInfo::exists(QString::fromUtf8(lines.at(gone).split('|').at(1))));
    }

    // A run that stores nothing at its destination, every file left out, adds no version
    // there: the complete version before it stays the only one, and no folder of the run stays.
    void runThatStoredNothingAddsNoVersion()
    {
        writeDocs("L", 1, true, 0, 0, 1);
        runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        const QStringList folders = QDir(QFile::decodeName(m_dest)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(QDir(QFile::decodeName(m_src)).removeRecursively());
        testsupport::writeFile((m_src + "/two\nlines.txt").toStdString(), "left out");
        runOnce(3600 * 1000, false);
        QVERIFY2(keyLine(setFileText("Docs"), "Status").contains("the name holds a line break"),
            keyLine(setFileText("Docs"), "Status").constData());
        QCOMPARE(versionLines(setFileText("Docs")), before);
        QCOMPARE(QDir(QFile::decodeName(m_dest)).entryList(QDir::Dirs | QDir::NoDotAndDotDot), folders);
    }

    // A source whose disk goes away is missing, not a list of gone files: the run fails, and
    // "keep 1" keeps the complete version before it, with every file, whether the disk went
    // while the run copied, was not mounted when the run started (the source's own disk, or
    // one mounted inside the source folder), or was swapped for one holding the same names (on
    // the same device too, as in one USB port, also XFS disks, which repeat device and inode).
    void lostSourceKeepsTheCompleteVersion_data()
    {
        QTest::addColumn<Loss>("loss");
        QTest::addColumn<QString>("kind"); // of the disks
        const QString ext4 = QStringLiteral("ext4");
        QTest::newRow("unmounted lazily while copying") << Loss::UnmountedWhileCopying << ext4;
        QTest::newRow("not mounted at the start") << Loss::NotMountedAtStart << ext4;
        QTest::newRow("a disk inside it not mounted at the start") << Loss::InnerNotMountedAtStart << ext4;
        QTest::newRow("swapped for one with the same names while copying") << Loss::SwappedWhileCopying << ext4;
        QTest::newRow("swapped on its device for one with the same names") << Loss::SwappedOnItsDevice << ext4;
        QTest::newRow("XFS, swapped on its device for one with the same names")
            << Loss::SwappedOnItsDevice << QStringLiteral("xfs");
    }

    void lostSourceKeepsTheCompleteVersion()
    {
        QFETCH(Loss, loss);
        QFETCH(QString, kind);
        const QString size = kind == QLatin1String("xfs") ? QStringLiteral("300M") : QStringLiteral("64M");
        const bool inner = loss == Loss::InnerNotMountedAtStart;
        std::unique_ptr<DiskImage> disk;
        std::unique_ptr<DiskImage> other;
        if (const QString why = plugInScratchDisk(disk, "photos.img", kind, inner ? "home/photos" : "photos", size);
            !why.isEmpty())
            QSKIP(qPrintable(why));
        // Plugged in after the source's disk: the mount id the swap frees is the lowest free one
        // again, as the kernel hands it out.
        const bool swapped = loss == Loss::SwappedWhileCopying || loss == Loss::SwappedOnItsDevice;
        if (swapped && !plugInScratchDisk(other, "other.img", kind, "other", size).isEmpty())
            QSKIP("no second disk");
        m_src = scratchPath(inner ? "home" : "photos");
        const QByteArray pictures = inner ? m_src + "/photos" : m_src; // the disk's folder
        QSet<QByteArray> copies;                                       // as they lie below a version's folder
        for (int i = 0; i < 30; ++i) {
            const QByteArray name = "/pic " + QByteArray::number(i) + ".jpg";
            testsupport::writeFile((pictures + name).toStdString(), randomBytes(20000));
            if (other)
                testsupport::writeFile((scratchPath("other") + name).toStdString(), randomBytes(20000));
            copies << pictures.mid(1) + name;
        }
        if (other)
            other->unplug();
        if (inner) { // a file beside the disk, so that the failed run stores a version
            testsupport::writeFile((m_src + "/notes.txt").toStdString(), "notes");
            copies << m_src.mid(1) + "/notes.txt";
        }
        writeDocs("L", 1, true, 0, 0, 1);
        versionpruning::SetPruner(&frmMain::SyncVersions);
        const auto loadAndPrune = [] {
            frmMain::instance()->LoadBackupSets(-1);
            QTRY_VERIFY(!versionpruning::Pending("Docs"));
        };
        runOnce();
        loadAndPrune();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), 1);

        int copied = 0;
        if (loss == Loss::UnmountedWhileCopying || loss == Loss::SwappedWhileCopying) // after a third of the files
            m_view.onStatus = [&](const QString& status) {
                if (status.startsWith(QLatin1String("[Moving files to the backup location] \r\n")) && ++copied == 10) {
                    QVERIFY(QProcess::execute("umount", { "-l", QFile::decodeName(pictures) }) == 0);
                    if (other)
                        QCOMPARE(other->plugIn(QFile::decodeName(pictures)), QString());
                }
            };
        else if (loss == Loss::SwappedOnItsDevice)
            m_view.onStatus = [&](const QString& status) {
                if (status == QLatin1String("[Moving files to the backup location]"))
                    QCOMPARE(disk->swapIn(m_scratch->filePath("other.img")), QString());
            };
        else
            disk->unplug();
        runOnce(3600 * 1000, false);
        m_view.onStatus = nullptr;
        const QByteArray status = keyLine(setFileText("Docs"), "Status");
        QVERIFY2(status.startsWith("Status=FAILURE ") && status.contains("1 source left out: " + pictures + " ("),
            status.constData());
        loadAndPrune();

        const QByteArray text = setFileText("Docs");
        const QByteArrayList after = versionLines(text);
        QVERIFY2(after.contains(before.first()), text.constData());
        QVERIFY(!versionmarks::IsIncomplete(text, before.first()));
        QCOMPARE(filesBelow(before.first().split('|').at(1)), copies);
    }

    // Two FTP destinations on one host with the same remote folder: two servers on two ports
    // (the same user on both), or two accounts of one server, each account in a home of its
    // own. Each destination keeps its own newest version, and pruning deletes only the older
    // versions of each, on its own server, by its own log-in.
    void ftpDestinationsOnOneHost_data()
    {
        QTest::addColumn<bool>("twoServers"); // else one server with two accounts
        QTest::addColumn<int>("rotation");
        QTest::addColumn<int>("runs");
        QTest::addColumn<QList<int>>("kept"); // positions in the VERSIONS lines, newest first

        for (const bool twoServers : { true, false }) {
            const char* what = twoServers ? "two servers" : "two accounts";
            QTest::addRow("%s, all in every run, one run", what) << twoServers << 2 << 1 << QList<int> { 0, 1 };
            QTest::addRow("%s, one per run, two runs", what) << twoServers << 1 << 2 << QList<int> { 0, 1 };
            QTest::addRow("%s, all in every run, three runs", what) << twoServers << 2 << 3 << QList<int> { 0, 1 };
            QTest::addRow("%s, one per run, four runs", what) << twoServers << 1 << 4 << QList<int> { 0, 1 };
        }
    }

    void ftpDestinationsOnOneHost()
    {
        QFETCH(bool, twoServers);
        QFETCH(int, rotation);
        QFETCH(int, runs);
        QFETCH(QList<int>, kept);
        QTemporaryDir firstRoot;
        QTemporaryDir secondRoot;
        const QString anna = QStringLiteral("anna");
        const QString other = twoServers ? anna : QStringLiteral("ben");
        testsupport::Peer first("ftp_accounts.py",
            twoServers ? QStringList { firstRoot.path(), anna, "one" }
                       : QStringList { firstRoot.path(), anna, "one", other, "two" });
        testsupport::Peer second("ftp_accounts.py", QStringList { secondRoot.path(), anna, "two" });
        QVERIFY2(first.start(), qPrintable(first.errorText()));
        if (twoServers)
            QVERIFY2(second.start(), qPrintable(second.errorText()));
        const quint16 secondPort = twoServers ? second.port() : first.port();
        // The home of each destination, by the log-in its lines name (port and user).
        const QMap<QByteArray, QByteArray> homes {
            { QByteArray::number(first.port()) + ' ' + anna.toUtf8(), QFile::encodeName(firstRoot.filePath(anna)) },
            { QByteArray::number(secondPort) + ' ' + other.toUtf8(),
                QFile::encodeName((twoServers ? secondRoot : firstRoot).filePath(other)) },
        };
        for (const QByteArray& home : homes)
            QVERIFY(QDir().mkpath(QString::fromUtf8(home + "/backups")));
        writeDocs("FF", rotation, true, 1, 0, 1, "/backups", [&](BackupSetRecord& set) {
            set.Dest(1).FTPPort = QByteArray::number(first.port());
            set.Dest(1).FTPUser = anna.toUtf8();
            set.Dest(1).FTPPass = "one";
            set.Dest(2).FTPPort = QByteArray::number(secondPort);
            set.Dest(2).FTPUser = other.toUtf8();
            set.Dest(2).FTPPass = "two";
        });
        for (int run = 0; run < runs; ++run)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), rotation == 2 ? 2 * runs : runs);
        const auto onServers = [&] {
            QMap<QByteArray, QByteArray> contents;
            for (auto home = homes.begin(); home != homes.end(); ++home)
                addContents(contents, home.value(), home.key() + ' ');
            return contents;
        };
        QMap<QByteArray, QByteArray> stays = onServers();
        QByteArrayList keptLines;
        for (int i = 0; i < before.size(); ++i) {
            const QByteArrayList fields = before.at(i).split('|');
            const QByteArray home = fields.at(4) + ' ' + fields.at(1);
            QVERIFY2(homes.contains(home), before.at(i).constData());
            if (kept.contains(i)) {
                keptLines << before.at(i);
                continue;
            }
            const QByteArray place = home + ' ' + fields.at(5).mid(1) + '/';
            const qsizetype files = stays.size();
            stays.removeIf([&](const auto& entry) { return entry.key().startsWith(place); });
            QVERIFY(stays.size() < files); // the version to go has files to lose
        }

        QCOMPARE(prune(), keptLines.size() < before.size());
        QCOMPARE(versionLines(setFileText("Docs")), keptLines);
        QCOMPARE(onServers(), stays);
    }

    // A line that names no version folder of its own (the destination itself, a folder
    // above it, one inside a version, another place) is left with its files, and the
    // versions beyond it are still pruned. DeleteFolder's own refusals stay below this.
    void lineWithoutOwnFolderIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("folder"); // %D: the destination folder
        QTest::addColumn<QByteArray>("archive");
        QTest::newRow("the destination") << QByteArray("%D") << QByteArray("%D/Docs.zip");
        QTest::newRow("the destination with a trailing /") << QByteArray("%D/") << QByteArray("%D/Docs.zip");
        QTest::newRow("the destination's parent") << QByteArray("%D/..") << QByteArray("%D/../Docs.zip");
        QTest::newRow("a folder inside a version") << QByteArray("%D/%V/sub") << QByteArray("%D/%V/sub/Docs.zip");
        QTest::newRow("through a version's parent") << QByteArray("%D/%V/../%V") << QByteArray("%D/%V/Docs.zip");
        QTest::newRow("the root") << QByteArray("/") << QByteArray("/Docs.zip");
        QTest::newRow("no folder") << QByteArray("") << QByteArray("Docs.zip");
    }

    void lineWithoutOwnFolderIsLeftAlone()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, archive);
        writeDocs("L", 1, false);
        runOnce(); // writes the destination's own archive
        setValue("UseTimeStamp", "0", "-1");
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), 4);
        const QByteArray newest = before.at(0).split('|').at(1).mid(m_dest.size() + 1);
        testsupport::writeFile((m_dest + '/' + newest + "/sub/Docs.zip").toStdString(), "kept inside a version");
        const auto expand = [&](QByteArray path) { return path.replace("%D", m_dest).replace("%V", newest); };
        const QByteArray odd = "LAN|" + expand(folder) + '|' + expand(archive) + "|05/03/2026 09:00:00|1|1|0|";
        QByteArray text = setFileText("Docs");
        text.replace(before.at(3) + "\r\n", before.at(3) + "\r\n" + odd + "\r\n"); // the oldest line
        saveText(text);
        QMap<QByteArray, QByteArray> stays = everything();
        dropVersion(stays, before.at(2));

        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), (QByteArrayList { before.at(0), before.at(1), before.at(3), odd }));
        QCOMPARE(everything(), stays);
        QVERIFY(logText().contains("kept the version of 05/03/2026 09:00:00, \""));
        QVERIFY(logText().contains("\": not a timestamp folder inside a destination of the set"));
    }

    // Two versions in one timestamp folder (the archive renamed between two runs of the
    // same minute): the older line goes, but not the folder, which the newer kept version
    // still uses.
    void versionsSharingAFolder()
    {
        writeDocs("L", 1, true, 1, 0, 3);
        runOnce();
        setValue("ZIPName", "Docs.zip", "Docs renamed.zip");
        runOnce(0);
        runOnce();
        runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), 4);
        QCOMPARE(before.at(2).split('|').at(1), before.at(3).split('|').at(1));
        const QMap<QByteArray, QByteArray> all = everything();

        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 3));
        QCOMPARE(everything(), all);
        QVERIFY(logText().contains("\"; the folder holds a newer version"));
    }

    // A failed deletion keeps its line and every newer one; lines of copies deleted before
    // it leave the file. Once the cause is gone, the next load prunes.
    void failedDeletionKeepsTheLine_data()
    {
        QTest::addColumn<QByteArray>("kinds");
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QList<int>>("kept");
        QTest::newRow("read-only old folder") << QByteArray("L") << QByteArray("read-only") << QList<int> { 0, 1, 2 };
        QTest::newRow("FTP server stopped") << QByteArray("F") << QByteArray("stopped") << QList<int> { 0, 1, 2, 3 };
        QTest::newRow("FTP log-in refused") << QByteArray("F") << QByteArray("login") << QList<int> { 0, 1, 2, 3 };
        QTest::newRow("FTP user may not delete")
            << QByteArray("F") << QByteArray("permission") << QList<int> { 0, 1, 2, 3 };
        // Every wait on the server ends: here by the client's time-out.
        QTest::newRow("FTP server silent after log-in")
            << QByteArray("F") << QByteArray("silent") << QList<int> { 0, 1, 2, 3 };
    }

    void failedDeletionKeepsTheLine()
    {
        QFETCH(QByteArray, kinds);
        QFETCH(QByteArray, fault);
        QFETCH(QList<int>, kept);
        writeDocs(kinds, 1, true);
        for (int i = 0; i < 4; ++i)
            runOnce();
        const QByteArray good = setFileText("Docs");
        const QByteArrayList before = versionLines(good);
        QByteArray broken = good;
        std::unique_ptr<AsPlainUser> plainUser;
        std::unique_ptr<testsupport::Peer> silent;
        QTimer clockDriver; // the tests' clock drives the client's time-out: moved on while pruning waits
        clockDriver.setInterval(200);
        connect(&clockDriver, &QTimer::timeout, this, [this] { m_clock.advance(30 * 1000); });
        if (fault == "read-only") {
            ownFolder(before.at(2).split('|').at(1), true); // the second oldest
        } else if (fault == "stopped") {
            testsupport::Peer stopped("ftp_server.py", QStringList { m_root.path(), kUser, kPassword });
            QVERIFY(stopped.start());
            broken = onPort(good, stopped.port());
        } else if (fault == "silent") {
            silent = std::make_unique<testsupport::Peer>("ftp_scripted.py", QStringList { "silent" });
            QVERIFY2(silent->start(), qPrintable(silent->errorText()));
            broken = onPort(good, silent->port());
            clockDriver.start();
        } else if (fault == "login") {
            broken = withVersionField(good, "FTP", 2, scrambled("wrong"));
        } else {
            // The destination and its versions' lines name the reader's log-in.
            broken = withVersionField(withVersionField(good, "FTP", 1, kReader), "FTP", 2, scrambled(kReaderPassword));
            broken = withDestinationKey(withDestinationKey(broken, "FTPUser", kReader), "FTPPass",
                scrambled(kReaderPassword));
        }
        saveText(broken);
        QMap<QByteArray, QByteArray> stays = everything();
        QByteArrayList keptLines;
        for (int i = 0; i < before.size(); ++i) {
            if (kept.contains(i))
                keptLines << versionLines(broken).at(i);
            else
                dropVersion(stays, before.at(i));
        }

        if (fault == "read-only") // after the contents are read: the run left the archive 0600
            plainUser = std::make_unique<AsPlainUser>();
        QCOMPARE(prune(), keptLines.size() < before.size());
        plainUser.reset();
        clockDriver.stop();
        QCOMPARE(versionLines(setFileText("Docs")), keptLines);
        QCOMPARE(everything(), stays);
        QVERIFY(logText().contains("Pruning \"Docs\": kept the version of "));

        if (fault == "read-only")
            ownFolder(before.at(2).split('|').at(1), false);
        else
            saveText(good);
        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 2));
    }

    // A run writes the set file while pruning waits for the server: the run's text stays,
    // and the next load removes the lines whose copies are gone.
    void setFileWrittenDuringFtpDeletion()
    {
        writeDocs("F", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QByteArray written;
        QTimer::singleShot(0, [&] {
            saveText(setFileText("Docs").replace("Status=Success", "Status=Written by a run"));
            written = setFileText("Docs");
        });
        QVERIFY(!prune());
        QVERIFY(written.contains("Status=Written by a run"));
        QCOMPARE(setFileText("Docs"), written);
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(onServer(before.at(2).split('|').at(5)))));
        QVERIFY(logText().contains("Pruning \"Docs\": the set file changed meanwhile"));

        QVERIFY(prune());
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 2));
        QVERIFY(setFileText("Docs").contains("Status=Written by a run"));
        QVERIFY(logText().contains("; the folder was already gone"));
    }

    // The loaded set follows what pruning saved, so that its next run cannot write the
    // removed lines back; another set loaded while pruning waits for the server is left alone.
    void loadedSetFollowsThePruning_data()
    {
        QTest::addColumn<bool>("otherLoaded");
        QTest::newRow("the set stays loaded") << false;
        QTest::newRow("another set loaded meanwhile") << true;
    }

    void loadedSetFollowsThePruning()
    {
        QFETCH(bool, otherLoaded);
        writeDocs("F", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        const setreader::LoadedSet loaded = setreader::ReadSet("Docs", setFileText("Docs"));
        CurrentSet = loaded.record;
        CurrentSetText = loaded.text;
        globalVersions = loaded.versions;
        const QByteArray other = "<GENERAL>\r\nItemName=Other\r\n</GENERAL>\r\n";
        if (otherLoaded) {
            QTimer::singleShot(0, [&] {
                CurrentSet = BackupSetRecord();
                CurrentSet.ItemName = "Other";
                CurrentSetText = other;
                globalVersions.clear();
            });
        }
        QVERIFY(frmMain::SyncVersions("Docs"));
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 2));
        if (otherLoaded) {
            QCOMPARE(CurrentSetText, other);
            QVERIFY(globalVersions.isEmpty());
        } else {
            QCOMPARE(versionLines(CurrentSetText), before.mid(0, 2));
            QCOMPARE(globalVersions, setreader::ReadSet("Docs", setFileText("Docs")).versions);
        }
    }

    // Set files and version lines may hold the FTP password plain (older files) or
    // scrambled: the run logs in with either, and so does the pruning, against a real server.
    void passwordStoredEitherWay_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("scrambled") << false;
        QTest::newRow("plain") << true;
    }
    void passwordStoredEitherWay()
    {
        QFETCH(bool, plain);
        writeDocs("F", 1, true, 1, 0, 1);
        const QByteArray stored = plain ? QByteArray(kPassword) : scrambled(kPassword);
        QByteArray text = setFileText("Docs");
        QVERIFY(text.contains("FTPPass=" + scrambled(kPassword) + "\r\n"));
        saveText(text.replace("FTPPass=" + scrambled(kPassword) + "\r\n", "FTPPass=" + stored + "\r\n"));
        for (int i = 0; i < 2; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), 2);
        saveText(withVersionField(setFileText("Docs"), "FTP", 2, stored));
        QMap<QByteArray, QByteArray> stays = everything();
        dropVersion(stays, before.at(1));
        logins();
        QVERIFY(prune());
        QCOMPARE(logins(), 1);
        QCOMPARE(everything(), stays);
        QByteArrayList newest = before.at(0).split('|');
        newest[2] = stored;
        QCOMPARE(versionLines(setFileText("Docs")), QByteArrayList { newest.join('|') });
    }

    // A set keeping 1 version whose second source went: OK in its settings dialog, nothing
    // changed, keeps the incomplete marks, a section the dialog does not know and a line
    // written by hand; the main window's load then prunes the older complete version only
    // when it is not the newest complete one.
    void settingsOkKeepsTheMarks()
    {
        const QByteArray usb = QFile::encodeName(m_scratch->filePath(QStringLiteral("usb disk")));
        writeDocs("L", 1, true, 0, 0, 1);
        QByteArray text = setFileText("Docs");
        text.replace(m_src + "\r\n", m_src + "\r\n" + usb + "\r\n");
        text.replace("Status=Never ran\r\n", "Status=Never ran\r\nNote=written by hand\r\n");
        saveText(text + "<LATER>\r\nKept=1\r\n</LATER>\r\n");
        testsupport::writeFile((usb + "/c.txt").toStdString(), "gamma");
        runOnce();
        std::filesystem::remove_all(usb.toStdString());
        runOnce(3600 * 1000, false);
        const QByteArray before = setFileText("Docs");
        const QByteArrayList lines = versionLines(before);
        QCOMPARE(lines.size(), 2);
        QVERIFY(versionmarks::IsIncomplete(before, lines.at(0)));
        const QMap<QByteArray, QByteArray> stays = everything();

        frmMain::instance()->LoadBackupSets(-1);
        QCOMPARE(CurrentSet.ItemName, QByteArray("Docs"));
        frmSettings* dialog = frmSettings::Open();
        QVERIFY(dialog);
        QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        QVERIFY(!frmSettings::loaded());
        const QByteArray saved = setFileText("Docs");
        for (const char* kept : { "STATS", "FILES", "VERSIONS", "INCOMPLETE", "LATER" })
            QCOMPARE(setfile::SectionText(saved, kept), setfile::SectionText(before, kept));

        versionpruning::SetPruner(&frmMain::SyncVersions);
        frmMain::instance()->LoadBackupSets(-1);
        QTRY_VERIFY(!versionpruning::Pending("Docs"));
        QCOMPARE(versionLines(setFileText("Docs")), lines);
        QCOMPARE(everything(), stays);
    }

    // A load only asks for the pruning: no click, load or run waits for the server. The
    // pruning runs once the load has returned, and not while a run started by hand is open.
    void pruningRunsAfterTheLoad()
    {
        writeDocs("F", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArrayList before = versionLines(setFileText("Docs"));
        versionpruning::SetPruner(&frmMain::SyncVersions);
        logins();
        {
            const Scheduler::HandRun person;
            frmMain::instance()->LoadBackupSets(-1);
            QCOMPARE(CurrentSet.ItemName, QByteArray("Docs"));
            QCOMPARE(logins(), 0);
            QVERIFY(versionpruning::Pending("Docs"));
            QTest::qWait(1200); // a few tries of the pruning, all while the run is open
            QCOMPARE(versionLines(setFileText("Docs")), before);
        }
        QTRY_VERIFY(!versionpruning::Pending("Docs"));
        QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 2));
        QCOMPARE(versionLines(CurrentSetText), before.mid(0, 2));
        QCOMPARE(logins(), 1);
    }

    // The start-up's first load prunes nothing itself: the schedule's scan and the tray's
    // timer already run while the pruning waits for a silent server.
    void timersRunWhileTheFirstPruningWaits()
    {
        testsupport::Peer silent("ftp_scripted.py", QStringList { "silent" });
        QVERIFY(docsOnSilentServer(silent));
        QTimer clockDriver; // the client's time-out runs on the tests' clock
        connect(&clockDriver, &QTimer::timeout, this, [this] { m_clock.advance(30 * 1000); });
        clockDriver.start(200);
        std::optional<bool> timersDuringPruning;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            const frmMain* window = frmMain::loaded();
            if (!timersDuringPruning && window && platform::RunGuard::holder() == QLatin1String("version pruning"))
                timersDuringPruning = window->tmrScheduler->isActive() && window->tmrTrayIcon->isActive();
        });
        watch.start(10);
        QVERIFY(frmMain::instance()->Form_Load());
        QTRY_VERIFY_WITH_TIMEOUT(timersDuringPruning.has_value() && !versionpruning::Pending("Docs"), 20000);
        QVERIFY(*timersDuringPruning);
    }

    // Backup pressed while the set's pruning waits for a silent server is not refused: the
    // run waits in the queue and starts once the pruning has ended.
    void backupDuringPruningRunsAfterIt()
    {
        testsupport::Peer silent("ftp_scripted.py", QStringList { "silent" });
        QVERIFY(docsOnSilentServer(silent));
        versionpruning::SetPruner(&frmMain::SyncVersions);
        platform::ScriptedMsgBox boxes;
        QTimer clockDriver; // the client's time-out and the run window run on the tests' clock
        connect(&clockDriver, &QTimer::timeout, this, [this] { m_clock.advance(30 * 1000); });
        clockDriver.start(200);
        bool pressed = false;
        QTimer person;
        connect(&person, &QTimer::timeout, this, [&] {
            frmMain* window = frmMain::loaded();
            if (!pressed && window && platform::RunGuard::holder() == QLatin1String("version pruning")) {
                pressed = true;
                window->mnuFileExecute_Click();
                // The destination is set back to the server that answers, for the run queued now.
                saveText(withDestinationKey(setFileText("Docs"), "FTPPort", QByteArray::number(m_server->port())));
            }
        });
        person.start(10);
        QVERIFY(frmMain::instance()->Form_Load());
        QTRY_VERIFY_WITH_TIMEOUT(pressed, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(versionLines(setFileText("Docs")).size(), 4, 60000);
        QCOMPARE(keyLine(setFileText("Docs"), "Status"), QByteArray("Status=Success"));
        QCOMPARE(boxes.shown().size(), size_t(0));
        // The run window closes by itself; the pruning after the run waits for the server again.
        QTRY_VERIFY_WITH_TIMEOUT(!frmProcessing::loaded() && !Scheduler::instance().runPending()
                && !versionpruning::Pending("Docs") && !platform::RunGuard::busy(),
            60000);
    }

    // A run started by hand ends with its own reload; the versions beyond the count go then,
    // without another click.
    void retentionAfterARunByHand()
    {
        writeDocs("L", 1, true);
        for (int i = 0; i < 2; ++i)
            runOnce();
        frmMain* window = frmMain::instance();
        QVERIFY(window->Form_Load());
        const QByteArrayList before = versionLines(setFileText("Docs"));
        QCOMPARE(before.size(), 2);
        QTimer::singleShot(50, this, [this] { // once the run window waits in its modal loop
            frmProcessing* run = frmProcessing::loaded();
            if (!run)
                return;
            m_clock.advance(3600 * 1000); // the run's start is due, in a timestamp folder of its own
            run->frame().check();
            run->cmdClose_Click();
        });
        window->mnuFileExecute_Click();
        QVERIFY(RunFinished);
        QTRY_COMPARE(versionLines(setFileText("Docs")).size(), 2);
        const QByteArrayList after = versionLines(setFileText("Docs"));
        QCOMPARE(after.at(1), before.at(0));
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(before.at(1).split('|').at(1))));
        QVERIFY(QFileInfo::exists(QString::fromUtf8(after.at(0).split('|').at(1))));
    }

    // Never during a run or a restore: the run guard held elsewhere leaves everything.
    void neverDuringARun()
    {
        writeDocs("L", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        const QByteArray text = setFileText("Docs");
        const QMap<QByteArray, QByteArray> all = everything();
        platform::RunGuard run(QStringLiteral("backup run"));
        QVERIFY(run.acquired());
        QVERIFY(!prune());
        QCOMPARE(setFileText("Docs"), text);
        QCOMPARE(everything(), all);
    }

    // All destinations in every run with only lines it may not prune: the scan ends.
    void rotationTwoWithNothingPrunableEnds()
    {
        writeDocs("LM", 2, true, 1, 0, 1);
        runOnce();
        QByteArray text = setFileText("Docs");
        const QByteArray mail = "Email|owner@example.test|x|05/03/2026 10:00:00|1|1|0|0|\r\n";
        text.replace("<VERSIONS>\r\n", "<VERSIONS>\r\n" + mail + mail + mail);
        saveText(text);
        const QByteArray stored = setFileText("Docs");
        const QMap<QByteArray, QByteArray> all = everything();
        QVERIFY(!prune());
        QCOMPARE(setFileText("Docs"), stored);
        QCOMPARE(everything(), all);
    }

    // The main window's load prunes through the registered pruning; a stored count below 1,
    // or one that is no number, leaves every version.
    void loadPrunesOnlyAPositiveCount_data()
    {
        QTest::addColumn<QByteArray>("keep");
        QTest::addColumn<bool>("pruned");
        QTest::newRow("2") << QByteArray("2") << true;
        QTest::newRow("0") << QByteArray("0") << false;
        QTest::newRow("-1") << QByteArray("-1") << false;
        QTest::newRow("not a number") << QByteArray("two") << false;
    }

    void loadPrunesOnlyAPositiveCount()
    {
        QFETCH(QByteArray, keep);
        QFETCH(bool, pruned);
        writeDocs("L", 1, true);
        for (int i = 0; i < 3; ++i)
            runOnce();
        setValue("KeepVersions", "2", keep);
        const QByteArray text = setFileText("Docs");
        const QByteArrayList before = versionLines(text);
        const QMap<QByteArray, QByteArray> all = everything();
        versionpruning::SetPruner(&frmMain::SyncVersions);
        frmMain::instance()->LoadBackupSets(-1);
        QCOMPARE(frmMain::instance()->lstBackupSet->topLevelItemCount(), 1);
        QTRY_VERIFY(!versionpruning::Pending("Docs"));
        if (pruned) {
            QCOMPARE(versionLines(setFileText("Docs")), before.mid(0, 2));
            QVERIFY(!QFileInfo::exists(QString::fromUtf8(before.at(2).split('|').at(1))));
            QCOMPARE(versionLines(CurrentSetText), before.mid(0, 2));
        } else {
            QCOMPARE(setFileText("Docs"), text);
            QCOMPARE(everything(), all);
        }
    }

    // Pruning's work (VersionPruner::steps) doubles when the versions double: a set of daily
    // runs kept for years is not pruned in the square of its lines. Keeping 1 of many
    // versions, every third one incomplete: the newest and the newest complete one stay.
    void pruningGrowsWithTheVersions()
    {
        writeDocs("L", 1, true, 1, 0, 1);
        runOnce();
        const QByteArray base = setFileText("Docs");
        const QByteArray real = versionLines(base).first();
        uint64_t steps[2] = {};
        for (const int times : { 1, 2 }) {
            QByteArrayList lines; // newest first
            QByteArray text = base;
            for (int i = 0; i < 200 * times; ++i) {
                QByteArrayList fields = real.split('|');
                fields[1] = m_dest + "/version " + QByteArray::number(i);
                QVERIFY(QDir().mkpath(QString::fromUtf8(fields[1] + "/kept")));
                lines << fields.join('|');
            }
            text.replace(real + "\r\n", lines.join("\r\n") + "\r\n");
            for (int i = 0; i < lines.size(); i += 3)
                text = versionmarks::MarkIncomplete(text, lines.at(i));
            saveText(text);
            const uint64_t before = VersionPruner::steps();
            QVERIFY(prune());
            steps[times - 1] = VersionPruner::steps() - before;
            const QByteArray after = setFileText("Docs");
            QCOMPARE(versionLines(after), lines.mid(0, 2));
            QVERIFY(versionmarks::IsIncomplete(after, lines.at(0)));
            QCOMPARE(versionmarks::IncompleteKeys(after).size(), 1);
            for (int i = 0; i < lines.size(); ++i)
                QCOMPARE(QFileInfo::exists(QString::fromUtf8(m_dest + "/version " + QByteArray::number(i))), i < 2);
            QDir(QString::fromUtf8(m_dest + "/version 0")).removeRecursively();
            QDir(QString::fromUtf8(m_dest + "/version 1")).removeRecursively();
        }
        QVERIFY2(steps[1] <= steps[0] * 21 / 10,
            qPrintable(QStringLiteral("%1 steps, then %2").arg(steps[0]).arg(steps[1])));
    }
};

QTEST_MAIN(tstVersionPruner)
#include "tstVersionPruner.moc"
