#include "app/versionpruner.h"

#include "core/modEncrypt.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/versionline.h"
#include "core/versionmarks.h"
#include "engine/diskidentity.h"
#include "engine/restorelist.h"
#include "engine/runtexts.h"
#include "net/clsFtpClient.h"
#include "net/clsFtpFiles.h"
#include "platform/diskcall.h"
#include "platform/eventpump.h"
#include "platform/reentry.h"

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr int kMaxRemoteDepth = 64; // folders deeper than this inside a version are not walked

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

// The port a connection uses: the one written, or the client's own default (0) when none
// is, so that "" and "0" name the same server.
int portOf(const QByteArray& port)
{
    bool ok = false;
    const int number = port.trimmed().toInt(&ok);
    return ok && number > 0 ? number : 0;
}

// The log-in a version line or destination names: host, port and user. Two accounts on one
// server, or two servers on one host, keep their versions apart.
QByteArray ftpKeyOf(const QByteArray& host, const QByteArray& port, const QByteArray& user)
{
    return host + '\n' + QByteArray::number(portOf(port)) + '\n' + user;
}

QByteArray ftpKeyOf(const VersionLine& line)
{
    return ftpKeyOf(line.host, line.port, line.user);
}

// The stored place a version line names: its folder, or on FTP its log-in's remote folder.
// Two lines of one place share one copy.
QByteArray placeOf(const VersionLine& line)
{
    const QByteArray folder = VersionLine::NormalisedFolder(line.folder);
    if (line.kind == VersionLine::Kind::Folder)
        return "LAN\n" + folder;
    if (line.kind == VersionLine::Kind::Ftp)
        return "FTP\n" + ftpKeyOf(line) + '\n' + folder;
    return {};
}

// The share of claims (of a version key) that the line at occurrence of occurrences lines
// alike in text has: lines alike in text on several disks are told apart by their disks.
QList<diskidentity::Place> shareOf(const QList<diskidentity::Place>& claims, qsizetype occurrence,
    qsizetype occurrences)
{
    QList<diskidentity::Place> share;
    for (qsizetype c = occurrence; c < claims.size(); c += occurrences)
        share.append(claims.at(c));
    return share;
}

// text without count of the VERSIONS lines reading line (the first ones).
QByteArray withoutLines(const QByteArray& text, const QByteArray& line, int count)
{
    const setfile::Span span = setfile::FindSection(text, "VERSIONS");
    QByteArray out = text.left(span.begin);
    qsizetype pos = span.begin;
    while (pos < span.end) {
        const qsizetype eol = text.indexOf("\r\n", pos);
        const qsizetype next = (eol < 0 || eol >= span.end) ? span.end : eol + 2;
        if (count > 0 && eol == pos + line.size() && text.mid(pos, line.size()) == line)
            --count;
        else
            out.append(text.constData() + pos, next - pos);
        pos = next;
    }
    return out + text.mid(span.end);
}

uint64_t g_steps = 0; // VersionPruner::steps()

// One pass over the set's text: a step a line.
void countPass(const QByteArray& text)
{
    g_steps += uint64_t(text.count('\n'));
}

} // namespace

uint64_t VersionPruner::steps()
{
    return g_steps;
}

bool VersionPruner::Due(const QByteArrayList& versions, const QByteArray& setText, int keep)
{
    return due(versions, versionmarks::IncompleteKeys(setText), keep);
}

bool VersionPruner::due(const QByteArrayList& versions, const QSet<QByteArray>& incomplete, int keep)
{
    if (keep < 1)
        return false;
    int complete = 0;             // newer than the line in hand
    bool newerIncomplete = false; // an incomplete version is newer than the line in hand
    for (const QByteArray& line : versions) {
        ++g_steps;
        if (!line.contains('|'))
            continue; // the empty elements around the lines
        const VersionLine version = VersionLine::Parse(line);
        if (version.kind == VersionLine::Kind::None)
            continue; // an e-mail destination keeps no copy to delete
        if (!incomplete.contains(version.Key())) {
            if (++complete > keep)
                return true;
        } else if (complete > 0 || std::exchange(newerIncomplete, true)) {
            return true;
        }
    }
    return false;
}

