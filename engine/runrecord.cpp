#include "runrecord.h"

#include "core/modGeneral.h"
#include "core/setfile.h"
#include "engine/destinationfolder.h"
#include "engine/mountcheck.h"
#include "platform/atomicfile.h"
#include "platform/basefolder.h"
#include "platform/filecopy.h"
#include "platform/formats.h"
#include "platform/randomname.h"
#include "platform/wholeio.h"

#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <map>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace runrecord {

namespace {

constexpr char kSuffix[] = ".run";
constexpr char kUnnamedSuffix[] = ".new"; // a record being made where no nameless file can be
constexpr char kFormat[] = "tarvex-run 2";
constexpr int kNamesShown = 3; // a settled record names a few of its entries in the log

std::atomic<uint64_t> s_readSteps { 0 };

fs::path recordFolder()
{
    return platform::baseSubFolder("data") / "runs";
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Writes field at out spelt as QByteArray::toPercentEncoding() spells it (letters, digits and
// "-._~" as they are, every other byte as %XX), at most three bytes a byte; returns the end.
// A run writes a line for every file it stores: this takes no list of bytes to keep or to
// encode, and no copy of the field.
char* writeEncoded(QByteArrayView field, char* out)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char c : field) {
        const auto byte = uchar(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '-'
            || byte == '.' || byte == '_' || byte == '~') {
            *out++ = c;
        } else {
            *out++ = '%';
            *out++ = kHex[byte >> 4];
            *out++ = kHex[byte & 15];
        }
    }
    return out;
}

// One line: blank-separated fields, each percent-encoded so that a name with blanks or line
// breaks stays one field.
QByteArray line(std::initializer_list<QByteArrayView> fields)
{
    qsizetype longest = qsizetype(fields.size());
    for (const QByteArrayView& f : fields)
        longest += 3 * f.size();
    QByteArray text(longest, Qt::Uninitialized);
    char* out = text.data();
    for (const QByteArrayView& f : fields) {
        if (&f != fields.begin())
            *out++ = ' ';
        out = writeEncoded(f, out);
    }
    *out++ = '\n';
    text.truncate(out - text.constData());
    return text;
}

// A stored file's line; its mode, where one is kept (0 included), as a sixth field (a line
// without it reads as records always did).
QByteArray storedLine(const Stored& s, const QByteArray& temporary)
{
    const QByteArray bytes = QByteArray::number(s.bytes);
    if (!s.mode)
        return line({ "stored", s.path, s.source, bytes, temporary });
    return line({ "stored", s.path, s.source, bytes, temporary, QByteArray::number(uint(*s.mode), 8) });
}

// The run's judgement of a destination's copies: "modes held" or "modes none".
QByteArray modesLine(bool hold)
{
    return line({ "modes", hold ? "held" : "none" });
}

using platform::writeAll;

QByteArray readAll(int fd)
{
    QByteArray bytes;
    ::lseek(fd, 0, SEEK_SET);
    platform::readToEnd(fd, bytes);
    return bytes;
}

QByteArray header(const QByteArray& set, pid_t pid, const QByteArray& started,
    const std::vector<std::pair<int, int16_t>>& plan)
{
    QByteArray text = QByteArray(kFormat) + '\n' + line({ "set", set }) + line({ "pid", QByteArray::number(pid) })
        + line({ "start", started });
    for (const auto& step : plan)
        text += line({ "plan", QByteArray::number(step.first), QByteArray::number(step.second) });
    return text;
}

bool namesASet(const QByteArray& set)
{
    try {
        setfile::SetFilePath(set);
        return true;
    } catch (...) {
        return false;
    }
}

bool isNumber(const QByteArray& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// Reads a record's text into run; "" when it is whole, else why it cannot be read. A last
// line without its line end (a kill or a power cut during its write) is not read.
QString parse(const QByteArray& text, Run& run)
{
    if (text.isEmpty())
        return QStringLiteral("it is empty");
    QByteArrayList lines = text.split('\n');
    lines.removeLast(); // what follows the last line end: nothing, or a line cut short
    if (lines.value(0) != kFormat)
        return QStringLiteral("it is not a run record of this version");
    bool hasSet = false, hasPid = false, hasStart = false;
    std::map<int, QSet<QByteArray>> removing; // by destination number; may follow every destination's lines
    for (qsizetype n = 1; n < lines.size(); ++n) {
        ++s_readSteps;
        QByteArrayList fields = lines[n].split(' ');
        for (QByteArray& f : fields)
            f = QByteArray::fromPercentEncoding(f);
        const QByteArray& tag = fields[0];
        const qsizetype count = fields.size();
        const auto bad = [&] { return QStringLiteral("line %1 is not understood").arg(n + 1); };
        Destination* d = run.destinations.empty() ? nullptr : &run.destinations.back();
        if (tag == "set" && count == 2) {
            run.set = fields[1];
            hasSet = true;
        } else if (tag == "pid" && count == 2 && isNumber(fields[1])) {
            run.pid = pid_t(fields[1].toInt());
            hasPid = true;
        } else if (tag == "start" && count == 2) {
            run.started = fields[1];
            hasStart = true;
        } else if (tag == "plan" && count == 3 && isNumber(fields[1]) && isNumber(fields[2])) {
            run.plan.emplace_back(fields[1].toInt(), int16_t(fields[2].toInt()));
        } else if (tag == "ended" && count == 1) {
            run.ended = true;
        } else if (tag == "reported" && count == 1) {
            run.reported = true;
        } else if (tag == "cause" && count == 2) {
            run.cause = fields[1];
        } else if (tag == "done" && count == 2 && isNumber(fields[1])) {
            run.done.push_back(fields[1].toInt());
        } else if (tag == "dest" && count == 4 && isNumber(fields[1]) && isNumber(fields[2])) {
            Destination added;
            added.number = fields[1].toInt();
            added.type = int16_t(fields[2].toInt());
            added.place = fields[3];
            run.destinations.push_back(std::move(added));
        } else if (tag == "removing" && count == 3 && isNumber(fields[1])) {
            removing[fields[1].toInt()].insert(fields[2]);
        } else if (!d) {
            return bad();
        } else if (tag == "version" && count == 2) {
            d->version = fields[1];
        } else if (tag == "disk" && count == 2) {
            d->disk = fields[1];
        } else if (tag == "folder" && count == 2) {
            d->folders.push_back(fields[1]);
        } else if (tag == "temp" && count == 2) {
            d->temporaries.push_back(fields[1]);
        } else if (tag == "stored" && (count == 5 || count == 6) && isNumber(fields[3])) {
            // A sixth field, where the version keeps its files' modes: the mode the reading saw.
            bool octal = count == 5;
            const uint mode = count == 6 ? fields[5].toUInt(&octal, 8) : 0;
            if (!octal || mode > 0777)
                return bad();
            d->stored.push_back({ fields[1], fields[2], fields[3].toULongLong(), fields[4],
                count == 6 ? std::optional<mode_t>(mode) : std::nullopt });
        } else if (tag == "modes" && count == 2 && (fields[1] == "held" || fields[1] == "none")) {
            d->copiesHoldModes = fields[1] == "held";
        } else if (tag == "kept" && count == 1) {
            d->kept = true;
        } else if (tag == "clean" && count == 1) {
            d->clean = true;
        } else {
            return bad();
        }
    }
    if (!hasSet || !hasPid || !hasStart)
        return QStringLiteral("it is cut short");
    for (Destination& d : run.destinations) {
        ++s_readSteps;
        if (const auto found = removing.find(d.number); found != removing.end())
            d.removing = found->second; // shared, not copied, where numbers repeat
    }
    if (!namesASet(run.set))
        return QStringLiteral("its set name \"%1\" cannot name a set").arg(QString::fromUtf8(run.set));
    return QString();
}

QByteArray serialize(const Run& run)
{
    QByteArray text = header(run.set, run.pid, run.started, run.plan);
    if (run.ended)
        text += line({ "ended" });
    if (run.reported)
        text += line({ "reported" });
    if (!run.cause.isEmpty())
        text += line({ "cause", run.cause });
    for (const int number : run.done)
        text += line({ "done", QByteArray::number(number) });
    for (const Destination& d : run.destinations) {
        text += line({ "dest", QByteArray::number(d.number), QByteArray::number(d.type), d.place });
        if (!d.version.isEmpty())
            text += line({ "version", d.version });
        if (!d.disk.isEmpty())
            text += line({ "disk", d.disk });
        if (d.copiesHoldModes)
            text += modesLine(*d.copiesHoldModes);
        for (const QByteArray& folder : d.folders)
            text += line({ "folder", folder });
        const std::vector<QByteArray> pending = d.pending();
        for (const QByteArray& temporary : pending)
            text += line({ "temp", temporary });
        for (const QByteArray& temporary : pending)
            if (d.removing.contains(temporary))
                text += line({ "removing", QByteArray::number(d.number), temporary });
        for (const Stored& s : d.stored)
            text += storedLine(s, {});
        if (d.kept)
            text += line({ "kept" });
        if (d.clean)
            text += line({ "clean" });
    }
    return text;
}

// Whether a destination still holds anything of its run to settle.
bool unsettled(const Destination& d)
{
    return !d.clean || (!d.kept && !d.stored.empty());
}

// A name no other living process makes: front, then six random letters or digits, then
// suffix. front begins with the process ID, or with the name of a record this process holds
// locked.
std::string freshName(const std::string& front, const char* suffix)
{
    return front + platform::randomName() + suffix;
}

// Writes text whole beside the locked record (fd, at path), locked, and names it over the
// record; fd then holds it. 0, or the errno of the step that failed (the record is as it was).
int writeBeside(int& fd, const fs::path& path, const QByteArray& text)
{
    const int folderFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
        return errno;
    int error = 0;
    int held = -1; // the new record's open file, whose lock stays with it once it is named
    try {
        // A name it has before it is named over the record is one the next start removes
        // when its lock is free (a rewrite cut short).
        platform::NewFile next(folderFd, path, 0600, O_RDWR,
            [&](const platform::FileIdentity&) { return freshName(path.filename().string() + '.', kUnnamedSuffix); });
        if (::flock(next.fd(), LOCK_EX) != 0 || !writeAll(next.fd(), text) || ::fdatasync(next.fd()) != 0
            || (held = ::fcntl(next.fd(), F_DUPFD_CLOEXEC, 0)) < 0)
            throw fs::filesystem_error("write", path, std::error_code(errno, std::generic_category()));
        next.replace(path.filename().string());
        ::close(fd);
        fd = std::exchange(held, -1);
    } catch (const fs::filesystem_error& e) {
        error = e.code().value();
    }
    if (held >= 0)
        ::close(held);
    ::close(folderFd);
    return error;
}

// Writes the destinations still to settle into the locked record (fd, at path), or removes
// the record when none is left and nothing is left to report. The new text is written whole
// beside the record, locked, and named over it, and fd then holds it: a kill leaves the
// record as it was or as it is now, never cut. When that cannot be done the record stays as
// it was, which its own lines keep true, unless the disk is full: it is then written in place.
void rewrite(int& fd, const fs::path& path, Run run)
{
    std::erase_if(run.destinations, [](const Destination& d) { return !unsettled(d); });
    if (run.destinations.empty() && (run.ended || run.reported)) {
        ::unlink(path.c_str());
        return;
    }
    const QByteArray text = serialize(run);
    const int error = writeBeside(fd, path, text);
    // A full disk has no room for a second copy, but has for the record in its own place: what
    // the run met (its cause, above all "the disk is full") is worth the small risk of a kill
    // during this one write.
    if ((error == ENOSPC || error == EDQUOT) && ::ftruncate(fd, 0) == 0) {
        ::lseek(fd, 0, SEEK_SET);
        writeAll(fd, text);
        ::fdatasync(fd);
    }
}

// Moves fd to just after the last line end of the record it holds, cutting off what follows
// it: a line a kill or a power cut left unfinished, which the reader passes over. A note
// appended to that would join it into one line the reader cannot understand.
void toLastLineEnd(int fd)
{
    const off_t size = ::lseek(fd, 0, SEEK_END);
    char buffer[4096];
    for (off_t end = size; end > 0;) {
        const off_t from = std::max<off_t>(0, end - off_t(sizeof buffer));
        if (::pread(fd, buffer, size_t(end - from), from) != end - from)
            return; // unread: the notes go after it all
        for (off_t at = end; at > from; --at) {
            if (buffer[at - from - 1] != '\n')
                continue;
            if (at < size && ::ftruncate(fd, at) == 0)
                ::lseek(fd, at, SEEK_SET);
            return;
        }
        end = from;
    }
}

// Notes in the record at fd that the clean-up removes path at destination number now.
void noteRemoving(int fd, int number, const QByteArray& path)
{
    if (fd >= 0)
        writeAll(fd, line({ "removing", QByteArray::number(number), path })); // a lost note leaves the name recorded
}

// Moves a record that cannot be read out of the way, and names it once.
void setAside(const fs::path& path, const QString& reason)
{
    const fs::path folder = recordFolder() / "set-aside";
    fs::path target = folder / path.filename();
    for (int n = 1; fs::exists(target) && n < 1000; ++n)
        target = folder / (path.filename().string() + '.' + std::to_string(n));
    const bool moved = !platform::makePrivateFolders(folder) && ::rename(path.c_str(), target.c_str()) == 0;
    modGeneral::LogEvent(QStringLiteral("The run record %1 cannot be read (%2): %3")
                             .arg(QString::fromStdString(path.filename().string()), reason,
                                 moved ? QStringLiteral("it is set aside in ") + QString::fromStdString(folder.string())
                                       : QStringLiteral("it could not be set aside, ") + errnoText(errno)));
}

} // namespace

Failure::Failure(const QString& cause) : std::runtime_error(cause.toStdString()) {}

uint64_t ReadSteps()
{
    return s_readSteps;
}

QByteArray SomeNames(const std::vector<QByteArray>& names)
{
    QByteArrayList shown;
    for (size_t n = 0; n < names.size() && n < size_t(kNamesShown); ++n)
        shown << '"' + names[n] + '"';
    QByteArray text = shown.join(", ");
    if (names.size() > size_t(kNamesShown))
        text += " and " + QByteArray::number(qulonglong(names.size() - kNamesShown)) + " more";
    return text;
}

versionmodes::Modes Destination::seenModes() const
{
    versionmodes::Modes modes;
    for (const Stored& s : stored)
        if (s.mode && !s.source.isEmpty())
            modes.insert_or_assign(s.source, *s.mode);
    return modes;
}

std::vector<QByteArray> Destination::pending() const
{
    QSet<QByteArray> renamed;
    for (const Stored& s : stored)
        if (!s.temporary.isEmpty())
            renamed.insert(s.temporary);
    std::vector<QByteArray> left;
    for (const QByteArray& t : temporaries)
        if (!renamed.contains(t))
            left.push_back(t);
    return left;
}

QByteArray FtpPlace(const QByteArray& host, const QByteArray& port, const QByteArray& user, const QByteArray& folder)
{
    QByteArray spelled = folder;
    while (spelled.contains("//"))
        spelled.replace("//", "/");
    while (spelled.size() > 1 && spelled.endsWith('/'))
        spelled.chop(1);
    return host + '\n' + port.trimmed() + '\n' + user + '\n' + spelled;
}

Record::Record(const QByteArray& setName, const std::vector<std::pair<int, int16_t>>& plan) : m_set(setName)
{
    const fs::path folder = recordFolder();
    if (const std::error_code ec = platform::makePrivateFolders(folder)) {
        m_error = QString::fromLocal8Bit(ec.message().c_str());
        return;
    }
    const double now = Formats::now();
    const QByteArray text = header(m_set, ::getpid(),
        (Formats::shortDate(now) + u' ' + Formats::longTime(now)).toLatin1(), plan);
    // Every name begins with the run's process ID, so no other living process makes it.
    const std::string front = std::to_string(::getpid()) + '-';
    const int folderFd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        m_error = errnoText(errno);
        return;
    }
    // Made whole, locked and on disk before it has a name: a record is never read half made.
    // Where no file can be written without a name it is made as "<pid>-XXXXXX.new", which the
    // start removes once its run has ended, and named as it would be.
    try {
        platform::NewFile file(folderFd, folder / kSuffix, 0600, O_RDWR,
            [&](const platform::FileIdentity&) { return freshName(front, kUnnamedSuffix); });
        if (::flock(file.fd(), LOCK_EX) != 0 || !writeAll(file.fd(), text) || ::fdatasync(file.fd()) != 0)
            throw fs::filesystem_error("write", folder, std::error_code(errno, std::generic_category()));
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const std::string name = freshName(front, kSuffix);
            if (file.nameFree(name))
                m_path = folder / name;
        }
        if (m_path.empty())
            m_error = errnoText(EEXIST);
        else
            m_fd = file.release();
    } catch (const fs::filesystem_error& e) {
        m_error = errnoText(e.code().value());
    }
    ::close(folderFd);
}

