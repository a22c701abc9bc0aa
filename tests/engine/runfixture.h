#pragma once

// What the backup-run tests share: a source tree on disk, a set written through the
// store, the run's copy of it, and the checks on what the run left behind.

#include "archive/modHEX.h"
#include "core/globals.h"
#include "core/modFTPBackup.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "core/sourcelist.h"
#include "core/versionline.h"
#include "core/versionmarks.h"
#include "core/views.h"
#include "engine/RestoreRun.h"
#include "engine/backuprun.h"
#include "engine/diskidentity.h"
#include "engine/restorelist.h"
#include "engine/restoreview.h"
#include "engine/runframe.h"
#include "engine/versionfiles.h"
#include "engine/versionlist.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/endsignals.h"
#include "platform/formats.h"
#include "platform/msgbox.h"
#include "support/diskimage.h"
#include "support/testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <linux/capability.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

namespace runfixture {

namespace fs = std::filesystem;

inline QByteArray randomBytes(qsizetype n)
{
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator generator(4711);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

// The fixed moment the tests' sources were last changed.
inline time_t sourceTime()
{
    return QDateTime(QDate(2026, 3, 1), QTime(9, 30)).toSecsSinceEpoch();
}

// A two-level tree: an empty file, blanks and non-ASCII in names, a 5 MiB file.
// Relative path -> bytes.
inline QMap<QByteArray, QByteArray> makeTree(const QByteArray& root)
{
    const QMap<QByteArray, QByteArray> files {
        { "empty file.txt", QByteArray() },
        { "Grüße ñ.txt", QByteArray("hello\r\nworld\n") },
        { "sub dir/naïve – x.dat", randomBytes(1459) },
        { "sub dir/big file.bin", randomBytes(5 * 1024 * 1024) },
    };
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QByteArray path = root + '/' + it.key();
        testsupport::writeFile(path.toStdString(), it.value());
        const struct utimbuf times {
            sourceTime(), sourceTime()
        };
        ::utime(path.constData(), &times);
    }
    for (const QByteArray& folder : { root + "/sub dir", root }) {
        const struct utimbuf times {
            sourceTime(), sourceTime()
        };
        ::utime(folder.constData(), &times);
    }
    return files;
}

// Every file below folder, as paths relative to it, but the identity file a run keeps in
// a destination folder (diskidentity): the files stored, and anything else left there.
inline QSet<QByteArray> filesBelow(const QByteArray& folder)
{
    QSet<QByteArray> found;
    QDirIterator it(QString::fromUtf8(folder), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (const QByteArray file = QFile::encodeName(it.next());
            !file.endsWith(QByteArray("/") + diskidentity::kFileName))
            found << file.mid(folder.size() + 1);
    return found;
}

// Makes NewSet a set NAME of every file ("*.*") into "NAME.zip" with the given compression
// and one destination, the first, which the caller fills in (NewSet.Dest(1)).
inline void newSet(const QByteArray& name, int compression)
{
    NewSet = BackupSetRecord();
    NewSet.ItemName = name;
    NewSet.Include = "*.*";
    NewSet.ZIPName = name + ".zip";
    NewSet.Compression = int16_t(compression);
    NewSet.DestCount = 1;
    NewSet.RotationType = 1;
    NewSet.CurrentDestination = 1;
}

// Writes NewSet (with sources) through the store and returns the run's copy of it, as the
// main window's loader would hold it.
inline BackupRun::Input writeSet(const QByteArrayList& sources)
{
    struct Sources : WizardView {
        std::vector<SourceNode> nodes;
        std::vector<SourceNode> tvBackupList() const override { return nodes; }
    } wizard;
    for (const QByteArray& s : sources)
        wizard.nodes.push_back({ s, true });
    views::setWizard(&wizard);
    modGeneral::WriteProject();
    views::setWizard(nullptr);
    BackupRun::Input input;
    input.set = NewSet;
    input.text = testsupport::readFile(setfile::SetFilePath(NewSet.ItemName));
    for (const QByteArray& line : setfile::SectionText(input.text, "FILES").split('\n'))
        if (!line.trimmed().isEmpty())
            input.files << line.chopped(1);
    return input;
}

inline QByteArray setFileText(const QByteArray& name)
{
    return testsupport::readFile(setfile::SetFilePath(name));
}

// Kills child and waits for its end.
inline void stop(QProcess& child)
{
    child.kill();
    child.waitForFinished();
}

#ifdef TARVEX_RUN_CHILD
// Starts the run of set in child (the run child), which a stalled share may still hold as it
// ends: without the leak check, which cannot stop a thread held in a share's call. Its status
// lines go nowhere.
inline bool startRunAShareMayHold(QProcess& child, const QString& set = QStringLiteral("My Docs"))
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setProcessEnvironment(testsupport::environmentWithoutLeakCheck());
    child.start(QStringLiteral(TARVEX_RUN_CHILD), { set });
    return child.waitForStarted();
}
#endif

// The line "key=value" of the set file.
inline QByteArray keyLine(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n'))
        if (line.startsWith(key + '='))
            return line.chopped(1);
    return {};
}

inline QByteArrayList versionLines(const QByteArray& text)
{
    QByteArrayList lines;
    for (const QByteArray& line : setfile::SectionText(text, "VERSIONS").split('\n'))
        if (!line.trimmed().isEmpty())
            lines << line.chopped(1);
    return lines;
}

// Whatever the runs left in the program's work folders (tmp/ and the private temporary
// folder): must be nothing.
inline QSet<QByteArray> leftTemporaries()
{
    QSet<QByteArray> left = filesBelow(QByteArray::fromStdString(platform::baseSubFolder("tmp").string()));
    const QByteArray tmp = modFTPBackup::WinTmpDir();
    for (const QString& entry :
        QDir(QString::fromUtf8(tmp)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        left << "private/" + entry.toUtf8();
    return left;
}

// The records of runs in the base folder: none once every run has ended and what it left at
// its destinations is gone.
inline QSet<QByteArray> runRecords()
{
    QSet<QByteArray> found;
    const QDir runs(QString::fromStdString((platform::baseSubFolder("data") / "runs").string()));
    for (const QString& name : runs.entryList({ QStringLiteral("*.run") }, QDir::Files | QDir::Hidden))
        found << QFile::encodeName(name);
    return found;
}

// Starts program with args and a temporary folder of its own, and returns once it prints a
// line that reached accepts; false when it ended first.
inline bool startUntil(QProcess& child, const QString& program, const QStringList& args, const QString& tmp,
    const std::function<bool(const QString&)>& reached)
{
    QDir().mkpath(tmp);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), tmp);
    child.setProcessEnvironment(environment);
    child.start(program, args);
    if (!child.waitForStarted())
        return false;
    while (child.state() == QProcess::Running && child.waitForReadyRead(60000))
        while (child.canReadLine())
            if (reached(QString::fromUtf8(child.readLine()).trimmed()))
                return true;
    return false;
}

// Starts a run of set in the test child (program), with a temporary folder of its own, and
// returns once it prints a status that reached accepts; false when it ended first.
inline bool startRunChild(QProcess& child, const QString& program, const QByteArray& set, const QString& tmp,
    const std::function<bool(const QString&)>& reached, qint64* pid = nullptr)
{
    const bool seen = startUntil(child, program, { QString::fromUtf8(set) }, tmp, reached);
    if (pid)
        *pid = child.processId();
    return seen;
}

// Makes NewSet the set "My Docs" of every file ("*.*"): compression and protect as the set
// file takes them (protect with password), timestamps to the minute or none, and destinations
// folder destinations: dest, then dest + "2", dest + "3"…
inline void makeFolderSet(const QByteArray& dest, int compression, int protect, bool timestamps, int destinations,
    const QByteArray& password)
{
    NewSet = BackupSetRecord();
    NewSet.ItemName = "My Docs";
    NewSet.Include = "*.*";
    NewSet.ZIPName = "My Docs.zip";
    NewSet.Compression = int16_t(compression);
    NewSet.ProtectData = int16_t(protect);
    NewSet.BFPassword = protect ? password : QByteArray();
    NewSet.UseTimeStamp = timestamps;
    NewSet.Accurancy = 3;
    NewSet.TimeStampFormat = "-yyyy_mm_dd-#-hh_mm-";
    NewSet.DestCount = int16_t(destinations);
    NewSet.RotationType = 1;
    NewSet.CurrentDestination = 1;
    for (int n = 1; n <= destinations; ++n) {
        NewSet.Dest(n).Type = 1;
        NewSet.Dest(n).LocalFolder = dest + (n == 1 ? QByteArray() : QByteArray::number(n));
    }
}

// Makes d an FTP destination: the server on this machine at port, logged in to as user with
// password (the store keeps it scrambled), the folder on it, passive or active transfers.
inline void setFtpDestination(DestinationRecord& d, quint16 port, const QByteArray& user, const QByteArray& password,
    const QByteArray& folder, bool passive = true)
{
    d = DestinationRecord();
    d.Type = 2;
    d.FTPHost = "127.0.0.1";
    d.FTPPort = QByteArray::number(port);
    d.FTPUser = user;
    d.FTPPass = password;
    d.FTPFolder = folder;
    d.FTPPassive = passive;
}

// Makes d an e-mail destination: mails to address with subject, sent as the mail preferences
// (setMailPreferences) say.
inline void setMailDestination(DestinationRecord& d, const QByteArray& address, const QByteArray& subject)
{
    d = DestinationRecord();
    d.Type = 3;
    d.EmailID = address;
    d.Subject = subject;
}

// Writes the program's mail preferences into the base folder as the preferences dialog does:
// mails from a fixed sender through the SMTP server on this machine at port, logging in as user
// with password (stored scrambled).
inline void setMailPreferences(quint16 port, const QByteArray& user, const QByteArray& password)
{
    modQuillon::InitBranding(); // the preferences are kept under the product's name
    const auto set = [](const char* key, const QByteArray& value) {
        modSettings::SaveRegSetting(modQuillon::BrandingProduct, QStringLiteral("Settings"), QString::fromLatin1(key),
            value);
    };
    set("txtEmailFrom", "backup@example.test");
    set("txtServer", "127.0.0.1");
    set("txtPort", QByteArray::number(port));
    set("txtUsername", user);
    QByteArray scrambled = password;
    set("txtPassword2", modSettings::ScramblePassword(scrambled));
    set("chkAuth", "1");
}

// The bytes the archive at zipPath holds under entry, unpacked by Info-ZIP's unzip.
inline QByteArray unzippedEntry(const QByteArray& zipPath, const QByteArray& entry)
{
    QByteArray out;
    testsupport::run("unzip", { "-p", QFile::decodeName(zipPath), QFile::decodeName(entry) }, &out);
    return out;
}

// Whether Info-ZIP's unzip finds the archive at zipPath sound.
inline bool zipSound(const QByteArray& zipPath)
{
    QByteArray out;
    return testsupport::run("unzip", { "-tq", QFile::decodeName(zipPath) }, &out) == 0;
}

// Starts a child that changes the file at path as another program would (python code run
// with the path as sys.argv[1]) and prints "READY" once it has begun; false when it did not.
inline bool startChanging(QProcess& child, const QByteArray& path, const char* code)
{
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral("-c"), QString::fromLatin1(code), QFile::decodeName(path) });
    while (child.waitForReadyRead(30000) && !child.canReadLine()) {}
    return child.canReadLine() && child.readLine().trimmed() == "READY";
}

