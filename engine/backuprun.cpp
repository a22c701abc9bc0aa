#include "backuprun.h"

#include "engine/destinationfolder.h"
#include "engine/endedruns.h"
#include "engine/enginehost.h"
#include "engine/keptversion.h"
#include "engine/mountcheck.h"
#include "engine/restorefiles.h"
#include "engine/runframe.h"
#include "engine/runrecord.h"
#include "engine/versionmodes.h"

#include "archive/clsZipFiles.h"
#include "archive/modHEX.h"
#include "core/clsdirsearch.h"
#include "core/errornumbers.h"
#include "core/globals.h"
#include "core/masks.h"
#include "core/modEncrypt.h"
#include "core/modErrHandler.h"
#include "core/modFTPBackup.h"
#include "core/modGeneral.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/sourcelist.h"
#include "core/targetfolders.h"
#include "core/timestampformat.h"
#include "core/versionline.h"
#include "core/views.h"
#include "net/clsFtpClient.h"
#include "net/clsFtpFiles.h"
#include "net/modMail.h"
#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/clock.h"
#include "platform/diskcall.h"
#include "platform/eventpump.h"
#include "platform/filecopy.h"
#include "platform/formats.h"
#include "platform/leavable.h"
#include "platform/randomname.h"
#include "platform/reentry.h"
#include "platform/sourcecalls.h"
#include "platform/ziplayer.h"

#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <exception>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kProgressStep = 50; // files listed per step of the progress dots
constexpr int kFtpTimeOutSeconds = 60;
constexpr int kConnectAttempts = 4;
constexpr int kProbeNames = 10; // names tried for a question asked of a destination folder before it goes unasked
constexpr char kUploadSuffix[] = ".tarvex-upload"; // an upload's remote name until it is complete

// An upload's remote name until it is complete: the name, the run's own mark and the suffix,
// so that no other run uses it; it stays within a name's limit, however long the name.
QByteArray partialName(const QByteArray& name, const QByteArray& tag)
{
    const QByteArray suffix = '.' + tag + kUploadSuffix;
    return name.left(NAME_MAX - suffix.size()) + suffix;
}

// Six letters or digits that mark this run's temporary names on an FTP server.
QByteArray uploadTag()
{
    return QByteArray::fromStdString(platform::randomName());
}

// A path relative to an FTP destination's folder, below that folder as the server names it.
QByteArray remotePath(const QByteArray& base, const QByteArray& relative)
{
    return base.endsWith('/') ? base + relative : base + '/' + relative;
}

QByteArray baseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

fs::path toPath(const QByteArray& bytes)
{
    return fs::path(bytes.toStdString());
}

QByteArray fromPath(const fs::path& path)
{
    return QByteArray::fromStdString(path.native());
}

bool isFile(const QByteArray& path)
{
    struct stat st {};
    return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The first path below folder on the way to relative (below it) that is there and is no
// folder; "" for none.
QByteArray fileInTheWay(const QByteArray& folder, const QByteArray& relative)
{
    QByteArray path = folder;
    for (const QByteArray& part : relative.split('/')) {
        path += '/' + part;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0)
            return {};
        if (!S_ISDIR(st.st_mode))
            return path;
    }
    return {};
}

// The size of the file at path, a source or a file of the run's own: 0 where it cannot be
// told. A source on a share is looked at where an end can leave the call.
int64_t fileSize(const QByteArray& path)
{
    struct stat st {};
    return platform::StatLeavably(path.constData(), &st) == 0 ? int64_t(st.st_size) : 0;
}

// The run-time error number and text of an errno, as the copy-error list shows them.
std::pair<int, QString> fileError(int error)
{
    return { errornumbers::FromErrno(error), QString::fromLocal8Bit(platform::CallErrorText(error)) };
}

QString currentErrorText()
{
    modErrHandler::SetErrFromCurrentException();
    const QString text = Err.Description;
    Err.Clear();
    return text;
}

} // namespace

BackupRun::Input BackupRun::Input::fromLoadedSet()
{
    return Input { CurrentSet, CurrentSetText, globalfiles };
}

BackupRun::BackupRun(Input input, RunFrame& frame, RunView& view, QObject* parent)
    : QObject(parent), m_set(std::move(input.set)), m_text(std::move(input.text)), m_files(std::move(input.files)),
      m_frame(frame), m_view(view)
{
}

BackupRun::~BackupRun() = default;

void BackupRun::setStatus(const QString& text)
{
    m_status = text;
    m_view.setStatus(text);
}

void BackupRun::checkCancel()
{
    if (CancelRequested)
        throw Cancelled {};
}

void BackupRun::cancel()
{
    CancelRequested = true;
    if (m_ftpClient && m_ftpClient->Busy())
        m_ftpClient->CancelAsyncMethod();
    platform::WakeWaiters();
}

template <typename F>
void BackupRun::forEachListed(F&& body)
{
    QFile list(QString::fromUtf8(m_list));
    if (!list.open(QIODevice::ReadOnly))
        Raise(75, QStringLiteral("BackupRun"),
            QStringLiteral("Cannot read the run's file list: %1").arg(list.errorString()));
    while (!list.atEnd()) {
        QByteArray line = list.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() || line == " ")
            continue;
        body(line);
    }
}

namespace {
QByteArray g_runningSet;
} // namespace

QByteArray BackupRun::RunningSet()
{
    return g_runningSet;
}

BackupRun::End BackupRun::run()
{
    platform::RunGuard guard(QStringLiteral("backup run"));
    if (!guard.acquired()) {
        m_end = End::Busy;
        return m_end;
    }
    g_runningSet = m_set.ItemName;
    const auto runEnds = qScopeGuard([] { g_runningSet.clear(); });
    const modGeneral::KeptLog keptLog; // the run logs a line or more per file
    m_startMs = platform::Clock::instance().msecsSinceStart();
    const QMetaObject::Connection watch = makeFtpClient();
    modGeneral::LogEvent("======================Running Backup======================");
    modGeneral::LogEvent("Name: " + m_set.ItemName);
    modGeneral::LogEvent("Type: " + QByteArray::number(m_set.ItemType));
    modGeneral::LogEvent("Compression: " + QByteArray::number(m_set.Compression));
    modGeneral::LogEvent("Encryption: " + QByteArray::number(m_set.ProtectData));
    modGeneral::LogEvent("Destinations: " + QByteArray::number(m_set.DestCount));

    m_overall = true;
    m_destinationSucceeded = false;
    FailureReason.clear();
    platform::DoEvents();
    setStatus(QStringLiteral("[Organizing files]"));
    try {
        try {
            runSteps();
        } catch (const Cancelled&) {
            throw;
        } catch (const runrecord::Failure& failure) {
            // What is not recorded could be neither kept nor cleaned after a kill.
            FailureReason = failure.cause();
            modGeneral::LogEvent(FailureReason);
            throw Cancelled {};
        } catch (...) {
            const QString error = currentErrorText();
            if (FailureReason.isEmpty())
                FailureReason = error;
            throw Cancelled {};
        }
        normalEnd();
        setStatus(m_endStatus);
    } catch (const Cancelled& cancelled) {
        cancelledEnd(cancelled.status);
    }
    disconnect(watch);
    m_frame.stopFtpWatch();
    finish();
    return m_end;
}

QMetaObject::Connection BackupRun::makeFtpClient()
{
    m_ftpClient = std::make_unique<clsFtpClient>();
    m_uploadTag = uploadTag();
    const auto done = [this](int32_t status) {
        m_opStatus = status;
        m_opDone = true;
    };
    for (auto signal : { &clsFtpClient::OnConnect, &clsFtpClient::OnCreateDirectory, &clsFtpClient::OnDeleteFile,
             &clsFtpClient::OnSetCurrentDirectory, &clsFtpClient::OnGetCurrentDirectory, &clsFtpClient::OnRenameFile,
             &clsFtpClient::OnUploadFile, &clsFtpClient::OnDownloadFile, &clsFtpClient::OnQuitSession,
             &clsFtpClient::OnRemoveDirectory, &clsFtpClient::OnEnumFiles })
        connect(m_ftpClient.get(), signal, this, done);
    connect(m_ftpClient.get(), &clsFtpClient::OnDataTransferProgress, this,
        [this](int64_t bytes) { setStatus(runtexts::UploadProgress(bytes, lngFileSize)); });
    return connect(&m_frame, &RunFrame::ftpWatchTick, this,
        [this](int ticks) { setStatus(RunFrame::connectingStatus(ticks)); });
}

void BackupRun::runSteps()
{
    // Private folders for the lists and the archives of this run.
    const QByteArray tmp = modFTPBackup::WinTmpDir();
    m_lists = std::make_unique<QTemporaryDir>(QString::fromUtf8(tmp) + QStringLiteral("run-XXXXXX"));
    m_work = std::make_unique<QTemporaryDir>(
        QString::fromStdString((platform::baseSubFolder("tmp") / "run-XXXXXX").string()));
    if (tmp.isEmpty() || !m_lists->isValid() || !m_work->isValid()) {
        FailureReason = QStringLiteral("Cannot create temporary file list: %1")
                            .arg(!m_work->isValid() ? m_work->errorString() : m_lists->errorString());
        throw Cancelled {};
    }
    FailureReason = runtexts::RefusedValue(m_set);
    if (!FailureReason.isEmpty())
        throw Cancelled {}; // before anything is listed or stored
    m_list = QFile::encodeName(m_lists->filePath(QStringLiteral("files.lst")));
    modGeneral::LogEvent("Getting Files");
    listSources();
    if (!masks::SplitList(m_set.Exclude).empty())
        applyExcludes();
    checkCancel();
    keepLastRunList();
    makeSingleArchive();
    setStatus(QStringLiteral("[Moving files to the backup location]"));
    visitDestinations();
}

void BackupRun::normalEnd()
{
    if (m_overall && m_leftOut.empty()) {
        // Every file is stored; those stored as they changed and those gone before they were
        // read are named.
        const QString warnings = warningsText();
        modGeneral::LogEvent(warnings.isEmpty() ? QByteArray("Overall Status: Success")
                                                : "Overall Status: Success with warnings: " + warnings.toUtf8());
        m_endStatus = (warnings.isEmpty() ? QStringLiteral("Backup Successful")
                                          : QStringLiteral("Backup Successful with warnings: ") + warnings)
            + QStringLiteral("\r\n") + m_copyErrors;
        m_end = End::Success;
    } else {
        modGeneral::LogEvent("Overall Status: FAILURE");
        m_endStatus = m_failureReason.isEmpty() ? QStringLiteral("Failed: Unknown Error.") : m_failureReason;
        if (!m_copyErrors.isEmpty())
            m_endStatus += QStringLiteral("\r\n") + m_copyErrors;
        m_end = End::Failure;
    }
}

void BackupRun::finish()
{
    // Everything this run made in the work folders goes, cancelled or not, and what it left
    // at its folder destinations that no version line names.
    if (m_record) {
        // A result the set file could not take (its disk full) is written there by the next
        // start, from the record.
        QByteArray unrecorded;
        if (!m_endSaved)
            unrecorded = m_failureReason.isEmpty() ? QByteArray("(its result could not be written into the set file)")
                                                   : m_failureReason.toUtf8();
        m_record->Finish(unrecorded);
    }
    m_record.reset();
    m_ftpClient.reset();
    m_lists.reset();
    m_work.reset();
    if (EngineHost* host = engine::host())
        host->LoadBackup(m_set.ItemName);
    RunFinished = true;
    platform::DoEvents();
}

