#include "app/versionpruner.h"

#include "app/scheduler.h"
#include "core/globals.h"
#include "core/modEncrypt.h"
#include "core/modGeneral.h"
#include "core/modSettings.h"
#include "core/setfile.h"
#include "core/setreader.h"
#include "core/versionmarks.h"
#include "core/views.h"
#include "engine/restorelist.h"
#include "engine/runtexts.h"
#include "net/clsFtpClient.h"
#include "net/clsFtpFiles.h"
#include "platform/eventpump.h"
#include "platform/reentry.h"

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr int kMaxRemoteDepth = 64; // folders deeper than this inside a version are not walked

// Repeated "/" collapsed and a trailing "/" dropped (but "/" stays "/").
QByteArray normalised(QByteArray path)
{
    while (path.contains("//"))
        path.replace("//", "/");
    if (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// The version folder's parent when folder is exactly one plain name below it, else nothing.
std::optional<QByteArray> parentOfVersion(const QByteArray& folder)
{
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    const QByteArray leaf = folder.mid(slash + 1);
    if (leaf.isEmpty() || leaf == "." || leaf == "..")
        return std::nullopt;
    for (const QByteArray& part : folder.split('/'))
        if (part == "." || part == "..")
            return std::nullopt;
    return slash == 0 ? QByteArray("/") : folder.left(slash);
}

QByteArray ftpKeyOf(const QByteArrayList& fields)
{
    return fields.value(3) + '\n' + fields.value(4) + '\n' + fields.value(1);
}

} // namespace

VersionPruner::VersionPruner(BackupSetRecord set, QByteArray text) : m_set(std::move(set)), m_text(std::move(text)) {}

VersionPruner::~VersionPruner() = default;

void VersionPruner::log(const QString& text) const
{
    // Names and paths are quoted: the log drops any line holding "a:", which a name ending
    // in "a" would otherwise form with the colon that follows it.
    modGeneral::LogEvent(QStringLiteral("Pruning \"%1\": %2").arg(QString::fromUtf8(m_set.ItemName), text));
}

int VersionPruner::destinationOf(const QByteArrayList& fields) const
{
    const bool folderLine = fields.first() == "LAN";
    if (!folderLine && fields.first() != "FTP")
        return 0; // an e-mail destination keeps no copy to delete
    const QByteArray folder = normalised(fields.value(folderLine ? 1 : 5));
    const std::optional<QByteArray> parent = parentOfVersion(folder);
    if (!parent || (!folderLine && fields.value(3).isEmpty()))
        return 0;
    int found = 0;
    for (int d = 1; d <= m_set.DestCount && d <= 30; ++d) {
        const DestinationRecord& dest = m_set.Dest(d);
        QByteArray destination;
        if (folderLine && dest.Type == 1)
            destination = normalised(dest.LocalFolder);
        else if (!folderLine && dest.Type == 2 && dest.FTPHost == fields.value(3))
            destination = normalised(dest.FTPFolder.isEmpty() ? QByteArray("/") : dest.FTPFolder);
        else
            continue;
        if (destination == folder)
            return 0; // the destination itself, not one of its timestamp folders
        if (!found && destination == *parent)
            found = d;
    }
    return found;
}

bool VersionPruner::run(const QByteArrayList& versions, int keep)
{
    QByteArrayList lines;
    for (const QByteArray& line : versions)
        if (!line.isEmpty())
            lines << line;
    m_remaining = int(lines.size());
    if (keep < 1 || lines.size() <= keep)
        return false; // a count below 1 never prunes
    platform::RunGuard guard { QString::fromLatin1(kGuardName) };
    if (!guard.acquired())
        return false; // a run, a restore or another pruning is in progress: the next load tries again

    const fs::path file = setfile::SetFilePath(m_set.ItemName);
    const QByteArray before = setfile::ReadFile(file);
    if (modEncrypt::DecodeSetText(before) != m_text)
        return false; // the file changed since the set was loaded: the next load prunes

    // Each destination keeps its own keep newest complete versions, and its incomplete ones
    // newer than the oldest of those; a destination without a complete version keeps all.
    // Lines that name no timestamp folder of a destination are no version of their own.
    QList<int> destinations(lines.size(), 0);
    QList<bool> doomed(lines.size(), false);
    QHash<int, int> complete; // complete versions seen per destination, newest first
    for (qsizetype j = 0; j < lines.size(); ++j) {
        const QByteArrayList fields = lines.at(j).split('|');
        destinations[j] = destinationOf(fields);
        if (!destinations[j]) {
            if (fields.first() == "LAN" || fields.first() == "FTP")
                log(QStringLiteral("kept the version of %1, \"%2\": not a timestamp folder inside a destination of "
                                   "the set")
                        .arg(QString::fromUtf8(fields.value(fields.first() == "LAN" ? 3 : 7)),
                            QString::fromUtf8(fields.value(fields.first() == "LAN" ? 1 : 5))));
            continue;
        }
        if (!versionmarks::IsIncomplete(m_text, lines.at(j)))
            doomed[j] = ++complete[destinations[j]] > keep;
    }
    for (qsizetype j = lines.size() - 1; j >= 0; --j) {
        if (!destinations[j] || !complete.value(destinations[j]) || !versionmarks::IsIncomplete(m_text, lines.at(j)))
            continue;
        // An incomplete version goes once it is older than the oldest complete one kept.
        int newerComplete = 0;
        for (qsizetype k = 0; k < j; ++k)
            newerComplete += destinations[k] == destinations[j] && !versionmarks::IsIncomplete(m_text, lines.at(k));
        doomed[j] = newerComplete >= keep;
    }

    // From the oldest line towards the newest. A failure or the last run's folder ends the
    // pruning of that destination, so none of its newer versions goes while an older stays.
    QByteArrayList kept = lines;
    QSet<int> stopped;
    QByteArrayList removed;
    for (qsizetype j = lines.size() - 1; j >= 0; --j) {
        if (!doomed[j] || stopped.contains(destinations[j]))
            continue;
        const QByteArray& line = lines.at(j);
        const QByteArrayList fields = line.split('|');
        kept.removeAt(j);
        const Outcome outcome = fields.first() == "LAN" ? pruneFolderLine(fields, kept) : pruneFtpLine(fields, kept);
        if (outcome == Outcome::Gone || outcome == Outcome::Shared) {
            m_text = versionmarks::Unmark(modGeneral::DeleteVersion(m_text, line), line);
            removed << line;
            continue;
        }
        kept.insert(j, line);
        stopped.insert(destinations[j]);
    }
    if (m_ftp) {
        m_ftp->CloseControlConnection();
        m_ftp.reset();
    }
    if (removed.isEmpty())
        return false;

    // A run may have written its result meanwhile: its write-back wins, and the lines of the
    // copies deleted now leave the file at the next load (their copies are then missing).
    if (!fs::exists(file) || setfile::ReadFile(file) != before) {
        log(QStringLiteral("the set file changed meanwhile; its version lines stay until the next load"));
        return false;
    }
    modGeneral::SaveProject(m_set.ItemName, m_text);
    for (const QByteArray& line : std::as_const(removed)) // the lists of the files they held
        restorelist::RemoveVersionList(m_set.ItemName, versionmarks::VersionKey(line));
    m_remaining = int(kept.size());
    return true;
}

VersionPruner::Outcome VersionPruner::pruneFolderLine(const QByteArrayList& fields, const QByteArrayList& kept)
{
    const QByteArray folder = normalised(fields.value(1));
    const QString version = QStringLiteral("the version of %1, \"%2\"")
                                .arg(QString::fromUtf8(fields.value(3)), QString::fromUtf8(folder));
    for (const QByteArray& other : kept) {
        const QByteArrayList otherFields = other.split('|');
        if (otherFields.first() == "LAN" && normalised(otherFields.value(1)) == folder) {
            log(QStringLiteral("removed the line of %1; the folder holds a newer version").arg(version));
            return Outcome::Shared;
        }
    }
    if (m_set.CurrentDestination >= 1 && m_set.CurrentDestination <= m_set.DestCount && m_set.CurrentDestination <= 30
        && !m_set.LastFolder.isEmpty()
        && normalised(m_set.Dest(m_set.CurrentDestination).LocalFolder + '/' + m_set.LastFolder) == folder) {
        log(QStringLiteral("stopped at %1: the folder of the last run").arg(version));
        return Outcome::Current;
    }
    const fs::path path(folder.toStdString());
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(path, ec))) {
        log(QStringLiteral("removed the line of %1; the folder was already gone").arg(version));
        return Outcome::Gone;
    }
    modGeneral::DeleteFolder(folder); // refuses "/", the home and base folders and links
    if (fs::exists(fs::symlink_status(path, ec))) {
        log(QStringLiteral("kept %1: the folder could not be deleted").arg(version));
        return Outcome::Failed;
    }
    log(QStringLiteral("deleted %1").arg(version));
    return Outcome::Gone;
}