// The text a private file holds until makePublic changes it.
constexpr char kSecret[] = "the secret";

// Makes the private file at path public, as a person does after its copy: rewritten with
// public text and made 0644 in place, or a 0644 file with that text renamed over it (as an
// editor saves).
inline void makePublic(const QByteArray& path, bool renamed)
{
    const QByteArray written = renamed ? path + ".saving" : path;
    testsupport::writeFile(written.toStdString(), "public now");
    QCOMPARE(::chmod(written.constData(), 0644), 0);
    if (renamed)
        QCOMPARE(::rename(written.constData(), path.constData()), 0);
}

// A child that rewrites a file in place throughout a test, as a mailbox or a database is: 1 MiB
// writes from its start, another letter at each pass ('a' first). Ended by stop() or at its end.
class InPlaceWriter
{
public:
    // Starts on the file at path once its first pass is written; false when it did not. With
    // grows each pass also adds 1 MiB at the end, as a database updated and extended does.
    bool start(const QByteArray& path, bool grows = false)
    {
        return startChanging(m_child, path,
            grows ? "import os, sys\n"
                    "fd = os.open(sys.argv[1], os.O_WRONLY)\n"
                    "letter = 0\n"
                    "while True:\n"
                    "    block = bytes([ord('a') + letter % 26]) * (1 << 20)\n"
                    "    size = os.fstat(fd).st_size + (1 << 20)\n"
                    "    for offset in range(0, size, 1 << 20):\n"
                    "        os.pwrite(fd, block, offset)\n"
                    "    if letter == 0:\n"
                    "        print('READY', flush=True)\n"
                    "    letter += 1\n"
                  : "import os, sys\n"
                    "fd = os.open(sys.argv[1], os.O_WRONLY)\n"
                    "size = os.fstat(fd).st_size\n"
                    "letter = 0\n"
                    "while True:\n"
                    "    block = bytes([ord('a') + letter % 26]) * (1 << 20)\n"
                    "    for offset in range(0, size, 1 << 20):\n"
                    "        os.pwrite(fd, block, offset)\n"
                    "    if letter == 0:\n"
                    "        print('READY', flush=True)\n"
                    "    letter += 1\n");
    }
    void stop()
    {
        m_child.kill();
        m_child.waitForFinished();
    }
    ~InPlaceWriter() { stop(); }

private:
    QProcess m_child;
};

