#include "mountcheck.h"

#include "platform/basefolder.h"
#include "platform/settingsfile.h"

#include <QByteArrayList>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <system_error>

namespace fs = std::filesystem;

namespace mountcheck {

namespace {

constexpr char kSystemMountTable[] = "/proc/self/mountinfo";
constexpr char kSystemFstab[] = "/etc/fstab";

struct Files {
    fs::path mountTable = kSystemMountTable;
    fs::path fstab = kSystemFstab;
};

Files& files()
{
    static Files instance;
    return instance;
}

// The lines of a file, or nullopt when it cannot be read.
std::optional<QByteArrayList> readLines(const fs::path& path)
{
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes.split('\n');
}

// The fields of a line of the mount table or fstab, split at blanks and tabs; none for a
// blank line or a comment.
QByteArrayList fieldsOf(const QByteArray& line)
{
    const QByteArray simple = line.simplified();
    if (simple.isEmpty() || simple.startsWith('#'))
        return {};
    return simple.split(' ');
}

// A path field with its octal escapes undone: both files write a blank in a path as \040,
// a tab as \011, a line break as \012 and a backslash as \134.
QByteArray unescaped(const QByteArray& field)
{
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    QByteArray path;
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2])
            && octal(field[i + 3])) {
            path += char(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0'));
            i += 3;
        } else {
            path += field[i];
        }
    }
    return path;
}

// path with ".", "..", doubled and trailing slashes taken out.
QByteArray cleaned(const QByteArray& path)
{
    std::string normal = fs::path(path.toStdString()).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return QByteArray::fromStdString(normal);
}

// Where the path lies, links resolved as far as it exists.
QByteArray resolved(const QByteArray& path)
{
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(fs::path(path.toStdString()), ec);
    return cleaned(ec ? path : QByteArray::fromStdString(real.string()));
}

bool atOrBelow(const QByteArray& path, const QByteArray& point)
{
    return point == "/" || path == point || path.startsWith(point + '/');
}

// The longest of points that path is at or below; "" when there is none.
template <typename Points>
QByteArray deepestHolding(const QByteArray& path, const Points& points)
{
    QByteArray deepest;
    for (const QByteArray& point : points)
        if (point.size() > deepest.size() && atOrBelow(path, point))
            deepest = point;
    return deepest;
}

// The mount points of the mount table; nullopt when it cannot be read.
std::optional<QSet<QByteArray>> mountPoints()
{
    const std::optional<QByteArrayList> lines = readLines(files().mountTable);
    if (!lines)
        return std::nullopt;
    QSet<QByteArray> points;
    for (const QByteArray& line : *lines)
        if (const QByteArrayList fields = fieldsOf(line); fields.size() > 4)
            points << unescaped(fields[4]);
    return points;
}

// The mount points fstab lists for disks and shares: swap, "none" (no path) and "/" (always
// there) left out. An fstab that cannot be read lists none.
QByteArrayList listedPoints()
{
    QByteArrayList points;
    for (const QByteArray& line : readLines(files().fstab).value_or(QByteArrayList())) {
        const QByteArrayList fields = fieldsOf(line);
        if (fields.size() < 3 || fields[2] == "swap")
            continue;
        const QByteArray point = cleaned(unescaped(fields[1]));
        if (point.startsWith('/') && point != "/")
            points << point;
    }
    return points;
}

// The deepest mount point fstab lists at or above path that nothing is mounted on, unless a
// mount further down holds path; "" when there is none.
QByteArray unmountedListed(const QByteArray& path, const QSet<QByteArray>& mounted)
{
    QByteArrayList unmounted;
    for (const QByteArray& point : listedPoints())
        if (!mounted.contains(point))
            unmounted << point;
    const QByteArray listed = deepestHolding(path, unmounted);
    return listed.size() > deepestHolding(path, mounted).size() ? listed : QByteArray();
}

