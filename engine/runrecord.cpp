#include "runrecord.h"

#include "core/modEncrypt.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "platform/basefolder.h"
#include "platform/filecopy.h"
#include "platform/formats.h"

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

QByteArray line(const QByteArrayList& fields)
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

// The fields that give an identity in a line.
QByteArrayList identityFields(const Identity& identity)
{
    return { QByteArray::number(quint64(identity.device)), QByteArray::number(quint64(identity.inode)),
        QByteArray::number(identity.birth) };
}

// A line naming a folder or file with its identity.
QByteArray identified(const char* tag, const QByteArray& path, const Identity& identity)
{
    return line(QByteArrayList { tag, path } + identityFields(identity));
}

QByteArray destinationLine(int number, int16_t type, const QByteArray& place, const Identity& identity)
{
    return line(QByteArrayList { "dest", QByteArray::number(number), QByteArray::number(type), place }
        + identityFields(identity));
}

Identity identityOf(const QByteArrayList& fields, qsizetype at)
{
    return { dev_t(fields.value(at).toULongLong()), ino_t(fields.value(at + 1).toULongLong()),
        fields.value(at + 2).toLongLong() };
}

Run parse(const QByteArray& text)
{
    Run p;
    for (const QByteArray& raw : text.split('\n')) {
        QByteArrayList fields = raw.split(' ');
        for (QByteArray& f : fields)
            f = QByteArray::fromPercentEncoding(f);
        const QByteArray tag = fields.value(0);
        const QByteArray value = fields.value(1);
        if (tag == "set") {
            p.set = value;
        } else if (tag == "pid") {
            p.pid = pid_t(value.toInt());
        } else if (tag == "start") {
            p.started = value;
        } else if (tag == "plan" && fields.size() == 3) {
            p.plan.emplace_back(value.toInt(), int16_t(fields[2].toInt()));
        } else if (tag == "ended") {
            p.ended = true;
        } else if (tag == "reported") {
            p.reported = true;
        } else if (tag == "done") {
            p.done.push_back(value.toInt());
        } else if (tag == "dest" && fields.size() >= 4) {
            Destination d;
            d.number = value.toInt();
            d.type = int16_t(fields[2].toInt());
            d.place = fields[3];
            d.identity = identityOf(fields, 4);
            p.destinations.push_back(std::move(d));
        } else if (p.destinations.empty()) {
            continue;
        } else if (tag == "made") {
            p.destinations.back().made.push_back({ value, identityOf(fields, 2) });
        } else if (tag == "file") {
            p.destinations.back().files.push_back({ value, identityOf(fields, 2) });
        } else if (tag == "temp") {
            p.destinations.back().temporaries.push_back({ value, identityOf(fields, 2) });
        } else if (tag == "kept") {
            p.destinations.back().kept = true;
        } else if (tag == "clean") {
            p.destinations.back().clean = true;
        }
    }
    return p;
}

QByteArray serialize(const Run& p)
{
    QByteArray text = line({ "set", p.set }) + line({ "pid", QByteArray::number(p.pid) })
        + line({ "start", p.started });
    for (const auto& [number, type] : p.plan)
        text += line({ "plan", QByteArray::number(number), QByteArray::number(type) });
    if (p.ended)
        text += line({ "ended" });
    if (p.reported)
        text += line({ "reported" });
    for (const int number : p.done)
        text += line({ "done", QByteArray::number(number) });
    for (const Destination& d : p.destinations) {
        text += destinationLine(d.number, d.type, d.place, d.identity);
        for (const Made& m : d.made)
            text += identified("made", m.path, m.identity);
        for (const Made& f : d.files)
            text += identified("file", f.path, f.identity);
        for (const Made& t : d.temporaries)
            text += identified("temp", t.path, t.identity);
        if (d.kept)
            text += line({ "kept" });
    }
    return text;
}

// Writes the destinations not clean yet (and where the run wrote anything) into the locked
// record at fd, or removes the record when none is left and nothing is left to report.
void rewrite(int fd, const fs::path& path, Run p)
{
    std::erase_if(p.destinations,
        [](const Destination& d) { return d.clean || (d.made.empty() && d.files.empty() && d.temporaries.empty()); });
    if (p.destinations.empty() && (p.ended || p.reported)) {
        ::unlink(path.c_str());
        return;
    }
    if (::ftruncate(fd, 0) == 0) {
        ::lseek(fd, 0, SEEK_SET);
        writeAll(fd, serialize(p));
    }
}