bool VersionPruner::ftpCall(const std::function<void()>& operation)
{
    m_done = false;
    m_status = -1;
    try {
        operation();
    } catch (...) {
        return false;
    }
    platform::WaitUntil([this] { return m_done || !m_ftp->Busy(); });
    return m_done && m_status == 0;
}

bool VersionPruner::ftpSession(const QByteArrayList& fields)
{
    const QByteArray key = ftpKeyOf(fields);
    if (m_ftp && m_ftpKey == key)
        return true;
    if (m_ftp)
        m_ftp->CloseControlConnection();
    m_ftp = std::make_unique<clsFtpClient>();
    m_ftpKey = key;
    const auto done = [this](int32_t status) {
        m_status = status;
        m_done = true;
    };
    for (auto signal : { &clsFtpClient::OnConnect, &clsFtpClient::OnDeleteFile, &clsFtpClient::OnRemoveDirectory,
             &clsFtpClient::OnSetCurrentDirectory, &clsFtpClient::OnEnumFiles })
        QObject::connect(m_ftp.get(), signal, m_ftp.get(), done);
    bool portOk = false;
    const int port = fields.value(4).trimmed().toInt(&portOk);
    m_ftp->setFtpServer(QString::fromUtf8(fields.value(3)));
    try {
        if (portOk && port > 0)
            m_ftp->setRemotePort(port);
    } catch (...) {
        return false;
    }
    if (!fields.value(1).isEmpty()) {
        QByteArray password = fields.value(2); // a version line holds it scrambled
        modSettings::ScramblePassword(password);
        m_ftp->setUsername(fields.value(1));
        m_ftp->setPassword(password);
    }
    if (!ftpCall([this] { m_ftp->Connect(); })) {
        m_ftp.reset();
        m_ftpKey.clear();
        return false;
    }
    m_home = m_ftp->CurrentDirectory().startsWith('/') ? m_ftp->CurrentDirectory() : QByteArray("/");
    return true;
}