// Whether bytes written by such a child (a letter a pass, front to back) are one state of the
// file: one letter, or the next pass's letter up to where it had come and the last pass's after.
inline bool oneState(const QByteArray& bytes)
{
    QByteArray runs;
    for (const char c : bytes)
        if (runs.isEmpty() || runs.back() != c)
            runs += c;
    return runs.size() == 1 || (runs.size() == 2 && (runs[0] - 'a') == (runs[1] - 'a' + 1) % 26);
}

#ifdef TARVEX_RUN_CHILD
// Runs set in the test child, which strace holds 10 ms at the end of each write (a copy of
// many megabytes then lasts long enough to be caught on a busy machine), and sends it signal
// once it printed a status that reached accepts and a copy of fewer than whole bytes stands
// below folder; false when the child ended first. child's output and exit are the test
// child's, as strace passes them through.
inline bool signalWhileCopying(QProcess& child, const QByteArray& set, const QString& tmp,
    const std::function<bool(const QString&)>& reached, const QByteArray& folder, qint64 whole, int signal)
{
    // The leak check cannot run under ptrace.
    const QString asan = testsupport::asanOptionsWithoutLeakCheck();
    const bool seen = startUntil(child, QStringLiteral("strace"),
        { QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
            QStringLiteral("-e"), QStringLiteral("trace=write"), QStringLiteral("-e"),
            QStringLiteral("inject=write:delay_exit=10000"), QStringLiteral("-E"),
            QStringLiteral("ASAN_OPTIONS=") + asan, QStringLiteral(TARVEX_RUN_CHILD), QString::fromUtf8(set) },
        tmp, reached);
    // strace's only child is the traced test child.
    const QByteArray tracer = QByteArray::number(child.processId());
    const qint64 pid = testsupport::readFile(("/proc/" + tracer + "/task/" + tracer + "/children").toStdString())
                           .trimmed()
                           .toLongLong();
    if (!seen || pid <= 0 || !testsupport::waitForCopyBelow(child, pid, folder, whole)) {
        qWarning() << "the test child ended before it was seen copying:" << child.readAll();
        return false;
    }
    testsupport::killRunning(child, pid, signal);
    return true;
}
#endif

