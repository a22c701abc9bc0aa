// The run's write-back into the loaded set (ReplaceProjectValues, its end WriteRunEnd), the
// version line naming where it stored (RunVersion, written by keptversion), the main window's
// view of it (RefreshSetRow), and the two folder facts it records for folder sources.
#include "modGeneral.h"

#include "globals.h"
#include "masks.h"
#include "modEncrypt.h"
#include "modErrHandler.h"
#include "platform/formats.h"
#include "platform/leavable.h"
#include "platform/msgbox.h"
#include "setfile.h"
#include "setrows.h"
#include "versionline.h"
#include "views.h"

#include <QHash>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace modGeneral {

namespace {

constexpr double kFolderErrorDate = 367; // 1 January 1901

QByteArray foldLineBreaks(QByteArray text)
{
    text.replace("\r\n", " ");
    text.replace('\r', ' ');
    text.replace('\n', ' ');
    return text;
}

// The status of what path names, looked at where an end can leave the look (a share that stopped
// answering): none with errno where it cannot be told (ECANCELED when left).
std::optional<struct statx> statusOf(const char* path)
{
    struct statx st {};
    if (platform::StatxLeavably(path, 0, STATX_TYPE | STATX_MODE | STATX_MTIME | STATX_SIZE, &st) != 0)
        return std::nullopt;
    return st;
}

// A folder's look that an end left, or that its share did not answer in time: nothing is known.
bool leftUnanswered()
{
    return errno == ECANCELED || errno == ETIMEDOUT;
}

// The sizes of the regular files in one folder (not links) and its subfolders, read where an
// end can leave the reading: none when left; error is the reading's errno.
struct FolderSizes {
    int error = 0;
    double bytes = 0;
    std::vector<std::filesystem::path> folders;
};

std::optional<FolderSizes> sizesIn(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    const auto read = std::make_shared<FolderSizes>();
    if (!platform::RunOnPath(folder.native(), [read, folder] {
            std::error_code ec;
            fs::directory_iterator it(folder, ec);
            read->error = ec.value();
            for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
                // Typed as the listing gave it where it did: a folder a share is mounted on is
                // not looked at from here, but read by its own path, through the gateway.
                std::error_code gone; // an entry gone since it was met counts nothing
                if (it->is_symlink(gone) || gone)
                    continue;
                if (it->is_directory(gone)) {
                    read->folders.push_back(it->path());
                } else if (it->is_regular_file(gone)) {
                    const uintmax_t size = it->file_size(gone);
                    if (!gone)
                        read->bytes += double(size);
                }
            }
        }))
        return std::nullopt;
    return std::move(*read);
}

// fact() of a folder, from its status. A folder that does not exist gives fallback quietly, and
// so does one whose look an end left or its share did not answer (errno tells, for the caller
// that keeps what it knew); a name that cannot be a path is shown in a critical box (which never
// blocks an unattended run) and gives fallback too.
double folderFact(QByteArray& path, double fallback,
    const std::function<double(const std::filesystem::path&, const struct statx&)>& fact)
{
    if (!path.endsWith('/'))
        path += '/';
    if (path.contains('\0')) {
        errno = EINVAL;
        const int number = errornumbers::kBadFileName;
        platform::MsgBox(errornumbers::Text(number), platform::vbCritical, QStringLiteral("Error: %1").arg(number));
        return fallback;
    }
    const std::filesystem::path folder = path.toStdString();
    const std::optional<struct statx> st = statusOf(folder.c_str());
    if (st && !S_ISDIR(st->stx_mode))
        errno = ENOTDIR;
    if (!st || !S_ISDIR(st->stx_mode))
        return fallback; // path not found (76): no box
    return fact(folder, *st);
}

QString nowText()
{
    const double now = Formats::now();
    return Formats::shortDate(now) + u' ' + Formats::longTime(now);
}

} // namespace

