#include "RestoreRun.h"

#include "PlaceRestoredFile.h"
#include "archive/cUnzip.h"
#include "archive/modHEX.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/sourcelist.h"
#include "core/targetfolders.h"
#include "diskidentity.h"
#include "net/clsFtpClient.h"
#include "platform/atomicfile.h"
#include "platform/diskcall.h"
#include "platform/eventpump.h"
#include "platform/leavable.h"
#include "platform/reentry.h"
#include "platform/ziplayer.h"
#include "restorefiles.h"
#include "restorelist.h"
#include "restoreview.h"
#include "versionmodes.h"
#include "workfolder.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>

namespace {

// The relative form of a listed path: its "/"-parts without the empty ones; empty when a
// part is "." or ".." (such a path could leave the work folder or the new folder) or when
// the path is not absolute.
QByteArray relativeForm(const QByteArray& path)
{
    if (!path.startsWith('/'))
        return {};
    QByteArrayList parts;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty())
            continue;
        if (part == "." || part == "..")
            return {};
        parts << part;
    }
    return parts.join('/');
}

QByteArray joined(const QByteArray& folder, const QByteArray& relative)
{
    if (folder.isEmpty())
        return relative;
    return folder.endsWith('/') ? folder + relative : folder + '/' + relative;
}