// The mount of its own that holds the existing folder at path: the deepest mount point at or
// above it whose file system is not that of the folder above it; "" when none but "/" is.
QByteArray ownMount(const QByteArray& path, const QSet<QByteArray>& mounted)
{
    QByteArrayList holding;
    for (const QByteArray& point : mounted)
        if (point != "/" && atOrBelow(path, point))
            holding << point;
    std::sort(holding.begin(), holding.end(),
        [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    for (const QByteArray& point : holding) {
        const QByteArray above = QByteArray::fromStdString(fs::path(point.toStdString()).parent_path().string());
        struct stat own {};
        struct stat parent {};
        if (::stat(point.constData(), &own) == 0 && ::stat(above.constData(), &parent) == 0
            && own.st_dev != parent.st_dev)
            return point;
    }
    return {};
}

// The memory of the mounts of destinations or of sources, and its section.
platform::SettingsFile memory(Of of)
{
    return platform::SettingsFile(
        platform::baseFolder() / (of == Of::Destination ? "destination-mounts.ini" : "source-mounts.ini"));
}

QString section(Of of)
{
    return of == Of::Destination ? QStringLiteral("Destination mounts") : QStringLiteral("Source mounts");
}

// A path's value name in the memory: its path with every byte but lower-case letters,
// digits, "-._~/" percent-encoded, as value names compare without regard to case and the
// file form refuses some characters in them.
QString memoryName(const QByteArray& path)
{
    return QString::fromLatin1(path.toPercentEncoding("/", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

// The mount remembered for the path; "" when there is none or the memory cannot be read.
QByteArray remembered(const QByteArray& path, Of of)
{
    try {
        const std::optional<platform::SettingsValue> value = memory(of).value(section(of), memoryName(path));
        return value ? value->text : QByteArray();
    } catch (const fs::filesystem_error&) {
        return {}; // no base folder: nothing remembered
    }
}

} // namespace

std::optional<Unmounted> MountAway(const QByteArray& path, Of of)
{
    const std::optional<QSet<QByteArray>> mounted = mountPoints();
    if (!mounted)
        return std::nullopt;
    if (const QByteArray mount = remembered(path, of); !mount.isEmpty() && !mounted->contains(mount))
        return Unmounted { mount, true };
    if (const QByteArray listed = unmountedListed(resolved(path), *mounted); !listed.isEmpty())
        return Unmounted { listed, false };
    return std::nullopt;
}

std::optional<QString> NotMounted(const QByteArray& destination)
{
    const std::optional<Unmounted> away = MountAway(destination, Of::Destination);
    if (!away)
        return std::nullopt;
    QString text = QStringLiteral("The destination folder %1 is on a disk or share that is not mounted (%2)")
                       .arg(QString::fromUtf8(destination), QString::fromUtf8(away->point));
    if (away->remembered)
        text += QStringLiteral(". If that disk is gone for good, choose the folder again in the set's settings "
                               "(Backup Locations, Details): it is then written as it is now");
    return text;
}

QByteArray RememberedAway(QByteArray destination)
{
    while (destination.size() > 1 && destination.endsWith('/'))
        destination.chop(1);
    const std::optional<QSet<QByteArray>> mounted = mountPoints();
    const QByteArray mount = remembered(destination, Of::Destination);
    return mounted && !mount.isEmpty() && !mounted->contains(mount) ? mount : QByteArray();
}

QString Forget(QByteArray destination)
{
    while (destination.size() > 1 && destination.endsWith('/'))
        destination.chop(1);
    try {
        if (const int error = memory(Of::Destination).removeValue(section(Of::Destination), memoryName(destination)))
            return QStringLiteral("Cannot forget the disk of the destination folder %1: %2")
                .arg(QString::fromUtf8(destination), QString::fromLocal8Bit(std::strerror(error)));
        return QString();
    } catch (const fs::filesystem_error& e) {
        return QStringLiteral("Cannot forget the disk of the destination folder %1: %2")
            .arg(QString::fromUtf8(destination), QString::fromLocal8Bit(e.what()));
    }
}

QString Remember(const QByteArray& path, Of of)
{
    const QString failure = of == Of::Destination
        ? QStringLiteral("Cannot remember the disk of the destination folder %1: %2")
        : QStringLiteral("Cannot remember the disk of the source %1: %2");
    const std::optional<QSet<QByteArray>> mounted = mountPoints();
    if (!mounted)
        return failure.arg(QString::fromUtf8(path),
            QFile::decodeName(files().mountTable.c_str()) + QStringLiteral(" cannot be read"));
    const QByteArray mount = ownMount(resolved(path), *mounted);
    const std::optional<platform::SettingsValue> now = mount.isEmpty()
        ? std::nullopt
        : std::optional(platform::SettingsValue::string(mount));
    try {
        platform::SettingsFile file = memory(of);
        const QString name = memoryName(path);
        int error = 0;
        if (file.value(section(of), name, &error) != now || error)
            error = now ? file.setValue(section(of), name, *now) : file.removeValue(section(of), name);
        return error ? failure.arg(QString::fromUtf8(path), QString::fromLocal8Bit(std::strerror(error))) : QString();
    } catch (const fs::filesystem_error& e) {
        return failure.arg(QString::fromUtf8(path), QString::fromLocal8Bit(e.what()));
    }
}

QByteArrayList MountsBelow(const QByteArray& folder)
{
    const QByteArray real = resolved(folder);
    const QByteArray spelt = cleaned(folder);
    QByteArrayList below;
    for (const QByteArray& point : mountPoints().value_or(QSet<QByteArray>()))
        if (point != real && atOrBelow(point, real))
            below << spelt + point.mid(real == "/" ? 0 : real.size());
    return below;
}

void ReadFilesForTests(const fs::path& mountTable, const fs::path& fstab)
{
    files().mountTable = mountTable.empty() ? fs::path(kSystemMountTable) : mountTable;
    files().fstab = fstab.empty() ? fs::path(kSystemFstab) : fstab;
}

} // namespace mountcheck