double GetFolderSize(QByteArray& path)
{
    return folderFact(path, -1, [](const std::filesystem::path& folder, const struct statx&) {
        // What can be read is measured: a folder inside that cannot be read (another user's) is
        // passed over, as the run's listing passes it over and names it; one that cannot be read
        // itself has no size, nor one whose reading an end left.
        double total = 0;
        std::vector<std::filesystem::path> folders { folder }; // met, not read yet
        for (bool top = true; !folders.empty(); top = false) {
            const std::filesystem::path at = std::move(folders.back());
            folders.pop_back();
            std::optional<FolderSizes> read = sizesIn(at);
            if (!read)
                return -1.0;
            if (read->error != 0 && top) {
                errno = read->error;
                return -1.0;
            }
            total += read->bytes;
            for (std::filesystem::path& below : read->folders)
                folders.push_back(std::move(below));
        }
        return total;
    });
}

double GetFolderDate(QByteArray& path)
{
    return folderFact(path, kFolderErrorDate, [](const std::filesystem::path&, const struct statx& st) {
        return Formats::fileTimeValue(st.stx_mtime.tv_sec);
    });
}

namespace {

// The date and size of every source in files written into setText's FILES lines; a folder's
// size from folderSizes when it holds it.
void writeSourceFacts(QByteArray& setText, const QByteArrayList& files,
    const QHash<QByteArray, uint64_t>& folderSizes = {})
{
    QHash<QByteArray, QByteArray> newLines;
    for (const QByteArray& element : files) {
        const QByteArray path = setfile::FilesLinePath(element);
        if (path.isEmpty() || path.contains('\r') || path.contains('\n') || path.contains('\0')
            || newLines.contains(path))
            continue;
        // A source that is gone, or on a share that does not answer (an end left the look),
        // keeps the facts it had.
        const std::optional<struct statx> st = statusOf(path.constData());
        if (!st)
            continue;
        double date = 0;
        double size = 0;
        if (S_ISDIR(st->stx_mode)) {
            QByteArray forDate = path;
            QByteArray forSize = path;
            date = GetFolderDate(forDate);
            if (date == kFolderErrorDate && leftUnanswered())
                continue;
            const auto measured = folderSizes.constFind(path);
            size = measured != folderSizes.cend() ? double(*measured) : GetFolderSize(forSize);
            if (size < 0 && leftUnanswered())
                continue;
        } else {
            date = Formats::fileTimeValue(st->stx_mtime.tv_sec);
            size = double(st->stx_size);
        }
        newLines.insert(path,
            path + '\t' + Formats::generalNumber(date).toLatin1() + '\t' + Formats::generalNumber(size).toLatin1());
    }
    setText = setfile::ReplaceFilesLines(setText, newLines);
}

} // namespace

VersionLine RunVersion(const BackupSetRecord& set)
{
    VersionLine version;
    if (set.RunDestType == 1) {
        version.kind = VersionLine::Kind::Folder;
        version.folder = set.RunLocalPath;
        version.archive = version.folder + '/' + set.ZIPName;
        version.folder.replace("//", "/");
        version.archive.replace("//", "/");
    } else {
        version.kind = VersionLine::Kind::Ftp;
        version.user = set.RunFTPUser;
        version.ftpPassword = set.RunFTPPass;
        version.host = set.RunFTPHost;
        version.port = set.RunFTPPort;
        version.folder = set.RunFTPFolder;
        version.archive = set.RunFTPFolder + '/' + set.ZIPName;
    }
    if (set.ProtectData == 1)
        version.archive += ".bf";
    version.compression = QByteArray::number(set.Compression);
    version.encryption = QByteArray::number(set.ProtectData);
    version.bfPassword = set.BFPassword;
    return version;
}

VersionLine RunVersion(const BackupSetRecord& set, uint64_t storedBytes)
{
    VersionLine version = RunVersion(set);
    version.date = Formats::generalDate(Formats::now()).toLatin1();
    version.size = Formats::generalNumber(double(storedBytes) / 1024.0).toLatin1();
    return version;
}