bool VersionPruner::ftpListHas(const QByteArray& folder, const QByteArray& name, bool& has)
{
    if (!ftpCall([&] { m_ftp->SetCurrentDirectory(folder); }) || !ftpCall([&] { m_ftp->EnumFiles(); }))
        return false;
    has = false;
    if (const clsFtpFiles* files = m_ftp->CurrentDirectoryFiles())
        for (const clsFtpFiles::Entry& entry : *files)
            has |= entry->Filename == name;
    return true;
}

bool VersionPruner::ftpDeleteTree(const QByteArray& folder, int depth)
{
    if (depth > kMaxRemoteDepth)
        return false;
    if (!ftpCall([&] { m_ftp->SetCurrentDirectory(folder); }) || !ftpCall([&] { m_ftp->EnumFiles(); }))
        return false;
    QList<std::pair<QByteArray, bool>> entries; // name, folder (links are removed as files)
    if (const clsFtpFiles* files = m_ftp->CurrentDirectoryFiles())
        for (const clsFtpFiles::Entry& entry : *files)
            if (entry->Filename != "." && entry->Filename != "..")
                entries.append({ entry->Filename, entry->IsDirectory && entry->FilePath.isEmpty() });
    for (const auto& [name, isFolder] : entries) {
        const QByteArray path = normalised(folder + '/' + name);
        if (isFolder ? !ftpDeleteTree(path, depth + 1) : !ftpCall([&] { m_ftp->DeleteFile(path); }))
            return false;
    }
    // Leave the folder before removing it (some servers refuse to remove the current one).
    const std::optional<QByteArray> parent = parentOfVersion(folder);
    if (parent)
        ftpCall([&] { m_ftp->SetCurrentDirectory(*parent); });
    return ftpCall([&] { m_ftp->RemoveDirectory(folder); });
}

