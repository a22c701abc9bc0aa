/*
 * Keeps a text index of files with their dates and sizes, and compares it with the files on disk
 * to decide what an incremental backup must store. ListLocalFiles turns source lines into a Table,
 * ReadPreviousIndex loads the table of the last run, Select marks the entries that differ, and
 * SaveIndex writes the new table. FormatRecord and ParseRecord must stay exact counterparts, as
 * must DateLiteral and ParseDateLiteral, or unchanged files would look changed. The path helpers
 * at the end work on raw bytes, so names need not be valid UTF-8.
 */
#include "incrementalindex.h"

#include "core/masks.h"
#include "core/modErrHandler.h"
#include "core/modFTPBackup.h"
#include "core/records.h"
#include "platform/atomicfile.h"
#include "platform/formats.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace incrementalindex {

namespace fs = std::filesystem;

namespace {

bool isSeparator(char c)
{
    // Both slashes count, so the path helpers split "C:\a\b" as well as "/a/b".
    return c == '/' || c == '\\';
}

bool writable(const QByteArray& name)
{
    // The index holds one record per line, so a line break inside a name would split its record.
    // Quotes and commas are allowed, because ParseRecord can cope with them.
    return !name.contains('\r') && !name.contains('\n') && !name.contains('\0');
}

// The entry of the path whose facts are st: a folder as its path followed by "/*.*".
Entry entryOf(const QByteArray& path, const struct stat& st)
{
    if (S_ISDIR(st.st_mode))
        return { addSlash(path, "/") + "*.*", Formats::fileTimeValue(st.st_mtime), std::nullopt };
    return { path, Formats::fileTimeValue(st.st_mtime), int64_t(st.st_size) };
}

void addListed(Table& table, const QByteArray& path, const struct stat& st, QByteArrayList* refused)
{
    // Such a path is left out of the table and reported only when the caller passes a list for it.
    if (!writable(path)) {
        if (refused)
            refused->append(path);
        return;
    }
    table.add(entryOf(path, st));
}

} // namespace

void Table::add(const Entry& entry)
{
    const auto found = m_positions.constFind(entry.name);
    // A duplicate name replaces the entry but keeps its first position: adding a, b and a again
    // gives a, b with the newer facts for a.
    if (found != m_positions.cend()) {
        m_entries[*found] = entry;
        return;
    }
    m_positions.insert(entry.name, m_entries.size());
    m_entries.push_back(entry);
}

const Entry* Table::find(const QByteArray& name) const
{
    const auto found = m_positions.constFind(name);
    // The pointer leads into the entry vector and may become invalid with the next add or
    // keepOnly.
    return found == m_positions.cend() ? nullptr : &m_entries[*found];
}

void Table::keepOnly(const Table& present)
{
    // Removing entries shifts the positions of those after them, so the survivors are copied out
    // and the table is rebuilt through add, in the same order.
    std::vector<Entry> kept;
    for (const Entry& e : m_entries)
        if (present.find(e.name))
            kept.push_back(e);
    *this = Table();
    for (const Entry& e : kept)
        add(e);
}

QByteArray DateLiteral(double value)
{
    const QDateTime moment = Formats::fromDateValue(value);
    const QTime time = moment.time();
    // Fractions of a second are dropped here, so dates in the index are exact only to the second.
    const QTime second(time.hour(), time.minute(), time.second());
    QString text;
    // A value with no whole days is written as time alone and midnight as date alone: 0.5 gives
    // #12:00:00#, 45000 gives #2023-03-15# and 45000.5 gives #2023-03-15 12:00:00#. This test
    // comes first, so 0 becomes #00:00:00#.
    if (std::trunc(value) == 0)
        text = second.toString(QStringLiteral("HH:mm:ss"));
    else if (second == QTime(0, 0))
        text = moment.date().toString(QStringLiteral("yyyy-MM-dd"));
    else
        text = moment.date().toString(QStringLiteral("yyyy-MM-dd")) + ' ' + second.toString(QStringLiteral("HH:mm:ss"));
    return '#' + text.toLatin1() + '#';
}

std::optional<double> ParseDateLiteral(const QByteArray& literal)
{
    if (literal.size() < 3 || !literal.startsWith('#') || !literal.endsWith('#'))
        return std::nullopt;
    const QString text = QString::fromLatin1(literal.mid(1, literal.size() - 2));
    // Defaults for the part a short literal omits: day zero of the date values, or midnight.
    QDate date(1899, 12, 30);
    QTime time(0, 0);
    // The length alone tells the three forms apart: 19 characters for date and time, 10 for a
    // date, 8 for a time.
    if (text.size() == 19 && text[10] == QLatin1Char(' ')) {
        date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        time = QTime::fromString(text.mid(11), QStringLiteral("HH:mm:ss"));
    } else if (text.size() == 10) {
        date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    } else if (text.size() == 8) {
        time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    } else {
        return std::nullopt;
    }
    // Catches text of the right length that is no real moment, such as 2023-02-30.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return Formats::dateValue(date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second());
}