void BackupRun::listSources()
{
    platform::ForgetDeviceKinds(); // the shares mounted now
    QFile list(QString::fromUtf8(m_list));
    if (!list.open(QIODevice::WriteOnly | QIODevice::Append))
        Raise(75, QStringLiteral("BackupRun"),
            QStringLiteral("Cannot write the run's file list: %1").arg(list.errorString()));
    clsdirsearch search;
    QByteArrayList sources = sourcePaths();
    const QByteArrayList backupFolders = backupFoldersInSources(sources);
    search.setOmitted(backupFolders);
    search.setExcluded(FolderExcludes(m_set.Exclude));
    // Each file once, however many sources name it (a folder and a file in it, one folder in
    // another): a second copy would meet the first's name. Only sources that cover each other
    // can name a file twice; sources apart from each other keep no set of every path.
    sources.removeAll(QByteArray());
    const bool overlapping = sourcelist::AnyCovering(sources);
    QSet<QByteArray> listed;
    // True when the path is written to the list.
    const auto append = [&](const QByteArray& path) {
        if (overlapping) {
            const qsizetype before = listed.size();
            listed.insert(path);
            if (listed.size() == before)
                return false;
        }
        if (path.contains('\r') || path.contains('\n')) {
            // A name with a line break cannot stand in the run's file list.
            leaveOut(path, QStringLiteral("the name holds a line break"));
            return false;
        }
        if (list.write(path + "\r\n") < 0)
            Raise(75, QStringLiteral("BackupRun"),
                QStringLiteral("Cannot write the run's file list: %1").arg(list.errorString()));
        return true;
    };
    m_sources = SourceCheck(m_set.ItemName, m_set.Exclude);
    for (const QByteArray& element : std::as_const(m_files)) {
        if (element.isEmpty())
            continue;
        const QByteArray spelt = setfile::FilesLinePath(element); // as the set file's facts name it
        const QByteArray entry = sourcelist::Plain(spelt);
        // An end that came during an earlier look-up (of the backup folders, of another source)
        // ends the run here: this source's look-up would fail for it and name the wrong source.
        checkCancel();
        // A source that is not there (an unmounted disk, a deleted folder) is named, never
        // skipped; of the others the check keeps what tells a file gone from a source gone.
        const SourceCheck::Listed source = m_sources.list(entry);
        for (const SourceCheck::Missing& disk : source.missingDisks)
            leaveOut(disk.source, disk.reason, true);
        if (source.kind == SourceCheck::Kind::Folder) {
            if (m_set.Include.trimmed().isEmpty())
                m_set.Include = "*.*;";
            search.findfiles(entry, runtexts::IncludeSearchMasks(m_set.Include));
            checkCancel();
            // The walk measures the folder for the set file's facts, unless a backup folder
            // lies inside it (the run makes it grow: the folder is measured at the end) or
            // the walk did not meet every file.
            const QByteArray below = entry.endsWith('/') ? entry : entry + '/';
            const bool holdsBackups = std::any_of(backupFolders.cbegin(), backupFolders.cend(),
                [&](const QByteArray& folder) { return folder.startsWith(below); });
            if (const std::optional<uint64_t> size = search.treesize(); size && !holdsBackups)
                m_sourceSizes.insert(spelt, *size);
            // A folder the run cannot enter holds files nobody can tell: it is left out and
            // named. A link to a folder is not followed, and a device, pipe, socket or a link
            // to one or to nothing holds no file to store; the log names each.
            for (const clsdirsearch::SkippedFolder& skipped : search.skippedfolders()) {
                QByteArray folder = skipped.path;
                while (folder.size() > 1 && folder.endsWith('/'))
                    folder.chop(1);
                leaveOut(folder,
                    QStringLiteral("the folder cannot be read: ")
                        + QString::fromLocal8Bit(platform::CallErrorText(skipped.error)));
            }
            for (const QByteArray& link : search.linkedfolders())
                modGeneral::LogEvent("Link to a folder not followed: \"" + runtexts::ShownName(link).toUtf8() + '"');
            for (const clsdirsearch::OtherEntry& other : search.otherentries())
                modGeneral::LogEvent(runtexts::PassedOverText(other));
            setStatus(QStringLiteral("[Creating Index File]"));
            const bool plainCopies = m_set.Compression == 0 && m_set.ProtectData != 1;
            const QByteArrayList& found = search.filesfound();
            if (plainCopies)
                m_seen.reserve(m_seen.size() + size_t(found.size()));
            for (qsizetype i = 0; i < found.size(); ++i) {
                const std::optional<platform::SeenFile>& seen = search.seenfound()[size_t(i)];
                if (append(found[i]) && seen && plainCopies)
                    m_seen.emplace_back(qHash(found[i]), *seen);
                checkCancel();
                platform::KeepResponsive();
                if (++m_listed >= kProgressStep) {
                    setStatus(runtexts::ProgressDots(m_status));
                    m_listed = 0;
                }
            }
        } else if (source.kind == SourceCheck::Kind::File) {
            append(entry);
        } else {
            leaveOut(entry, source.reason, true);
        }
        platform::KeepResponsive(); // events now and then, as between a folder's files
        checkCancel();
    }
    if (const QString note = m_sources.keep(); !note.isEmpty())
        modGeneral::LogEvent(note.toUtf8());
}

QByteArrayList BackupRun::sourcePaths() const
{
    QByteArrayList sources;
    for (const QByteArray& line : std::as_const(m_files))
        sources << sourcelist::Plain(setfile::FilesLinePath(line));
    return sources;
}

QByteArrayList BackupRun::backupFoldersInSources(const QByteArrayList& sources) const
{
    QByteArrayList folders;
    for (int number = 1; number <= std::min<int>(m_set.DestCount, BackupSetRecord::kMaxDestinations); ++number) {
        const DestinationRecord& dest = m_set.Dest(number);
        if (dest.Type != 1)
            continue;
        for (const QByteArray& folder : targetfolders::JudgeBackupFolder(dest.LocalFolder, sources).leftOut) {
            if (folders.contains(folder))
                continue;
            folders << folder;
            modGeneral::LogEvent("Backup folder left out: \"" + runtexts::ShownName(folder).toUtf8() + '"');
        }
    }
    return folders;
}

void BackupRun::applyExcludes()
{
    modGeneral::LogEvent("Applying Exclude Filter");
    std::vector<masks::LikePattern> patterns;
    for (const QByteArray& mask : masks::SplitList(m_set.Exclude))
        patterns.emplace_back(mask); // an invalid pattern (error 93) ends the run
    const QByteArray filtered = QFile::encodeName(m_lists->filePath(QStringLiteral("filtered.lst")));
    QFile out(QString::fromUtf8(filtered));
    if (!out.open(QIODevice::WriteOnly))
        Raise(75, QStringLiteral("BackupRun"),
            QStringLiteral("Cannot write the run's file list: %1").arg(out.errorString()));
    // The listing's states go with their lines: those of the lines excluded are dropped, so that
    // the copies still take theirs in turn.
    size_t seen = 0;
    size_t keptSeen = 0;
    forEachListed([&](const QByteArray& line) {
        const bool excluded = std::any_of(patterns.begin(), patterns.end(),
            [&](const masks::LikePattern& p) { return p.matches(line); });
        if (seen < m_seen.size() && m_seen[seen].first == qHash(line)) {
            if (!excluded)
                m_seen[keptSeen++] = m_seen[seen];
            ++seen;
        }
        if (!excluded && out.write(line + "\r\n") < 0)
            Raise(75, QStringLiteral("BackupRun"),
                QStringLiteral("Cannot write the run's file list: %1").arg(out.errorString()));
        checkCancel();
        platform::KeepResponsive();
    });
    m_seen.resize(keptSeen);
    out.close();
    m_list = filtered;
}

void BackupRun::keepLastRunList()
{
    fs::path target = setfile::SetFilePath(m_set.ItemName);
    target.replace_extension(".lst");
    platform::AtomicOutput output(target, 0600);
    // The list is final here: each source is judged after the last of its files in it.
    forEachListed([&](const QByteArray& line) {
        output.write(line + "\r\n");
        m_sources.noteListed(line);
    });
    output.commit();
}

void BackupRun::makeSingleArchive()
{
    if (m_set.Compression != 1)
        return;
    if (m_set.ZIPName.isEmpty() || m_set.ZIPName.contains('/') || m_set.ZIPName == "." || m_set.ZIPName == "..") {
        FailureReason
            = QStringLiteral("The set's archive name cannot be used: %1").arg(QString::fromUtf8(m_set.ZIPName));
        throw Cancelled {};
    }
    // Named exactly as the version line and the restore name it (blanks kept).
    m_archive = QFile::encodeName(m_work->filePath(QString::fromUtf8(m_set.ZIPName)));
    modGeneral::LogEvent("Compressing Single Zip");
    setStatus(QStringLiteral("[Compressing data... please wait...]"));
    {
        clsZipFiles zip;
        zip.setZipFileName(m_archive);
        zip.setUpdatingZip(false);
        forEachListed([&](const QByteArray& line) {
            zip.AddFile(line);
            checkCancel();
        });
        checkCancel();
        const int32_t result = zip.MakeZipFile();
        checkCancel(); // a cancel or the archive's own failure
        for (const auto& [path, reason] : zip.LeftOut())
            if (!sourceGone(path, 0))
                leaveOut(path, QString::fromLocal8Bit(reason));
        for (const auto& [path, reading] : zip.Changed())
            nameChanged(path, reading);
        // Every source is read: what happens to one from now on is no fault of the archive.
        judgeSources();
        if (result == platform::ZipNothingToDo || (result == platform::ZipFileNotRead && !isFile(m_archive))) {
            FailureReason = QStringLiteral("There was nothing to back up.");
            throw Cancelled {};
        }
        if (result != 0 && result != platform::ZipFileNotRead) {
            // The layer's last line names the cause ("... (No space left on device)"); it
            // follows the archive step's own texts.
            const QByteArrayList lines = zip.GetLastMessage().trimmed().split('\n');
            const QString cause = QStringLiteral("the archive %1 could not be made: %2")
                                      .arg(QString::fromUtf8(m_archive),
                                          QString::fromLocal8Bit(lines.last().trimmed()));
            FailureReason
                = QStringLiteral("An error occurred while zipping the files, please try again (%1)").arg(cause);
            modGeneral::LogEvent(FailureReason.toUtf8());
            throw Cancelled { QStringLiteral("Error Zipping Files - A restart might help (%1)").arg(cause) };
        }
    }
    // Folder destinations write the ".bf" file straight into place; the others send the one
    // encrypted here.
    bool onlyFolders = true;
    for (int number = 1; number <= std::min<int>(m_set.DestCount, BackupSetRecord::kMaxDestinations); ++number)
        onlyFolders = onlyFolders && m_set.Dest(number).Type == 1;
    m_archivePlain = m_set.ProtectData == 1 && onlyFolders;
    if (m_set.ProtectData == 1 && !onlyFolders) {
        modGeneral::LogEvent("Encrypting Single Zip");
        setStatus(QStringLiteral("[Encrypting data...]"));
        checkCancel();
        modHEX::EncryptFile(toPath(m_archive), toPath(m_archive + ".bf"), m_set.BFPassword, platform::Flush::Later);
        checkCancel();
        ::unlink(m_archive.constData());
        m_archive += ".bf";
    }
}

void BackupRun::visitDestinations()
{
    if (m_set.UseTimeStamp) {
        modGeneral::LogEvent("Getting Timestamp Information");
        m_timestamp = timestampformat::FolderName(m_set.TimeStampFormat, m_set.Accurancy, m_set.ItemName,
            platform::Clock::instance().now());
        checkCancel();
    }
    if (m_set.DestCount < 1) {
        // A set that stores nothing anywhere has not been backed up.
        m_overall = false;
        m_failureReason = QStringLiteral("The set has no destination");
        modGeneral::LogEvent("Backup Complete: FAILURE " + m_failureReason);
        writeBack(QStringLiteral("FAILURE ") + m_failureReason, true);
        return;
    }
    // Before anything is written at a destination, the run's record is made; what ended runs
    // left at folder destinations goes now, at an FTP server when the run reaches it.
    if (m_set.RotationType == 2 || m_set.CurrentDestination < 1 || m_set.CurrentDestination > m_set.DestCount)
        m_set.CurrentDestination = 1;
    const int count = std::min<int>(m_set.DestCount, BackupSetRecord::kMaxDestinations);
    makeRecord(count);
    endedruns::Settle();
    for (int visit = 0; visit < count; ++visit) {
        const int number = m_set.CurrentDestination;
        const int16_t type = m_set.Dest(number).Type;
        visitDestination(number, type);
        const bool last = m_set.RotationType == 1 || visit + 1 == count; // the run's last write-back

        modGeneral::LogEvent(m_set.RotationType == 1 ? "Finished - No Rotation" : "Rotating to Next Backup");
        if (++m_set.CurrentDestination > m_set.DestCount)
            m_set.CurrentDestination = 1;
        writeDestinationResult(last);
        m_record->done(number);
        // A folder destination whose files a version line names has had its partial copies
        // removed; one that stored nothing is cleaned at the run's end.
        if (type == 1 && m_storedAny)
            m_record->clean();
        m_outcomes.push_back(m_current);
        m_current = {};
        if (m_set.RotationType == 1)
            break;
        modGeneral::LogEvent("Moving to next backup");
    }
}

