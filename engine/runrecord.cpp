#include "runrecord.h"

#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/filecopy.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace runrecord {

namespace {

constexpr char kSuffix[] = ".run";

fs::path recordFolder()
{
    return platform::baseSubFolder("data") / "runs";
}

// One field of a line: percent-encoded, so that a name with blanks or line breaks stays one field.
QByteArray field(const QByteArray& value)
{
    return value.toPercentEncoding();
}

QByteArray line(std::initializer_list<QByteArray> fields)
{
    QByteArrayList encoded;
    for (const QByteArray& f : fields)
        encoded << field(f);
    return encoded.join(' ') + '\n';
}

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t put = ::write(fd, data, left);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        data += put;
        left -= size_t(put);
    }
    return true;
}

QByteArray readAll(int fd)
{
    QByteArray bytes;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// The set, process and destinations of a record's text.
void parse(const QByteArray& text, QByteArray& set, pid_t& pid, std::vector<Destination>& destinations)
{
    for (const QByteArray& raw : text.split('\n')) {
        QByteArrayList fields = raw.split(' ');
        for (QByteArray& f : fields)
            f = QByteArray::fromPercentEncoding(f);
        const QByteArray tag = fields.value(0);
        const QByteArray value = fields.value(1);
        if (tag == "set") {
            set = value;
        } else if (tag == "pid") {
            pid = pid_t(value.toInt());
        } else if (tag == "dest" && fields.size() == 4) {
            destinations.push_back({ value.toInt(), int16_t(fields[2].toInt()), fields[3], {}, {}, false, false });
        } else if (destinations.empty()) {
            continue;
        } else if (tag == "made") {
            destinations.back().made << value;
        } else if (tag == "file") {
            destinations.back().written << value;
        } else if (tag == "kept") {
            destinations.back().kept = true;
        } else if (tag == "clean") {
            destinations.back().clean = true;
        }
    }
}

QByteArray serialize(const QByteArray& set, pid_t pid, const std::vector<Destination>& destinations)
{
    QByteArray text = line({ "set", set }) + line({ "pid", QByteArray::number(pid) });
    for (const Destination& d : destinations) {
        text += line({ "dest", QByteArray::number(d.number), QByteArray::number(d.type), d.place });
        for (const QByteArray& m : d.made)
            text += line({ "made", m });
        for (const QByteArray& w : d.written)
            text += line({ "file", w });
        if (d.kept)
            text += line({ "kept" });
        if (d.clean)
            text += line({ "clean" });
    }
    return text;
}

// Writes the destinations not clean yet (and where the run wrote anything) into the locked
// record at fd, or removes the record when none is left.
void rewrite(int fd, const fs::path& path, const QByteArray& set, pid_t pid, std::vector<Destination> destinations)
{
    std::erase_if(destinations,
        [](const Destination& d) { return d.clean || (d.made.isEmpty() && d.written.isEmpty()); });
    if (destinations.empty()) {
        ::unlink(path.c_str());
        return;
    }
    if (::ftruncate(fd, 0) == 0) {
        ::lseek(fd, 0, SEEK_SET);
        writeAll(fd, serialize(set, pid, destinations));
    }
}

bool below(const QByteArray& path, const QByteArray& folder)
{
    return path.startsWith(folder + '/');
}

// Removes the empty folders at and below folder, deepest first; folders holding anything stay.
void removeEmptyFolders(const QByteArray& folder)
{
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder.toStdString(), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec))
            folders.push_back(it->path());
    std::sort(folders.begin(), folders.end(),
        [](const fs::path& a, const fs::path& b) { return a.native().size() > b.native().size(); });
    for (const fs::path& f : folders)
        ::rmdir(f.c_str());
    ::rmdir(folder.constData());
}

} // namespace

QByteArray FtpPlace(const QByteArray& host, const QByteArray& port, const QByteArray& user, const QByteArray& folder)
{
    return host + '\n' + port.trimmed() + '\n' + user + '\n' + folder;
}