// Serves the folder real at served through the FUSE file system of the tests
// (tests/peers/shortreads_fs.py), in reads of 4000 bytes; "" or why not (the caller skips
// then). unmount() ends it.
inline QString serveInShortReads(QProcess& fs, const QByteArray& real, const QByteArray& served)
{
    if (const QString why = rootNeededFor("mounting a FUSE file system"); !why.isEmpty())
        return why;
    QDir().mkpath(QFile::decodeName(served));
    fs.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(TARVEX_PEERS_DIR "/shortreads_fs.py"), QFile::decodeName(real), QFile::decodeName(served),
            QStringLiteral("4000") });
    while (fs.waitForReadyRead(15000) && !fs.canReadLine()) {}
    if (!fs.canReadLine() || fs.readLine().trimmed() != "READY")
        return QStringLiteral("no FUSE file system: ") + QString::fromLocal8Bit(fs.readAllStandardError());
    return QString();
}

inline void unmount(QProcess& fs, const QByteArray& served)
{
    QProcess::execute("umount", { QFile::decodeName(served) });
    fs.waitForFinished();
}

// A small file system mounted on point for one test, unmounted (lazily) at its end.
struct TmpfsMount {
    QString point;
    bool mounted = false;
    bool mount(const char* size)
    {
        mounted = QProcess::execute("mount", { "-t", "tmpfs", "-o", QStringLiteral("size=") + size, "tmpfs", point })
            == 0;
        return mounted;
    }
    ~TmpfsMount()
    {
        if (mounted)
            QProcess::execute("umount", { "-l", point });
    }
};