QByteArray lastPart(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

int codeOf(const QByteArray& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString display(const QByteArray& path)
{
    return QString::fromUtf8(path);
}

} // namespace

RestoreRun::RestoreRun(const RestoreRequest& request, RestoreRunView& view) : m_request(request), m_view(view) {}

RestoreRun::~RestoreRun() = default;

void RestoreRun::checkCancel()
{
    if (CancelRequested)
        throw CancelEnd {};
}

void RestoreRun::setStatus(const QString& text)
{
    m_status = text;
    m_view.setStatus(text);
}

void RestoreRun::fail(const QByteArray& path, const QString& reason)
{
    m_failures.push_back({ path, reason });
}

RestoreRun::End RestoreRun::run()
{
    platform::RunGuard guard(QStringLiteral("Restore"));
    if (!guard.acquired()) {
        setStatus(QStringLiteral("The restore cannot start while %1 is running.").arg(platform::RunGuard::holder()));
        return End::Refused;
    }
    // A share a run before found silent is asked again: it may answer now.
    platform::ForgetDeviceKinds();
    try {
        checkCancel();
        modGeneral::LogEvent("======================Performing Restore======================");
        modGeneral::LogEvent("Name: " + m_request.setName);
        modGeneral::LogEvent("Type: " + m_request.type);
        modGeneral::LogEvent("Compression: " + m_request.compression);
        modGeneral::LogEvent("Encryption: " + m_request.encryption);
        WarningAnswer = 0;
        m_compression = codeOf(m_request.compression);
        m_encrypted = codeOf(m_request.encryption) == 1;

        // An empty or non-numeric kind reads as the folder source; any other number but 1 is FTP.
        bool numeric = false;
        const int kind = m_request.type.trimmed().toInt(&numeric);
        m_ftpSource = numeric && kind != 1;
        if (m_ftpSource) {
            m_ftp = ParseFtpDetails(m_request.details);
            m_base = m_ftp.folder;
            modGeneral::LogEvent("Host: " + m_ftp.host);
            modGeneral::LogEvent("User: " + m_ftp.user);
            modGeneral::LogEvent("Folder: " + m_ftp.folder);
            modGeneral::LogEvent("Port: " + m_ftp.port);
        } else {
            m_base = m_request.details;
            modGeneral::LogEvent("Backup Folder: " + m_base);
            // A version on a disk that is not there now: the person is told which disk it
            // needs before anything is read or written.
            if (const std::optional<QString> away = diskidentity::VersionAway(m_request.setName, m_request.versionKey,
                    m_base)) {
                modGeneral::LogEvent(away->toUtf8());
                fail({}, *away);
                setStatus(*away);
                m_view.finished(false);
                return End::Finished;
            }
        }

        if (const auto refusal = m_request.newFolder.isEmpty()
                ? std::nullopt
                : targetfolders::RefuseRestoreFolder(m_request.newFolder)) {
            fail({}, *refusal);
            finish();
            return End::Finished;
        }
        const QString emptied = workfolder::Empty();
        if (!emptied.isEmpty()) {
            fail({}, QStringLiteral("The work folder could not be emptied: %1").arg(emptied));
            finish();
            return End::Finished;
        }
        m_work = QByteArray::fromStdString(workfolder::Path().string());
        workfolder::RemoveAbandonedPartials(); // of a restore killed on the way
        if (!readRestoreList()) {
            finish();
            return End::Finished;
        }
        m_record = std::make_unique<workfolder::PartialsRecord>();
        const QString unrecorded = m_record->open();
        if (!unrecorded.isEmpty()) {
            fail({}, QStringLiteral("The restore's record could not be written: %1").arg(unrecorded));
            finish();
            return End::Finished;
        }

        if (m_ftpSource) {
            setStatus(QStringLiteral("[Restoring from FTP]"));
            platform::DoEvents();
            modGeneral::LogEvent("-----------Performing FTP Restore--------------");
            checkCancel();
            m_client = std::make_unique<clsFtpClient>();
        } else {
            setStatus(QStringLiteral("[Restoring from Local/Lan]"));
            platform::DoEvents();
            checkCancel();
            modGeneral::LogEvent("---------Restoring from Local/LAN---------");
        }
        // A file gets the mode kept for it at the backup, which its run kept where it found its
        // copies hold none (".bf" copies, plain copies on an FTP server or on a disk that keeps
        // none, whatever its type); where none was kept and the copies hold none by their disk's
        // type, a file the restore replaces keeps its mode. An archive's entries hold modes on
        // any disk. A folder the restore makes gets the mode kept for its source folder.
        m_copiesHoldModes = versionmodes::CopiesHoldModes(m_compression, m_encrypted, m_ftpSource, m_base);
        if (!m_request.versionKey.isEmpty())
            m_modes = versionmodes::Read(m_request.setName, m_request.versionKey);
        m_targetFolder.setFolderModes([this](const QByteArray& folder) { return keptFolderMode(folder); });
        if (m_compression == 0 || m_compression == 2) {
            restoreFileByFile();
        } else if (m_compression == 1) {
            restoreSingleArchive();
        } else {
            for (const Item& item : m_items)
                fail(item.listed(),
                    QStringLiteral("the version's compression code %1 is not known")
                        .arg(QString::fromUtf8(m_request.compression)));
        }
        checkCancel(); // an end that left a call at the last target cancels the restore
        finish();
        return End::Finished;
    } catch (const CancelEnd&) {
        tidyUp();
        return End::Cancelled;
    }
}

bool RestoreRun::readRestoreList()
{
    setStatus(QStringLiteral("[Building Restore List]"));
    std::vector<QByteArray> lines;
    try {
        lines = restorelist::ReadLines(restorelist::RestoreListPath(m_request.setName));
    } catch (const VbError& e) {
        fail({}, QStringLiteral("The restore list could not be read: %1").arg(e.description));
        return false;
    }
    m_items.reserve(lines.size());
    QString status = m_status;
    for (size_t n = 0; n < lines.size(); ++n) {
        checkCancel();
        const QByteArray relative = relativeForm(lines[n]);
        if (relative.isEmpty())
            fail(lines[n], QStringLiteral("not an absolute path, or it holds \".\" or \"..\" parts"));
        else
            m_items.push_back({ relative, lines[n] == '/' + relative ? QByteArray() : lines[n] });
        lines[n] = QByteArray(); // read once: freed as it goes
        if ((n + 1) % 500 == 0) {
            // The dots after the status move on every 500 lines: ".", "..", "...", none.
            if (status.contains(QLatin1String("...")))
                status.remove(QLatin1String("..."));
            else if (status.contains(QLatin1String("..")))
                status.replace(QLatin1String(".."), QLatin1String("..."));
            else if (status.contains(QLatin1Char('.')))
                status.replace(QLatin1Char('.'), QLatin1String(".."));
            else
                status += QLatin1Char('.');
            setStatus(status);
            platform::DoEvents();
        }
    }
    checkCancel();
    return true;
}

std::optional<mode_t> RestoreRun::keptFolderMode(const QByteArray& target) const
{
    // The target folder's source: the same path, or its path below the new folder.
    QByteArray source = target;
    if (!m_request.newFolder.isEmpty()) {
        const QByteArray base = versionmodes::folderKey(m_request.newFolder);
        if (!target.startsWith(base))
            return std::nullopt; // the new folder itself, or above it: the person's
        source = target.mid(base.size() - 1);
    }
    const auto kept = m_modes.find(versionmodes::folderKey(source));
    return kept == m_modes.end() ? std::nullopt : std::optional<mode_t>(kept->second);
}

QByteArray RestoreRun::targetOf(const Item& item) const
{
    if (m_request.newFolder.isEmpty())
        return '/' + item.relative;
    return joined(m_request.newFolder, item.relative);
}

// The folder below which the restore follows no link to the item's target: the new folder,
// or, at the former place, the source that holds the file (a file chosen as a source: its
// folder). A file that no source of the set holds now is kept to its own folder.
QByteArray RestoreRun::rootOf(const Item& item) const
{
    if (!m_request.newFolder.isEmpty())
        return m_request.newFolder;
    const QByteArray target = targetOf(item);
    QByteArray root = target.left(target.lastIndexOf('/'));
    for (QByteArray source : m_request.sources) {
        while (source.size() > 1 && source.endsWith('/'))
            source.chop(1);
        if (!source.startsWith('/') || !sourcelist::Contains(source, target))
            continue;
        const QByteArray folder = source == target ? source.left(source.lastIndexOf('/')) : source;
        if (folder.size() < root.size())
            root = folder;
    }
    return root.isEmpty() ? QByteArray("/") : root;
}

QByteArray RestoreRun::workPath(const QByteArray& relative) const
{
    return m_work + "/files/" + relative;
}

bool RestoreRun::inWork(const QByteArray& path) const
{
    return path.startsWith(m_work + '/');
}

// Restored files are not flushed one by one: the flush of their file system, opened here
// before its first file is placed (it reports the failed writes it meets from then on),
// runs once at the end.
void RestoreRun::flushLater(const QByteArray& target)
{
    const QByteArray parent = target.left(target.lastIndexOf('/'));
    if (parent == m_flushedFolder) // the files of one folder come one after the other
        return;
    m_flushedFolder = parent;
    QByteArray folder = target; // the nearest folder above the target that exists
    const auto device = [](const QByteArray& at) {
        const auto found = platform::CallOnDisk(at.toStdString(), [at] {
            struct stat st {};
            return ::stat(at.constData(), &st) == 0 && S_ISDIR(st.st_mode) ? std::optional(st.st_dev) : std::nullopt;
        });
        return found ? *found.value : std::nullopt;
    };
    std::optional<dev_t> found;
    do {
        const qsizetype slash = folder.lastIndexOf('/');
        if (slash < 0)
            return;
        folder.truncate(std::max<qsizetype>(slash, 1));
    } while (!(found = device(folder)) && folder != "/");
    if (found && !m_flushes.contains(*found))
        m_flushes.emplace(*found, std::make_unique<platform::FileSystemFlush>(folder.toStdString()));
}

// Places one file; false when the user answered Cancel (the rest is then listed as not
// restored) or the restore was cancelled during the question.
bool RestoreRun::place(const Item& item, const QByteArray& file, size_t index, const platform::ReadOnlyFile* version)
{
    const PlaceVariant variant = (!m_ftpSource && m_compression == 2) ? PlaceVariant::TargetShownFirst
                                                                      : PlaceVariant::Plain;
    QString why;
    const QByteArray target = targetOf(item);
    const QByteArray root = rootOf(item);
    flushLater(target);
    // A copy that takes a temporary name beside the target (one that replaces a file, or any
    // on a file system that cannot write a file without a name) is recorded before that name
    // exists; a copy linked straight to its free name leaves nothing to record. Files others
    // write meanwhile (the event loop runs during the copy) are not its own.
    const QByteArray below = target.mid(root.endsWith('/') ? root.size() : root.size() + 1);
    const platform::CreationWatch watch(
        [&](const std::filesystem::path& temporary, const platform::FileIdentity& identity) {
            const QByteArray folder = QByteArray::fromStdString(temporary.parent_path().native());
            if (folder + '/' + lastPart(target) != m_targetFolder.pathOf(target))
                return;
            const QByteArray path = below.left(below.lastIndexOf('/') + 1)
                + QByteArray::fromStdString(temporary.filename().native());
            if (const int error = m_record->add(root, path, identity))
                throw std::filesystem::filesystem_error("record", temporary,
                    std::error_code(error, std::generic_category()));
        });
    const PlaceFrom from = inWork(file) ? PlaceFrom::WorkCopy : PlaceFrom::Version;
    restorefiles::RestoredMode mode { m_copiesHoldModes, std::nullopt };
    if (const auto kept = m_modes.find(item.listed()); kept != m_modes.end())
        mode.atBackup = kept->second;
    switch (PlaceRestoredFile(file, from, target, root, m_targetFolder, variant, mode, m_view, why, version)) {
    case PlaceResult::Placed: ++m_placed; return true;
    case PlaceResult::Skipped: ++m_skipped; return true;
    case PlaceResult::Failed:
        fail(item.listed(), QStringLiteral("could not be placed at %1: %2").arg(display(target), why));
        return true;
    case PlaceResult::Cancelled:
        checkCancel();
        for (size_t k = index; k < m_items.size(); ++k)
            fail(m_items[k].listed(), QStringLiteral("not restored: Cancel was answered to the overwrite question"));
        return false;
    }
    return true;
}

void RestoreRun::restoreFileByFile()
{
    QByteArray suffix = m_compression == 2 ? ".zip" : "";
    if (m_encrypted)
        suffix += ".bf";
    for (size_t n = 0; n < m_items.size(); ++n) {
        const Item& item = m_items[n];
        checkCancel();
        setStatus(QStringLiteral("[Restoring Files]\r\n") + display(item.listed()));
        platform::KeepResponsive(); // a status per file: the window catches up every 50 ms
        checkCancel();
        const QByteArray source = joined(m_base, item.relative) + suffix;
        const QByteArray workCopy = workPath(item.relative); // the restored file's name in the work folder
        QByteArray file = source;
        QString why = m_ftpSource || !suffix.isEmpty() ? restorefiles::MakeFoldersAbove(workCopy) : QString();
        // A plain copy in a folder is read where it stands, from the opening that finds it.
        std::optional<platform::ReadOnlyFile> version;
        if (why.isEmpty())
            why = fetch(source, file, workCopy + suffix, !m_ftpSource && suffix.isEmpty() ? &version : nullptr);
        checkCancel();
        if (why.isEmpty() && m_encrypted)
            why = decrypt(file, workCopy + (m_compression == 2 ? ".zip" : ""));
        checkCancel();
        if (why.isEmpty() && m_compression == 2)
            why = extractPerFileArchive(file, workCopy);
        if (!why.isEmpty()) {
            fail(item.listed(), why);
            continue;
        }
        if (m_compression == 0) {
            setStatus(QStringLiteral("[Restoring Files]\r\n") + display(item.listed()));
            platform::KeepResponsive();
        }
        if (!place(item, file, n, version ? &*version : nullptr))
            return;
    }
}

void RestoreRun::restoreSingleArchive()
{
    checkCancel();
    QByteArray source = m_request.archivePath;
    if (source.isEmpty()) // a version line without the path: the set's archive name in the version's folder
        source = joined(m_base, m_request.zipName) + (m_encrypted ? ".bf" : "");
    const QByteArray workArchive = m_work + "/archive/" + lastPart(source);
    QByteArray archive = source;
    QString why = restorefiles::MakeFoldersAbove(workArchive);
    if (why.isEmpty())
        why = fetch(source, archive, workArchive);
    checkCancel();
    if (why.isEmpty() && m_encrypted) {
        setStatus(QStringLiteral("Status: Decrypting File"));
        platform::DoEvents();
        why = decrypt(archive, workArchive.endsWith(".bf") ? workArchive.chopped(3) : workArchive + ".decrypted");
        checkCancel();
    }
    if (!why.isEmpty()) {
        for (const Item& item : m_items)
            fail(item.listed(), QStringLiteral("the archive %1 %2").arg(display(source), why));
        return;
    }

    // Only the chosen entries are extracted, named by their stored names (the relative form);
    // the archive's own list of entries is never gathered. Those whose target is free go
    // straight there (the extraction writes each through a temporary name beside it and
    // follows no link below the target's root); the rest, and any the first pass could not
    // write (a folder on the way that is a link, say), go through the work folder to be
    // placed one by one, with the overwrite question where a file is in the way.
    const QByteArray targetRoot = m_request.newFolder.isEmpty() ? QByteArray("/") : m_request.newFolder;
    std::vector<bool> direct(m_items.size(), false); // free at first, then: placed by the first pass
    std::vector<QByteArray> names;
    for (size_t n = 0; n < m_items.size(); ++n) {
        // A target on a share or a FUSE disk is placed from the work folder, by calls an end can
        // leave: the extraction's own writes to a target are not made through the gateway.
        if (!platform::PathMayStall(targetOf(m_items[n]).toStdString())
            && !restorefiles::Present(targetOf(m_items[n]))) {
            direct[n] = true;
            names.push_back(m_items[n].relative);
            flushLater(targetOf(m_items[n]));
        }
    }
    ArchiveReport report;
    setStatus(QStringLiteral("Status: Unzipping Files..."));
    platform::DoEvents();
    extractNamed(archive, targetRoot, names, report);
    names.clear();
    for (size_t n = 0; n < m_items.size(); ++n) {
        direct[n] = direct[n] && restorefiles::IsFile(targetOf(m_items[n]));
        if (!direct[n])
            names.push_back(m_items[n].relative);
    }
    extractNamed(archive, m_work + "/files", names, report);
    names = {};
    setStatus(QStringLiteral("Status: Finished Extracting ") + display(lastPart(archive)));
    if (inWork(archive))
        restorefiles::Remove(archive);
    const QString detail = report.lastMessage.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(report.lastMessage);

    for (size_t n = 0; n < m_items.size(); ++n) {
        const Item& item = m_items[n];
        setStatus(QStringLiteral("[Restoring Files]\r\n") + display(item.listed()));
        platform::KeepResponsive();
        checkCancel();
        if (direct[n]) {
            modGeneral::LogEvent("Copying File: " + item.relative + " > " + targetOf(item));
            ++m_placed;
            continue;
        }
        const QByteArray workCopy = workPath(item.relative);
        if (!restorefiles::IsFile(workCopy)) {
            if (report.unreadable)
                fail(item.listed(), QStringLiteral("the archive %1 could not be read%2").arg(display(source), detail));
            else if (report.unmatched.contains(item.relative))
                fail(item.listed(), QStringLiteral("not found in the archive %1").arg(display(source)));
            else
                fail(item.listed(),
                    QStringLiteral("could not be extracted from the archive %1%2").arg(display(source), detail));
            continue;
        }
        if (!place(item, workCopy, n))
            return;
    }
}

// Extracts the entries of the archive that names holds (stored names; any number of them)
// below folder, keeping their folders; what went wrong goes to report.
void RestoreRun::extractNamed(const QByteArray& archive, const QByteArray& folder, const std::vector<QByteArray>& names,
    ArchiveReport& report)
{
    if (names.empty())
        return;
    // The layer's report of a name that matched no entry: that file is not in the archive.
    static const QByteArray kUnmatched = "caution: filename not matched:  ";
    platform::UnzipOptions options;
    options.archive = archive;
    options.folder = folder;
    options.useFolderNames = true;
    options.caseSensitive = true;
    options.messageLevel = 1; // warnings and errors only: no line per entry
    platform::UnzipCallbacks callbacks;
    callbacks.print = [&report](const char* text, int32_t length) {
        QByteArray line(text, length);
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.startsWith(kUnmatched))
            report.unmatched.insert(line.mid(kUnmatched.size()));
        else
            report.lastMessage = QString::fromUtf8(line).trimmed();
    };
    callbacks.keepGoing = [] {
        platform::KeepResponsive();
        return true;
    };
    if (!inWork(folder + '/')) { // outside the work folder: each temporary file is recorded before it is written
        callbacks.created = [this, &folder](const QByteArray& path, const struct stat& status) {
            if (const int error = m_record->add(folder, path, { status.st_dev, status.st_ino, 0 }))
                throw std::system_error(error, std::generic_category(), "the restore's record");
        };
        callbacks.folderMode = [this, &folder](const QByteArray& path) {
            return keptFolderMode(folder.endsWith('/') ? folder + path : folder + '/' + path);
        };
    }
    modGeneral::LogEvent("Unzipping Files");
    try {
        if (platform::unzipArchive(names, {}, options, callbacks) == platform::UnzipNoArchive)
            report.unreadable = true;
    } catch (const std::exception& e) {
        report.lastMessage = QString::fromLocal8Bit(e.what());
        report.unreadable = true;
    }
}

