#include "app/versionpruner.h"

#include "core/globals.h"
#include "core/modEncrypt.h"
#include "core/modGeneral.h"
#include "core/modSettings.h"
#include "core/setfile.h"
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

bool VersionPruner::run(const QByteArrayList& versions, int keep)
{
    QByteArrayList lines;
    for (const QByteArray& line : versions)
        if (!line.isEmpty())
            lines << line;
    m_remaining = int(lines.size());
    if (keep < 1 || lines.size() <= keep)
        return false; // a count below 1 never prunes
    platform::RunGuard guard(QStringLiteral("version pruning"));
    if (!guard.acquired())
        return false; // a run, a restore or another pruning is in progress: the next load tries again

    const fs::path file = setfile::SetFilePath(m_set.ItemName);
    const QByteArray before = setfile::ReadFile(file);
    if (modEncrypt::DecodeSetText(before) != m_text)
        return false; // the file changed since the set was loaded: the next load prunes

    QByteArray kinds; // what this mode prunes: "L" folder lines, "F" FTP lines
    qsizetype limit = keep;
    if (m_set.RotationType == 2) {
        int n = 0;
        for (int d = 1; d <= m_set.DestCount && d <= 30; ++d)
            n += (m_set.Dest(d).Type == 1 || m_set.Dest(d).Type == 2) ? 1 : 0;
        if (n == 0)
            return false;
        kinds = "LF";
        limit = qsizetype(keep) * n;
    } else {
        if (m_set.CurrentDestination < 1 || m_set.CurrentDestination > m_set.DestCount || m_set.CurrentDestination > 30)
            return false;
        const int16_t type = m_set.Dest(m_set.CurrentDestination).Type;
        kinds = type == 1 ? "L" : type == 2 ? "F" : "";
    }

    // From the oldest line towards the newest, while more lines than the limit remain. Lines
    // that this pruning may not delete stay and do not stop it; a failure or the last run's
    // folder ends it, so no newer version goes while an older one stays.
    QByteArrayList kept = lines;
    qsizetype count = lines.size();
    bool changed = false;
    for (qsizetype j = lines.size() - 1; j >= 0 && count > limit; --j) {
        const QByteArray& line = lines.at(j);
        const QByteArrayList fields = line.split('|');
        const char kind = fields.first() == "LAN" ? 'L' : fields.first() == "FTP" ? 'F' : '\0';
        if (!kind || !kinds.contains(kind))
            continue;
        kept.removeAt(j);
        const Outcome outcome = kind == 'L' ? pruneFolderLine(fields, kept) : pruneFtpLine(fields, kept);
        if (outcome == Outcome::Gone || outcome == Outcome::Shared) {
            m_text = modGeneral::DeleteVersion(m_text, line);
            changed = true;
            --count;
            continue;
        }
        kept.insert(j, line);
        if (outcome == Outcome::NotOwn) {
            --count; // it is no version of its own and counts for none
            continue;
        }
        break;
    }
    if (m_ftp) {
        m_ftp->CloseControlConnection();
        m_ftp.reset();
    }
    if (!changed)
        return false;

    // A run may have written its result meanwhile: its write-back wins, and the lines of the
    // copies deleted now leave the file at the next load (their copies are then missing).
    if (!fs::exists(file) || setfile::ReadFile(file) != before) {
        log(QStringLiteral("the set file changed meanwhile; its version lines stay until the next load"));
        return false;
    }
    modGeneral::SaveProject(m_set.ItemName, m_text);
    m_remaining = int(kept.size());
    return true;
}

VersionPruner::Outcome VersionPruner::pruneFolderLine(const QByteArrayList& fields, const QByteArrayList& kept)
{
    const QByteArray folder = normalised(fields.value(1));
    const QString version = QStringLiteral("the version of %1, \"%2\"")
                                .arg(QString::fromUtf8(fields.value(3)), QString::fromUtf8(folder));
    const std::optional<QByteArray> parent = parentOfVersion(folder);
    bool inDestination = false;
    bool isDestination = false;
    for (int d = 1; d <= m_set.DestCount && d <= 30; ++d) {
        if (m_set.Dest(d).Type != 1)
            continue;
        const QByteArray destination = normalised(m_set.Dest(d).LocalFolder);
        inDestination |= parent && destination == *parent;
        isDestination |= destination == folder;
    }
    if (!inDestination || isDestination) {
        log(QStringLiteral("kept %1: not a timestamp folder inside a destination of the set").arg(version));
        return Outcome::NotOwn;
    }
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
        QByteArray password = fields.value(2);
        if (runtexts::LooksScrambled(password))
            modSettings::ScramblePassword(password);
        m_ftp->setUsername(fields.value(1));
        m_ftp->setPassword(password);
    }
    if (!ftpCall([this] { m_ftp->Connect(); })) {
        m_ftp.reset();
        m_ftpKey.clear();
        return false;
    }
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
    const std::optional<QByteArray> parent = parentOfVersion(folder);
    bool inDestination = false;
    bool isDestination = false;
    for (int d = 1; d <= m_set.DestCount && d <= 30; ++d) {
        const DestinationRecord& dest = m_set.Dest(d);
        if (dest.Type != 2 || dest.FTPHost != host)
            continue;
        const QByteArray destination = normalised(dest.FTPFolder.isEmpty() ? QByteArray("/") : dest.FTPFolder);
        inDestination |= parent && destination == *parent;
        isDestination |= destination == folder;
    }
    if (!inDestination || isDestination || host.isEmpty()) {
        log(QStringLiteral("kept %1: not a timestamp folder inside a destination of the set").arg(version));
        return Outcome::NotOwn;
    }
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
    const QByteArray leaf = folder.mid(folder.lastIndexOf('/') + 1);
    bool present = true;
    if (!ftpListHas(*parent, leaf, present)) {
        log(QStringLiteral("kept %1: the server's folder could not be listed").arg(version));
        return Outcome::Failed;
    }
    if (!present) {
        log(QStringLiteral("removed the line of %1; the folder was already gone").arg(version));
        return Outcome::Gone;
    }
    if (!ftpDeleteTree(folder, 0)) {
        log(QStringLiteral("kept %1: the folder could not be deleted").arg(version));
        return Outcome::Failed;
    }
    log(QStringLiteral("deleted %1").arg(version));
    return Outcome::Gone;
}

void VersionPruner::SyncVersions(QByteArrayList& arrVersions, int& iKeep, int& iQuantity, QByteArray& prjData)
{
    static bool pruning = false;
    platform::ReentryGuard once(pruning);
    if (!once.entered())
        return;
    const QByteArray name = CurrentSet.ItemName;
    const QByteArray started = prjData;
    VersionPruner pruner(CurrentSet, prjData);
    QByteArrayList versions = arrVersions.mid(1, iQuantity);
    try {
        if (!pruner.run(versions, iKeep))
            return;
    } catch (const std::exception&) {
        return; // the set file stays as it was; the next load tries again
    }
    // Another set may have been loaded while the pruning waited for a server.
    if (CurrentSet.ItemName == name && prjData == started) {
        prjData = pruner.text();
        iQuantity = pruner.remaining();
    }
}