// The folder of run records in the base folder on a 64 KiB file system of its own, which,
// once started, it fills up as soon as a record holds a temporary name holding a given name:
// the record's next line longer than what is left of its last page (as a "stored" line naming
// a deepFolder source is) cannot be written.
class RecordFiller
{
public:
    RecordFiller()
        : m_runs(QString::fromStdString((platform::baseSubFolder("data") / "runs").string())), m_base { m_runs }
    {
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fillOnceNamed(); });
    }
    bool mount() { return QDir().mkpath(m_runs) && m_base.mount("64k"); }
    void start(const QByteArray& name)
    {
        m_name = name;
        m_timer.start();
    }
    bool filled() const { return m_filled; }

private:
    void fillOnceNamed()
    {
        const QStringList records = QDir(m_runs).entryList({ QStringLiteral("*.run") }, QDir::Files);
        if (records.isEmpty())
            return;
        const QByteArrayList lines = testsupport::readFile((m_runs + u'/' + records.first()).toStdString()).split('\n');
        if (std::none_of(lines.begin(), lines.end(),
                [this](const QByteArray& line) { return line.startsWith("temp ") && line.contains(m_name); }))
            return;
        m_timer.stop();
        QFile filler(m_runs + QStringLiteral("/filler"));
        m_filled = filler.open(QIODevice::WriteOnly);
        while (m_filled && filler.write(QByteArray(4096, 'x')) == 4096) {}
    }

    const QString m_runs;
    TmpfsMount m_base;
    QTimer m_timer;
    QByteArray m_name;
    bool m_filled = false;
};

// A folder below parent whose path, percent-encoded in a record line, is longer than a page.
inline QByteArray deepFolder(const QByteArray& parent)
{
    QByteArray path = parent;
    for (int level = 0; level < 8; ++level)
        path += '/' + QString(100, level % 2 ? u'é' : u'ü').toUtf8();
    return path;
}

// The run window as the run sees it: records every status text.
class StatusRecorder : public RunView
{
public:
    void setStatus(const QString& text) override
    {
        statuses << text;
        if (onStatus)
            onStatus(text);
    }
    QStringList statuses;
    std::function<void(const QString&)> onStatus;
};

// Another program (rm) deletes path at the first status of the run that reached accepts, as a
// program deletes its temporary file between the listing and the read; deleted tells whether
// it did.
inline void deleteAtStatus(StatusRecorder& view, const QByteArray& path,
    const std::function<bool(const QString&)>& reached, bool& deleted)
{
    deleted = false;
    view.onStatus = [&deleted, path, reached](const QString& text) {
        if (!deleted && reached(text))
            deleted = QProcess::execute(QStringLiteral("rm"), { QFile::decodeName(path) }) == 0;
    };
}

// Puts what kind names at the file path, as another program may between a run's listing and
// its read: "FIFO", "socket", "device node" (as /dev/zero, whose reads never end), "link to a
// device", "folder" (holding a file), "link to a folder" (outside, holding a file) or "mode
// 000" (the file kept, readable by none but a root that overrides modes). Whether it was put.
inline bool putNonFileAt(const QByteArray& path, const QByteArray& kind, const QByteArray& outside)
{
    if (kind == "mode 000")
        return ::chmod(path.constData(), 0) == 0;
    if (::unlink(path.constData()) != 0)
        return false;
    if (kind == "FIFO")
        return ::mkfifo(path.constData(), 0600) == 0;
    if (kind == "device node")
        return ::mknod(path.constData(), S_IFCHR | 0600, makedev(1, 5)) == 0;
    if (kind == "link to a device")
        return ::symlink("/dev/zero", path.constData()) == 0;
    if (kind == "folder" || kind == "link to a folder") {
        const QByteArray folder = kind == "folder" ? path : outside;
        testsupport::writeFile((folder + "/inside.txt").toStdString(), "a file in a folder");
        return kind == "folder" || ::symlink(outside.constData(), path.constData()) == 0;
    }
    if (kind == "socket") {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd); // the socket's name stays
        return bound;
    }
    return false;
}