QString RestoreRun::fetch(const QByteArray& source, QByteArray& file, const QByteArray& workCopy,
    std::optional<platform::ReadOnlyFile>* version)
{
    if (m_ftpSource) {
        file = workCopy;
        return fetchFromFtp(source, workCopy);
    }
    // The opening tells that the file is there and its reading that it is a regular file. One
    // that does not open is looked at: a file there that cannot be read is named by its copy
    // with the reason (no permission), not as missing.
    const int unopened = version && !version->emplace(source.toStdString()).isOpen() ? (*version)->error() : 0;
    if (!version || unopened) {
        const int error = unopened == ETIMEDOUT ? unopened : restorefiles::NoFileError(source);
        if (error == ENOENT || error == ENOTDIR || error == EINVAL)
            return QStringLiteral("not found in the backup: %1").arg(display(source));
        if (error)
            return QStringLiteral("the backup's file %1 cannot be read: %2")
                .arg(display(source), QString::fromLocal8Bit(platform::CallErrorText(error)));
    }
    modGeneral::LogEvent("Restoring File: " + source);
    if (version || !platform::PathMayStall(source.toStdString()))
        return {};
    // A file to decrypt or unzip on a share is copied to the work folder first, read by calls an
    // end can leave: the decryption and the unzipping make calls of their own.
    try {
        platform::copyFile(
            source.toStdString(), workCopy.toStdString(), mode_t(0600), [](size_t) { platform::KeepResponsive(); },
            platform::Flush::Later);
    } catch (const std::filesystem::filesystem_error& e) {
        return QStringLiteral("the backup's file %1 cannot be read: %2")
            .arg(display(source), QString::fromLocal8Bit(platform::CallErrorText(e.code().value())));
    } catch (const platform::SourceChanged&) {
        return QStringLiteral("the backup's file %1 changed while it was read").arg(display(source));
    }
    file = workCopy;
    return {};
}