void BackupRun::makeRecord(int count)
{
    std::vector<std::pair<int, int16_t>> plan; // the destinations in the order they are visited
    for (int visit = 0, number = m_set.CurrentDestination; visit < (m_set.RotationType == 1 ? 1 : count); ++visit) {
        plan.emplace_back(number, m_set.Dest(number).Type);
        number = number >= m_set.DestCount ? 1 : number + 1;
    }
    m_record = std::make_unique<runrecord::Record>(m_set.ItemName, plan);
    if (!m_record->error().isEmpty()) {
        FailureReason = QStringLiteral("Cannot record the run in the base folder: ") + m_record->error();
        throw Cancelled {};
    }
}

void BackupRun::visitDestination(int number, int16_t type)
{
    m_current = { number, type, false, false, {} };
    modGeneral::LogEvent("---------Destination: " + QByteArray::number(number));
    modGeneral::LogEvent("---------Type: " + QByteArray::number(type));
    checkCancel();
    FailureReason.clear();
    m_stored = 0;
    m_storedAny = false;
    m_storedHere.clear();
    m_carried.clear();
    m_ftpMade.clear();
    m_ftpLeftover = false;
    m_destinationSucceeded = false;
    switch (type) {
    case 1:
        m_destinationSucceeded = folderDestination();
        if (CancelRequested) { // a call there that an end left: the end, not the call, is the cause
            FailureReason.clear();
            throw Cancelled {};
        }
        break;
    case 2: m_destinationSucceeded = ftpDestination(); break;
    case 3: m_destinationSucceeded = mailDestination(); break;
    default: FailureReason = QStringLiteral("Unknown kind of destination (%1)").arg(type); break;
    }
    m_current.ok = m_destinationSucceeded;
    m_current.incomplete = !m_leftOut.empty();
}

void BackupRun::writeDestinationResult(bool last)
{
    if (m_destinationSucceeded) {
        const QString text = storedText();
        modGeneral::LogEvent(
            text != QLatin1String("Success") ? "Backup Complete: " + text.toUtf8() : "Backup Complete: Success!");
        // The run's end names every destination so far, as the Status does.
        if (text.startsWith(QLatin1String("FAILURE ")))
            m_failureReason = text.mid(int(qstrlen("FAILURE ")));
        writeBack(text, last);
        return;
    }
    m_current.reason = FailureReason; // named again by the status of a later destination
    m_failureReason = withNamedFiles(runtexts::FailureText(m_outcomes, m_current, CancelRequested, FailureReason));
    modGeneral::LogEvent("Backup Complete: FAILURE " + m_failureReason);
    m_overall = false;
    writeBack(QStringLiteral("FAILURE ") + m_failureReason, last);
}

QByteArray BackupRun::setTextNow() const
{
    try {
        const QByteArray onDisk = modEncrypt::DecodeSetText(setfile::ReadFile(setfile::SetFilePath(m_set.ItemName)));
        if (!onDisk.isEmpty())
            return onDisk;
    } catch (const VbError&) {
        // Unreadable or gone: the run's own copy stands for it.
    }
    return m_text;
}

void BackupRun::takeFileFromDisk()
{
    // A person may have edited the set file while the run went on (a mask, a source): the
    // run's fields go into the file as it is now, everything else stays as they left it.
    m_text = setTextNow();
}

void BackupRun::writeBack(const QString& status, bool last, bool stopped)
{
    takeFileFromDisk();
    // The destination the next run takes, whatever this one's result.
    m_text = modGeneral::ReplaceValue(m_text, "CurrentDestination", QByteArray::number(m_set.CurrentDestination));
    const QByteArray text = status.toUtf8();
    const QByteArray duration = runtexts::DurationText(platform::Clock::instance().msecsSinceStart() - m_startMs);
    // A folder or FTP destination that stored files keeps them as a version, complete only when
    // it stored every selected file. Its run values (LastFolder) are written as for a success,
    // then its status as it is.
    const bool keeps = m_current.type == 1 || m_current.type == 2;
    const bool success = m_current.ok || (m_storedAny && keeps);
    m_sourceFactsDue |= modGeneral::ReplaceProjectValues(m_set, m_text, success ? QByteArray("Success") : text,
        duration);
    if (success && status != QLatin1String("Success")) // the status as the write-back keeps it (one line)
        modGeneral::ReplaceProjectValues(m_set, m_text, text, duration);
    // The sources' facts are written once, after everything this run stores: the listing
    // measured the folders, but one holding a destination is measured now (the run made it
    // larger).
    if (last && m_sourceFactsDue)
        modGeneral::ReplaceSourceFacts(m_text, m_files, m_sourceSizes);
    // A look at a source that an end left (a share that stopped answering) ends the run cancelled
    // before its end is written; the cancelled end writes what it stored.
    const auto endIfCancelled = [&] {
        if (CancelRequested && !stopped)
            throw Cancelled {};
    };
    endIfCancelled();
    const auto save = [&](QByteArray& saved) {
        modGeneral::SaveProject(m_set.ItemName, saved);
        m_text = saved;
        m_endSaved = last;
    };
    QByteArray keptLine; // the version this destination keeps, "" for none
    // A run that stored nothing there and left files out adds no version.
    const bool complete = m_current.ok && !m_current.incomplete;
    if (success && keeps && (m_storedAny || complete)) {
        try {
            keptversion::StoredVersion version;
            version.line = modGeneral::RunVersion(m_set, m_stored);
            version.complete = complete;
            // What it stored, and for a complete run what the sources held: one pass of the list.
            version.files = storedSources(version.complete ? &version.selected : nullptr);
            // The modes the readings of its copies saw, where they hold none, and its folders'.
            version.modes = versionmodes::ToKeep(*version.files, m_record->seenModes(), m_copiesHoldModes);
            endIfCancelled();
            version.disk = m_current.type == 1 ? m_disk.disk : QByteArray();
            const keptversion::Kept kept = keptversion::Keep(m_set.ItemName, m_text, version, save);
            m_record->kept();
            keptLine = kept.line;
        } catch (const Cancelled&) {
            throw;
        } catch (...) {
            // Its record names what it stored: the settling of ended runs keeps it.
            modGeneral::LogEvent("The version of destination " + QByteArray::number(m_current.number)
                + " could not be recorded: " + currentErrorText().toUtf8());
            save(m_text);
        }
    } else {
        save(m_text);
    }
    // What the run learnt of its disk, and the disk its version is on (for pruning and
    // restores): one write of the base folder.
    if (m_current.type == 1 && !m_opened.disk.isEmpty()) {
        if (const QString error = diskidentity::RememberRun(m_set.ItemName, m_text, m_opened, keptLine);
            !error.isEmpty())
            modGeneral::LogEvent(error);
        m_opened = {};
    }
    if (CurrentSet.ItemName == m_set.ItemName) { // the main window shows this set
        modErrHandler::Guard("modGeneral.RefreshSetRow(sStatus,duration)", { text, duration },
            [&] { modGeneral::RefreshSetRow(m_set, text, duration, stopped); });
    }
}

std::vector<QByteArray> BackupRun::storedSources(std::vector<QByteArray>* selected)
{
    std::vector<QByteArray> sources;
    forEachListed([&](const QByteArray& line) {
        // One archive holds every listed file but those left out (unless it kept their earlier
        // copy) or gone; copies, those stored.
        if (m_set.Compression == 1
                ? (!m_leftOutPaths.contains(line) || m_carried.contains(line)) && !m_gonePaths.contains(line)
                : m_storedHere.contains(line))
            sources.push_back(line);
        if (selected && !m_gonePaths.contains(line))
            selected->push_back(line);
    });
    if (!m_carried.isEmpty()) { // and the kept copies of files below a source left out
        const QSet<QByteArray> listed(sources.begin(), sources.end());
        for (const QByteArray& source : m_carried)
            if (!listed.contains(source))
                sources.push_back(source);
    }
    return sources;
}

void BackupRun::cancelledEnd(const QString& status)
{
    const QByteArray duration = runtexts::DurationText(platform::Clock::instance().msecsSinceStart() - m_startMs);
    modGeneral::LogEvent("=============BACKUP WAS CANCELLED (By error or user)=============");
    modErrHandler::Guard("frmProcessing.RunBackup", {}, [&] {
        m_failureReason = withNamedFiles(runtexts::FailureText(m_outcomes, m_current, CancelRequested, FailureReason));
        modGeneral::LogEvent("FAILURE REASON: " + m_failureReason.toUtf8());
        const QByteArray failure = "FAILURE " + m_failureReason.toUtf8();
        if (m_storedAny && (m_current.type == 1 || m_current.type == 2)) {
            // What the destination stored before the cancel stays as an incomplete version.
            m_current.ok = false;
            writeBack(QString::fromUtf8(failure), true, true);
            return;
        }
        takeFileFromDisk();
        modGeneral::ReplaceProjectValues(m_set, m_text, failure, duration);
        if (m_sourceFactsDue) // an earlier destination succeeded
            modGeneral::ReplaceSourceFacts(m_text, m_files, m_sourceSizes);
        if (CurrentSet.ItemName == m_set.ItemName)
            modGeneral::RefreshSetRow(m_set, failure, duration, true);
        modGeneral::SaveProject(m_set.ItemName, m_text);
        m_endSaved = true;
    });
    m_destinationSucceeded = false;
    m_overall = false;
    m_end = End::Cancelled;
    // The step's own text with its cause, else the cause, never the step the run was at.
    m_endStatus = status.isEmpty() ? m_failureReason : status;
    if (!status.isEmpty())
        m_endStatus = runtexts::Sentences({ m_endStatus, namedFilesText() });
    setStatus(m_endStatus);
    FailureReason.clear();
}

void BackupRun::addCopyError(int number, const QString& description, const QByteArray& file)
{
    m_copyErrors
        += QStringLiteral("Error %1 %2\r\nFile: %3\r\n\r\n").arg(number).arg(description, QString::fromUtf8(file));
}

void BackupRun::leaveOut(const QByteArray& path, const QString& reason, bool source)
{
    if (m_leftOutPaths.contains(path))
        return;
    m_leftOutPaths.insert(path);
    m_leftOut.push_back({ path, reason, source });
    // Quoted, so that the line shows where the name begins and ends.
    modGeneral::LogEvent("Left out: \"" + runtexts::ShownName(path).toUtf8() + "\" (" + reason.toUtf8() + ")");
}

bool BackupRun::sourceReadable(const QByteArray& source, const platform::ReadOnlyFile& opened)
{
    if (!opened.isOpen() && !sourceGone(source, opened.error()))
        leaveOut(source, QString::fromLocal8Bit(platform::sourceErrorText(opened.error())));
    return opened.isOpen();
}

void BackupRun::judgeRead(const QByteArray& file)
{
    if (const std::optional<SourceCheck::Missing> missing = m_sources.read(file))
        leaveOut(missing->source, missing->reason, true);
}

void BackupRun::judgeSources()
{
    for (const SourceCheck::Missing& changed : m_sources.changedSources())
        leaveOut(changed.source, changed.reason, true);
}

bool BackupRun::sourceGone(const QByteArray& source, int error)
{
    // Asked of the file system itself: the kernel may still hold what a share or FUSE disk
    // that went away told of the file at the listing.
    struct statx st {};
    if (error == 0 && platform::StatxLeavably(source.constData(), AT_STATX_FORCE_SYNC, STATX_TYPE, &st) != 0)
        error = errno;
    // A share or FUSE disk whose server went away answers "not connected" for every file.
    if (error != ENOENT && error != ENOTCONN)
        return false;
    if (m_gonePaths.contains(source))
        return true;
    // Only while the source it was listed from is still the one listed; else that source is
    // missing, named once for all its files not read.
    if (const std::optional<SourceCheck::Missing> missing = m_sources.missingSource(source)) {
        m_gonePaths.insert(source);
        leaveOut(missing->source, missing->reason, true);
        return true;
    }
    if (error != ENOENT)
        return false;
    m_gonePaths.insert(source);
    m_gone.push_back(source);
    modGeneral::LogEvent("Gone before it was read: \"" + runtexts::ShownName(source).toUtf8() + '"');
    return true;
}

bool BackupRun::nameFits(const QByteArray& source)
{
    const QString refusal = runtexts::StoredNameRefusal(baseName(source), m_set.Compression, m_set.ProtectData == 1);
    if (refusal.isEmpty())
        return true;
    leaveOut(source, refusal);
    return false;
}