VersionPruner::Outcome VersionPruner::pruneFtpLine(const QByteArrayList& fields, const QByteArrayList& kept)
{
    const QByteArray folder = normalised(fields.value(5));
    const QByteArray host = fields.value(3);
    const QString version = QStringLiteral("the version of %1, \"%2\" on %3")
                                .arg(QString::fromUtf8(fields.value(7)), QString::fromUtf8(folder),
                                    QString::fromUtf8(host));
    for (const QByteArray& other : kept) {
        const QByteArrayList otherFields = other.split('|');
        if (otherFields.first() == "FTP" && otherFields.value(3) == host && otherFields.value(4) == fields.value(4)
            && normalised(otherFields.value(5)) == folder) {
            log(QStringLiteral("removed the line of %1; the folder holds a newer version").arg(version));
            return Outcome::Shared;
        }
    }
    if (m_set.CurrentDestination >= 1 && m_set.CurrentDestination <= m_set.DestCount && m_set.CurrentDestination <= 30
        && !m_set.LastFolder.isEmpty()
        && normalised(m_set.Dest(m_set.CurrentDestination).FTPFolder + '/' + m_set.LastFolder) == folder) {
        log(QStringLiteral("stopped at %1: the folder of the last run").arg(version));
        return Outcome::Current;
    }
    if (!ftpSession(fields)) {
        log(QStringLiteral("kept %1: no session with the server").arg(version));
        return Outcome::Failed;
    }
    // A folder without a leading "/" lies below the folder the log-in starts in, as the run
    // stored it; every step here names it from the root, whatever folder is current.
    const QByteArray remote = folder.startsWith('/') ? folder : normalised(m_home + '/' + folder);
    const QByteArray leaf = remote.mid(remote.lastIndexOf('/') + 1);
    bool present = true;
    if (!ftpListHas(*parentOfVersion(remote), leaf, present)) {
        log(QStringLiteral("kept %1: the server's folder could not be listed").arg(version));
        return Outcome::Failed;
    }
    if (!present) {
        log(QStringLiteral("removed the line of %1; the folder was already gone").arg(version));
        return Outcome::Gone;
    }
    if (!ftpDeleteTree(remote, 0)) {
        log(QStringLiteral("kept %1: the folder could not be deleted").arg(version));
        return Outcome::Failed;
    }
    log(QStringLiteral("deleted %1").arg(version));
    return Outcome::Gone;
}

bool VersionPruner::PruneSet(const QByteArray& setName)
{
    if (platform::RunGuard::busy() || Scheduler::instance().runPending())
        return false;
    setreader::LoadedSet loaded;
    try {
        const QByteArray stored = setfile::ReadFile(setfile::SetFilePath(setName));
        if (stored.isEmpty())
            return true;
        loaded = setreader::ReadSet(setName, modEncrypt::DecodeSetText(stored));
    } catch (const std::exception&) {
        return true; // a set that is gone or cannot be read keeps its versions
    }
    if (!loaded.record.UseTimeStamp || loaded.record.DeleteBackups != 1)
        return true;
    VersionPruner pruner(loaded.record, loaded.text);
    try {
        if (!pruner.run(loaded.versions, loaded.record.KeepVersions))
            return true;
        // The loaded set follows the saved text, unless it changed meanwhile (another set
        // loaded, a run's write-back): a run of the loaded set then cannot write the removed
        // lines back.
        if (CurrentSet.ItemName == setName && CurrentSetText == loaded.text) {
            const setreader::LoadedSet pruned = setreader::ReadSet(setName, pruner.text());
            CurrentSetText = pruned.text;
            globalVersions = pruned.versions;
        }
    } catch (const std::exception&) {
        // the set file stays as it was; the next load asks again
    }
    return true;
}
