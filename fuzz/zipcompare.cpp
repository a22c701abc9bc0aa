/*
 * Writes ZIP archives byte by byte, some with a second, decoy directory, and compares how libzip
 * and the ZIP layer read an archive. build lays out local headers with data, then the directory,
 * then the end records, and notes their offsets; the two decoy builders call it once to learn
 * offsets and again with a decoy that names them. disagreement reads the archive through libzip,
 * runs the layer on it three times, then checks the result codes, the listing and the written
 * files in that order and returns the first difference it meets.
 */
#include "zipcompare.h"

#include "platform/ziplayer.h"

#include <QSet>
#include <QtEndian>
#include <zip.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace zipcompare {

namespace {

// Writes the low byte first whatever the host's byte order, so 0x21 becomes 21 00.
void put16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}
void put32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}
void put64(QByteArray& out, quint64 v)
{
    char b[8];
    qToLittleEndian(v, b);
    out.append(b, 8);
}

// The CRC-32 of ZIP entries, bit by bit: the entries built are a few bytes each.
quint32 crcOf(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFF;
    for (const char c : data) {
        crc ^= quint8(c);
        // 0 - (crc & 1) is all ones when the bit shifted out is 1 and zero otherwise, so the
        // polynomial is mixed in only for a 1.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

// The fields before the name take 30 bytes, which withDecoyThroughTheComment counts on.
QByteArray localHeader(const Entry& entry)
{
    QByteArray out;
    put32(out, 0x04034b50);
    put16(out, 20); // needed: version 2.0
    put16(out, 0);  // flags
    put16(out, 0);  // stored
    put16(out, 0);  // time and date: 1980-01-01 00:00
    // Month 1 stands above five bits of day: 1 << 5 | 1 is 0x21.
    put16(out, 0x21);
    put32(out, crcOf(entry.data));
    put32(out, quint32(entry.data.size()));
    put32(out, quint32(entry.data.size()));
    put16(out, quint16(entry.name.size()));
    // No extra field here: entry.extra goes into the directory entry only.
    put16(out, 0);
    return out + entry.name + entry.data;
}

// What libzip reads of one entry of the whole archive.
struct WholeEntry {
    bool stated = false; // zip_stat_index answered
    QByteArray name;     // decoded as the ZIP layer decodes names
    quint64 size = 0;
    quint32 crc = 0;
    bool link = false; // made on Unix with the mode of a symbolic link: never written
    bool read = false; // the data was read whole and its CRC matched
    QByteArray data;
};

struct ArchiveRelease {
    void operator()(zip_t* za) const { zip_discard(za); }
};

// libzip's reading of the whole file; false when it cannot open it.
bool wholeReading(const fs::path& archive, std::vector<WholeEntry>* entries)
{
    int code = 0;
    const std::unique_ptr<zip_t, ArchiveRelease> za(zip_open(archive.c_str(), ZIP_RDONLY, &code));
    if (!za)
        return false;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        WholeEntry& entry = entries->emplace_back();
        zip_stat_t st;
        zip_stat_init(&st);
        entry.stated = zip_stat_index(za.get(), index, ZIP_FL_ENC_RAW, &st) == 0;
        if (!entry.stated)
            continue;
        entry.size = st.size;
        entry.crc = st.crc;
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(za.get(), index, 0, &opsys, &attributes);
        const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_RAW);
        // A name made on Unix is taken as its raw bytes. Others go through libzip's strict
        // reading, which converts CP437 names to UTF-8, and fall back to the raw bytes when that
        // gives null.
        const char* strict = opsys == ZIP_OPSYS_UNIX ? nullptr : zip_get_name(za.get(), index, ZIP_FL_ENC_STRICT);
        entry.name = strict ? QByteArray(strict) : QByteArray(raw);
        // The upper 16 bits of the attributes hold the Unix mode, where directoryEntry puts
        // 0100644.
        entry.link = opsys == ZIP_OPSYS_UNIX && S_ISLNK(mode_t(attributes >> 16));
        zip_file_t* file = zip_fopen_index(za.get(), index, 0);
        if (!file)
            continue;
        constexpr qsizetype kMost = 64 << 20;
        char block[16384];
        zip_int64_t n;
        while ((n = zip_fread(file, block, sizeof block)) > 0 && entry.data.size() < kMost)
            entry.data.append(block, qsizetype(n));
        // n is 0 only at the end of the data: an error leaves it negative, and the stop at kMost
        // leaves it positive with the last block not appended. zip_fclose stands first in the test
        // so that the file is closed in each case.
        entry.read = zip_fclose(file) == 0 && n == 0;
    }
    return true;
}