VersionPruner::VersionPruner(BackupSetRecord set, QByteArray text) : m_set(std::move(set)), m_text(std::move(text)) {}

VersionPruner::~VersionPruner() = default;

void VersionPruner::log(const QString& text) const
{
    // Names and paths are quoted: the log drops any line holding "a:", which a name ending
    // in "a" would otherwise form with the colon that follows it.
    modGeneral::LogEvent(QStringLiteral("Pruning \"%1\": %2").arg(QString::fromUtf8(m_set.ItemName), text));
}

const std::pair<QByteArray, bool>& VersionPruner::diskInHand(int destination)
{
    if (!m_disksInHand.contains(destination)) {
        const QByteArray folder = VersionLine::NormalisedFolder(m_set.Dest(destination).LocalFolder);
        m_disksInHand.insert(destination, { diskidentity::InFolder(folder), diskidentity::Proven(folder) });
    }
    return *m_disksInHand.constFind(destination);
}

QList<diskidentity::Place> VersionPruner::claimsOf(const QByteArray& text)
{
    if (!m_claims)
        m_claims = diskidentity::VersionClaims(m_set.ItemName);
    return m_claims->value(versionmarks::VersionKey(text));
}

QList<VersionPruner::Group> VersionPruner::groupsOf(int destination, const VersionLine& line,
    const QList<diskidentity::Place>& claims)
{
    if (line.kind != VersionLine::Kind::Folder)
        return { { destination, {}, true } };
    // A disk in hand that is not proven holds what is there, but none of the claims of the
    // identity it shows: those stay with the disk proven to have it.
    const auto& [inHand, proven] = diskInHand(destination);
    const QByteArray own = proven ? inHand : QByteArray();
    QList<Group> groups;
    const std::string folder = VersionLine::NormalisedFolder(line.folder).toStdString();
    const auto looked = platform::CallOnDisk(folder, [folder] {
        std::error_code ec;
        return fs::is_directory(fs::symlink_status(fs::path(folder), ec));
    });
    const bool present = looked && *looked.value; // a disk that stopped answering holds none of it now
    const bool claimedInHand = !own.isEmpty()
        && std::any_of(claims.cbegin(), claims.cend(), [&](const auto& claim) { return claim.disk == own; });
    // A folder of its name on the disk in hand is its copy only when no other disk claims it:
    // two disks used in turn write folders of the same name.
    if (claimedInHand || (present && claims.isEmpty()))
        groups.append({ destination, own, true });
    for (const diskidentity::Place& claim : claims)
        if (claim.disk != own && !groups.contains(Group { destination, claim.disk, false }))
            groups.append({ destination, claim.disk, false });
    return groups;
}