void BackupRun::nameChanged(const QByteArray& path, const platform::ReadingEnd& reading)
{
    using platform::SourceState;
    if (reading.state == SourceState::Unchanged)
        return;
    // What a copy of a file that only grew proves: its first bytes, as many as the file held
    // when the reading began, as they stood when they were read (bytes rewritten before the
    // reading reached them are stored as rewritten).
    const QString reason = reading.state == SourceState::Grew
        ? QStringLiteral("grew while it was read; its first %1 bytes stored as they stood when read").arg(reading.size)
        : QStringLiteral("changed while it was read");
    modGeneral::LogEvent(
        "Stored as it changed: \"" + runtexts::ShownName(path).toUtf8() + "\" (" + reason.toUtf8() + ")");
    const auto named = m_changedPaths.find(path);
    if (named == m_changedPaths.end()) {
        m_changedPaths.insert(path, { m_changed.size(), reading });
        m_changed.push_back({ path, reason });
        return;
    }
    // A copy stored before of the same file: the file is named by the worse reading, Changed
    // over Grew, and of two that grew the one that proves fewer bytes, which holds for both.
    auto& [at, worst] = *named;
    const bool worse = reading.state != worst.state ? reading.state == SourceState::Changed
                                                    : reading.state == SourceState::Grew && reading.size < worst.size;
    if (worse) {
        worst = reading;
        m_changed[at].reason = reason;
    }
}

bool BackupRun::nameIsOwn(const QByteArray& source, const QByteArray& stored)
{
    if (m_tellsCaseApart)
        return true;
    // The name and every folder above it: "Photos/a.jpg" and "photos/b.jpg" would share a folder.
    std::vector<std::pair<QString, QByteArray>> taken;
    for (qsizetype end = 0; end >= 0;) {
        end = stored.indexOf('/', end + 1);
        const QByteArray spelt = end < 0 ? stored : stored.left(end);
        const QString folded = QString::fromUtf8(spelt).toCaseFolded();
        const auto found = m_storedNames.constFind(folded);
        if (found == m_storedNames.constEnd()) {
            taken.emplace_back(folded, spelt);
        } else if (*found != spelt) {
            leaveOut(source, runtexts::kFoldedNameText);
            return false;
        }
    }
    for (const auto& [folded, spelt] : taken)
        m_storedNames.insert(folded, spelt);
    return true;
}

QString BackupRun::warningsText() const
{
    return runtexts::Sentences({ runtexts::ChangedText(m_changed), runtexts::GoneText(m_gone) });
}

QString BackupRun::namedFilesText() const
{
    return runtexts::Sentences({ runtexts::LeftOutText(m_leftOut), warningsText() });
}

QString BackupRun::withNamedFiles(const QString& failure) const
{
    // After a destination's note a list follows; after a reason, a sentence.
    return FailureReason.isEmpty() ? QStringList { failure, namedFilesText() }.join(u' ').trimmed()
                                   : runtexts::Sentences({ failure, namedFilesText() });
}

QString BackupRun::storedText() const
{
    const QString text = runtexts::SuccessText(m_outcomes, m_current);
    QStringList notes; // files stored as they changed; a disk that could not be told apart
    if (const QString named = namedFilesText(); !named.isEmpty())
        notes << named;
    if (!m_diskProblem.isEmpty())
        notes << m_diskProblem;
    if (notes.isEmpty())
        return text;
    // Every file stored, with something a person should know: a warning, not a failure.
    const QString joined = runtexts::Sentences(notes);
    return text == QLatin1String("Success") ? QStringLiteral("Success with warnings: ") + joined : text + u' ' + joined;
}