QString RestoreRun::connectFtp()
{
    clsFtpClient& ftp = *m_client;
    for (int retries = 0;; ++retries) {
        checkCancel();
        platform::WaitUntil([&] { return !ftp.Busy() || CancelRequested; });
        checkCancel();
        FailureReason = QStringLiteral("Could not connect to ") + ftp.FtpServer();
        int connectStatus = -1;
        const QMetaObject::Connection watch = QObject::connect(&ftp, &clsFtpClient::OnConnect,
            [&connectStatus](int32_t status) { connectStatus = status; });
        m_view.ftpConnectStarted();
        ftp.Connect();
        platform::WaitUntil([&] { return !ftp.Busy() || CancelRequested; });
        m_view.ftpConnectEnded();
        QObject::disconnect(watch);
        if (!ftp.Busy()) {
            FailureReason.clear();
            if (connectStatus == clsFtpClient::ftpResultOk)
                return {};
            return QStringLiteral("could not log in to %1: %2").arg(ftp.FtpServer(), ftp.LastFtpError().Description);
        }
        ftp.CancelAsyncMethod();
        if (!m_view.ftpConnectTimedOut())
            checkCancel(); // the user's Cancel
        if (retries >= 3) {
            CancelRequested = false; // the watchdog's signal; the failure is reported instead
            return QStringLiteral("could not connect to %1: no answer after four attempts").arg(ftp.FtpServer());
        }
        CancelRequested = false;
    }
}