void WriteRunEnd(QByteArray& setText, const QByteArray& status, const QByteArray& lastRunTime,
    const std::optional<QByteArray>& duration)
{
    setText = ReplaceValue(setText, "LastRunTime", lastRunTime);
    setText = ReplaceValue(setText, "Status", foldLineBreaks(status));
    if (duration)
        setText = ReplaceValue(setText, "Duration", *duration);
}

namespace {

// ReplaceProjectValues's work; files: the sources whose facts a success writes, none for
// nullptr. True when the status was taken as a success.
bool replaceValues(const BackupSetRecord& set, QByteArray& setText, const QByteArrayList* files,
    const QByteArray& sStatus, const QByteArray& duration)
{
    bool success = false;
    modErrHandler::Guard("modGeneral.ReplaceProjectValues(sStatus)", { sStatus }, [&] {
        setText = ReplaceValue(setText, "Ran", "-1");
        WriteRunEnd(setText, sStatus, nowText().toLatin1(),
            duration.isEmpty() ? std::nullopt : std::optional<QByteArray>(duration));
        if (foldLineBreaks(sStatus).right(7).toUpper() != "SUCCESS")
            return;
        success = true;

        setText = ReplaceValue(setText, "LastFolder", set.LastFolder);
        setText = ReplaceValue(setText, "CurrentDestination", QByteArray::number(set.CurrentDestination));
        if (files)
            writeSourceFacts(setText, *files);
    });
    return success;
}

} // namespace

bool ReplaceProjectValues(const QByteArray& sStatus, const QByteArray& duration)
{
    return replaceValues(CurrentSet, CurrentSetText, &globalfiles, sStatus, duration);
}

bool ReplaceProjectValues(const BackupSetRecord& set, QByteArray& setText, const QByteArray& sStatus,
    const QByteArray& duration)
{
    return replaceValues(set, setText, nullptr, sStatus, duration);
}

void ReplaceSourceFacts(QByteArray& setText, const QByteArrayList& files,
    const QHash<QByteArray, uint64_t>& folderSizes)
{
    modErrHandler::Guard("modGeneral.ReplaceSourceFacts", {}, [&] { writeSourceFacts(setText, files, folderSizes); });
}

void RefreshSetRow(const QByteArray& sStatus, const QByteArray& duration)
{
    RefreshSetRow(CurrentSet, sStatus, duration);
}

void RefreshSetRow(const BackupSetRecord& set, const QByteArray& sStatus, const QByteArray& duration, bool stopped)
{
    MainWindowView* window = views::mainWindow(); // nullptr: the main window is not open
    SetRowValues row;
    row.stopped = stopped;
    row.lastRunTime = nowText();
    row.status = QString::fromUtf8(sStatus);
    std::vector<int> types;
    for (int n = 1; n <= set.DestCount && n <= BackupSetRecord::kMaxDestinations; ++n)
        types.push_back(set.Dest(n).Type);
    row.nextLocation = setrows::NextLocation(set.RotationType, set.Dest(set.CurrentDestination).Type, types);
    if (!duration.isEmpty())
        row.duration = QString::fromUtf8(duration);
    if (window)
        window->updateSelectedSetRow(row);

    std::vector<masks::LikePattern> excludes; // an invalid pattern raises 93 to the caller
    for (const QByteArray& mask : masks::SplitList(set.Exclude))
        excludes.emplace_back(mask);

    const QByteArray text = modEncrypt::DecodeSetText(setfile::ReadFile(setfile::SetFilePath(set.ItemName)));
    if (text.isEmpty())
        return;
    const QByteArray files = setfile::SectionText(text, "FILES");

    if (window)
        window->clearBackupFiles();
    for (const QByteArray& line : files.split('\n')) {
        QByteArray entry = line.endsWith('\r') ? line.chopped(1) : line;
        if (entry.isEmpty())
            continue;
        const QByteArray path = setfile::FilesLinePath(entry);
        const bool grayed = std::any_of(excludes.begin(), excludes.end(),
            [&](const masks::LikePattern& exclude) { return exclude.matches(path); });
        if (window)
            window->StickIconOntoListView(entry, grayed, false, false);
    }
    if (window)
        window->refreshBackupFiles();
}

} // namespace modGeneral
