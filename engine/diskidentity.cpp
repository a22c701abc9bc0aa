#include "diskidentity.h"

#include "core/setfile.h"
#include "core/versionmarks.h"
#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/settingsfile.h"
#include "platform/wholeio.h"

#include <QByteArrayList>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace diskidentity {

namespace {

constexpr int kIdentityBytes = 16;            // random bytes of an identity
constexpr int kTextSize = 2 * kIdentityBytes; // written as lower-case hex digits
constexpr int kShownSize = 8;                 // the characters a person is shown
const QString kSection = QStringLiteral("Version disks");

// The identity a file's bytes hold whole: hex digits and a line end; "" for anything else.
QByteArray identityOf(const QByteArray& bytes)
{
    if (bytes.size() != kTextSize + 1 || !bytes.endsWith('\n'))
        return {};
    for (const char c : bytes.first(kTextSize))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    return bytes.first(kTextSize);
}

// The identity held by the open file fd; "" when it holds none whole.
QByteArray readIdentity(int fd)
{
    char buffer[kTextSize + 2];
    const ssize_t got = platform::readAll(fd, buffer, sizeof buffer);
    return got < 0 ? QByteArray() : identityOf(QByteArray(buffer, got));
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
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

// One line per version: its key, disk and folder, each percent-encoded, blank-separated.
using Versions = QList<std::pair<QByteArray, Place>>;

Versions parsed(const QByteArray& text)
{
    Versions versions;
    for (const QByteArray& line : text.split('\n')) {
        const QByteArrayList fields = line.split(' ');
        if (fields.size() == 3)
            versions.append({ QByteArray::fromPercentEncoding(fields[0]),
                { QByteArray::fromPercentEncoding(fields[1]), QByteArray::fromPercentEncoding(fields[2]) } });
    }
    return versions;
}

QByteArray text(const Versions& versions)
{
    QByteArray text;
    for (const auto& [key, place] : versions)
        text += key.toPercentEncoding() + ' ' + place.disk.toPercentEncoding() + ' ' + place.folder.toPercentEncoding()
            + '\n';
    return text;
}

Versions remembered(const QByteArray& set, int* error = nullptr)
{
    const std::optional<platform::SettingsValue> value = memory().value(kSection, memoryName(set), error);
    return value ? parsed(value->text) : Versions();
}

} // namespace

QByteArray OfOpenFolder(int folder, QString* error)
{
    const auto failed = [&](const char* step) {
        if (error)
            *error = QStringLiteral("The disk's identity (%1) could not be %2: %3")
                         .arg(QString::fromLatin1(kFileName), QString::fromLatin1(step), errnoText());
        return QByteArray();
    };
    int fd = ::openat(folder, kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            errno = EEXIST;
            return failed("read");
        }
        const QByteArray found = readIdentity(fd);
        ::close(fd);
        if (!found.isEmpty())
            return found;
        // Not one whole identity: a write cut short, which nothing names yet.
        fd = ::openat(folder, kFileName, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    } else if (errno == ENOENT) {
        fd = ::openat(folder, kFileName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        return failed("made");
    QByteArray random(kIdentityBytes, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), kIdentityBytes / 4);
    const QByteArray identity = random.toHex();
    // On the disk before anything names it: a record or a version line may name it next.
    const bool written = platform::writeAll(fd, identity + '\n') && ::fsync(fd) == 0;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (!written)
        return failed("written");
    return identity; // its name is made durable with the run's copies, before a version line names it
}

QByteArray InFolder(const QByteArray& path)
{
    const int fd = ::open((path + '/' + kFileName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    const QByteArray found = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? readIdentity(fd) : QByteArray();
    ::close(fd);
    return found;
}

QString Shown(const QByteArray& disk)
{
    return QStringLiteral("disk ") + QString::fromLatin1(disk.first(std::min<qsizetype>(disk.size(), kShownSize)));
}

bool InPlace(const Place& place)
{
    return !place.disk.isEmpty() && InFolder(place.folder) == place.disk;
}

QString RememberVersion(const QByteArray& set, const QByteArray& setText, const QByteArray& versionLine,
    const Place& place)
{
    const QString failure
        = QStringLiteral("Cannot remember the disk of the version in %1: %2").arg(QString::fromUtf8(place.folder));
    try {
        QSet<QByteArray> listed;
        for (const QByteArray& line : setfile::SectionText(setText, "VERSIONS").split('\n'))
            if (line.contains('|'))
                listed.insert(versionmarks::VersionKey(line));
        const QByteArray key = versionmarks::VersionKey(versionLine);
        int error = 0;
        Versions versions = remembered(set, &error);
        if (error)
            return failure.arg(QString::fromLocal8Bit(std::strerror(error)));
        versions.removeIf([&](const auto& version) { return version.first == key || !listed.contains(version.first); });
        versions.append({ key, place });
        error = memory().setValue(kSection, memoryName(set), platform::SettingsValue::string(text(versions)));
        return error ? failure.arg(QString::fromLocal8Bit(std::strerror(error))) : QString();
    } catch (const fs::filesystem_error& e) {
        return failure.arg(QString::fromLocal8Bit(e.what()));
    }
}

QHash<QByteArray, Place> VersionPlaces(const QByteArray& set)
{
    QHash<QByteArray, Place> places;
    try {
        for (const auto& [key, place] : remembered(set))
            places.insert(key, place);
    } catch (const fs::filesystem_error&) {
        // no base folder: nothing remembered
    }
    return places;
}

std::optional<Place> VersionPlace(const QByteArray& set, const QByteArray& versionKey)
{
    const QHash<QByteArray, Place> places = VersionPlaces(set);
    const auto found = places.constFind(versionKey);
    return found == places.cend() ? std::nullopt : std::optional<Place>(*found);
}

std::optional<QString> VersionAway(const QByteArray& set, const QByteArray& versionKey)
{
    const std::optional<Place> place = VersionPlace(set, versionKey);
    if (!place || InPlace(*place))
        return std::nullopt;
    const QByteArray there = InFolder(place->folder);
    return QStringLiteral("The version is on %1, which is not at %2 now (%3): put that disk in place and try again")
        .arg(Shown(place->disk), QString::fromUtf8(place->folder),
            there.isEmpty() ? QStringLiteral("no disk of these backups is there")
                            : Shown(there) + QStringLiteral(" is there"));
}

} // namespace diskidentity