bool below(const QByteArray& path, const QByteArray& folder)
{
    return path.startsWith(folder + '/');
}

QByteArray shown(const QByteArray& place, const QByteArray& relative)
{
    return '"' + place + '/' + relative + '"';
}

// The destinations a killed run did not finish, as its set's Status names them.
QByteArray unfinishedNotes(const Run& p)
{
    QByteArray notes;
    for (const auto& [number, type] : p.plan) {
        if (std::find(p.done.begin(), p.done.end(), number) != p.done.end())
            continue;
        const bool begun = std::any_of(p.destinations.begin(), p.destinations.end(),
            [&](const Destination& d) { return d.number == number; });
        const char* label = type == 1 ? "LAN" : type == 2 ? "FTP" : "EMAIL";
        notes += " (Destination" + QByteArray::number(number) + ' ' + label + " = "
            + (begun ? "NOT FINISHED" : "NOT REACHED") + ')';
    }
    return notes;
}

// Writes into the set file of a killed run that it ended without finishing; true when the
// set file took it or the set is gone (the log names it then).
bool reportKilled(const Run& p)
{
    const QByteArray when = p.started.isEmpty() ? QByteArray() : " of " + p.started; // a record of an older version
    const QByteArray status = "FAILURE The run" + when + " ended without finishing" + unfinishedNotes(p);
    modGeneral::LogEvent("Run of \"" + p.set + "\" (process " + QByteArray::number(p.pid) + "): " + status);
    const fs::path file = setfile::SetFilePath(p.set);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        modGeneral::LogEvent("The set \"" + p.set + "\" is gone: the ended run is only named here");
        return true;
    }
    try {
        QByteArray text = modEncrypt::DecodeSetText(setfile::ReadFile(file));
        if (text.isEmpty())
            return false;
        text = modGeneral::ReplaceValue(text, "Status", status);
        if (!p.started.isEmpty())
            text = modGeneral::ReplaceValue(text, "LastRunTime", p.started);
        modGeneral::SaveProject(p.set, text);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QByteArray FtpPlace(const QByteArray& host, const QByteArray& port, const QByteArray& user, const QByteArray& folder)
{
    return host + '\n' + port.trimmed() + '\n' + user + '\n' + folder;
}

Record::Record(const QByteArray& setName, const std::vector<std::pair<int, int16_t>>& plan) : m_set(setName)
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
    const double now = Formats::now();
    QByteArray text = line({ "set", m_set }) + line({ "pid", QByteArray::number(::getpid()) })
        + line({ "start", (Formats::shortDate(now) + u' ' + Formats::longTime(now)).toLatin1() });
    for (const auto& [number, type] : plan)
        text += line({ "plan", QByteArray::number(number), QByteArray::number(type) });
    if (!writeAll(m_fd, text))
        m_error = QString::fromLocal8Bit(std::strerror(errno));
}

Record::~Record()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Record::append(const QByteArray& text)
{
    // What is not recorded could not be cleaned after a kill: it is not written either.
    if (m_fd < 0 || !m_error.isEmpty() || !writeAll(m_fd, text))
        throw fs::filesystem_error("record the run", m_path,
            std::error_code(errno ? errno : EIO, std::generic_category()));
}

void Record::destination(int number, int16_t type, const QByteArray& place, const Identity& identity)
{
    append(destinationLine(number, type, place, identity));
}

void Record::madeFolder(const QByteArray& path, const Identity& identity)
{
    append(identified("made", path, identity));
}

void Record::created(const QByteArray& path, const Identity& identity, const QByteArray& temporary)
{
    append(identified("file", path, identity)
        + (temporary.isEmpty() ? QByteArray() : identified("temp", temporary, identity)));
}

void Record::uploading(const QByteArray& path, const QByteArray& temporary)
{
    append(identified("file", path, {}) + identified("temp", temporary, {}));
}

void Record::kept()
{
    append(line({ "kept" }));
}