QByteArray FormatRecord(const Entry& entry)
{
    if (!writable(entry.name))
        Raise(errornumbers::kBadFileName, QStringLiteral("incrementalindex.FormatRecord"),
            QStringLiteral("The name holds a line break and cannot go into the index: %1")
                .arg(QFile::decodeName(entry.name)));
    // A file gives a line like "/home/a.txt",#2023-03-15#,512 and an entry without a size ends
    // after the date.
    QByteArray line = '"' + entry.name + "\"," + DateLiteral(entry.date);
    if (entry.size)
        line += ',' + QByteArray::number(qint64(*entry.size));
    return line;
}

std::optional<Entry> ParseRecord(const QByteArray& line)
{
    // Searching from the end finds the quote that closes the name even if the name itself contains
    // quotes or commas. The position is that of the quote, so it must be at least 1 to differ from
    // the opening one.
    const qsizetype comma = line.lastIndexOf("\",#");
    if (!line.startsWith('"') || comma < 1)
        return std::nullopt;
    // Skips the closing quote and the comma, so rest starts at the # that opens the date.
    const QByteArray rest = line.mid(comma + 2);
    const qsizetype close = rest.indexOf('#', 1);
    if (close < 0)
        return std::nullopt;
    const std::optional<double> date = ParseDateLiteral(rest.left(close + 1));
    if (!date)
        return std::nullopt;
    Entry entry { line.mid(1, comma - 1), *date, std::nullopt };
    const QByteArray tail = rest.mid(close + 1);
    if (!tail.isEmpty()) {
        bool ok = false;
        // Anything after the date must be a comma and a number of 0 or more; a bare comma, ",-5"
        // or ",12x" makes the whole record invalid.
        const qlonglong size = tail.startsWith(',') ? tail.mid(1).toLongLong(&ok) : -1;
        if (!ok || size < 0)
            return std::nullopt;
        entry.size = size;
    }
    return entry;
}

std::optional<Table> ReadIndex(const fs::path& file)
{
    QFile in(QString::fromStdString(file.string()));
    // No result means the file could not be opened, which differs from a readable file without
    // records, returned as an empty table.
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    Table table;
    for (QByteArray line : in.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const std::optional<Entry> entry = ParseRecord(line);
        // Reading stops at the first line that is no record; the entries before it are kept and
        // everything after it is ignored.
        if (!entry)
            break; // also the empty piece after the last line end
        table.add(*entry);
    }
    return table;
}