// The columns "compression" and "protect", and a row for each form a set stores its files in:
// compression 0, 1 and 2, each plain and encrypted.
inline void addEveryFormRows()
{
    QTest::addColumn<int>("compression");
    QTest::addColumn<int>("protect");
    for (int compression : { 0, 1, 2 })
        for (int protect : { 0, 1 })
            QTest::addRow("compression %d, %s", compression, protect ? "encrypted" : "plain") << compression << protect;
}

// Root may write into every folder; this takes that capability out of the effective set
// for the life of the object, so a read-only folder is read-only to the run under test.
class WithoutWriteOverride
{
public:
    WithoutWriteOverride()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, reduced);
    }
    ~WithoutWriteOverride() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
};

// The plain bytes of a ".bf" file, decrypted by the program's reader (checked against
// openssl in the archive tests).
inline QByteArray decrypt(const QByteArray& bfPath, const QByteArray& password, const QString& scratch)
{
    const std::string out = (scratch + QStringLiteral("/decrypted")).toStdString();
    fs::remove(out);
    modHEX::DecryptFile(bfPath.toStdString(), out, password);
    return fs::exists(out) ? testsupport::readFile(out) : QByteArray("<not decrypted>");
}

// What the file-selection window offers for the version of versionLine (a line of set's file).
inline versionfiles::OfferedFiles offerFor(const QByteArray& set, const QByteArray& versionLine)
{
    const VersionLine version = VersionLine::Parse(versionLine);
    RestoreRequest request;
    request.setName = set;
    request.type = version.kind == VersionLine::Kind::Ftp ? "2" : "1";
    request.details = version.folder;
    request.archivePath = version.archive;
    request.versionKey = versionmarks::VersionKey(versionLine);
    request.compression = version.compression;
    request.encryption = version.encryption;
    return versionfiles::FilesToOffer(request, {});
}

// The source paths a restore offers for the version of versionLine (a line of set's file).
inline QSet<QByteArray> offeredFiles(const QByteArray& set, const QByteArray& versionLine)
{
    const std::vector<QByteArray> paths = offerFor(set, versionLine).paths;
    return QSet<QByteArray>(paths.begin(), paths.end());
}

// Whether a restore's request names the set's sources, as the restore window's does for the set
// it loaded (LoadedSetSources): below them a restore to the former places follows no link.
enum class SetSources { Unnamed, Named };

// Restores chosen (source paths) from the newest version of set as the restore window runs it:
// below newFolder, or to their former places when it is empty, each file in the way replaced
// ("Yes to All"), the set's sources named in the request or not. What could not be restored,
// each with its reason: empty when all was.
inline QStringList restoreNewest(const QByteArray& set, const std::vector<QByteArray>& chosen,
    const QByteArray& newFolder, SetSources sources = SetSources::Unnamed)
{
    const QByteArray text = setFileText(set);
    const auto rows = versionlist::ParseVersionRows(
        "<VERSIONS>" + setfile::SectionText(text, "VERSIONS") + "</VERSIONS>");
    if (rows.empty())
        return { QStringLiteral("no version") };
    const VersionLine line = VersionLine::Parse(versionLines(text).first());
    RestoreRequest request;
    request.setName = set;
    request.type = QByteArray::number(rows.front().kind);
    request.details = rows.front().details;
    request.archivePath = rows.front().archivePath;
    request.versionKey = rows.front().key;
    request.newFolder = newFolder;
    request.compression = line.compression;
    request.encryption = line.encryption;
    request.key = rows.front().password;
    request.zipName = set + ".zip";
    if (sources == SetSources::Named)
        for (QByteArray files : setfile::SectionText(text, "FILES").split('\n')) {
            if (files.endsWith('\r'))
                files.chop(1);
            if (!files.isEmpty())
                request.sources << sourcelist::Plain(setfile::FilesLinePath(files));
        }
    restorelist::WriteRestoreList(set, chosen);
    class YesToAll : public RestoreRunView
    {
    public:
        int askOverwrite() override { return 8; }
    } view;
    RestoreRun restore(request, view);
    if (restore.run() != RestoreRun::End::Finished)
        return { QStringLiteral("the restore did not finish: ") + restore.status() };
    QStringList failures;
    for (const RestoreRun::Failure& failure : restore.failures())
        failures << QString::fromUtf8(failure.path) + QStringLiteral(": ") + failure.reason;
    return failures;
}