QString RestoreRun::openFtpSession()
{
    clsFtpClient& ftp = *m_client;
    try {
        ftp.setFtpServer(QString::fromUtf8(m_ftp.host));
        const int port = codeOf(m_ftp.port);
        if (port > 0)
            ftp.setRemotePort(port);
        ftp.setUsername(m_ftp.user);
        ftp.setPassword(m_ftp.password); // the version list unscrambled the stored form
        ftp.setTimeOut(60);
    } catch (const VbError& e) {
        return QStringLiteral("the FTP server's details are not usable: %1").arg(e.description);
    }
    const QString connectFailure = connectFtp();
    if (!connectFailure.isEmpty())
        return connectFailure;
    ftp.setPassiveMode(m_request.passive);
    m_ftpSession = true;
    return {};
}

QString RestoreRun::fetchFromFtp(const QByteArray& remote, const QByteArray& workCopy)
{
    if (!m_unreachable.isEmpty())
        return m_unreachable;
    clsFtpClient& ftp = *m_client;
    // One session serves all the files; a session the server dropped (a 421, a reset) is
    // opened again once for the file that found it gone.
    QString why;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_ftpSession) {
            const QString connectFailure = openFtpSession();
            if (!connectFailure.isEmpty()) {
                m_unreachable = connectFailure;
                return why.isEmpty() ? connectFailure : why;
            }
        }
        platform::WaitUntil([&] { return !ftp.Busy() || CancelRequested; });
        checkCancel();
        setStatus(QStringLiteral("FTP: Downloading ") + display(remote) + QStringLiteral("..."));
        modGeneral::LogEvent("Downloading File: " + remote + " > " + workCopy);
        int downloadStatus = -1;
        const QMetaObject::Connection watch = QObject::connect(&ftp, &clsFtpClient::OnDownloadFile,
            [&downloadStatus](int32_t status) { downloadStatus = status; });
        ftp.DownloadFile(remote, workCopy, true);
        platform::WaitUntil([&] { return !ftp.Busy() || CancelRequested; });
        QObject::disconnect(watch);
        checkCancel();
        if (downloadStatus == clsFtpClient::ftpResultOk && restorefiles::IsFile(workCopy))
            return {};
        modGeneral::LogEvent("Download Failed - Check Login");
        if (why.isEmpty())
            why = QStringLiteral("the download of %1 failed: %2").arg(display(remote), ftp.LastFtpError().Description);
        const int32_t number = ftp.LastFtpError().Number;
        if (ftp.FtpSessionState() != clsFtpClient::ftpClosed && number != clsFtpError::kReplyBase + 421
            && number != clsFtpError::kNotConnected)
            break;
        ftp.CloseControlConnection();
        m_ftpSession = false;
    }
    return why;
}

