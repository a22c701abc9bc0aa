#include "mountcheck.h"

#include "platform/basefolder.h"
#include "platform/diskcall.h"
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

bool atOrBelow(const QByteArray& path, const QByteArray& point)
{
    return (point.size() == 1 && point.front() == '/') // "/"
        || (path.startsWith(point) && (path.size() == point.size() || path.at(point.size()) == '/'));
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

// Whether a mount table line of file system kind at point mounts a disk or share: a memory or
// virtual file system holds nothing a person keeps, and the per-user runtime folder
// (/run/user/<uid>) and what is mounted inside it (a phone, a portal) come and go with a
// log-in.
bool mountsADisk(const QByteArray& kind, const QByteArray& point)
{
    static const QSet<QByteArray> kVirtual { "tmpfs", "ramfs", "devtmpfs", "proc", "sysfs", "cgroup", "cgroup2",
        "overlay", "autofs", "devpts", "mqueue", "debugfs", "tracefs", "securityfs", "pstore", "bpf", "configfs",
        "fusectl", "hugetlbfs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs" };
    if (kVirtual.contains(kind))
        return false;
    constexpr QByteArrayView kRuntime = "/run/user/";
    if (!point.startsWith(kRuntime))
        return true;
    const QByteArrayView rest = QByteArrayView(point).sliced(kRuntime.size());
    const QByteArrayView uid = rest.first(rest.contains('/') ? rest.indexOf('/') : rest.size());
    return uid.isEmpty() || !std::all_of(uid.begin(), uid.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The memory of the destinations' mounts, and its section.
platform::SettingsFile memory()
{
    return platform::SettingsFile(platform::baseFolder() / "destination-mounts.ini");
}

const QString kSection = QStringLiteral("Destination mounts");

// A path's value name in the memory: its path with every byte but lower-case letters,
// digits, "-._~/" percent-encoded, as value names compare without regard to case and the
// file form refuses some characters in them.
QString memoryName(const QByteArray& path)
{
    return QString::fromLatin1(path.toPercentEncoding("/", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
}

// The mount remembered for the destination; "" when there is none or the memory cannot be read.
QByteArray remembered(const QByteArray& destination)
{
    try {
        const std::optional<platform::SettingsValue> value = memory().value(kSection, memoryName(destination));
        return value ? value->text : QByteArray();
    } catch (const fs::filesystem_error&) {
        return {}; // no base folder: nothing remembered
    }
}

QByteArray withoutTrailingSlashes(QByteArray path)
{
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    return path;
}

// Where path leads, as Resolved tells, each look made here.
QByteArray resolvedHere(const QByteArray& path)
{
    // A link to what is not there now (a disk unplugged) is followed by its text, so that the
    // path leads where the link does, not to the link's own place.
    fs::path at(path.toStdString());
    for (int links = 0; links < 40; ++links) {
        std::error_code ec;
        const fs::path real = fs::weakly_canonical(at, ec);
        if (ec)
            break;
        if (std::error_code absent; fs::exists(real, absent))
            return cleaned(QByteArray::fromStdString(real.string()));
        // The first part that is not there: a link to nothing leads on.
        fs::path prefix;
        auto part = real.begin();
        while (part != real.end() && fs::exists(prefix / *part, ec))
            prefix /= *part++;
        if (part == real.end() || !fs::is_symlink(prefix / *part, ec))
            return cleaned(QByteArray::fromStdString(real.string()));
        fs::path next = prefix / fs::read_symlink(prefix / *part, ec); // an absolute target replaces prefix
        if (ec)
            return cleaned(QByteArray::fromStdString(real.string()));
        while (++part != real.end())
            next /= *part;
        at = next;
    }
    return cleaned(path);
}

} // namespace

QByteArray Resolved(const QByteArray& path)
{
    // One call where path lies: a share that stops answering is left at any of its looks.
    const auto resolved = platform::CallOnDisk(path.toStdString(), [path] { return resolvedHere(path); });
    return resolved ? *resolved.value : cleaned(path);
}

std::optional<Mounts> Mounts::Read()
{
    const std::optional<QByteArrayList> lines = readLines(files().mountTable);
    if (!lines)
        return std::nullopt;
    Mounts mounts;
    for (const QByteArray& line : *lines) {
        const QByteArrayList fields = fieldsOf(line);
        if (fields.size() <= 4)
            continue;
        const QByteArray point = unescaped(fields[4]);
        mounts.m_points << point;
        // The file system's kind follows the optional fields' end, "-".
        const qsizetype dash = fields.indexOf("-", 5);
        if (dash > 0 && dash + 1 < fields.size() && mountsADisk(fields[dash + 1], point))
            mounts.m_disks << point;
    }
    for (const QByteArray& line : readLines(files().fstab).value_or(QByteArrayList())) {
        const QByteArrayList fields = fieldsOf(line);
        if (fields.size() < 3 || fields[2] == "swap")
            continue;
        const QByteArray point = cleaned(unescaped(fields[1]));
        if (point.startsWith('/') && point != "/")
            mounts.m_listed << point;
    }
    return mounts;
}

QByteArray Mounts::unmountedListed(const QByteArray& real) const
{
    // The deepest fstab point holding real that is not mounted; the mount table is looked at
    // only when there is one (a listing asks this of every source).
    QByteArray listed;
    for (const QByteArray& point : m_listed)
        if (point.size() > listed.size() && atOrBelow(real, point) && !m_points.contains(point))
            listed = point;
    return !listed.isEmpty() && listed.size() > deepestHolding(real, m_points).size() ? listed : QByteArray();
}

QByteArray Mounts::ownMount(const QByteArray& real) const
{
    QByteArrayList holding;
    for (const QByteArray& point : m_points)
        if (point != "/" && atOrBelow(real, point))
            holding << point;
    std::sort(holding.begin(), holding.end(),
        [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    for (const QByteArray& point : holding) {
        const QByteArray above = QByteArray::fromStdString(fs::path(point.toStdString()).parent_path().string());
        const auto ownDisk = platform::CallOnDisk(point.toStdString(), [point, above] {
            struct stat own {};
            struct stat parent {};
            return ::stat(point.constData(), &own) == 0 && ::stat(above.constData(), &parent) == 0
                && own.st_dev != parent.st_dev;
        });
        if (ownDisk && *ownDisk.value)
            return point;
    }
    return {};
}

bool Mounts::heldBelow(const QByteArray& point, const QByteArray& real) const
{
    return deepestHolding(real, m_points).size() > point.size();
}

std::vector<Mounts::Below> Mounts::mountsBelow(const QByteArray& folder, const QByteArray& real) const
{
    std::vector<Below> below;
    for (const QByteArray& point : m_disks)
        if (point != real && atOrBelow(point, real))
            below.push_back({ point, SpeltBelow(folder, real, point) });
    std::sort(below.begin(), below.end(), [](const Below& a, const Below& b) { return a.point < b.point; });
    return below;
}

QByteArray SpeltBelow(const QByteArray& folder, const QByteArray& real, const QByteArray& point)
{
    const QByteArray rest = point.mid(real == "/" ? 0 : real.size());
    return folder == "/" ? rest : folder + rest;
}

std::optional<QString> NotMounted(const QByteArray& destination)
{
    const std::optional<Mounts> mounts = Mounts::Read();
    if (!mounts)
        return std::nullopt;
    QByteArray point = remembered(destination);
    const bool away = !point.isEmpty() && !mounts->isMounted(point);
    if (!away)
        point = mounts->unmountedListed(Resolved(destination));
    if (point.isEmpty())
        return std::nullopt;
    QString text = QStringLiteral("The destination folder %1 is on a disk or share that is not mounted (%2)")
                       .arg(QString::fromUtf8(destination), QString::fromUtf8(point));
    if (away)
        text += QStringLiteral(". If that disk is gone for good, choose the folder again in the set's settings "
                               "(Backup Locations, Details): it is then written as it is now");
    return text;
}

QByteArray RememberedAway(QByteArray destination)
{
    destination = withoutTrailingSlashes(destination);
    const std::optional<Mounts> mounts = Mounts::Read();
    const QByteArray mount = remembered(destination);
    return mounts && !mount.isEmpty() && !mounts->isMounted(mount) ? mount : QByteArray();
}

QString Forget(QByteArray destination)
{
    destination = withoutTrailingSlashes(destination);
    try {
        if (const int error = memory().removeValue(kSection, memoryName(destination)))
            return QStringLiteral("Cannot forget the disk of the destination folder %1: %2")
                .arg(QString::fromUtf8(destination), QString::fromLocal8Bit(std::strerror(error)));
        return QString();
    } catch (const fs::filesystem_error& e) {
        return QStringLiteral("Cannot forget the disk of the destination folder %1: %2")
            .arg(QString::fromUtf8(destination), QString::fromLocal8Bit(e.what()));
    }
}

QString Remember(const QByteArray& destination)
{
    const QString failure = QStringLiteral("Cannot remember the disk of the destination folder %1: %2");
    const std::optional<Mounts> mounts = Mounts::Read();
    if (!mounts)
        return failure.arg(QString::fromUtf8(destination),
            QFile::decodeName(files().mountTable.c_str()) + QStringLiteral(" cannot be read"));
    const QByteArray mount = mounts->ownMount(Resolved(destination));
    const std::optional<platform::SettingsValue> now = mount.isEmpty()
        ? std::nullopt
        : std::optional(platform::SettingsValue::string(mount));
    try {
        platform::SettingsFile file = memory();
        const QString name = memoryName(destination);
        int error = 0;
        if (file.value(kSection, name, &error) != now || error)
            error = now ? file.setValue(kSection, name, *now) : file.removeValue(kSection, name);
        return error ? failure.arg(QString::fromUtf8(destination), QString::fromLocal8Bit(std::strerror(error)))
                     : QString();
    } catch (const fs::filesystem_error& e) {
        return failure.arg(QString::fromUtf8(destination), QString::fromLocal8Bit(e.what()));
    }
}

void ReadFilesForTests(const fs::path& mountTable, const fs::path& fstab)
{
    files().mountTable = mountTable.empty() ? fs::path(kSystemMountTable) : mountTable;
    files().fstab = fstab.empty() ? fs::path(kSystemFstab) : fstab;
}

} // namespace mountcheck