std::optional<BackupRun::Prepared> BackupRun::prepare(const QByteArray& source, Kind kind, QString& error)
{
    Prepared prepared { source, baseName(source), {} };
    const bool encrypt = m_set.ProtectData == 1 && kind != Kind::Folder;
    if (m_set.Compression != 2 && !encrypt)
        return prepared; // the source itself is sent
    prepared.folder = toPath(QFile::encodeName(m_work->filePath(QString::number(++m_prepared))));
    std::error_code ec;
    fs::create_directory(prepared.folder, ec);
    if (ec) {
        error = QString::fromLocal8Bit(ec.message().c_str());
        return std::nullopt;
    }
    if (m_set.Compression == 2) {
        // The archive is written through a temporary name longer than its own: it is made under
        // a short name, then takes the name it is stored under (nameFits: within the limit).
        const QByteArray madePath = fromPath(prepared.folder / "archive.zip");
        const QByteArray zipPath = fromPath(prepared.folder / (baseName(source) + ".zip").toStdString());
        clsZipFiles zip;
        zip.setZipFileName(madePath);
        zip.setUpdatingZip(false);
        zip.setReadChangedAgain(true); // an archive of one file takes it again cheaply
        modGeneral::LogEvent((kind == Kind::Folder ? "Zipping " : "Compressing ") + source);
        zip.AddFile(source);
        if (kind != Kind::Folder)
            checkCancel();
        const int32_t result = zip.MakeZipFile();
        checkCancel();
        if (result != 0 || !isFile(madePath)) {
            if (!zip.LeftOut().empty() && sourceGone(source, 0))
                return std::nullopt; // nothing to store: named
            // A file the archive left out is named with its reason (not a regular file, ...).
            error = zip.LeftOut().empty() ? QStringLiteral("Zipping failed (%1) %2")
                                                .arg(result)
                                                .arg(QString::fromUtf8(zip.GetLastMessage()).trimmed())
                                          : QString::fromLocal8Bit(zip.LeftOut().front().second);
            return std::nullopt;
        }
        if (::rename(madePath.constData(), zipPath.constData()) != 0) {
            error = QStringLiteral("Zipping failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return std::nullopt;
        }
        for (const auto& [path, reading] : zip.Changed())
            nameChanged(path, reading);
        prepared.file = zipPath;
        prepared.name += ".zip";
    }
    checkCancel();
    if (encrypt) {
        setStatus(QStringLiteral("[Encrypting Files]"));
        platform::DoEvents();
        modGeneral::LogEvent("Encrypting " + prepared.file);
        const QByteArray bf = fromPath(prepared.folder / (prepared.name + ".bf").toStdString());
        bool encrypted = false;
        try {
            const platform::ReadingEnd reading = modHEX::EncryptFile(toPath(prepared.file), toPath(bf),
                m_set.BFPassword, platform::Flush::Later);
            encrypted = isFile(bf); // a missing source is passed over
            if (!encrypted)
                error = QStringLiteral("Encryption failed: the file is missing");
            else if (prepared.file == source) {
                nameChanged(source, reading);
                m_readMode = reading.mode;
            }
        } catch (const fs::filesystem_error& e) {
            checkCancel();
            // The reading's own failure is named by the system's reason ("not a regular file"
            // for something other than a file at the source's name).
            error = e.path1() == toPath(prepared.file)
                ? QString::fromLocal8Bit(platform::sourceErrorText(e.code().value()))
                : currentErrorText();
        } catch (...) {
            checkCancel();
            error = currentErrorText();
        }
        if (!encrypted) {
            if (prepared.file == source && sourceGone(source, 0))
                error.clear(); // nothing to store: named
            return std::nullopt;
        }
        prepared.file = bf;
        prepared.name += ".bf";
    }
    // The file sent carries its source's time: a restore of a ".bf" copy gives it back.
    restorefiles::TakeTime(source, prepared.file);
    checkCancel();
    return prepared;
}

void BackupRun::removeTemporaries(const Prepared& prepared)
{
    if (prepared.folder.empty())
        return;
    std::error_code ec;
    fs::remove_all(prepared.folder, ec);
}

std::optional<QString> BackupRun::copyInto(const QByteArray& file, const platform::InFolder& target,
    const QByteArray& shown, Store how, const platform::ReadOnlyFile* opened)
{
    // A copy that does not complete counts none of its bytes: its partial is removed.
    auto undoCount = qScopeGuard([this, before = m_stored] { m_stored = before; });
    try {
        if (how == Store::Encrypted) {
            // The encryption would pass a missing file over; anything else at the name its
            // reading refuses.
            if (struct stat st {}; platform::StatLeavably(file.constData(), &st) != 0)
                throw fs::filesystem_error("open", toPath(file), std::error_code(errno, std::generic_category()));
            const QByteArray path = "/proc/self/fd/" + QByteArray::number(target.folder) + '/'
                + QByteArray::fromStdString(target.name);
            // Written there in one call, which an end or a share's stall can leave.
            const auto encrypted = platform::CallOnDisk(shown.toStdString(), [file, path, password = m_set.BFPassword] {
                const platform::ReadingEnd reading = modHEX::EncryptFile(toPath(file), toPath(path), password,
                    platform::Flush::Later);
                return std::pair(reading, fileSize(path));
            });
            if (!encrypted)
                throw fs::filesystem_error("write", toPath(shown),
                    std::error_code(encrypted.error, std::generic_category()));
            const auto& [reading, size] = *encrypted.value;
            nameChanged(file, reading);
            m_readMode = reading.mode;
            m_stored += uint64_t(size);
            undoCount.dismiss();
            return std::nullopt;
        }
        // A plain copy keeps its source's mode; an archive or ".bf" file gathers files of
        // many modes, so only its owner may read it.
        const std::optional<mode_t> mode = how == Store::Plain ? std::nullopt : std::optional<mode_t>(0600);
        const auto step = [this](size_t bytes) {
            m_stored += bytes;
            platform::KeepResponsive();
            checkCancel(); // a cancel stops a large copy where it stands; its partial goes
        };
        if (m_destinationDisk.first != m_current.number)
            m_destinationDisk = { m_current.number, {} };
        platform::InFolder at = target;
        at.disk = &m_destinationDisk.second;
        // A source that keeps changing is stored as read last and named; an archive of the run
        // does not change.
        const platform::Changes changes = how == Store::Plain ? platform::Changes::Keep : platform::Changes::Refuse;
        const uint64_t before = m_stored;
        const platform::Copied copied = opened
            ? platform::copyFile(*opened, at, shown.toStdString(), mode, step, platform::Flush::Later, changes)
            : platform::copyFile(platform::ReadOnlyFile(file.toStdString()), at, shown.toStdString(), mode, step,
                platform::Flush::Later, changes);
        m_stored = before + copied.bytes; // a source read again counts once
        nameChanged(file, { copied.state, copied.size, copied.mode });
        m_readMode = copied.mode;
    } catch (const runrecord::Failure&) {
        throw;
    } catch (const platform::SourceChanged&) {
        const QString failure = QStringLiteral("changed while it was read (") + QString::fromUtf8(shown) + u')';
        addCopyError(75, failure, file);
        return failure;
    } catch (const fs::filesystem_error& e) {
        // Copies read the source itself: one gone before it was read held nothing to store.
        if (m_set.Compression == 0 && e.path1() == toPath(file) && sourceGone(file, e.code().value()))
            return QString();
        // The destination's refusal of the name, not the source's own error.
        if (const QString refusal = e.path1() == toPath(file)
                ? QString()
                : runtexts::NameRefusal(e.code().value(), QByteArray::fromStdString(target.name));
            !refusal.isEmpty()) {
            leaveOut(file, refusal);
            return QString();
        }
        const auto [number, text] = fileError(e.code().value());
        // A source the copy could not read is left out, named with the system's reason as every
        // form names it: the destination is not at fault, and its path is not named.
        if (m_set.Compression == 0 && e.path1() == toPath(file)) {
            const QString reason = QString::fromLocal8Bit(platform::sourceErrorText(e.code().value()));
            addCopyError(number, reason, file);
            leaveOut(file, reason);
            return QString();
        }
        const QString failure = text + QStringLiteral(" (") + QString::fromUtf8(shown) + u')';
        addCopyError(number, failure, file);
        return failure;
    } catch (...) {
        checkCancel(); // a cancel during the copy or the encryption
        if (m_set.Compression == 0 && sourceGone(file, 0))
            return QString();
        const QString failure = currentErrorText() + QStringLiteral(" (") + QString::fromUtf8(shown) + u')';
        addCopyError(75, failure, file);
        return failure;
    }
    undoCount.dismiss();
    return std::nullopt;
}

// One folder destination's copies while they are made: where they go and what failed.
struct BackupRun::FolderCopies {
    QByteArray local;              // the destination folder as the set names it, no '/' at its end
    QByteArray base;               // where the copies go: local, or the timestamp folder in it
    DestinationFolder destination; // local, opened
    bool ownFolder = false;        // the copies go to a timestamp folder this run made
    bool stored = false;           // a copy reached the destination
    QStringList failures;          // each file that could not be stored, with its cause
    QByteArrayList inTheWayOf;     // files at the destination standing where a folder of copies goes
};

bool BackupRun::folderDestination()
{
    modGeneral::LogEvent("Performing Local/LAN Backup");
    m_set.RunDestType = 1;
    m_disk = {};
    m_opened = {};
    m_diskProblem.clear();
    FolderCopies copies;
    if (!placeFolderCopies(copies) || !openMounted(copies))
        return false;
    recordDisk(copies.destination, copies.local);
    if (!makeTimestampFolder(copies))
        return false;
    probeCase(copies.destination);
    probeModes(copies.destination);
    checkCancel();
    // Before the first copy: it sees their write errors.
    platform::FileSystemFlush flush(toPath("/proc/self/fd/" + QByteArray::number(copies.destination.fd())),
        copies.local.toStdString());
    // A cancel keeps what was stored as an incomplete version: it is made durable first.
    const auto flushOnCancel = qScopeGuard([&] {
        if (copies.stored && std::uncaught_exceptions() > 0)
            flush.sync();
    });
    if (m_set.Compression == 1) {
        if (!storeSingleArchive(copies))
            return false; // the archive there stays as it was
    } else {
        // The files are stored a few lines behind the list's reading: the small ones on a share
        // are read ahead together.
        platform::ReadAhead ahead;
        std::deque<QByteArray> next;
        const auto storeNext = [&] {
            const QByteArray source = std::move(next.front());
            next.pop_front();
            storeListedFile(copies, source, ahead);
            judgeRead(source);
        };
        size_t nextSeen = 0;
        forEachListed([&](const QByteArray& source) {
            // The listing's states are in the list's order; a file it did not measure has none.
            std::optional<platform::SeenFile> seen;
            if (nextSeen < m_seen.size() && m_seen[nextSeen].first == qHash(source))
                seen = m_seen[nextSeen++].second;
            ahead.expect(source.toStdString(), seen);
            next.push_back(source);
            if (next.size() > platform::ReadAhead::kFiles)
                storeNext();
        });
        while (!next.empty())
            storeNext();
    }
    // A cancel that came during the last copy is seen before the version can be called whole.
    platform::DoEvents();
    checkCancel();
    // A destination that stored nothing of what it was given failed.
    return keepFolderCopies(copies, flush) && (copies.stored || m_leftOut.empty());
}

bool BackupRun::placeFolderCopies(FolderCopies& copies)
{
    QByteArray local = m_set.Dest(m_current.number).LocalFolder;
    const targetfolders::CopiesLayout layout { m_set.UseTimeStamp ? m_timestamp : QByteArray(),
        m_set.Compression != 1 };
    if (const auto refusal = targetfolders::JudgeBackupFolder(local, sourcePaths(), layout).refusal) {
        FailureReason = *refusal;
        return false;
    }
    while (local.size() > 1 && local.endsWith('/'))
        local.chop(1);
    copies.local = local;
    copies.base = m_set.UseTimeStamp ? local + '/' + m_timestamp : local;
    m_set.LastFolder = m_set.UseTimeStamp ? m_timestamp : QByteArray();
    m_set.RunLocalPath = m_set.UseTimeStamp ? copies.base : local + '/';
    return true;
}

bool BackupRun::openMounted(FolderCopies& copies)
{
    const QByteArray& local = copies.local;
    if (const std::optional<QString> away = mountcheck::NotMounted(local)) {
        FailureReason = *away;
        modGeneral::LogEvent(FailureReason);
        return false;
    }
    if (const QString error = copies.destination.open(local, true); !error.isEmpty()) {
        FailureReason = QStringLiteral("Could not create folder: %1 (%2)").arg(QString::fromUtf8(local), error);
        return false;
    }
    if (const QString error = mountcheck::Remember(local); !error.isEmpty())
        modGeneral::LogEvent(error);
    return true;
}

void BackupRun::recordDisk(const DestinationFolder& destination, const QByteArray& local)
{
    const diskidentity::Opened disk = diskidentity::OpenForRun(m_set.ItemName, m_text, destination.fd(), local);
    m_opened = disk;
    m_disk = { disk.disk, local };
    m_diskProblem = disk.problem;
    if (!disk.problem.isEmpty())
        modGeneral::LogEvent(disk.problem);
    recordDestination(local, m_disk.disk);
}

bool BackupRun::makeTimestampFolder(FolderCopies& copies)
{
    if (!m_set.UseTimeStamp)
        return true;
    modGeneral::LogEvent("Making Timestamp Folder");
    if (const std::error_code ec = copies.destination.reach(m_timestamp, [&](const QByteArray& folder) {
            m_record->madeFolder(folder);
            copies.ownFolder = true;
        })) {
        FailureReason = QStringLiteral("Could not create folder: %1 (%2)")
                            .arg(QString::fromUtf8(copies.base), QString::fromLocal8Bit(ec.message().c_str()));
        return false;
    }
    return true;
}

void BackupRun::probeCase(const DestinationFolder& destination)
{
    m_storedNames.clear();
    // Without a name to try: as a folder that takes no new file.
    m_tellsCaseApart = probeWithOwnName(destination, ".case-probe-", platform::tellsCaseApart).value_or(true);
}

void BackupRun::probeModes(const DestinationFolder& destination)
{
    if (versionmodes::FormHoldsModes(m_set.Compression, m_set.ProtectData == 1, false))
        return; // judged by the form when the destination was recorded
    // A disk's type does not tell: a FUSE file system may take a mode and report another.
    // Without a name to try: as a disk that keeps none (the version keeps every mode itself).
    m_copiesHoldModes = probeWithOwnName(destination, ".modes-probe-", platform::keepsModes).value_or(false);
    m_record->copiesHoldModes(m_copiesHoldModes);
}

std::optional<bool> BackupRun::probeWithOwnName(const DestinationFolder& destination, const QByteArray& front,
    const std::function<std::optional<bool>(int folder, const std::string& name)>& ask)
{
    // A name of the run's own, seen free before it is recorded (the clean-up removes what the
    // record names) and made only while it is free.
    const std::string disk = destination.path().toStdString();
    const int folder = destination.fd();
    for (int attempt = 0; attempt < kProbeNames; ++attempt) {
        const QByteArray probe = front + QByteArray::fromStdString(platform::randomName());
        const auto free = platform::CallOnDisk(disk, [folder, probe] {
            struct stat st {};
            return ::fstatat(folder, probe.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
        });
        if (!free)
            return std::nullopt; // the disk stopped answering: unasked
        if (!*free.value)
            continue;
        m_record->temporary(probe);
        const auto answer = platform::CallOnDisk(disk,
            [folder, probe, ask] { return ask(folder, probe.toStdString()); });
        if (!answer)
            return std::nullopt;
        if (*answer.value)
            return *answer.value;
    }
    return std::nullopt;
}

bool BackupRun::storeCopy(FolderCopies& copies, const QByteArray& file, const QByteArray& source,
    const QByteArray& relative, const QByteArray& name, Store how, const platform::ReadOnlyFile* opened)
{
    DestinationFolder& destination = copies.destination;
    const auto below = [&](const QByteArray& leaf) { return relative.isEmpty() ? leaf : relative + '/' + leaf; };
    const QByteArray shown = copies.local + '/' + below(name);
    QByteArray temporary;
    const platform::CreationWatch watch([&](const fs::path& made, const platform::FileIdentity&) {
        if (fromPath(made.parent_path()) + '/' != destination.pathOf({}))
            return; // a file written elsewhere while the copy let the event loop run
        temporary = below(fromPath(made.filename()));
        m_record->temporary(temporary);
    });
    const uint64_t before = m_stored;
    // In a timestamp folder this run made a name already there is another file of this run.
    platform::InFolder target = destination.in(name);
    target.keepExisting = copies.ownFolder;
    if (const std::optional<QString> error = copyInto(file, target, shown, how, opened)) {
        // A file is named by its source; the run's own archive, made in the work folder, by the
        // destination its error names.
        if (!error->isEmpty())
            copies.failures << (source.isEmpty() ? *error : QString::fromUtf8(source) + QStringLiteral(": ") + *error);
        return false;
    }
    try {
        m_record->stored({ below(name), source, m_stored - before, temporary, keptMode() });
    } catch (const runrecord::Failure&) {
        // A file that no record can name is not left behind, whether or not it came
        // through a temporary name, unless the version already at this place names its
        // source: then it is that copy, stored again.
        if (!keptversion::NamedAtPlace(m_set.ItemName, setTextNow(), modGeneral::RunVersion(m_set), m_disk.disk,
                source))
            platform::CallOnDisk(destination.path().toStdString(),
                [at = destination.reachedFd(), name] { return ::unlinkat(at, name.constData(), 0); });
        throw;
    }
    copies.stored = true;
    m_storedAny = true;
    return true;
}

bool BackupRun::storeSingleArchive(FolderCopies& copies)
{
    checkCancel();
    const QByteArray name = baseName(m_archive) + (m_archivePlain ? ".bf" : "");
    if (m_archivePlain) {
        modGeneral::LogEvent("Encrypting Single Zip");
        setStatus(QStringLiteral("[Encrypting data...]"));
    } else {
        setStatus(QStringLiteral("[Moving files to the backup location]\r\n") + QString::fromUtf8(m_archive));
    }
    platform::DoEvents();
    modGeneral::LogEvent("Backing Up: " + m_archive + " > " + copies.base + '/' + name);
    if (const std::error_code ec = copies.destination.reach(m_timestamp)) { // the timestamp folder, or ""
        copies.failures << QString::fromUtf8(copies.base) + QStringLiteral(": ")
                + QString::fromLocal8Bit(ec.message().c_str());
    } else {
        const QByteArray older = m_leftOut.empty()
            ? QByteArray()
            : "/proc/self/fd/" + QByteArray::number(copies.destination.reachedFd()) + '/' + name;
        const std::optional<QByteArray> archive = archiveCarrying(older);
        if (!archive)
            return false;
        const auto removed = qScopeGuard([&] {
            if (*archive != m_archive)
                ::unlink(archive->constData());
        });
        storeCopy(copies, *archive, {}, m_timestamp, name, m_archivePlain ? Store::Encrypted : Store::Private);
    }
    checkCancel();
    return true;
}

bool BackupRun::leftOutEntry(const QByteArray& source) const
{
    if (m_leftOutPaths.contains(source))
        return true;
    return std::any_of(m_leftOut.begin(), m_leftOut.end(),
        [&](const runtexts::LeftOut& item) { return item.source && source.startsWith(item.path + '/'); });
}

std::nullopt_t BackupRun::keepArchiveThere(bool read, const QString& cause)
{
    FailureReason = (read ? QStringLiteral("the archive there could not be read: %1; it is kept as it was")
                          : QStringLiteral("the files left out could not be kept from the archive there: %1; "
                                           "it is kept as it was"))
                        .arg(cause);
    modGeneral::LogEvent(FailureReason.toUtf8());
    return std::nullopt;
}

QByteArray BackupRun::passwordThere()
{
    const std::optional<VersionLine> there = keptversion::AtPlace(m_set.ItemName, setTextNow(),
        modGeneral::RunVersion(m_set), m_current.type == 1 ? m_disk.disk : QByteArray());
    return there && there->encryption.trimmed() == "1" && !there->bfPassword.isEmpty() ? there->bfPassword
                                                                                       : m_set.BFPassword;
}

std::optional<QByteArray> BackupRun::archiveCarrying(const QByteArray& older)
{
    if (m_leftOut.empty() || older.isEmpty())
        return m_archive;
    // The archive there is read in calls there, which an end or a share's stall can leave.
    const std::string disk = m_set.Dest(m_current.number).LocalFolder.toStdString();
    const auto looked = platform::CallOnDisk(disk, [older] {
        struct stat st {};
        return ::stat(older.constData(), &st) == 0 ? std::optional<mode_t>(st.st_mode) : std::nullopt;
    });
    if (!looked || !*looked.value) {
        const int error = looked ? errno : looked.error;
        if (error == ENOENT)
            return m_archive; // no archive there
        return keepArchiveThere(true, QString::fromLocal8Bit(platform::CallErrorText(error)));
    }
    if (!S_ISREG(**looked.value))
        return keepArchiveThere(true, QStringLiteral("it is not a regular file"));
    // The archives as ZIP archives: a ".bf" one decrypted into the work folder first, one on a
    // share copied there first.
    const bool encrypted = m_set.ProtectData == 1;
    const bool fetched = encrypted || platform::PathMayStall(disk);
    const bool runEncrypted = m_archive.endsWith(".bf");
    const auto work = [&](const char* name) { return QFile::encodeName(m_work->filePath(QString::fromLatin1(name))); };
    const QByteArray olderZip = fetched ? work("older.zip") : older;
    const QByteArray runZip = runEncrypted ? work("run.zip") : m_archive;
    const QByteArray stored = work("kept") + '/' + baseName(m_archive); // under the name it is sent as
    const QByteArray carried = runEncrypted ? work("carried.zip") : stored;
    const auto removed = qScopeGuard([&] {
        for (const QByteArray& made : { olderZip, runZip })
            if (made != older && made != m_archive)
                ::unlink(made.constData());
    });
    bool reading = true; // the archive there is being read, else the merged one made
    try {
        if (fetched) {
            const auto taken = platform::CallOnDisk(disk, [older, olderZip, encrypted, password = passwordThere()] {
                if (encrypted)
                    modHEX::DecryptFile(toPath(older), toPath(olderZip), password, platform::Flush::Later);
                else
                    platform::copyFile(toPath(older), toPath(olderZip), mode_t(0600), {}, platform::Flush::Later);
                return 0;
            });
            if (!taken)
                throw fs::filesystem_error("read", toPath(older),
                    std::error_code(taken.error, std::generic_category()));
        }
        reading = false;
        if (runEncrypted)
            modHEX::DecryptFile(toPath(m_archive), toPath(runZip), m_set.BFPassword, platform::Flush::Later);
        checkCancel();
        fs::create_directories(toPath(stored).parent_path());
        QSet<QByteArray> kept;
        QByteArray lastMessage;
        std::vector<std::pair<QByteArray, QByteArray>> notCarried;
        const int32_t result = platform::zipCarry(carried, runZip, olderZip,
            [&](const QByteArray& entry) {
                const QByteArray source = '/' + entry;
                if (!leftOutEntry(source))
                    return false;
                kept.insert(source);
                return true;
            },
            { [&](const char* text, int32_t length) { lastMessage = QByteArray(text, length).trimmed(); },
                [] {
                    platform::KeepResponsive();
                    return !CancelRequested;
                },
                [&](const QByteArray& entry, const QByteArray& reason) {
                    kept.remove('/' + entry);
                    notCarried.emplace_back('/' + entry, reason);
                },
                {} });
        checkCancel();
        if (result != platform::ZipOk && result != platform::ZipFileNotRead) {
            // The layer's last line names the cause in its brackets: "zip error: could not read … (Not a zip archive)".
            const qsizetype open = lastMessage.lastIndexOf(" (");
            const QByteArray cause = open >= 0 && lastMessage.endsWith(')') ? lastMessage.mid(open + 2).chopped(1)
                                                                            : lastMessage;
            for (const QByteArray& made : { carried, stored })
                ::unlink(made.constData());
            return keepArchiveThere(result == platform::ZipBadArchive, QString::fromLocal8Bit(cause));
        }
        if (runEncrypted) {
            modHEX::EncryptFile(toPath(carried), toPath(stored), m_set.BFPassword, platform::Flush::Later);
            ::unlink(carried.constData());
            checkCancel();
        }
        for (const auto& [source, reason] : notCarried)
            modGeneral::LogEvent(
                "Not kept from the archive there: \"" + runtexts::ShownName(source).toUtf8() + "\" (" + reason + ')');
        if (!kept.isEmpty()) { // one line, however many
            QByteArrayList named;
            for (const QByteArray& source : std::as_const(kept))
                named << '"' + runtexts::ShownName(source).toUtf8() + '"';
            std::sort(named.begin(), named.end());
            modGeneral::LogEvent(
                "Kept as stored before: " + QByteArray::number(kept.size()) + " file(s): " + named.join("; "));
        }
        m_carried = kept;
        return stored;
    } catch (const Cancelled&) {
        throw;
    } catch (const fs::filesystem_error& e) {
        checkCancel();
        for (const QByteArray& made : { carried, stored })
            ::unlink(made.constData());
        // Reading the archive there, or writing into the work folder (no room there), whose
        // paths are the run's own and are not named.
        return keepArchiveThere(e.path1() == toPath(older), QString::fromLocal8Bit(e.code().message().c_str()));
    } catch (...) {
        checkCancel();
        const QString cause = currentErrorText();
        for (const QByteArray& made : { carried, stored })
            ::unlink(made.constData());
        return keepArchiveThere(reading, cause);
    }
}

void BackupRun::storeListedFile(FolderCopies& copies, const QByteArray& source, platform::ReadAhead& ahead)
{
    checkCancel();
    // Opened before its folder is made: an unreadable file is left out with its cause and
    // makes no folder. A plain copy reads from this opening; a per-file archive and the
    // encryption open the file again by its name.
    const platform::ReadOnlyFile opened = ahead.open(source.toStdString());
    if (!sourceReadable(source, opened) || !nameFits(source))
        return;
    const QByteArray relative = (m_set.UseTimeStamp ? m_timestamp + '/' : QByteArray())
        + runtexts::RemoteFolder(source);
    const QByteArray folder = copies.base + '/' + runtexts::RemoteFolder(source);
    const QByteArray storedName = runtexts::StoredName(baseName(source), m_set.Compression, m_set.ProtectData == 1);
    if (!nameIsOwn(source, relative.isEmpty() ? storedName : relative + '/' + storedName))
        return;
    if (!reachCopyFolder(copies, source, relative, folder))
        return;
    checkCancel();
    QString error;
    const std::optional<Prepared> prepared = prepare(source, Kind::Folder, error);
    if (!prepared) {
        if (!error.isEmpty()) { // its archive could not be made: it is left out, as every form names it
            addCopyError(75, error, source);
            leaveOut(source, error);
        }
        return;
    }
    const bool encrypt = m_set.ProtectData == 1;
    const QByteArray name = prepared->name + (encrypt ? ".bf" : "");
    const QByteArray target = folder + '/' + name;
    if (encrypt) {
        setStatus(QStringLiteral("[Encrypting Files]\r\n") + QString::fromUtf8(prepared->file));
        modGeneral::LogEvent("Encryting " + prepared->file);
    } else {
        setStatus(QStringLiteral("[Moving files to the backup location] \r\n") + QString::fromUtf8(prepared->file));
    }
    platform::KeepResponsive();
    modGeneral::LogEvent("Backing Up: " + prepared->file + " > " + target);
    const Store how = encrypt ? Store::Encrypted : prepared->folder.empty() ? Store::Plain : Store::Private;
    // The ".bf" copy carries its source's time: a restore gives it back.
    const bool copied = storeCopy(copies, prepared->file, source, relative, name, how,
        how == Store::Plain ? &opened : nullptr);
    if (copied && encrypt)
        platform::CallOnDisk(copies.local.toStdString(), [source, target = copies.destination.pathOf(name)] {
            restorefiles::TakeTime(source, target);
            return 0;
        });
    if (copied)
        m_storedHere.insert(source);
    removeTemporaries(*prepared);
    checkCancel();
}

bool BackupRun::reachCopyFolder(FolderCopies& copies, const QByteArray& source, const QByteArray& relative,
    const QByteArray& folder)
{
    const std::error_code ec = copies.destination.reach(relative,
        [this](const QByteArray& made) { m_record->madeFolder(made); });
    if (!ec)
        return true;
    if (const QString refusal = runtexts::NameRefusal(ec.value(), runtexts::RemoteFolder(source)); !refusal.isEmpty()) {
        leaveOut(source, refusal);
        return false;
    }
    const auto [number, text] = fileError(ec.value());
    const QString error = text + QStringLiteral(" (") + QString::fromUtf8(folder) + u')';
    addCopyError(number, error, source);
    copies.failures << QString::fromUtf8(source) + QStringLiteral(": ") + error;
    // A copy stored when the source had a file where it now has a folder: the status
    // says once what stands in the way and what to do.
    const auto inTheWay = ec.value() == ENOTDIR ? platform::CallOnDisk(copies.local.toStdString(),
                              [local = copies.local, relative] { return fileInTheWay(local, relative); })
                                                : platform::DiskAnswer<QByteArray> {};
    if (inTheWay && !inTheWay.value->isEmpty() && !copies.inTheWayOf.contains(*inTheWay.value))
        copies.inTheWayOf << *inTheWay.value;
    return false;
}

bool BackupRun::keepFolderCopies(FolderCopies& copies, platform::FileSystemFlush& flush)
{
    // What was stored stays named by a version marked incomplete when the flush fails or the
    // folder is no longer where its path leads (a disk or share that went away, a folder renamed
    // away): found where its line names it once the disk or the folder is back.
    if (copies.stored) {
        if (const std::error_code ec = flush.sync()) {
            const auto [number, text] = fileError(ec.value());
            addCopyError(number, text, copies.base);
            copies.failures << QString::fromUtf8(copies.base) + QStringLiteral(": ") + text;
        }
    }
    if (!copies.destination.stillAt(copies.local)) {
        FailureReason = QStringLiteral("The destination folder %1 is no longer the folder written into "
                                       "(its disk or share went away)")
                            .arg(QString::fromUtf8(copies.local));
        modGeneral::LogEvent(FailureReason.toUtf8());
        return false;
    }
    if (copies.failures.isEmpty())
        return true;
    for (const QString& failure : std::as_const(copies.failures)) // the status names the first few
        modGeneral::LogEvent("Not copied: " + failure.toUtf8());
    FailureReason = QStringLiteral("%1 file(s) could not be copied to %2: %3")
                        .arg(copies.failures.size())
                        .arg(QString::fromUtf8(copies.base), runtexts::FirstFew(copies.failures));
    for (const QByteArray& file : std::as_const(copies.inTheWayOf)) {
        const QString advice = QStringLiteral("the backup holds a file %1 where the source now has a folder; "
                                              "move or delete %2 at the destination")
                                   .arg(QString::fromUtf8(baseName(file)), QString::fromUtf8(file));
        modGeneral::LogEvent(advice.toUtf8());
        FailureReason += QStringLiteral(" (") + advice + u')';
    }
    return false;
}

void BackupRun::recordDestination(const QByteArray& place, const QByteArray& disk)
{
    // The version line this destination's files belong to, should the run be killed before
    // it writes it; its passwords are taken from the set file then.
    VersionLine version = modGeneral::RunVersion(m_set);
    version.ftpPassword.clear();
    version.bfPassword.clear();
    QByteArray text;
    try {
        text = version.Text();
    } catch (const VbError&) {
        // A field that cannot be in a version line: the run's own write-back says so.
    }
    m_record->destination(m_current.number, m_current.type, place, text, disk);
    // Plain copies in a folder: as probeModes finds their disk, before the first is stored.
    const std::optional<bool> form = versionmodes::FormHoldsModes(m_set.Compression, m_set.ProtectData == 1,
        m_current.type == 2);
    m_copiesHoldModes = form.value_or(true);
    if (form)
        m_record->copiesHoldModes(*form);
}

std::optional<mode_t> BackupRun::keptMode() const
{
    return m_copiesHoldModes ? std::nullopt : m_readMode;
}

// ---- FTP ----

void BackupRun::waitIdle()
{
    const int boundMs = (m_ftpClient->TimeOut() + 30) * 1000;
    if (!platform::WaitUntil([this] { return !m_ftpClient->Busy(); }, boundMs))
        m_ftpClient->CancelAsyncMethod();
}

int32_t BackupRun::ftpWait()
{
    const int boundMs = (m_ftpClient->TimeOut() + 30) * 1000;
    // The completion event, not Busy, ends the wait: Busy may drop between the commands of
    // one operation. The client's own time-out raises the event at the latest.
    platform::WaitUntil([this] { return m_opDone; }, boundMs);
    if (!m_opDone) {
        // The client's own time-out should have ended it; this bound is the last resort.
        if (m_ftpClient->Busy())
            m_ftpClient->CancelAsyncMethod();
        return clsFtpClient::ftpResultFailed;
    }
    return m_opStatus;
}

BackupRun::Step BackupRun::ConnectFtp()
{
    const DestinationRecord& dest = m_set.Dest(m_current.number);
    for (int attempt = 1;; ++attempt) {
        checkCancel();
        platform::DoEvents();
        waitIdle();
        FailureReason = QStringLiteral("Could not connect to ") + m_ftpClient->FtpServer();
        m_frame.startFtpWatch();
        m_opDone = false;
        m_ftpClient->Connect();
        platform::WaitUntil([this] { return m_opDone || CancelRequested; }, (m_ftpClient->TimeOut() + 30) * 1000);
        m_frame.stopFtpWatch();
        if (CancelRequested) {
            if (!m_frame.ftpWatchFired()) {
                FailureReason.clear(); // the user's cancel
                throw Cancelled {};
            }
        } else if (m_opDone && m_opStatus == clsFtpClient::ftpResultOk) {
            break;
        } else {
            const int32_t number = m_ftpClient->LastFtpError().Number;
            if (number >= clsFtpError::kReplyBase + 400 && number < clsFtpError::kReplyBase + 600) {
                // The server answered and refused the log-in: retrying would not help.
                FailureReason = QStringLiteral("FTP log-in refused by %1: %2")
                                    .arg(m_ftpClient->FtpServer(),
                                        QString::fromUtf8(m_ftpClient->LastServerResponse()).trimmed());
                modGeneral::LogEvent("FTP: Connection Failed. " + FailureReason);
                return Step::Failed;
            }
        }
        if (attempt >= kConnectAttempts) {
            // FailureReason still names the host; this destination fails, the run goes on.
            CancelRequested = false;
            m_ftpClient->CancelAsyncMethod();
            m_ftpClient->CloseControlConnection();
            modGeneral::LogEvent("FTP: Connection Failed. " + FailureReason.toUtf8());
            return Step::Failed;
        }
        CancelRequested = false;
        m_ftpClient->CancelAsyncMethod();
        m_ftpClient->CloseControlConnection();
    }
    FailureReason.clear();
    m_ftpConnected = true;
    m_ftpClient->setPassiveMode(dest.FTPPassive);
    if (!dest.FTPFolder.isEmpty()) {
        m_opDone = false;
        m_ftpClient->SetCurrentDirectory(dest.FTPFolder);
        if (ftpWait() != clsFtpClient::ftpResultOk) {
            FailureReason = QStringLiteral("FTP: cannot enter the folder %1: %2")
                                .arg(QString::fromUtf8(dest.FTPFolder),
                                    QString::fromUtf8(m_ftpClient->LastServerResponse()).trimmed());
            return Step::Failed;
        }
    }
    // Each file's folder is entered from this one, named as the server names it.
    m_opDone = false;
    m_ftpClient->GetCurrentDirectory();
    if (ftpWait() != clsFtpClient::ftpResultOk || m_ftpClient->CurrentDirectory().isEmpty()) {
        FailureReason = QStringLiteral("FTP: cannot tell the folder %1: %2")
                            .arg(QString::fromUtf8(dest.FTPFolder),
                                QString::fromUtf8(m_ftpClient->LastServerResponse()).trimmed());
        return Step::Failed;
    }
    m_ftpBase = m_ftpClient->CurrentDirectory();
    m_ftpFolder = QByteArray();
    platform::DoEvents();
    return Step::Ok;
}

BackupRun::Step BackupRun::failedFtpStep(const QString& what)
{
    if (CancelRequested) { // the cancel itself failed the step: the run says it was cancelled
        FailureReason.clear();
        throw Cancelled {};
    }
    FailureReason = QStringLiteral("FTP: %1: %2")
                        .arg(what,
                            m_ftpClient->LastFtpError().Number
                                ? m_ftpClient->LastFtpError().Description
                                : QString::fromUtf8(m_ftpClient->LastServerResponse()).trimmed());
    modGeneral::LogEvent(FailureReason);
    return Step::Failed;
}

BackupRun::Step BackupRun::enterFtpFolder(const QByteArray& NewFolder)
{
    if (m_ftpFolder == NewFolder)
        return Step::Ok;
    // The session stays in the folder of the file before; another folder is reached
    // from the destination's folder.
    if (m_ftpFolder != QByteArray()) {
        m_ftpFolder.reset();
        m_opDone = false;
        m_ftpClient->SetCurrentDirectory(m_ftpBase);
        if (ftpWait() != clsFtpClient::ftpResultOk)
            return failedFtpStep(QStringLiteral("cannot enter the folder ") + QString::fromUtf8(m_ftpBase));
        checkCancel();
    }
    m_ftpFolder.reset();
    QByteArray reached; // below the destination's folder
    for (const QByteArray& part : NewFolder.split('/')) {
        if (part.isEmpty())
            continue;
        reached += (reached.isEmpty() ? QByteArray() : QByteArray("/")) + part;
        m_opDone = false;
        m_ftpClient->CreateDirectory(part);
        // A folder that exists already is refused: the change below tells.
        if (ftpWait() == clsFtpClient::ftpResultOk) {
            m_record->madeFolder(reached);
            m_ftpMade << reached;
        }
        checkCancel();
        m_opDone = false;
        m_ftpClient->SetCurrentDirectory(part);
        if (ftpWait() != clsFtpClient::ftpResultOk)
            return failedFtpStep(QStringLiteral("cannot enter the folder ") + QString::fromUtf8(part));
        checkCancel();
    }
    m_ftpFolder = NewFolder;
    return Step::Ok;
}

BackupRun::Step BackupRun::UploadFile(const QByteArray& FileName, const QByteArray& NewFolder)
{
    m_frame.stopFtpWatch();
    checkCancel();
    waitIdle();
    if (enterFtpFolder(NewFolder) != Step::Ok)
        return Step::Failed;
    const QByteArray name = baseName(FileName);
    const QByteArray partial = partialName(name, m_uploadTag);
    QByteArrayList parts = NewFolder.split('/');
    parts.removeAll(QByteArray());
    const QByteArray folderPrefix = parts.isEmpty() ? QByteArray() : parts.join('/') + '/';
    m_record->temporary(folderPrefix + partial);
    setStatus(QStringLiteral("FTP: Uploading ") + QString::fromUtf8(FileName) + QStringLiteral("..."));
    modGeneral::LogEvent("FTP: Uploading " + FileName);
    // A source sent as itself that changed while it was read is sent again, to the same partial
    // name, which replaces it; the run's own archives and ".bf" files do not change.
    const bool source = FileName == m_uploadSource;
    std::optional<Step> failed;
    const platform::ReadAgain policy { source ? platform::kSourceReadings : 1 };
    platform::ReadingEnd last;
    platform::readUntilKept(policy, toPath(FileName), [&](int) {
        m_opDone = false;
        m_ftpClient->UploadFile(FileName, partial, 0);
        if (ftpWait() != clsFtpClient::ftpResultOk) {
            // Named by where it was going: the file sent may be the run's own, in its work folder.
            failed = failedFtpStep(QStringLiteral("upload of ")
                + runtexts::ShownName(remotePath(m_ftpBase, folderPrefix + name)) + QStringLiteral(" failed"));
            return platform::SourceState::Unchanged; // nothing stored to read again
        }
        checkCancel();
        last = m_ftpClient->LastUploadState();
        return last.state;
    });
    if (failed) {
        const QString cause = FailureReason; // the client names a refused clean-up step there too
        checkCancel();
        m_opDone = false;
        m_ftpClient->DeleteFile(partial); // what arrived of it, if the connection still stands
        if (ftpWait() != clsFtpClient::ftpResultOk && ftpSessionDropped())
            m_ftpLeftover = true; // the next run into this destination removes it
        FailureReason = cause;
        return *failed;
    }
    if (nameUpload(partial, name) != Step::Ok)
        return Step::Failed;
    if (source)
        m_readMode = last.mode; // recorded with it
    recordUpload(FileName, folderPrefix, name, partial);
    if (source)
        nameChanged(FileName, last); // stored as read last
    m_storedAny = true;
    m_stored += uint64_t(fileSize(FileName));
    return Step::Ok;
}

BackupRun::Step BackupRun::nameUpload(const QByteArray& partial, const QByteArray& name)
{
    m_opDone = false;
    m_ftpClient->RenameFile(partial, name);
    if (ftpWait() == clsFtpClient::ftpResultOk)
        return Step::Ok;
    m_opDone = false;
    m_ftpClient->DeleteFile(name);
    ftpWait();
    m_opDone = false;
    m_ftpClient->RenameFile(partial, name);
    if (ftpWait() == clsFtpClient::ftpResultOk)
        return Step::Ok;
    m_ftpLeftover = true;
    return failedFtpStep(QStringLiteral("cannot rename ") + QString::fromUtf8(partial));
}

void BackupRun::recordUpload(const QByteArray& FileName, const QByteArray& folderPrefix, const QByteArray& name,
    const QByteArray& partial)
{
    try {
        m_record->stored(
            { folderPrefix + name, m_uploadSource, uint64_t(fileSize(FileName)), folderPrefix + partial, keptMode() });
    } catch (const runrecord::Failure&) {
        // An upload that no record can name is not left behind, unless it replaced the file
        // of the version already at this place, which names it (never in a folder this run
        // made).
        const bool ownFolder = std::any_of(m_ftpMade.cbegin(), m_ftpMade.cend(),
            [&](const QByteArray& made) { return folderPrefix.startsWith(made + '/'); });
        if (ownFolder
            || !keptversion::NamedAtPlace(m_set.ItemName, setTextNow(), modGeneral::RunVersion(m_set), {},
                m_uploadSource)) {
            m_opDone = false;
            m_ftpClient->DeleteFile(name);
            ftpWait();
        }
        throw;
    }
}

void BackupRun::QuitFtp()
{
    m_ftpConnected = false;
    if (CancelRequested)
        return;
    waitIdle();
    m_opDone = false;
    m_ftpClient->QuitSession();
    ftpWait();
    m_ftpClient->CloseControlConnection();
}

endedruns::FtpSession BackupRun::ftpSession()
{
    // Paths from the destination's folder as the server names it: the session's folder stays.
    const auto step = [this](void (clsFtpClient::*command)(const QByteArray&)) {
        return [this, command](const QByteArray& relative) {
            m_opDone = false;
            (m_ftpClient.get()->*command)(remotePath(m_ftpBase, relative));
            ftpWait(); // a file or folder that is not there (any more) is refused
            checkCancel();
        };
    };
    return { step(&clsFtpClient::DeleteFile), step(&clsFtpClient::RemoveDirectory),
        [this] { return m_ftpClient->FtpSessionState() != clsFtpClient::ftpClosed; } };
}

bool BackupRun::ftpSessionDropped()
{
    const int32_t number = m_ftpClient->LastFtpError().Number;
    return m_ftpClient->FtpSessionState() == clsFtpClient::ftpClosed || number == clsFtpError::kReplyBase + 421
        || number == clsFtpError::kNotConnected;
}

// One FTP destination's uploads so far.
struct BackupRun::FtpSends {
    bool ok = true;        // the server took every file it was sent
    bool reachable = true; // the server could be reached
    // Why each step the server failed did, each cause once and in order, with the files it
    // kept from the server.
    std::vector<std::pair<QString, QStringList>> causes;

    void failed(const QString& cause, const QByteArray& file = {})
    {
        auto found = std::find_if(causes.begin(), causes.end(), [&](const auto& c) { return c.first == cause; });
        if (found == causes.end())
            found = causes.insert(causes.end(), { cause, {} });
        if (!file.isEmpty())
            found->second << runtexts::ShownName(file);
    }

    // Each cause once; one that kept several files from the server, then those files.
    QString text() const
    {
        QStringList texts;
        for (const auto& [cause, files] : causes)
            texts << (files.size() < 2
                    ? cause
                    : runtexts::Sentences({ cause,
                        QStringLiteral("%1 file(s) not sent: %2").arg(files.size()).arg(runtexts::FirstFew(files)) }));
        return runtexts::FirstFew(texts);
    }
};

bool BackupRun::ftpDestination()
{
    modGeneral::LogEvent("Performing FTP Backup");
    const DestinationRecord& dest = m_set.Dest(m_current.number);
    m_set.RunDestType = 2;
    m_set.RunFTPHost = dest.FTPHost;
    m_set.RunFTPUser = dest.FTPUser;
    m_set.RunFTPPass = dest.FTPPass;
    m_set.RunFTPFolder = m_set.UseTimeStamp ? dest.FTPFolder + '/' + m_timestamp : dest.FTPFolder;
    m_set.RunFTPPort = dest.FTPPort;
    m_set.LastFolder = m_timestamp;
    if (!setUpFtpClient(dest))
        return false;
    const QByteArray place = runrecord::FtpPlace(dest.FTPHost, dest.FTPPort, dest.FTPUser, dest.FTPFolder);
    recordDestination(place);

    FtpSends sends;
    // The session opens first, and removes what ended runs of this set left on this server.
    if (ConnectFtp() == Step::Ok) {
        endedruns::SettleUploads(place, ftpSession());
    } else {
        sends.reachable = sends.ok = false;
        sends.failed(FailureReason);
    }
    if (m_set.Compression == 1 && sends.reachable) {
        const std::optional<QByteArray> older = fetchFtpArchive();
        const std::optional<QByteArray> archive = older ? archiveCarrying(*older)
                                                        : keepArchiveThere(true, FailureReason);
        const auto removed = qScopeGuard([&] {
            for (const std::optional<QByteArray>& made : { older, archive })
                if (made && !made->isEmpty() && *made != m_archive)
                    ::unlink(made->constData());
        });
        if (archive) {
            lngFileSize = fileSize(*archive);
            m_uploadSource.clear();
            sendToFtp(sends, *archive, m_timestamp);
        } else { // the archive there stays as it was
            sends.ok = false;
            sends.failed(FailureReason);
        }
    } else if (m_set.Compression != 1) {
        forEachListed([&](const QByteArray& source) {
            uploadListedFile(sends, source);
            judgeRead(source);
        });
    }
    checkCancel();
    // A destination that stored nothing of what it was given failed.
    if (!m_storedAny && !m_leftOut.empty())
        sends.ok = false;
    if (m_ftpConnected && m_ftpClient->FtpSessionState() != clsFtpClient::ftpClosed) {
        // A destination that stored nothing keeps no folder this run made there.
        runrecord::Destination own;
        if (!sends.ok && !m_storedAny)
            own.folders.assign(m_ftpMade.cbegin(), m_ftpMade.cend());
        if (endedruns::RemoveUploads(own, ftpSession()) && !m_ftpLeftover)
            m_record->clean();
    }
    if (m_ftpConnected)
        QuitFtp();
    // Each failure of the server is named, as each file left out is.
    FailureReason = sends.text();
    return sends.ok;
}

bool BackupRun::setUpFtpClient(const DestinationRecord& dest)
{
    m_ftpClient->setFtpServer(QString::fromUtf8(dest.FTPHost));
    bool portOk = true;
    const int port = dest.FTPPort.trimmed().isEmpty() ? 0 : dest.FTPPort.trimmed().toInt(&portOk);
    if (!portOk || port < 0 || port > 65535) {
        FailureReason = QStringLiteral("The FTP port is not a port number: ") + QString::fromUtf8(dest.FTPPort);
        return false;
    }
    if (port > 0)
        m_ftpClient->setRemotePort(port);
    if (!dest.FTPUser.isEmpty()) {
        m_ftpClient->setUsername(dest.FTPUser);
        m_ftpClient->setPassword(dest.FTPPass); // the loader unscrambled the stored form
        m_set.RunFTPPass = dest.FTPPass;        // the version line stores it scrambled
    } else {
        m_ftpClient->setUsername({});
        m_ftpClient->setPassword({});
    }
    m_ftpClient->setTimeOut(kFtpTimeOutSeconds);
    return true;
}

bool BackupRun::sendToFtp(FtpSends& sends, const QByteArray& file, const QByteArray& folder)
{
    FailureReason.clear();
    QString cause;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_ftpConnected && ConnectFtp() != Step::Ok) {
            sends.reachable = false;
            break;
        }
        if (UploadFile(file, folder) == Step::Ok)
            return true;
        if (file == m_uploadSource && sourceGone(file, 0))
            return false; // the source itself, gone before it was read: nothing to send
        // A file the upload could not read is left out, named as every destination names it;
        // the server is not at fault.
        if (const int error = m_ftpClient->UploadSourceError(); error && !m_uploadSource.isEmpty()) {
            leaveOut(m_uploadSource, QString::fromLocal8Bit(platform::sourceErrorText(error)));
            return false;
        }
        if (cause.isEmpty())
            cause = FailureReason;
        if (!ftpSessionDropped())
            break;
        m_ftpClient->CloseControlConnection();
        m_ftpConnected = false;
    }
    sends.ok = false;
    sends.failed(cause.isEmpty() ? FailureReason : cause, m_uploadSource);
    return false;
}