void RestoreRun::quitFtpSession()
{
    if (!m_ftpSession)
        return;
    m_ftpSession = false;
    m_client->QuitSession();
    platform::WaitUntil([&] { return !m_client->Busy() || CancelRequested; });
    m_client->CloseControlConnection();
}

QString RestoreRun::decrypt(QByteArray& file, const QByteArray& plain)
{
    modGeneral::LogEvent("Decrypting File");
    try {
        // A file of the work folder: never flushed.
        modHEX::DecryptFile(file.toStdString(), plain.toStdString(), m_request.key, platform::Flush::Later);
    } catch (const VbError& e) {
        if (inWork(file))
            restorefiles::Remove(file);
        return QStringLiteral("could not be decrypted (wrong password or damaged file): %1").arg(e.description);
    }
    if (!restorefiles::IsFile(plain))
        return QStringLiteral("could not be decrypted");
    restorefiles::TakeTime(file, plain);
    if (inWork(file))
        restorefiles::Remove(file);
    file = plain;
    return {};
}

QString RestoreRun::extractPerFileArchive(QByteArray& file, const QByteArray& expected)
{
    const QByteArray folder = expected.left(expected.lastIndexOf('/'));
    const QByteArray workCopy = file; // the archive
    QStringList messages;
    try {
        cUnzip unzip;
        unzip.PrintMessage = [&](int32_t, const QByteArray& text) { messages << QString::fromUtf8(text).trimmed(); };
        unzip.setZipFile(workCopy);
        unzip.setUnzipFolder(folder);
        unzip.setUseFolderNames(false);
        setStatus(QStringLiteral("Status: Unzipping Files..."));
        platform::DoEvents();
        modGeneral::LogEvent(m_ftpSource ? "Unzipping Files" : "Unzipping File");
        unzip.Unzip();
        setStatus(QStringLiteral("Status: Finished Extracting ") + display(lastPart(workCopy)));
    } catch (const VbError& e) {
        messages << e.description;
    }
    if (inWork(workCopy))
        restorefiles::Remove(workCopy);
    if (!restorefiles::IsFile(expected))
        return QStringLiteral("could not be extracted from its archive %1%2")
            .arg(display(lastPart(workCopy)),
                messages.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(messages.last()));
    file = expected;
    return {};
}