// A name's folder parts as the layer writes them: empty and "." parts left out.
QByteArray normalised(const QByteArray& name)
{
    // "a//./b" becomes "a/b", but ".." is kept, so "../a" stays as it is.
    QByteArrayList parts;
    for (const QByteArray& part : name.split('/'))
        if (!part.isEmpty() && part != ".")
            parts << part;
    return parts.join('/');
}

// A relative name of file name parts of letters, digits, "_", "-" and "." only.
bool plain(const QByteArray& name)
{
    // A name that passes is already in its normalised form, so disagreement can look it up in
    // byName unchanged. "a.b/c-1" passes; "a//b", "../a" and "a b" do not.
    if (name.isEmpty() || name.startsWith('/') || name.endsWith('/'))
        return false;
    for (const QByteArray& part : name.split('/'))
        if (part.isEmpty() || part == "." || part == "..")
            return false;
    for (const char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == '/'))
            return false;
    return true;
}

QByteArray fileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray::fromStdString(text);
}

} // namespace

// Entry 1234 is "d1/f11234.txt" holding "1234\n". Adding 10000 keeps the file numbers five digits
// wide up to entry 89999.
std::vector<Entry> numberedEntries(int count)
{
    std::vector<Entry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        entries.push_back({ "d" + QByteArray::number(i / 1000) + "/f" + QByteArray::number(10000 + i) + ".txt",
            QByteArray::number(i) + '\n', {}, {} });
    return entries;
}

// The fixed fields take 46 bytes, which withDecoyInComment uses to find where a comment starts.
// The lengths of name, extra and comment are 16-bit fields, so each must stay within 65535 bytes.
QByteArray directoryEntry(const QByteArray& name, const QByteArray& data, qsizetype localHeader,
    const QByteArray& extra, const QByteArray& comment)
{
    QByteArray out;
    put32(out, 0x02014b50);
    // The Unix mark makes wholeReading keep the raw name and check the mode for a link.
    put16(out, 3 << 8 | 20); // made on Unix, version 2.0
    put16(out, 20);
    put16(out, 0); // flags
    put16(out, 0); // stored
    put16(out, 0);
    put16(out, 0x21);
    put32(out, crcOf(data));
    put32(out, quint32(data.size()));
    put32(out, quint32(data.size()));
    put16(out, quint16(name.size()));
    put16(out, quint16(extra.size()));
    put16(out, quint16(comment.size()));
    put16(out, 0);             // disk
    put16(out, 0);             // internal attributes
    put32(out, 0100644 << 16); // a regular file, rw-r--r--
    put32(out, quint32(localHeader));
    return out + name + extra + comment;
}

// With zip64 this gives a 56-byte end record, a 20-byte locator and the 22-byte plain record;
// without it, the last 22 bytes alone, and at is unused. The plain fields are 16 and 32 bits wide,
// so larger counts or offsets need zip64.
QByteArray endRecords(quint64 count, quint64 size, quint64 start, quint64 at, bool zip64, quint16 commentLength)
{
    QByteArray out;
    if (zip64) {
        put32(out, 0x06064b50);
        // The record's size after this field: 56 - 4 - 8 = 44.
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, count);
        put64(out, count);
        put64(out, size);
        put64(out, start);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, at);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, zip64 ? 0xFFFF : quint16(count));
    put16(out, zip64 ? 0xFFFF : quint16(count));
    put32(out, zip64 ? 0xFFFFFFFF : quint32(size));
    put32(out, zip64 ? 0xFFFFFFFF : quint32(start));
    put16(out, commentLength);
    return out;
}