Record::Record(const QByteArray& setName) : m_set(setName)
{
    const fs::path folder = recordFolder();
    if (const std::error_code ec = platform::makePrivateFolders(folder)) {
        m_error = QString::fromLocal8Bit(ec.message().c_str());
        return;
    }
    std::string pattern = (folder / (std::to_string(::getpid()) + "-XXXXXX" + kSuffix)).string();
    m_fd = ::mkostemps(pattern.data(), int(sizeof kSuffix) - 1, O_CLOEXEC | O_APPEND); // created 0600
    if (m_fd < 0 || ::flock(m_fd, LOCK_EX) != 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_path = pattern;
    append(line({ "set", m_set }) + line({ "pid", QByteArray::number(::getpid()) }));
}

Record::~Record()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Record::append(const QByteArray& text)
{
    if (m_fd >= 0 && m_error.isEmpty() && !writeAll(m_fd, text))
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

void Record::destination(int number, int16_t type, const QByteArray& place)
{
    append(line({ "dest", QByteArray::number(number), QByteArray::number(type), place }));
}

void Record::madeFolder(const QByteArray& path)
{
    append(line({ "made", path }));
}

void Record::writing(const QByteArray& path)
{
    append(line({ "file", path }));
}

void Record::kept()
{
    append(line({ "kept" }));
}

void Record::clean()
{
    append(line({ "clean" }));
}

void Record::Finish()
{
    if (m_fd < 0)
        return;
    QByteArray set;
    pid_t pid = 0;
    std::vector<Destination> destinations;
    parse(readAll(m_fd), set, pid, destinations);
    for (Destination& d : destinations)
        if (d.type == 1 && !d.clean)
            CleanFolder(d);
    rewrite(m_fd, m_path, set, pid, std::move(destinations));
    ::close(m_fd);
    m_fd = -1;
}

Abandoned::Abandoned(Abandoned&& other) noexcept
    : path(std::move(other.path)), set(std::move(other.set)), pid(other.pid),
      destinations(std::move(other.destinations)), fd(std::exchange(other.fd, -1))
{
}

Abandoned::~Abandoned()
{
    if (fd >= 0)
        ::close(fd);
}

void Abandoned::Save()
{
    rewrite(fd, path, set, pid, destinations);
}

std::vector<Abandoned> FindAbandoned(const QByteArray& setName)
{
    std::vector<Abandoned> found;
    std::error_code ec;
    for (fs::directory_iterator it(recordFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != kSuffix)
            continue;
        Abandoned record;
        record.path = it->path();
        record.fd = ::open(record.path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (record.fd < 0 || ::fstat(record.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
            || ::flock(record.fd, LOCK_EX | LOCK_NB) != 0)
            continue; // its run goes on (or it is no record of ours)
        parse(readAll(record.fd), record.set, record.pid, record.destinations);
        if (setName.isEmpty() || record.set == setName)
            found.push_back(std::move(record));
    }
    return found;
}

void CleanFolder(Destination& destination)
{
    QHash<QByteArray, QSet<QByteArray>> names; // folder -> the files the run wrote in it
    for (const QByteArray& path : std::as_const(destination.written)) {
        const qsizetype slash = path.lastIndexOf('/');
        names[path.left(slash)].insert(path.mid(slash + 1));
        if (destination.kept)
            continue;
        struct stat st {};
        const bool ours = std::any_of(destination.made.cbegin(), destination.made.cend(),
            [&](const QByteArray& folder) { return below(path, folder); });
        if (ours && ::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(path.constData());
    }
    for (auto it = names.cbegin(); it != names.cend(); ++it)
        platform::removeAbandonedTemporaries(it.key().toStdString(), it.value());
    if (!destination.kept)
        for (auto it = destination.made.crbegin(); it != destination.made.crend(); ++it)
            removeEmptyFolders(*it);
    destination.clean = true;
}

void CleanAbandonedFolders()
{
    for (Abandoned& record : FindAbandoned()) {
        for (Destination& d : record.destinations)
            if (d.type == 1 && !d.clean)
                CleanFolder(d);
        record.Save();
    }
}

} // namespace runrecord