QString WriteIndex(const fs::path& file, const Table& table)
{
    QByteArray bytes;
    try {
        // The whole text is built before the file is touched, so one name that cannot be written
        // leaves the existing index as it was.
        for (const Entry& e : table.entries())
            bytes += FormatRecord(e) + "\r\n";
    } catch (const VbError& e) {
        return e.description;
    }
    const int error = platform::writeFileAtomically(file, bytes);
    // An empty string means success here and in SaveIndex; any other text is the reason for the
    // failure.
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

Table ListLocalFiles(const QByteArrayList& sourceLines, const QByteArray& indexName, QByteArrayList* refused)
{
    Table table;
    for (const QByteArray& source : sourceLines) {
        // Only the part before the first tab is the path.
        const QByteArray line = source.split('\t').first().trimmed();
        if (line.isEmpty())
            continue;
        struct stat st {};
        // A line that names an existing folder adds one entry for the folder itself and does not
        // list its contents.
        if (::stat(line.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            addListed(table, line, st, refused);
            continue;
        }
        const QByteArray folder = fileDir(line);
        const QByteArray mask = FileName(line);
        if (folder.isEmpty() || mask.isEmpty())
            continue;
        std::error_code ec;
        QByteArrayList names;
        // Subfolders are not entered. A folder that cannot be opened sets ec and yields no names,
        // so the other source lines are still listed.
        for (const fs::directory_entry& e : fs::directory_iterator(folder.toStdString(), ec)) {
            const QByteArray name = QByteArray::fromStdString(e.path().filename().string());
            // The index file is left out so that it does not list itself.
            if (name != indexName && masks::MatchesInclude(name, mask))
                names << name;
        }
        // A directory is read in no fixed order; sorting gives the same index order for the same
        // files.
        std::sort(names.begin(), names.end());
        for (const QByteArray& name : std::as_const(names)) {
            const QByteArray path = folder + name;
            // A file deleted since the folder was read fails here and is left out.
            if (::stat(path.constData(), &st) == 0)
                addListed(table, path, st, refused);
        }
    }
    return table;
}

Selection Select(const Table& local, const std::optional<Table>& previous)
{
    Selection result;
    result.index = local;
    result.selected.reserve(local.size());
    for (const Entry& e : local.entries()) {
        const Entry* before = previous ? previous->find(e.name) : nullptr;
        // Dates are compared as literals because the stored one has lost its fractions: 12:00:00.4
        // on disk equals 12:00:00 in the index. Any difference counts, also an older date. Sizes
        // decide only when both entries have one, and without a previous table every entry is
        // selected.
        const bool changed = !before || DateLiteral(before->date) != DateLiteral(e.date)
            || (before->size && e.size && *before->size != *e.size);
        // The flags run parallel to the entries of result.index, one for each, so neither may be
        // reordered alone.
        result.selected.push_back(changed);
    }
    return result;
}

Location IndexLocation(const BackupSetRecord& set)
{
    const QByteArray file = set.ZIPName + ".ndx";
    const DestinationRecord& destination = set.Dest(set.CurrentDestination);
    Location location;
    location.workingCopy = (modFTPBackup::WinTmpDir() + file).toStdString();
    location.inFolder = set.Destination == 0;
    // A set whose ZIPName is "docs" has the index "docs.ndx", in the local folder for destination
    // 0 and otherwise in the FTP folder.
    location.indexPath = addSlash(location.inFolder ? destination.LocalFolder : destination.FTPFolder, "/") + file;
    return location;
}

std::optional<Table> ReadPreviousIndex(const BackupSetRecord& set)
{
    // Without a previous table Select marks everything, which makes a set that is not incremental
    // a full backup.
    if (!set.Incremental)
        return std::nullopt;
    const Location location = IndexLocation(set);
    // For a destination other than a folder the working copy is read, so it must be in place
    // before this call.
    std::optional<Table> table = ReadIndex(
        location.inFolder ? fs::path(location.indexPath.toStdString()) : location.workingCopy);
    // An empty table counts as no index, so a file without a valid first record does not pass for
    // an earlier run.
    if (table && table->size() == 0)
        return std::nullopt;
    return table;
}

QString SaveIndex(const BackupSetRecord& set, const Table& index)
{
    const Location location = IndexLocation(set);
    QString why = WriteIndex(location.workingCopy, index);
    // The index in the destination folder is replaced only after the working copy was written
    // without error, and only for an incremental set.
    if (why.isEmpty() && set.Incremental && location.inFolder)
        why = WriteIndex(location.indexPath.toStdString(), index);
    std::error_code ec;
    // The working copy is removed after success and failure alike; an error in removing it is
    // ignored and does not change the result.
    fs::remove(location.workingCopy, ec);
    return why;
}

QByteArray fileDir(const QByteArray& s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (isSeparator(s[i]))
            return s.left(i + 1);
    return {};
}

QByteArray FileName(const QByteArray& s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (isSeparator(s[i]))
            return s.mid(i + 1);
    return s;
}

QByteArray fileExt(const QByteArray& s)
{
    // Stops before the first character, so ".profile" has no extension. A separator met before a
    // dot ends the search: "/a.b/c" gives nothing, while "x.TAR.GZ" gives "gz".
    for (qsizetype i = s.size() - 1; i >= 1; --i) {
        if (isSeparator(s[i]))
            return {};
        if (s[i] == '.')
            return s.mid(i + 1).toLower();
    }
    return {};
}

QByteArray addSlash(const QByteArray& s, const QByteArray& sl)
{
    return s.endsWith(sl) ? s : s + sl;
}

int32_t setTransferType(const QByteArray& name, const QSet<QByteArray>& textExtensions,
    const QSet<QByteArray>& exceptions)
{
    // The extension is compared in lower case and without its dot, so the set must hold entries
    // such as "txt".
    int32_t type = textExtensions.contains(fileExt(name)) ? 1 : 2;
    // An exception reverses the choice: a listed name with a text extension gets 2, another listed
    // name gets 1. The names in the set must be in lower case to match.
    if (exceptions.contains(name.toLower()))
        type = type == 1 ? 2 : 1;
    return type;
}

} // namespace incrementalindex