Built build(const std::vector<Entry>& entries, bool zip64, const QByteArray& comment)
{
    Built built;
    for (const Entry& entry : entries) {
        // Noted before the bytes are added, as the directory entries below have to name where each
        // local header starts.
        built.local.push_back(built.bytes.size());
        built.bytes += localHeader(entry);
    }
    built.directoryStart = built.bytes.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        built.central.push_back(built.bytes.size());
        built.bytes += directoryEntry(entries[i].name, entries[i].data, built.local[i], entries[i].extra,
            entries[i].comment);
    }
    built.endRecords = built.bytes.size();
    built.bytes += endRecords(entries.size(), quint64(built.endRecords - built.directoryStart),
                       quint64(built.directoryStart), quint64(built.endRecords), zip64, quint16(comment.size()))
        + comment;
    return built;
}

// Needs at least one entry and an index within entries. Offsets are fixed-width fields, so a decoy
// made with zeros already has its final length, and the first build shows where the real one will
// stand.
Built withDecoyInComment(std::vector<Entry> entries, size_t index, bool decoyZip64, bool zip64)
{
    const Entry impostor { "IMPOSTOR.txt", "impostor\n", {}, {} };
    const QByteArray local = localHeader(impostor);
    // at is where the decoy starts in the archive. The impostor's local header comes first, so its
    // directory entry names at itself, and the decoy directory starts 30 + 12 + 9 = 51 bytes
    // later.
    const auto decoy = [&](qsizetype at, qsizetype firstLocal) {
        const QByteArray directory = directoryEntry(entries[0].name, entries[0].data, firstLocal)
            + directoryEntry(impostor.name, impostor.data, at);
        const qsizetype start = at + local.size();
        return local + directory
            + endRecords(2, quint64(directory.size()), quint64(start), quint64(start + directory.size()), decoyZip64);
    };
    entries[index].comment = decoy(0, 0);
    const Built placed = build(entries, zip64);
    // The comment follows the 46 fixed bytes, the name and the extra field: for "d0/f10000.txt"
    // without extra, 46 + 13 = 59 bytes into the directory entry.
    const qsizetype at = placed.central[index] + 46 + entries[index].name.size() + entries[index].extra.size();
    entries[index].comment = decoy(at, placed.local[0]);
    return build(entries, zip64);
}

Built withDecoyThroughTheComment(std::vector<Entry> entries, bool zip64)
{
    // The carrier is added last, so the other entries keep the offsets of this build and their
    // directory entries can be copied unchanged.
    const Built before = build(entries, zip64);
    // IMPOSTOR.txt borrows the first entry's local header and data, so it needs none of its own.
    const QByteArray directory = before.bytes.mid(before.directoryStart, before.endRecords - before.directoryStart)
        + directoryEntry("IMPOSTOR.txt", entries[0].data, before.local[0]);
    const QByteArray carrier = "zz/carrier.bin";
    // The carrier's local header stands where the directory stood; its data follows it.
    const qsizetype start = before.directoryStart + 30 + carrier.size();
    const quint64 count = entries.size() + 1;
    const QByteArray records = endRecords(count, quint64(directory.size()), quint64(start),
        quint64(start + directory.size()), true);
    // The 98 bytes of records are cut after the ZIP64 end record, which closes the carrier's data;
    // the locator and plain record, 42 bytes, become the archive comment. The locator names the
    // record by its offset, so the two need not be adjacent.
    entries.push_back({ carrier, directory + records.left(56), {}, {} });
    return build(entries, zip64, records.mid(56));
}