int VersionPruner::destinationOf(const VersionLine& line) const
{
    const bool folderLine = line.kind == VersionLine::Kind::Folder;
    if (line.kind == VersionLine::Kind::None)
        return 0; // an e-mail destination keeps no copy to delete
    const QByteArray folder = VersionLine::NormalisedFolder(line.folder);
    const std::optional<QByteArray> parent = parentOfVersion(folder);
    if (!parent || (!folderLine && line.host.isEmpty()))
        return 0;
    int found = 0;
    for (int d = 1; d <= m_set.DestCount && d <= 30; ++d) {
        const DestinationRecord& dest = m_set.Dest(d);
        QByteArray destination;
        if (folderLine && dest.Type == 1)
            destination = VersionLine::NormalisedFolder(dest.LocalFolder);
        else if (!folderLine && dest.Type == 2 && ftpKeyOf(dest.FTPHost, dest.FTPPort, dest.FTPUser) == ftpKeyOf(line))
            destination = VersionLine::NormalisedFolder(dest.FTPFolder.isEmpty() ? QByteArray("/") : dest.FTPFolder);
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
    const QSet<QByteArray> incomplete = versionmarks::IncompleteKeys(m_text);
    countPass(m_text);
    if (!due(lines, incomplete, keep))
        return false; // a count below 1 never prunes
    platform::RunGuard guard { QString::fromLatin1(kGuardName) };
    if (!guard.acquired())
        return false; // a run, a restore or another pruning is in progress: the next load tries again

    const fs::path file = setfile::SetFilePath(m_set.ItemName);
    const QByteArray before = setfile::ReadFile(file);
    if (modEncrypt::DecodeSetText(before) != m_text)
        return false; // the file changed since the set was loaded: the next load prunes

    // Each destination keeps its own keep newest complete versions, and the incomplete ones
    // newer than its newest complete one; a folder destination counts each of its disks
    // apart, a version in every group it counts in. Lines that name no timestamp folder of a
    // destination are no version of their own.
    QList<VersionLine> parsed;
    QList<QList<Group>> groups(lines.size());
    QList<QList<diskidentity::Place>> claims(lines.size()); // per line, the disks that claim it
    QList<bool> apart(lines.size());              // the line is one of several alike in text, told apart by their disks
    QList<QSet<int>> doomed(lines.size());        // per line, the indexes of its groups it is doomed in
    QHash<Group, int> complete;                   // complete versions seen per destination and disk, newest first
    QSet<Group> withIncomplete;                   // groups in which an incomplete version was seen
    QHash<QByteArray, QList<qsizetype>> withText; // the lines of each text
    for (qsizetype j = 0; j < lines.size(); ++j)
        withText[lines.at(j)].append(j);
    for (qsizetype j = 0; j < lines.size(); ++j) {
        ++g_steps;
        parsed << VersionLine::Parse(lines.at(j));
        const VersionLine& line = parsed.last();
        const int destination = destinationOf(line);
        if (!destination) {
            if (line.kind != VersionLine::Kind::None)
                log(QStringLiteral("kept the version of %1, \"%2\": not a timestamp folder inside a destination of "
                                   "the set")
                        .arg(QString::fromUtf8(line.date), QString::fromUtf8(line.folder)));
            continue;
        }
        if (line.kind == VersionLine::Kind::Folder) {
            const QList<qsizetype>& alike = withText[lines.at(j)];
            claims[j] = claimsOf(lines.at(j));
            apart[j] = alike.size() > 1 && claims[j].size() >= alike.size();
            if (apart[j])
                claims[j] = shareOf(claims[j], alike.indexOf(j), alike.size());
        }
        groups[j] = groupsOf(destination, line, claims[j]);
        // A complete version goes beyond the keep newest complete ones of its group, an
        // incomplete one once a complete one or another incomplete one is newer.
        const bool whole = !incomplete.contains(versionmarks::VersionKey(lines.at(j)));
        const auto goes = [&](const Group& group) {
            return whole ? complete.value(group) >= keep : complete.value(group) > 0 || withIncomplete.contains(group);
        };
        for (int g = 0; g < groups[j].size(); ++g) {
            if (goes(groups[j][g]))
                doomed[j].insert(g);
            if (whole)
                ++complete[groups[j][g]];
            else
                withIncomplete.insert(groups[j][g]);
        }
        if (groups[j].isEmpty() && goes({ destination, diskInHand(destination).first, true }))
            log(QStringLiteral("kept the version of %1, \"%2\": no disk is remembered for it and its folder is not "
                               "on the disk there now")
                    .arg(QString::fromUtf8(line.date), QString::fromUtf8(line.folder)));
    }

    // From the oldest line towards the newest. A failure ends the pruning of that destination's
    // disk, so none of its newer versions goes while an older stays. A version on a disk that
    // is not there now is neither deleted nor forgotten: it is pruned when its disk is back. A
    // line goes once no disk claims it.
    // What stays while lines go: per group, how many of its kept lines name each place. A
    // line's text leaves with every line of that text, but where lines alike in text are told
    // apart by their disks: each of those goes on its own.
    QList<QByteArray> places(lines.size());
    QHash<Group, QHash<QByteArray, int>> keptPlaces;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        ++g_steps;
        places[k] = placeOf(parsed.at(k));
        for (const Group& group : std::as_const(groups[k]))
            ++keptPlaces[group][places[k]];
    }
    QHash<QByteArray, int> removed; // per text, how many of its lines go
    QList<bool> gone(lines.size());
    qsizetype removedLines = 0;
    QSet<Group> stopped;
    QList<std::pair<QByteArray, QByteArray>> dropped; // claims to drop: version key, disk
    for (qsizetype j = lines.size() - 1; j >= 0; --j) {
        ++g_steps;
        if (doomed[j].isEmpty())
            continue;
        const QByteArray& line = lines.at(j);
        const QString version = QStringLiteral("the version of %1, \"%2\"")
                                    .arg(QString::fromUtf8(parsed.at(j).date), QString::fromUtf8(parsed.at(j).folder));
        const auto inHand = std::find_if(groups[j].cbegin(), groups[j].cend(),
            [](const Group& group) { return group.inHand; });
        if (inHand == groups[j].cend() || !doomed[j].contains(int(inHand - groups[j].cbegin()))) {
            for (const int g : std::as_const(doomed[j]))
                log(QStringLiteral("kept %1 until its disk is back: it is on %2, not on the disk there now")
                        .arg(version, diskidentity::Shown(groups[j][g].disk)));
            continue;
        }
        const Group group = *inHand;
        if (stopped.contains(group))
            continue;
        // Another kept line of the same destination and disk names this place.
        const bool shared = keptPlaces[group].value(places[j]) > (gone[j] ? 0 : 1);
        const QByteArray key = versionmarks::VersionKey(line);
        QList<diskidentity::Place> holders = claims[j];
        Outcome outcome = Outcome::Gone;
        if (parsed.at(j).kind == VersionLine::Kind::Folder) {
            const std::string folder = VersionLine::NormalisedFolder(parsed.at(j).folder).toStdString();
            const auto looked = platform::CallOnDisk(folder, [folder] {
                std::error_code ec;
                return fs::exists(fs::symlink_status(fs::path(folder), ec));
            });
            const bool present = !looked || *looked.value; // not seen gone where its disk stopped answering
            const bool othersClaim = std::any_of(holders.cbegin(), holders.cend(),
                [&](const auto& claim) { return claim.disk != group.disk; });
            if (!present && othersClaim) {
                log(QStringLiteral("forgot %1 on %2, where the folder was already gone; its line stays for the "
                                   "other disks that hold it")
                        .arg(version, diskidentity::Shown(group.disk)));
                dropped.append({ key, group.disk });
                continue;
            }
            outcome = pruneFolderLine(parsed.at(j), shared);
        } else {
            outcome = pruneFtpLine(parsed.at(j), shared);
        }
        if (outcome == Outcome::Failed) {
            stopped.insert(group);
            continue;
        }
        holders.removeIf([&](const diskidentity::Place& claim) { return claim.disk == group.disk; });
        if (!group.disk.isEmpty())
            dropped.append({ key, group.disk });
        if (!holders.isEmpty()) { // a line is pruned only by the disks that claim it
            log(QStringLiteral("kept the line of %1: %2 holds it too")
                    .arg(version, diskidentity::Shown(holders.last().disk)));
            continue;
        }
        for (const qsizetype k : apart[j] ? QList<qsizetype> { j } : withText[line]) {
            if (std::exchange(gone[k], true))
                continue;
            ++removed[line];
            ++removedLines;
            for (const Group& other : std::as_const(groups[k]))
                --keptPlaces[other][places[k]];
        }
    }
    // The disks in hand no longer hold what was deleted or found gone there.
    const auto dropClaims = [&] {
        if (dropped.isEmpty())
            return;
        if (const QString error = diskidentity::ForgetClaims(m_set.ItemName, dropped); !error.isEmpty())
            log(QStringLiteral("the disks of versions could not be forgotten: %1").arg(error));
    };
    if (m_ftp) {
        m_ftp->CloseControlConnection();
        m_ftp.reset();
    }
    if (removed.isEmpty()) {
        dropClaims();
        return false;
    }

    // A run may have written its result meanwhile: its write-back wins, and the lines of the
    // copies deleted now leave the file at the next load (their copies are then missing).
    if (!fs::exists(file) || setfile::ReadFile(file) != before) {
        log(QStringLiteral("the set file changed meanwhile; its version lines stay until the next load"));
        return false;
    }
    // A text all of whose lines go leaves with its mark and list; of lines alike in text told
    // apart by their disks, only those pruned go.
    QSet<QByteArray> removedTexts;
    QSet<QByteArray> removedKeys;
    for (auto it = removed.cbegin(); it != removed.cend(); ++it) {
        if (it.value() < withText.value(it.key()).size()) {
            m_text = withoutLines(m_text, it.key(), it.value());
            countPass(m_text);
            continue;
        }
        removedTexts.insert(it.key());
        removedKeys.insert(versionmarks::VersionKey(it.key()));
    }
    m_text = versionmarks::UnmarkKeys(modGeneral::DeleteVersions(m_text, removedTexts), removedKeys);
    countPass(m_text); // the deletion's pass
    countPass(m_text); // the unmarking's
    modGeneral::SaveProject(m_set.ItemName, m_text);
    dropClaims();
    for (const QByteArray& key : std::as_const(removedKeys)) // the lists of the files they held
        restorelist::RemoveVersionList(m_set.ItemName, key);
    m_remaining = int(lines.size() - removedLines);
    return true;
}