Record::~Record()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void Record::append(const QByteArray& text)
{
    // What is not recorded could not be cleaned or kept after a kill: nothing more is made.
    if (m_fd < 0 || !m_error.isEmpty())
        throw Failure(QStringLiteral("Cannot record the run in the base folder: ") + m_error);
    if (!writeAll(m_fd, text)) {
        m_error = errnoText(errno);
        throw Failure(QStringLiteral("Cannot record the run in the base folder: ") + m_error);
    }
}

void Record::destination(int number, int16_t type, const QByteArray& place, const QByteArray& version,
    const QByteArray& disk)
{
    append(line({ "dest", QByteArray::number(number), QByteArray::number(type), place }) + line({ "version", version })
        + (disk.isEmpty() ? QByteArray() : line({ "disk", disk })));
    m_visits.emplace_back();
    m_seenModes.clear();
}

void Record::madeFolder(const QByteArray& path)
{
    append(line({ "folder", path }));
}

void Record::temporary(const QByteArray& path)
{
    append(line({ "temp", path }));
}

void Record::stored(const Stored& file)
{
    append(storedLine(file, file.temporary));
    if (file.mode && !file.source.isEmpty())
        m_seenModes.insert_or_assign(file.source, *file.mode);
    if (!m_visits.empty())
        m_visits.back().stored = true;
}