QByteArray disagreement(const fs::path& archive, const fs::path& folder)
{
    std::vector<WholeEntry> whole;
    const bool opened = wholeReading(archive, &whole);

    platform::UnzipOptions options;
    options.archive = QByteArray::fromStdString(archive.string());
    options.list = true;
    platform::UnzipCallbacks callbacks;
    std::vector<WholeEntry> listed;
    // This callback serves all three runs, so a message from the test or the extraction would also
    // add to listed and show as a difference.
    callbacks.message = [&listed](int64_t size, int64_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, char,
                            const QByteArray& name, const QByteArray&, uint32_t crc, char) {
        listed.push_back({ true, name, quint64(size), crc, false, false, {} });
    };
    const int32_t listing = platform::unzipArchive({}, {}, options, callbacks);
    options.list = false;
    options.test = true;
    const int32_t test = platform::unzipArchive({}, {}, options, callbacks);
    options.test = false;
    options.folder = QByteArray::fromStdString(folder.string());
    options.useFolderNames = true;
    const int32_t extraction = platform::unzipArchive({}, {}, options, callbacks);
    const QByteArray results = " (listing " + QByteArray::number(listing) + ", test " + QByteArray::number(test)
        + ", extraction " + QByteArray::number(extraction) + ")";

    if (!opened) {
        if (listing != platform::UnzipNoArchive || test != platform::UnzipNoArchive
            || extraction != platform::UnzipNoArchive || !listed.empty())
            return "libzip cannot open the archive whole, but the layer reads it" + results;
        if (fs::exists(folder))
            return "libzip cannot open the archive whole, but the layer wrote into the folder";
        return {};
    }
    // Only UnzipNoArchive counts as a refusal; with any other code the checks below judge what was
    // listed and written.
    if (listing == platform::UnzipNoArchive || test == platform::UnzipNoArchive
        || extraction == platform::UnzipNoArchive)
        return "libzip opens the archive whole, but the layer refuses it" + results;

    // Keeps libzip's order, which the comparison by position below relies on.
    std::vector<const WholeEntry*> stated;
    for (const WholeEntry& entry : whole)
        if (entry.stated)
            stated.push_back(&entry);
    if (stated.size() != listed.size())
        return "libzip lists " + QByteArray::number(qsizetype(stated.size())) + " entries, the layer "
            + QByteArray::number(qsizetype(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i)
        if (stated[i]->name != listed[i].name || stated[i]->size != listed[i].size || stated[i]->crc != listed[i].crc)
            return "entry " + QByteArray::number(qsizetype(i) + 1) + ": libzip lists " + stated[i]->name
                + ", the layer " + listed[i].name;

    // Every file written is an entry libzip reads, with its data.
    QMultiHash<QByteArray, const WholeEntry*> byName;
    QSet<QByteArray> folders; // the folders the entries' names pass through
    for (const WholeEntry* entry : stated) {
        // "a/b" and "a//b" share the key "a/b". The multi hash keeps both, and a written file may
        // match either.
        const QByteArray name = normalised(entry->name);
        byName.insert(name, entry);
        // "a/b/c.txt" adds "a" and "a/b".
        for (qsizetype at = name.indexOf('/'); at >= 0; at = name.indexOf('/', at + 1))
            folders.insert(name.left(at));
    }
    QSet<QByteArray> written;
    if (fs::exists(folder)) {
        for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
            if (!it->is_regular_file())
                continue;
            const QByteArray name = QByteArray::fromStdString(fs::relative(it->path(), folder).string());
            const QByteArray data = fileBytes(it->path());
            const auto entries = byName.equal_range(name);
            // none_of is true for an empty range, so a file under a name libzip does not list is
            // reported too.
            if (std::none_of(entries.first, entries.second,
                    [&data](const WholeEntry* entry) { return entry->read && entry->data == data; }))
                return "the layer wrote " + name + ", which libzip does not read with that data";
            written.insert(name);
        }
    }
    // Every entry libzip reads under a plain name of its own is written.
    for (const WholeEntry* entry : stated) {
        const QByteArray& name = entry->name;
        // Names that clash are not demanded: two entries "a/b" fail the count, and an "a" beside
        // "a/b" is among the folders.
        if (!entry->read || entry->link || !plain(name) || byName.count(name) != 1 || folders.contains(name)
            || written.contains(name))
            continue;
        // Becomes true when an entry bears the name of a folder above this one, as "a" does for
        // "a/b".
        bool underAFile = false;
        for (qsizetype at = name.indexOf('/'); at >= 0 && !underAFile; at = name.indexOf('/', at + 1))
            underAFile = byName.contains(name.left(at));
        if (!underAFile)
            return "libzip reads " + name + ", which the layer did not write" + results;
    }
    return {};
}

} // namespace zipcompare