std::optional<QByteArray> BackupRun::fetchFtpArchive()
{
    if (m_leftOut.empty())
        return QByteArray();
    if (enterFtpFolder(m_timestamp) != Step::Ok)
        return std::nullopt;
    // The folder's listing tells "no archive there" from "one there that could not be fetched".
    const QByteArray name = baseName(m_archive);
    m_opDone = false;
    m_ftpClient->EnumFiles();
    const bool listed = ftpWait() == clsFtpClient::ftpResultOk;
    checkCancel();
    std::optional<int64_t> listedSize;
    if (listed) {
        if (const clsFtpFiles* files = m_ftpClient->CurrentDirectoryFiles())
            for (const clsFtpFiles::Entry& entry : *files)
                if (entry->Filename == name && !entry->IsDirectory)
                    listedSize = entry->FileSize;
        if (!listedSize)
            return QByteArray();
    }
    const QByteArray local = QFile::encodeName(m_work->filePath(QStringLiteral("older")));
    modGeneral::LogEvent("FTP: Fetching " + name + " to keep what the run left out");
    m_opDone = false;
    m_ftpClient->DownloadFile(name, local, true);
    const bool fetched = ftpWait() == clsFtpClient::ftpResultOk;
    checkCancel();
    if (!fetched) {
        ::unlink(local.constData());
        failedFtpStep(QStringLiteral("download of ") + QString::fromUtf8(name) + QStringLiteral(" failed"));
        return std::nullopt;
    }
    if (listedSize && fileSize(local) != *listedSize) {
        FailureReason = QStringLiteral("its download ended after %1 of %2 bytes").arg(fileSize(local)).arg(*listedSize);
        ::unlink(local.constData());
        return std::nullopt;
    }
    return local;
}

