#include "diskidentity.h"

#include "core/setfile.h"
#include "core/versionline.h"
#include "core/versionmarks.h"
#include "engine/filesystemuuid.h"
#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/diskcall.h"
#include "platform/settingsfile.h"
#include "platform/wholeio.h"

#include <QByteArrayList>
#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace diskidentity {

namespace {

constexpr int kIdentityBytes = 16;            // random bytes of an identity
constexpr int kTextSize = 2 * kIdentityBytes; // written as lower-case hex digits
constexpr int kMaxFileSize = 64;              // an identity, a blank, a generation and a line end fit
constexpr int kShownSize = 8;                 // the characters a person is shown
const QString kSection = QStringLiteral("Version disks");
const QString kDiskSection = QStringLiteral("Disks");

// What an identity file holds: the disk's identity and the generation of the last run that
// wrote to it (0 in the first form, which held the identity alone).
struct Mark {
    QByteArray disk;
    quint64 generation = 0;
};

enum class State {
    Whole,      // a regular file holding one identity whole
    Missing,    // no file of that name
    Damaged,    // a regular file that holds no identity whole (a write cut short, a person's edit)
    NotAFile,   // a folder, a link, a FIFO, a device or a socket: never read, never replaced
    Unreadable, // it could not be opened or read (shown: why)
};

struct Reading {
    State state = State::Missing;
    Mark mark;
    QString why; // for NotAFile and Unreadable
};

QString errnoText(int error = errno)
{
    return QString::fromLocal8Bit(platform::CallErrorText(error));
}

bool isIdentity(const QByteArray& text)
{
    return text.size() == kTextSize && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// The mark a file's bytes hold whole: "<identity>\n" or "<identity> <generation>\n".
std::optional<Mark> markOf(const QByteArray& bytes)
{
    if (!bytes.endsWith('\n'))
        return std::nullopt;
    const QByteArrayList fields = bytes.chopped(1).split(' ');
    if (fields.size() > 2 || !isIdentity(fields[0]))
        return std::nullopt;
    Mark mark { fields[0], 0 };
    if (fields.size() == 2) {
        bool ok = false;
        mark.generation = fields[1].toULongLong(&ok);
        if (!ok || fields[1].startsWith('+'))
            return std::nullopt;
    }
    return mark;
}

// Reads the identity file (or the file of that form under name) in the open folder: opened so
// that nothing but a regular file can hold the reader (no link followed, no wait on a FIFO),
// its type checked before any read.
Reading readAt(int folder, const char* name = kFileName)
{
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return { State::Missing, {}, {} };
        if (errno == ELOOP || errno == ENXIO)
            return { State::NotAFile, {}, errno == ELOOP ? QStringLiteral("a link") : QStringLiteral("a socket") };
        return { State::Unreadable, {}, errnoText() };
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return { State::Unreadable, {}, errnoText(error) };
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return { State::NotAFile, {},
            S_ISDIR(st.st_mode)        ? QStringLiteral("a folder")
                : S_ISFIFO(st.st_mode) ? QStringLiteral("a FIFO")
                                       : QStringLiteral("not a regular file") };
    }
    char buffer[kMaxFileSize + 1];
    const ssize_t got = platform::readAll(fd, buffer, sizeof buffer);
    const int error = errno;
    ::close(fd);
    if (got < 0)
        return { State::Unreadable, {}, errnoText(error) };
    const std::optional<Mark> mark = markOf(QByteArray(buffer, got));
    return mark ? Reading { State::Whole, *mark, {} } : Reading { State::Damaged, {}, {} };
}

Reading readPath(const QByteArray& path)
{
    const auto read = platform::CallOnDisk(path.toStdString(), [path] {
        const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return Reading { State::Missing, {}, {} };
        const Reading reading = readAt(folder);
        ::close(folder);
        return reading;
    });
    return read ? *read.value : Reading { State::Unreadable, {}, errnoText(read.error) };
}

// The device of the open folder at path (asked there through the gateway); none where it
// cannot be told.
std::optional<dev_t> deviceOf(int folder, const QByteArray& path)
{
    const auto device = platform::CallOnDisk(path.toStdString(), [folder] {
        struct stat st {};
        return ::fstat(folder, &st) == 0 ? std::optional<dev_t>(st.st_dev) : std::nullopt;
    });
    return device ? *device.value : std::nullopt;
}

QByteArray uuidAt(const QByteArray& path)
{
    const auto device = platform::CallOnDisk(path.toStdString(), [path] {
        const int folder = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st {};
        const bool known = folder >= 0 && ::fstat(folder, &st) == 0;
        if (folder >= 0)
            ::close(folder);
        return known ? std::optional<dev_t>(st.st_dev) : std::nullopt;
    });
    return device && *device.value ? filesystemuuid::Of(**device.value) : QByteArray();
}

platform::SettingsFile memory()
{
    return platform::SettingsFile(platform::baseSubFolder("data") / "version-disks.ini");
}

// A set's value name in the memory: value names compare without regard to case and the file
// form refuses some characters in them, so every byte but lower-case letters and digits is
// percent-encoded.
QString memoryName(const QByteArray& set)
{
    return QString::fromLatin1(set.toPercentEncoding({}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

// What the base folder remembers of a disk: the last generation written, and its file
// system's UUID ("" when it has none known).
struct Known {
    quint64 generation = 0;
    QByteArray uuid;
};

std::optional<Known> known(const QByteArray& disk)
{
    if (!isIdentity(disk))
        return std::nullopt;
    try {
        const std::optional<platform::SettingsValue> value = memory().value(kDiskSection, QString::fromLatin1(disk));
        if (!value)
            return std::nullopt;
        const QByteArrayList fields = value->text.trimmed().split(' ');
        bool ok = false;
        Known result { fields[0].toULongLong(&ok), fields.value(1) };
        return ok && fields.size() <= 2 ? std::optional<Known>(result) : std::nullopt;
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
}

// Whether what the disk's identity file shows (mark, on a file system of uuid) contradicts
// what the base folder remembers of that identity: an older generation, or another UUID.
bool contradicted(const Mark& mark, const QByteArray& uuid, const std::optional<Known>& remembered)
{
    return remembered
        && (mark.generation < remembered->generation
            || (!uuid.isEmpty() && !remembered->uuid.isEmpty() && uuid != remembered->uuid));
}

// One line per claim: the version's key, the disk and the folder, each percent-encoded,
// blank-separated; a version has a line per disk that holds it.
using Claims = QList<std::pair<QByteArray, Place>>;

Claims parsed(const QByteArray& text)
{
    Claims claims;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArrayList fields = line.split(' ');
        if (fields.size() != 3)
            continue;
        const QByteArray key = QByteArray::fromPercentEncoding(fields[0]);
        const Place place { QByteArray::fromPercentEncoding(fields[1]), QByteArray::fromPercentEncoding(fields[2]) };
        if (!key.isEmpty() && isIdentity(place.disk) && place.folder.startsWith('/'))
            claims.append({ key, place });
    }
    return claims;
}

QByteArray text(const Claims& claims)
{
    QByteArray text;
    for (const auto& [key, place] : claims)
        text += key.toPercentEncoding() + ' ' + place.disk.toPercentEncoding() + ' ' + place.folder.toPercentEncoding()
            + '\n';
    return text;
}

Claims remembered(const QByteArray& set, int* error = nullptr)
{
    const std::optional<platform::SettingsValue> value = memory().value(kSection, memoryName(set), error);
    return value ? parsed(value->text) : Claims();
}

int keep(const QByteArray& set, const Claims& claims)
{
    return memory().setValue(kSection, memoryName(set), platform::SettingsValue::string(text(claims)));
}

// The folder versions of setText, by key.
QHash<QByteArray, QByteArray> folderVersions(const QByteArray& setText)
{
    QHash<QByteArray, QByteArray> folders;
    for (const QByteArray& line : setfile::SectionText(setText, "VERSIONS").split('\n'))
        if (line.contains('|')) {
            const VersionLine version = VersionLine::Parse(line.endsWith('\r') ? line.chopped(1) : line);
            if (version.kind == VersionLine::Kind::Folder)
                folders.insert(versionmarks::VersionKey(line), VersionLine::NormalisedFolder(version.folder));
        }
    return folders;
}

// The name of a version's timestamp folder directly in the destination folder path; "" for
// a version elsewhere or the destination itself.
QByteArray stampIn(const QByteArray& versionFolder, const QByteArray& path)
{
    const QByteArray parent = VersionLine::NormalisedFolder(path);
    const QByteArray prefix = parent == "/" ? parent : parent + '/';
    if (!versionFolder.startsWith(prefix))
        return {};
    const QByteArray leaf = versionFolder.mid(prefix.size());
    return leaf.isEmpty() || leaf.contains('/') || leaf == "." || leaf == ".." ? QByteArray() : leaf;
}

// Whether name in the open folder at path is a folder; not when that cannot be told.
bool folderIn(int folder, const QByteArray& path, const QByteArray& name)
{
    const auto found = platform::CallOnDisk(path.toStdString(), [folder, name] {
        struct stat st {};
        return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    });
    return found && *found.value;
}

// The generation a run writes after generation: held at the largest value rather than wrapped
// to 0, which every copy made before would show as newer.
quint64 next(quint64 generation)
{
    return generation == std::numeric_limits<quint64>::max() ? generation : generation + 1;
}

QByteArray newIdentity()
{
    QByteArray random(kIdentityBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), kIdentityBytes / 4);
    return random.toHex();
}

// The names the identity may be written through beside it, tried in turn: ".tarvex-disk.new",
// then the same numbered.
constexpr int kTemporaryNames = 100;

// Writes mark into the folder's identity file, replacing it whole: written beside it under the
// first of its temporary names that is free, renamed over it, then flushed (a rename over a
// file carries the file's data first on the file systems that reorder). A file under such a
// name that holds a whole identity is one a killed run left (a person's file holds no such
// thing): it is taken up; any other file there stays as it is. 0 or the errno.
int writeMark(int folder, const Mark& mark)
{
    for (int turn = 0; turn < kTemporaryNames; ++turn) {
        const QByteArray temporary = QByteArray(kFileName) + ".new" + (turn > 0 ? QByteArray::number(turn) : "");
        if (readAt(folder, temporary.constData()).state == State::Whole)
            ::unlinkat(folder, temporary.constData(), 0);
        const int fd = ::openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
            0600);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return errno;
        int error = 0;
        if (!platform::writeAll(fd, mark.disk + ' ' + QByteArray::number(mark.generation) + '\n')
            || ::renameat(folder, temporary.constData(), folder, kFileName) != 0 || ::fsync(fd) != 0)
            error = errno;
        ::close(fd);
        if (error)
            ::unlinkat(folder, temporary.constData(), 0);
        return error;
    }
    return EEXIST;
}

// The one disk that the versions of setText present in the open folder at path name, when
// they name exactly one and its file system's UUID is not another than uuid.
QByteArray diskOfPresentVersions(const QByteArray& set, const QByteArray& setText, int folder, const QByteArray& path,
    const QByteArray& uuid)
{
    const QHash<QByteArray, QList<Place>> claims = VersionClaims(set);
    const QHash<QByteArray, QByteArray> versions = folderVersions(setText);
    QSet<QByteArray> disks;
    for (auto version = versions.cbegin(); version != versions.cend(); ++version) {
        const QByteArray stamp = stampIn(version.value(), path);
        if (stamp.isEmpty() || !folderIn(folder, path, stamp))
            continue;
        for (const Place& place : claims.value(version.key()))
            disks.insert(place.disk);
    }
    if (disks.size() != 1)
        return {};
    const QByteArray disk = *disks.cbegin();
    const std::optional<Known> remembered = known(disk);
    return remembered && !uuid.isEmpty() && !remembered->uuid.isEmpty() && remembered->uuid != uuid ? QByteArray()
                                                                                                    : disk;
}

// The keys of the versions of set (setText) whose timestamp folder is present in the open
// folder at path. A folder that holds a version disk claims is that version's: another
// disk's version of the same folder name (disks used in turn) is not claimed for disk.
QList<QByteArray> presentVersions(const QByteArray& set, const QByteArray& setText, int folder, const QByteArray& path,
    const QByteArray& disk)
{
    const QHash<QByteArray, QList<Place>> claims = VersionClaims(set);
    const QHash<QByteArray, QByteArray> versions = folderVersions(setText);
    const auto claimedBy = [&](const QByteArray& key) {
        const QList<Place> holders = claims.value(key);
        return std::any_of(holders.cbegin(), holders.cend(), [&](const Place& at) { return at.disk == disk; });
    };
    QSet<QByteArray> own; // the folders of the versions disk claims
    for (auto version = versions.cbegin(); version != versions.cend(); ++version)
        if (claimedBy(version.key()))
            own.insert(version.value());
    QList<QByteArray> present;
    for (auto version = versions.cbegin(); version != versions.cend(); ++version) {
        if (own.contains(version.value()) && !claimedBy(version.key()))
            continue;
        if (const QByteArray stamp = stampIn(version.value(), path); !stamp.isEmpty() && folderIn(folder, path, stamp))
            present.append(version.key());
    }
    return present;
}

// Remembers in one write: opened's generation and its claims of the versions present there
// (opened: nullptr for none), and unless versionLine is empty that place holds its version,
// the versions setText no longer lists forgotten. "" or why not.
QString remember(const QByteArray& set, const QByteArray& setText, const Opened* opened, const QByteArray& versionLine,
    const Place& place)
{
    const QString failure
        = QStringLiteral("Cannot remember the disk of the version in %1: %2").arg(QString::fromUtf8(place.folder));
    try {
        int error = 0;
        Claims claims = remembered(set, &error);
        if (error)
            return failure.arg(QString::fromLocal8Bit(std::strerror(error)));
        std::vector<platform::SettingsFile::Change> changes;
        bool claimsChanged = false;
        if (opened) {
            changes.push_back(
                { kDiskSection, QString::fromLatin1(opened->disk), platform::SettingsValue::string(opened->known) });
            QSet<QByteArray> claimed; // the versions the disk claims already
            for (const auto& [key, at] : std::as_const(claims))
                if (at.disk == opened->disk)
                    claimed.insert(key);
            for (const QByteArray& key : opened->present)
                if (!claimed.contains(key)) {
                    claims.append({ key, { opened->disk, opened->folder } });
                    claimsChanged = true;
                }
        }
        if (!versionLine.isEmpty()) {
            QSet<QByteArray> listed;
            for (const QByteArray& line : setfile::SectionText(setText, "VERSIONS").split('\n'))
                if (line.contains('|'))
                    listed.insert(versionmarks::VersionKey(line));
            const QByteArray key = versionmarks::VersionKey(versionLine);
            claims.removeIf([&](const auto& claim) {
                return (claim.first == key && claim.second.disk == place.disk) || !listed.contains(claim.first);
            });
            claims.append({ key, { place.disk, VersionLine::NormalisedFolder(place.folder) } });
            claimsChanged = true;
        }
        if (claimsChanged)
            changes.push_back({ kSection, memoryName(set), platform::SettingsValue::string(text(claims)) });
        error = changes.empty() ? 0 : memory().setValues(changes);
        return error ? failure.arg(QString::fromLocal8Bit(std::strerror(error))) : QString();
    } catch (const fs::filesystem_error& e) {
        return failure.arg(QString::fromLocal8Bit(e.what()));
    }
}

// A disk that cannot be told apart, and why.
Opened refused(const QString& problem)
{
    Opened opened;
    opened.problem = problem;
    return opened;
}

} // namespace

Opened OpenForRun(const QByteArray& set, const QByteArray& setText, int folder, const QByteArray& path)
{
    const auto read = platform::CallOnDisk(path.toStdString(), [folder] { return readAt(folder); });
    const Reading reading = read ? *read.value : Reading { State::Unreadable, {}, errnoText(read.error) };
    const QString file = QString::fromUtf8(VersionLine::NormalisedFolder(path) + '/' + kFileName);
    if (reading.state == State::NotAFile)
        return refused(
            QStringLiteral("The disk's identity file %1 is %2, so this disk cannot be told apart from others and "
                           "its versions are not tied to it: remove it")
                .arg(file, reading.why));
    if (reading.state == State::Unreadable)
        return refused(QStringLiteral("The disk's identity file %1 could not be read (%2)").arg(file, reading.why));
    const std::optional<dev_t> device = deviceOf(folder, path);
    const QByteArray uuid = device ? filesystemuuid::Of(*device) : QByteArray();
    Mark mark;
    if (reading.state == State::Whole) {
        const std::optional<Known> remembered = known(reading.mark.disk);
        if (contradicted(reading.mark, uuid, remembered))
            mark = { newIdentity(), 1 }; // a copy of another disk's files
        else
            mark = { reading.mark.disk,
                next(std::max(reading.mark.generation, remembered ? remembered->generation : 0)) };
    } else {
        // Missing or damaged: the disk its versions name, when they name exactly one.
        const QByteArray disk = diskOfPresentVersions(set, setText, folder, path, uuid);
        const std::optional<Known> remembered = known(disk);
        mark = disk.isEmpty() ? Mark { newIdentity(), 1 }
                              : Mark { disk, next(remembered ? remembered->generation : 0) };
    }
    // On the disk before the base folder remembers it (RememberRun, at the run's end).
    const auto written = platform::CallOnDisk(path.toStdString(), [folder, mark] { return writeMark(folder, mark); });
    if (const int error = written ? *written.value : written.error)
        return refused(
            QStringLiteral("The disk's identity file %1 could not be written (%2)").arg(file, errnoText(error)));
    return { mark.disk, {}, QByteArray::number(mark.generation) + (uuid.isEmpty() ? QByteArray() : ' ' + uuid),
        VersionLine::NormalisedFolder(path), presentVersions(set, setText, folder, path, mark.disk) };
}

QString RememberRun(const QByteArray& set, const QByteArray& setText, const Opened& opened,
    const QByteArray& versionLine)
{
    return remember(set, setText, &opened, versionLine, { opened.disk, opened.folder });
}

QByteArray InFolder(const QByteArray& path)
{
    const Reading reading = readPath(path);
    return reading.state == State::Whole ? reading.mark.disk : QByteArray();
}

bool Proven(const QByteArray& path)
{
    const Reading reading = readPath(path);
    if (reading.state != State::Whole)
        return false;
    const std::optional<Known> remembered = known(reading.mark.disk);
    return remembered && !contradicted(reading.mark, uuidAt(path), remembered);
}

bool ProvenOther(const Place& place)
{
    const Reading reading = readPath(place.folder);
    if (reading.state != State::Whole)
        return false;
    if (reading.mark.disk != place.disk)
        return true;
    return contradicted(reading.mark, uuidAt(place.folder), known(place.disk));
}

QString Shown(const QByteArray& disk)
{
    return QStringLiteral("disk ") + QString::fromLatin1(disk.first(std::min<qsizetype>(disk.size(), kShownSize)));
}

QString RememberVersion(const QByteArray& set, const QByteArray& setText, const QByteArray& versionLine,
    const Place& place)
{
    return remember(set, setText, nullptr, versionLine, place);
}

QString ForgetClaims(const QByteArray& set, const QList<std::pair<QByteArray, QByteArray>>& forgotten)
{
    try {
        const QSet<std::pair<QByteArray, QByteArray>> dropped(forgotten.cbegin(), forgotten.cend());
        int error = 0;
        Claims claims = remembered(set, &error);
        if (!error && claims.removeIf([&](const auto& claim) {
                return dropped.contains({ claim.first, claim.second.disk });
            }) > 0)
            error = keep(set, claims);
        return error ? QString::fromLocal8Bit(std::strerror(error)) : QString();
    } catch (const fs::filesystem_error& e) {
        return QString::fromLocal8Bit(e.what());
    }
}

QHash<QByteArray, QList<Place>> VersionClaims(const QByteArray& set)
{
    QHash<QByteArray, QList<Place>> claims;
    try {
        for (const auto& [key, place] : remembered(set))
            claims[key].append(place);
    } catch (const fs::filesystem_error&) {
        // no base folder: nothing remembered
    }
    return claims;
}

QString Shown(const QList<Place>& claims)
{
    QStringList disks;
    for (const Place& claim : claims)
        if (!disks.contains(Shown(claim.disk)))
            disks << Shown(claim.disk);
    return disks.join(QStringLiteral(" or "));
}

namespace {

// Whether the disk whose identity (disk) the folder at path shows is one the base folder knows
// and nothing contradicts: proven, or, never remembered with a generation (no run on it ended:
// its first was killed), a disk that holds versions of the set (claims).
bool knownThere(const QByteArray& path, const QByteArray& disk, const QHash<QByteArray, QList<Place>>& claims)
{
    if (Proven(path))
        return true;
    if (known(disk))
        return false; // remembered, and contradicted
    return std::any_of(claims.cbegin(), claims.cend(), [&](const QList<Place>& holders) {
        return std::any_of(holders.cbegin(), holders.cend(), [&](const Place& at) { return at.disk == disk; });
    });
}

} // namespace

std::optional<QString> VersionAway(const QByteArray& set, const QByteArray& versionKey, const QByteArray& versionFolder)
{
    const QHash<QByteArray, QList<Place>> everyClaim = VersionClaims(set);
    const QList<Place> claims = everyClaim.value(versionKey);
    if (claims.isEmpty())
        return std::nullopt;
    const QByteArray folder = VersionLine::NormalisedFolder(versionFolder);
    const Place& place = claims.last(); // the disk that claimed it last
    const bool ownFolder = std::none_of(claims.cbegin(), claims.cend(),
        [&](const Place& claim) { return VersionLine::NormalisedFolder(claim.folder) == folder; });
    const QByteArray there = InFolder(place.folder);
    const bool holderThere = std::any_of(claims.cbegin(), claims.cend(),
        [&](const Place& claim) { return claim.disk == there; });
    QList<Place> away = claims;
    away.removeIf([&](const Place& claim) { return claim.disk == there; });
    const QString putBack = away.size() == 1 ? QStringLiteral("put that disk in place and try again")
                                             : QStringLiteral("put one of them in place and try again");
    if (ownFolder) {
        // A timestamp folder present at its place is read unless a disk known to be one that
        // does not hold the version is there: disks used in turn write folders of one name.
        // Without that proof (no identity file, a damaged one, a disk not known or contradicted)
        // what is there is read, and so is a folder whose disk does not answer the look: the
        // reading then fails with what left it.
        const platform::DiskAnswer<bool> present = platform::CallOnDisk(folder.toStdString(), [folder] {
            struct stat st {};
            return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        });
        if (!present)
            return std::nullopt;
        if (*present.value) {
            if (there.isEmpty() || holderThere || !knownThere(place.folder, there, everyClaim))
                return std::nullopt;
        } else if (holderThere) {
            // Its own disk is in place without it: moved or deleted there.
            const QString missing = QStringLiteral("The version's folder %1 is missing on %2, which is at %3 now")
                                        .arg(QString::fromUtf8(folder), Shown(there), QString::fromUtf8(place.folder));
            return away.isEmpty()
                ? missing
                : missing + QStringLiteral("; the version is also on %1: %2").arg(Shown(away), putBack);
        }
    } else if (there.isEmpty() || holderThere) {
        return std::nullopt; // no proof of another disk: what is there is read
    }
    return QStringLiteral("The version is on %1, which is not at %2 now (%3): %4")
        .arg(Shown(claims), QString::fromUtf8(place.folder),
            there.isEmpty() ? QStringLiteral("no disk of these backups is there")
                            : Shown(there) + QStringLiteral(" is there"),
            putBack);
}

} // namespace diskidentity