VersionPruner::Outcome VersionPruner::pruneFolderLine(const VersionLine& line, bool shared)
{
    const QByteArray folder = VersionLine::NormalisedFolder(line.folder);
    const QString version
        = QStringLiteral("the version of %1, \"%2\"").arg(QString::fromUtf8(line.date), QString::fromUtf8(folder));
    if (shared) {
        log(QStringLiteral("removed the line of %1; the folder holds a newer version").arg(version));
        return Outcome::Shared;
    }
    // Its look, its deletion and the look after it: one call there, which an end or a share's
    // stall can leave; then the folder is kept, as one that could not be deleted. Each entry
    // deleted is a sign of life: a large folder on a slow share is not taken for a silent one.
    enum class Found { Gone, Deleted, Kept };
    const auto deleted = platform::CallOnDisk(folder.toStdString(), [folder] {
        const fs::path path(folder.toStdString());
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(path, ec)))
            return Found::Gone;
        modGeneral::DeleteFolder(folder); // refuses "/", the home and base folders and links
        return fs::exists(fs::symlink_status(path, ec)) ? Found::Kept : Found::Deleted;
    });
    if (deleted && *deleted.value == Found::Gone) {
        log(QStringLiteral("removed the line of %1; the folder was already gone").arg(version));
        return Outcome::Gone;
    }
    if (!deleted || *deleted.value == Found::Kept) {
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

bool VersionPruner::ftpSession(const VersionLine& line)
{
    const QByteArray key = ftpKeyOf(line);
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
    const int port = portOf(line.port);
    m_ftp->setFtpServer(QString::fromUtf8(line.host));
    try {
        if (port > 0)
            m_ftp->setRemotePort(port);
    } catch (...) {
        return false;
    }
    if (!line.user.isEmpty()) {
        m_ftp->setUsername(line.user);
        m_ftp->setPassword(line.ftpPassword);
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
        const QByteArray path = VersionLine::NormalisedFolder(folder + '/' + name);
        if (isFolder ? !ftpDeleteTree(path, depth + 1) : !ftpCall([&] { m_ftp->DeleteFile(path); }))
            return false;
    }
    // Leave the folder before removing it (some servers refuse to remove the current one).
    const std::optional<QByteArray> parent = parentOfVersion(folder);
    if (parent)
        ftpCall([&] { m_ftp->SetCurrentDirectory(*parent); });
    return ftpCall([&] { m_ftp->RemoveDirectory(folder); });
}

VersionPruner::Outcome VersionPruner::pruneFtpLine(const VersionLine& line, bool shared)
{
    const QByteArray folder = VersionLine::NormalisedFolder(line.folder);
    const QString version = QStringLiteral("the version of %1, \"%2\" on %3")
                                .arg(QString::fromUtf8(line.date), QString::fromUtf8(folder),
                                    QString::fromUtf8(line.host));
    if (shared) {
        log(QStringLiteral("removed the line of %1; the folder holds a newer version").arg(version));
        return Outcome::Shared;
    }
    if (!ftpSession(line)) {
        log(QStringLiteral("kept %1: no session with the server").arg(version));
        return Outcome::Failed;
    }
    // A folder without a leading "/" lies below the folder the log-in starts in, as the run
    // stored it; every step here names it from the root, whatever folder is current.
    const QByteArray remote = folder.startsWith('/') ? folder : VersionLine::NormalisedFolder(m_home + '/' + folder);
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
