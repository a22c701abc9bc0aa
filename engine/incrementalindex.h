#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QSet>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

struct BackupSetRecord;

// The incremental index of a backup set: the file ZIPName + ".ndx" kept beside the backup,
// one record per local entry (its path, last-write time and size), from which the next run
// can tell which entries are new or changed. Nothing in the program runs an incremental
// backup yet; this unit holds the index's format, the listing, the selection rule and where
// the file lies, ready for the run.
//
// A record is one line ended by CR LF: the path in double quotes, a comma, the time as a
// date literal in "#" signs ("#2026-03-01 09:30:00#"; the date alone at midnight, the time
// alone when the date part is empty) and, when known, a comma and the size in bytes.
// Paths are kept as their bytes, compared exactly (names differing only in letter case are
// different files here). Times compare to the second.
namespace incrementalindex {

struct Entry {
    QByteArray name;             // the path; a folder is its path followed by "/*.*"
    double date = 0;             // last-write time as a date-time value
    std::optional<int64_t> size; // bytes; none for folders and for records written without it
};

// The entries in the order added, looked up by name. Adding a name already held replaces
// that entry in place.
class Table
{
public:
    void add(const Entry& entry);
    const Entry* find(const QByteArray& name) const;
    const std::vector<Entry>& entries() const { return m_entries; }
    size_t size() const { return m_entries.size(); }
    // Removes every entry whose name present does not hold, keeping the order of the rest.
    void keepOnly(const Table& present);

private:
    std::vector<Entry> m_entries;
    QHash<QByteArray, size_t> m_positions;
};

// The date literal of a date-time value, "#" signs included, and back. Parsing takes the
// three forms the writer makes; anything else gives nothing.
QByteArray DateLiteral(double value);
std::optional<double> ParseDateLiteral(const QByteArray& literal);

// One record line without its CR LF. A name with CR, LF or NUL cannot be written: VbError
// 52 naming it.
QByteArray FormatRecord(const Entry& entry);
// A record line (its CR LF cut) back into an entry; nothing when it is not a record. The
// name is what lies between the first quote and the last '",#', so a quote inside a name
// reads back whole.
std::optional<Entry> ParseRecord(const QByteArray& line);

// Reads an index file. Nothing when the file cannot be opened; a line that is not a record
// ends the reading and what was read before it is kept.
std::optional<Table> ReadIndex(const std::filesystem::path& file);
// Writes the table as an index file through a temporary file and a rename. Returns "" or
// what went wrong; a name that cannot be written fails the whole write (the old file stays).
QString WriteIndex(const std::filesystem::path& file, const Table& table);

// The local entries named by a set's source lines. A line (cut at a TAB, blanks trimmed)
// that names a folder gives one entry, the folder followed by "/*.*"; otherwise its last
// part is a file-search mask (masks::MatchesInclude) over the entries of its folder, each
// match giving an entry: a folder as above, anything else with its time and size. The index
// file itself (indexName) is never listed. Names that cannot go into an index (CR, LF) are
// put in refused instead. Entries of one folder come in name order.
Table ListLocalFiles(const QByteArrayList& sourceLines, const QByteArray& indexName, QByteArrayList* refused = nullptr);

// Which local entries to back up: with no previous index every entry; otherwise the entries
// the index lacks and those whose time differs from the indexed one (later or earlier) or
// whose size differs where both sizes are known. selected runs parallel to local.entries().
// index is what to write once the selected entries were stored: the local entries as they
// are now; entries whose files are gone leave it.
struct Selection {
    std::vector<bool> selected;
    Table index;
};
Selection Select(const Table& local, const std::optional<Table>& previous);

// Where the index of set's current destination lies: the working copy in the program's
// private temporary folder, and the index path beside the backup (a folder destination's
// file when set.Destination is 0, else the FTP destination's remote path).
struct Location {
    std::filesystem::path workingCopy;
    QByteArray indexPath;
    bool inFolder = false; // indexPath is a local file
};
Location IndexLocation(const BackupSetRecord& set);

// The previous index of an incremental set: read from the folder destination, or from the
// working copy for an FTP destination (nothing moves it from or to the server). Nothing
// when the set is not incremental or no index can be read.
std::optional<Table> ReadPreviousIndex(const BackupSetRecord& set);
// Writes index as the working copy and, when the set is incremental and its destination a
// folder, beside the backup too (replacing the old index); then removes the working copy. Returns "" or what went
// wrong.
QString SaveIndex(const BackupSetRecord& set, const Table& index);

// Path helpers of the listing, "\" and "/" both taken as separators:
QByteArray fileDir(const QByteArray& s);  // up to and including the last separator; "" without one
QByteArray FileName(const QByteArray& s); // after the last separator; all of s without one
// From the end down to the second character: the text after the first "." met, in lower
// case; "" when a separator comes first or no "." is found there.
QByteArray fileExt(const QByteArray& s);
QByteArray addSlash(const QByteArray& s, const QByteArray& sl); // s, ending in sl
// The FTP transfer type of a file name: 2 (binary), or 1 (ASCII) when its extension is one
// of textExtensions; swapped when the whole name (in lower case) is one of exceptions.
int32_t setTransferType(const QByteArray& name, const QSet<QByteArray>& textExtensions,
    const QSet<QByteArray>& exceptions);

} // namespace incrementalindex