void BackupRun::uploadListedFile(FtpSends& sends, const QByteArray& source)
{
    if (!sends.reachable)
        return;
    checkCancel();
    // The upload opens the file only once the session is in its folder: it is tried here.
    if (!sourceReadable(source, platform::ReadOnlyFile(source.toStdString())) || !nameFits(source))
        return;
    const QByteArray folder = runtexts::RemoteFolder(source);
    QString error;
    const std::optional<Prepared> prepared = prepare(source, Kind::Ftp, error);
    if (!prepared) {
        if (!error.isEmpty()) // a file that could not be made ready to send is left out, named
            leaveOut(source, error);
        return;
    }
    lngFileSize = fileSize(prepared->file);
    const QByteArray target = m_set.UseTimeStamp ? m_timestamp + '/' + folder : folder;
    m_uploadSource = source;
    if (sendToFtp(sends, prepared->file, target)) // the work file carries the remote name
        m_storedHere.insert(source);
    removeTemporaries(*prepared);
    checkCancel();
}

// ---- e-mail ----

bool BackupRun::mailDestination()
{
    modGeneral::LogEvent("Performing Email Backup");
    checkCancel();
    m_set.RunDestType = 3;
    std::vector<Prepared> attachments;
    QHash<QByteArray, QByteArray> sourceOf; // each attachment's source
    // Attachments that are the sources themselves, read when the mail is sent.
    const bool plainAttachments = m_set.Compression == 0 && m_set.ProtectData != 1;
    QByteArrayList paths;
    if (m_set.Compression == 1) {
        paths << m_archive;
        lngFileSize = fileSize(m_archive);
    } else {
        const auto attach = [&](const QByteArray& source) {
            checkCancel();
            // The message reads its attachments only when it is sent: each is tried here. One
            // that cannot be made is named with its cause; the mail carries the others.
            if (!sourceReadable(source, platform::ReadOnlyFile(source.toStdString())) || !nameFits(source))
                return;
            QString error;
            std::optional<Prepared> prepared = prepare(source, Kind::Mail, error);
            if (!prepared) {
                if (!error.isEmpty())
                    leaveOut(source, error);
                return;
            }
            lngFileSize = fileSize(prepared->file);
            paths << prepared->file;
            sourceOf.insert(prepared->file, source);
            attachments.push_back(std::move(*prepared));
            platform::KeepResponsive();
            checkCancel();
        };
        forEachListed([&](const QByteArray& source) {
            attach(source);
            if (!plainAttachments)
                judgeRead(source); // read into its archive or ".bf" file
        });
    }
    if (paths.isEmpty()) {
        // A mail that carries nothing would say the backup is attached: none is sent. Given no
        // file at all, nothing failed; it failed when files were left out.
        if (m_leftOut.empty()) {
            modGeneral::LogEvent("Email: no file to send");
            return true;
        }
        FailureReason = QString::fromLatin1(mailmessage::kNothingAttachedText);
        modGeneral::LogEvent(FailureReason.toUtf8());
        return false;
    }
    // Its body names what the run left out of it so far.
    const QSet<QByteArray> attached(sourceOf.cbegin(), sourceOf.cend());
    modMail::MailLeftOut.clear();
    for (const runtexts::LeftOut& left : m_leftOut)
        if (!attached.contains(left.path))
            modMail::MailLeftOut.emplace_back(left.path, left.reason);
    modMail::MailAttachments = paths.join("\r\n");
    MailSucceeded = false;
    MailFinished = false;
    checkCancel();
    setStatus(QStringLiteral("Connecting to mail server"));
    platform::DoEvents();
    modGeneral::LogEvent("Sending Mail");
    const DestinationRecord destination = m_set.Dest(m_current.number);
    modMail::SendMail(&destination);
    // The dialogue's own time-outs end every step; once it is no longer in progress its
    // ending has set MailFinished. A user's cancel is seen by the dialogue at its next tick.
    while (!MailFinished && modMail::MailInProgress())
        platform::WaitUntil([] { return MailFinished || !modMail::MailInProgress(); }, 1000);
    if (plainAttachments)
        judgeSources(); // the message has read them
    // An attachment sent cannot be read again: one that changed is in the mail as it was read.
    if (MailFinished && MailSucceeded)
        for (const auto& [path, reading] : modMail::MailAttachmentsChanged)
            nameChanged(path, reading);
    // An attachment of the run's own is named by its source, or the single archive by its name:
    // never by its path in the run's work folder.
    const auto attachment = [&](const QByteArray& path) {
        return sourceOf.contains(path) ? QStringLiteral("of ") + runtexts::ShownName(sourceOf.value(path))
                                       : runtexts::ShownName(baseName(path));
    };
    // A source gone before the mail read it held nothing to send: it is named, as in every
    // form; an archive or ".bf" file of the run's own that went leaves the mail short.
    bool ownFileLost = false;
    for (const QByteArray& path : std::as_const(modMail::MailAttachmentsGone)) {
        const bool source = std::any_of(attachments.cbegin(), attachments.cend(),
            [&](const Prepared& p) { return p.file == path && p.folder.empty(); });
        if (source) {
            sourceGone(path, ENOENT);
            continue;
        }
        ownFileLost = true;
        if (FailureReason.isEmpty())
            FailureReason = QStringLiteral("The attachment %1 was gone before it was read").arg(attachment(path));
    }
    // An attachment the message could not read went without it: its source is named with the
    // cause; the single archive, which holds every source, fails the mail.
    for (const auto& [path, reason] : std::as_const(modMail::MailAttachmentsLeftOut)) {
        if (sourceOf.contains(path)) {
            leaveOut(sourceOf.value(path), reason);
            continue;
        }
        ownFileLost = true;
        if (FailureReason.isEmpty())
            FailureReason = QStringLiteral("The attachment %1 could not be read (%2)").arg(attachment(path), reason);
    }
    for (const Prepared& p : attachments) {
        removeTemporaries(p);
        platform::KeepResponsive();
    }
    checkCancel();
    if (!MailFinished && FailureReason.isEmpty())
        FailureReason = QStringLiteral("The mail attempt ended without a result");
    return MailFinished && MailSucceeded && !ownFileLost;
}