void Record::copiesHoldModes(bool hold)
{
    append(modesLine(hold));
}

void Record::note(const QByteArray& text)
{
    // A note that is lost only leaves more to settle at the next start.
    if (m_fd >= 0 && m_error.isEmpty() && !writeAll(m_fd, text))
        m_error = errnoText(errno);
}

void Record::kept()
{
    note(line({ "kept" }));
    if (!m_visits.empty())
        m_visits.back().kept = true;
}

void Record::clean()
{
    note(line({ "clean" }));
    if (!m_visits.empty())
        m_visits.back().clean = true;
}

void Record::done(int number)
{
    note(line({ "done", QByteArray::number(number) }));
}

void Record::Finish(const QByteArray& unrecordedEnd)
{
    if (m_fd < 0)
        return;
    const bool whole = unrecordedEnd.isEmpty() && std::all_of(m_visits.begin(), m_visits.end(), [](const Visit& v) {
        return v.clean && (v.kept || !v.stored);
    });
    Run run;
    if (whole) {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    } else if (parse(readAll(m_fd), run).isEmpty()) {
        for (Destination& d : run.destinations)
            if (d.type == 1 && !d.clean)
                CleanFolder(d, run.set, true);
        run.ended = unrecordedEnd.isEmpty();
        run.cause = unrecordedEnd;
        rewrite(m_fd, m_path, std::move(run));
    }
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
        const fs::path path = it->path();
        const bool unnamed = path.extension() == kUnnamedSuffix;
        if (path.extension() != kSuffix && !unnamed)
            continue;
        Abandoned record;
        record.path = path;
        record.fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        struct stat st {};
        if (record.fd < 0 || ::fstat(record.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()
            || ::flock(record.fd, LOCK_EX | LOCK_NB) != 0)
            continue; // its run goes on (or it is no record of ours)
        if (unnamed) {
            ::unlink(path.c_str()); // a record its run never named: it wrote nothing anywhere
            continue;
        }
        if (const QString reason = parse(readAll(record.fd), record); !reason.isEmpty()) {
            setAside(path, reason);
            continue;
        }
        found.push_back(std::move(record));
    }
    return found;
}