// What every run test sets up around each test and takes down after it: a home of its own
// (the base folder below it), a scratch folder, message boxes answered by script, the clock
// standing at the test program's start, the program's globals reset, and the run window
// recording every status. A test program derives from it and calls init() and cleanup() from
// its own slots of those names, first and last; init() resets the globals with resetGlobals
// (a test of the windows resets theirs too).
class RunTest : public QObject
{
protected:
    explicit RunTest(const QDateTime& start = QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)))
        : m_clock(start), m_start(start)
    {
    }

    void init(void (*resetGlobals)() = testsupport::ResetGlobals)
    {
        resetGlobals();
        m_home = std::make_unique<testsupport::TempHome>();
        m_scratch = std::make_unique<QTemporaryDir>();
        m_msgBox = std::make_unique<platform::ScriptedMsgBox>();
        m_clock.set(m_start); // the test before may have moved it on
        platform::Clock::setInstance(&m_clock);
        CurrentSet = BackupSetRecord();
        CancelRequested = false;
        FailureReason.clear();
        m_view.statuses.clear();
        m_view.onStatus = nullptr;
        views::setRunWindow(&m_view);
    }

    // Whatever a test left read-only in the scratch folder is removed with it.
    void cleanup()
    {
        views::setRunWindow(nullptr);
        platform::Clock::setInstance(nullptr);
        m_lastRun.reset();
        QProcess::execute("chmod", { "-R", "u+rwx", m_scratch->path() });
        m_msgBox.reset();
        m_scratch.reset(); // a disk still plugged in is unplugged by its test's end
        m_home.reset();
    }

    // One real run of input, its statuses in the run window; lastRun() is that run until the
    // next. frame: the run's frame (its FTP watchdog), a fresh one when not given.
    BackupRun::End runOnce(const BackupRun::Input& input, RunFrame* frame = nullptr)
    {
        RunFrame ownFrame;
        m_lastRun = std::make_unique<BackupRun>(input, frame ? *frame : ownFrame, m_view);
        CancelRequested = false;
        return m_lastRun->run();
    }

    // One real run of set as its file holds it now, loaded as the main window loads it.
    BackupRun::End runOnce(const QByteArray& set)
    {
        const setreader::LoadedSet loaded = setreader::ReadSet(set, setFileText(set));
        return runOnce({ loaded.record, loaded.text, loaded.files });
    }

    // The run runOnce made last, ended (its frame may be gone: only what it answers is read).
    BackupRun& lastRun() const { return *m_lastRun; }

    QByteArray scratchPath(const QString& name) const { return QFile::encodeName(m_scratch->filePath(name)); }

    // Whether the Status of set and the end text of the last run name source as changed while it
    // was read, the Status a success with warnings.
    bool namedAsChanged(const QByteArray& set, const QByteArray& source) const
    {
        const QByteArray status = keyLine(setFileText(set), "Status");
        return status.startsWith("Status=Success with warnings: ")
            && status.contains(source + " (changed while it was read)")
            && lastRun().endStatus().contains(QString::fromUtf8(source) + " (changed while it was read)");
    }

    // Makes disk a new disk image of kind, the file image in the scratch folder, plugged in at
    // the scratch folder's folder (made if missing): "" or why not, for the caller to skip on.
    QString plugInScratchDisk(std::unique_ptr<DiskImage>& disk, const QString& image, const QString& kind,
        const QString& folder, const QString& size = QStringLiteral("64M")) const
    {
        return plugInNewDisk(disk, m_scratch->filePath(image), kind, m_scratch->filePath(folder), size);
    }

    std::unique_ptr<testsupport::TempHome> m_home;
    std::unique_ptr<QTemporaryDir> m_scratch;
    std::unique_ptr<platform::ScriptedMsgBox> m_msgBox;
    platform::ManualClock m_clock;
    StatusRecorder m_view;

private:
    const QDateTime m_start;
    std::unique_ptr<BackupRun> m_lastRun;
};

} // namespace runfixture