void RestoreRun::finish()
{
    const QString emptied = workfolder::Empty();
    if (!emptied.isEmpty())
        fail({}, QStringLiteral("The work folder could not be emptied: %1").arg(emptied));
    for (const auto& [device, flush] : m_flushes)
        if (const std::error_code ec = flush->sync())
            fail({},
                QStringLiteral("The restored files could not be written to disk: %1")
                    .arg(QString::fromLocal8Bit(ec.message())));
    if (m_client)
        quitFtpSession();
    m_client.reset();
    m_record.reset();
    if (m_failures.empty()) {
        setStatus(QStringLiteral("Done!"));
    } else {
        // Each reason once: the files that failed for the same reason are listed below it.
        // A restore of many files can fail for as many reasons: look each one up by hash.
        std::vector<std::pair<QString, QStringList>> groups;
        QHash<QString, size_t> groupOf;
        for (const Failure& f : m_failures) {
            auto at = groupOf.constFind(f.reason);
            if (at == groupOf.cend()) {
                at = groupOf.insert(f.reason, groups.size());
                groups.push_back({ f.reason, {} });
            }
            if (!f.path.isEmpty())
                groups[*at].second << display(f.path);
        }
        QString list;
        for (const auto& [reason, paths] : groups) {
            if (paths.size() == 1)
                list += QStringLiteral("%1 (%2)\r\n").arg(paths.first(), reason);
            else if (paths.isEmpty())
                list += reason + QStringLiteral("\r\n");
            else
                list += reason + QStringLiteral(":\r\n  ") + paths.join(QStringLiteral("\r\n  "))
                    + QStringLiteral("\r\n");
        }
        const QString heading = QStringLiteral("The following files could not be restored:\r\n");
        modGeneral::LogEvent(heading + list); // one log line; the log turns the line breaks into blanks
        setStatus(QStringLiteral("Not every file was restored.\r\n") + heading + list);
    }
    modGeneral::LogEvent("================Restore Complete==============");
    m_view.finished(m_failures.empty());
}

void RestoreRun::tidyUp()
{
    if (m_client)
        m_client->CloseControlConnection();
    m_client.reset();
    m_record.reset();
    workfolder::Empty();
}