void Record::clean()
{
    append(line({ "clean" }));
}

void Record::done(int number)
{
    append(line({ "done", QByteArray::number(number) }));
}

void Record::Finish()
{
    if (m_fd < 0)
        return;
    Run p = parse(readAll(m_fd));
    for (Destination& d : p.destinations)
        if (d.type == 1 && !d.clean)
            CleanFolder(d, p.set);
    p.ended = true;
    rewrite(m_fd, m_path, std::move(p));
    ::close(m_fd);
    m_fd = -1;
}

Abandoned::Abandoned(Abandoned&& other) noexcept
    : Run(std::move(other)), path(std::move(other.path)), fd(std::exchange(other.fd, -1))
{
}

Abandoned::~Abandoned()
{
    if (fd >= 0)
        ::close(fd);
}

void Abandoned::Save()
{
    rewrite(fd, path, *this);
}

std::vector<Abandoned> FindAbandoned()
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
        static_cast<Run&>(record) = parse(readAll(record.fd));
        found.push_back(std::move(record));
    }
    return found;
}

bool CleanFolder(Destination& destination, const QByteArray& set)
{
    const QByteArray who = "Clean-up after an ended run of \"" + set + "\": ";
    if (destination.identity == Identity {}) {
        destination.clean = true; // the run never opened it: it wrote nothing there
        return true;
    }
    DestinationFolder folder;
    if (!folder.reopen(destination.place, destination.identity)) {
        modGeneral::LogEvent(who + "the destination folder \"" + destination.place
            + "\" is not the folder the run wrote into (a disk not mounted?); what it left there stays recorded");
        return false;
    }
    bool settled = true;
    const auto remove = [&](const Made& made, bool isFolder) {
        const qsizetype slash = made.path.lastIndexOf('/');
        const QByteArray parent = slash < 0 ? QByteArray() : made.path.left(slash);
        const QByteArray name = made.path.mid(slash + 1);
        if (const std::error_code ec = folder.reach(parent)) {
            if (ec.value() != ENOENT) // a link or another file system on the way: not followed
                modGeneral::LogEvent(who + "kept " + shown(destination.place, made.path)
                    + " (not reached: " + QByteArray::fromStdString(ec.message()) + ')');
            return;
        }
        switch (folder.removeIfSame(name, made.identity, isFolder)) {
        case DestinationFolder::Removal::Removed:
            modGeneral::LogEvent(who + "removed " + shown(destination.place, made.path));
            break;
        case DestinationFolder::Removal::Kept:
            modGeneral::LogEvent(who + "kept " + shown(destination.place, made.path)
                + (isFolder ? " (it holds what the run did not make)" : " (not the file the run made)"));
            break;
        case DestinationFolder::Removal::Failed:
            modGeneral::LogEvent(who + "could not remove " + shown(destination.place, made.path) + ": "
                + QByteArray(std::strerror(errno)));
            settled = false;
            break;
        case DestinationFolder::Removal::Missing: break;
        }
    };
    for (const Made& temporary : destination.temporaries)
        remove(temporary, false);
    if (!destination.kept) {
        for (const Made& file : destination.files) {
            if (std::any_of(destination.made.cbegin(), destination.made.cend(),
                    [&](const Made& made) { return below(file.path, made.path); }))
                remove(file, false);
        }
        for (auto it = destination.made.crbegin(); it != destination.made.crend(); ++it)
            remove(*it, true);
    }
    destination.clean = settled;
    return settled;
}

void CleanAbandonedFolders()
{
    for (Abandoned& record : FindAbandoned()) {
        if (!record.ended && !record.reported)
            record.reported = reportKilled(record);
        for (Destination& d : record.destinations) {
            if (d.clean)
                continue;
            if (d.type == 1) {
                CleanFolder(d, record.set);
            } else if (d.type == 2) {
                const QByteArrayList place = d.place.split('\n');
                modGeneral::LogEvent("What an ended run of \"" + record.set + "\" left on the FTP server "
                    + place.value(0) + ':' + place.value(1) + " (user \"" + place.value(2) + "\", folder \""
                    + place.value(3) + "\") waits for the next run of this program that reaches it");
            }
        }
        record.Save();
    }
}

} // namespace runrecord