bool CleanFolder(Destination& destination, const QByteArray& set, bool missingIsGone, const CleanProgress& progress)
{
    const QByteArray who = "Clean-up after an ended run of \"" + set + "\": ";
    const std::vector<QByteArray> pending = destination.pending();
    if (pending.empty() && destination.folders.empty()) {
        destination.clean = true;
        return true;
    }
    // A disk not mounted leaves its mount point's folder on the disk beneath: nothing there
    // is the run's, and the record waits for the disk.
    if (const std::optional<QString> away = mountcheck::NotMounted(destination.place)) {
        modGeneral::LogEvent(who + away->toUtf8() + "; what the run left there stays recorded for later");
        return false;
    }
    DestinationFolder folder;
    if (const QString error = folder.open(destination.place, false); !error.isEmpty()) {
        modGeneral::LogEvent(who + "the destination folder \"" + destination.place + "\" cannot be reached ("
            + error.toUtf8() + "); its " + QByteArray::number(qulonglong(pending.size()))
            + " temporary file(s) there stay recorded for later");
        return false;
    }
    if (progress.recordFd >= 0)
        toLastLineEnd(progress.recordFd);
    std::vector<QByteArray> removed, removedFolders, missing;
    std::map<int, std::vector<QByteArray>> unreachable; // by the reason (errno): they stay recorded
    enum class Outcome { Done, Missing, Left };
    // Done: removed, or found to be nothing of the run's (a link or a file where a folder on
    // its way was, something else under its name). Left: it could not be reached or removed.
    const auto removeOne = [&](const QByteArray& path, bool isFolder) {
        const qsizetype slash = path.lastIndexOf('/');
        if (const std::error_code ec = folder.reach(slash < 0 ? QByteArray() : path.left(slash))) {
            if (ec.value() == ENOENT)
                return Outcome::Missing;
            if (ec.value() == ENOTDIR || ec.value() == EINVAL)
                return Outcome::Done; // a link or a file on the way, or a name that leaves the folder: not followed
            unreachable[ec.value()].push_back(path); // another file system mounted there, an I/O error…
            return Outcome::Left;
        }
        const auto removing = [&] { noteRemoving(progress.recordFd, destination.number, path); };
        switch (folder.removeOwn(path.mid(slash + 1), isFolder, isFolder ? std::function<void()>() : removing)) {
        case DestinationFolder::Removal::Removed:
            (isFolder ? removedFolders : removed).push_back(path);
            return Outcome::Done;
        case DestinationFolder::Removal::Failed: unreachable[errno].push_back(path); return Outcome::Left;
        case DestinationFolder::Removal::Missing: return Outcome::Missing;
        case DestinationFolder::Removal::Kept: return Outcome::Done;
        }
        return Outcome::Left;
    };
    // A temporary name not found may be on another disk mounted in its place now: it stays
    // recorded until its own disk is back, unless the run itself (or its own disk) sees it
    // gone, or, where the record knows no disk, a clean-up cut short was removing it.
    QSet<QByteArray> done;
    size_t visited = 0;
    for (const QByteArray& temporary : pending) {
        if (progress.goesOn && !progress.goesOn())
            break;
        ++visited;
        const Outcome outcome = removeOne(temporary, false);
        if (outcome == Outcome::Done
            || (outcome == Outcome::Missing
                && (missingIsGone || (destination.disk.isEmpty() && destination.removing.contains(temporary)))))
            done.insert(temporary);
        else if (outcome == Outcome::Missing)
            missing.push_back(temporary);
    }
    std::erase_if(destination.temporaries, [&](const QByteArray& temporary) { return done.contains(temporary); });
    if (destination.pending().empty()) { // the folders go last, and only while empty
        std::vector<QByteArray> left;
        for (auto it = destination.folders.crbegin(); it != destination.folders.crend(); ++it)
            if (removeOne(*it, true) == Outcome::Left)
                left.insert(left.begin(), *it);
        destination.folders = std::move(left);
    }
    if (!removed.empty())
        modGeneral::LogEvent(who + "removed " + QByteArray::number(qulonglong(removed.size()))
            + " temporary file(s) in \"" + destination.place + "\": " + SomeNames(removed));
    if (!removedFolders.empty())
        modGeneral::LogEvent(who + "removed " + QByteArray::number(qulonglong(removedFolders.size()))
            + " empty folder(s) it made in \"" + destination.place + "\": " + SomeNames(removedFolders));
    if (!missing.empty())
        modGeneral::LogEvent(who + QByteArray::number(qulonglong(missing.size())) + " temporary file(s) not found in \""
            + destination.place
            + "\" (another disk in its place?) stay recorded for when its own is back: " + SomeNames(missing));
    for (const auto& [error, names] : unreachable)
        modGeneral::LogEvent(who + QByteArray::number(qulonglong(names.size())) + " name(s) it left in \""
            + destination.place + "\" cannot be reached or removed (" + QByteArray(std::strerror(error))
            + ") and stay recorded for the next start: " + SomeNames(names));
    if (visited < pending.size())
        modGeneral::LogEvent(who + "stopped; " + QByteArray::number(qulonglong(pending.size() - visited))
            + " temporary file(s) in \"" + destination.place + "\" stay recorded for the next start");
    destination.clean = destination.pending().empty() && destination.folders.empty();
    return destination.clean;
}

} // namespace runrecord
