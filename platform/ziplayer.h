#pragma once

#include "platform/sourceread.h"

#include <QByteArray>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <sys/stat.h>
#include <vector>

// The program's ZIP layer on libzip: what the archive maker (modZip) and the archive
// reader (mUnzip) need of a zip and an unzip component. Paths and entry names are bytes
// (Linux file names, UTF-8 where they are text). Both operations block the calling thread
// until they end; the caller keeps its event loop going through the callbacks, which are
// all called on the calling thread. The layer's code is a module of its own (zipmodule.h),
// loaded on the first call: where it cannot load, every call throws std::runtime_error
// saying why.
namespace platform {

// ---------------------------------------------------------------- archiving

// Result codes of zipArchive; 0 means the archive was written with every file.
enum ZipResultCode : int32_t {
    ZipOk = 0,
    ZipBadArchive = 3,    // update: the existing archive cannot be read
    ZipAborted = 9,       // keepGoing() answered false; no new archive was left behind
    ZipNothingToDo = 12,  // the list named nothing that could be archived
    ZipWriteFailed = 14,  // the archive could not be written or put in place
    ZipCreateFailed = 15, // the archive could not be created
    ZipBadOptions = 16,   // an option the layer does not offer was asked for
    ZipFileNotRead = 18,  // a listed file could not be read; the others were archived
};

struct ZipArchiveOptions {
    bool recurse = false;      // a folder in the list brings everything below it
    bool update = false;       // keep the existing archive; replace entries whose file is newer, add new ones
    bool junkPaths = false;    // entries named by the file name alone
    bool noDirEntries = false; // folders give no entry of their own
    bool verbose = false;      // also name each entry's compression result
    bool quiet = false;        // print only warnings and errors
    int level = 6;             // deflate level 1..9 (6 is Info-ZIP's default); any other gives ZipBadOptions
    QByteArray rootDir;        // base folder of relative names ("\" or empty: "/")
    // A file found changed when its last byte was read has the archive written again, up to
    // kSourceReadings times in all (an archive of one file, which takes its file again cheaply).
    bool readChangedAgain = false;
};

struct ZipCallbacks {
    // One message line ending in LF, at most 4096 bytes, NUL-terminated in a 4097-byte
    // buffer; length is the text's length.
    std::function<void(const char* buffer, int32_t length)> print;
    // Called often while data is read and compressed (at least once per file and per
    // block); the caller lets its event loop run and answers false to stop.
    std::function<bool()> keepGoing;
    // A listed file or folder that is not in the archive, and why (the errno's text):
    // called once for every warning that gives ZipFileNotRead.
    std::function<void(const QByteArray& path, const QByteArray& reason)> notRead;
    // A file the archive holds as it was read while it changed (Changed), or whose first bytes it
    // holds as they stood when read while it grew (Grew), with the size its reading began with:
    // called once the archive is in place.
    std::function<void(const QByteArray& path, const ReadingEnd& reading)> changed;
};

// Writes the archive at archivePath from the files (or, with recurse, folders) named, in list
// order; without recurse a name is a file's, and a folder there is not a regular file.
// Entry names are the absolute path without its leading "/", "/" separated, flagged UTF-8
// when not ASCII; names equal byte for byte are stored once. Files are deflated, with
// their modification time (DOS time and the extended timestamp field) and permissions.
// The archive is written to a temporary file beside it and renamed into place, so an
// existing archive is replaced whole (or, with update, rewritten) and a failure or a stop
// leaves the previous state. A listed file that cannot be read is reported through print
// and gives ZipFileNotRead while the others are archived: one whose reading fails while the
// archive is written is left out, the archive then written once more from the other entries
// copied as stored, whatever the number of such files. Each file is read through a
// SourceReader up to the size it had when its entry began; one found changed is stored as
// read (or read again, see readChangedAgain) and reported through changed. Returns a
// ZipResultCode. An
// exception thrown by a callback reaches the caller once nothing is left behind.
int32_t zipArchive(const QByteArray& archivePath, std::span<const QByteArray> names, const ZipArchiveOptions& options,
    const ZipCallbacks& callbacks);

// Writes the archive at archivePath anew from every entry of the archive base and those
// entries of the archive older that base lacks and take answers true for (by entry name),
// each copied as stored: its compressed data, time, mode and extra fields as they are, nothing
// compressed again. Written beside and renamed into place, so a failure or a stop leaves what
// was there. Returns a ZipResultCode: ZipBadArchive when base or older cannot be read.
int32_t zipCarry(const QByteArray& archivePath, const QByteArray& base, const QByteArray& older,
    const std::function<bool(const QByteArray& entry)>& take, const ZipCallbacks& callbacks);

// ---------------------------------------------------------------- extraction

// Result codes of unzipArchive; 0 means every entry asked for was extracted (or tested).
enum UnzipResultCode : int32_t {
    UnzipOk = 0,
    UnzipNotAll = 1,       // an entry was refused or skipped (unsafe name, link, existing file)
    UnzipBadEntry = 2,     // an entry's data is damaged (CRC error, truncated archive)
    UnzipWriteFailed = 3,  // a file or folder could not be written
    UnzipNoArchive = 9,    // no archive at the path, or not a ZIP archive
    UnzipNoMatch = 11,     // a name of the include list matched no entry
    UnzipDiskFull = 50,    // the disk filled up; extraction stopped
    UnzipAborted = 80,     // stopped by the service callback or keepGoing()
    UnzipUnsupported = 81, // a compression or encryption method the layer cannot read
    UnzipBadPassword = 82, // an encrypted entry without a working password
};

// Answers of the replace callback.
enum UnzipReplaceAnswer : int32_t {
    UnzipReplaceNo = 100,   // keep the existing file (also any unknown answer)
    UnzipReplaceYes = 102,  // replace this file
    UnzipReplaceAll = 103,  // replace this and every further file
    UnzipReplaceNone = 104, // keep this and every further file
};

struct UnzipOptions {
    QByteArray archive;             // path of the archive
    QByteArray folder;              // extraction folder; made when missing; empty: the current folder
    bool list = false;              // report each entry through the message callback, extract nothing
    bool test = false;              // read and check every entry, write nothing
    bool useFolderNames = false;    // recreate the entries' folders below the folder
    bool overwrite = false;         // replace existing files without asking
    bool promptOverwrite = false;   // ask the replace callback before replacing
    bool onlyNewer = false;         // write an entry only when the file is missing or older
    bool spaceToUnderscore = false; // blanks in the written names become "_"
    bool convertLineEnds = false;   // CR LF becomes LF in text entries (no NUL in their first block)
    bool caseSensitive = false;     // include and exclude names compare case-sensitively
    int32_t messageLevel = 0;       // 0: a line per entry; 1: warnings and errors; 2 and more: errors only
};

struct UnzipCallbacks {
    std::function<void(const char* text, int32_t length)> print; // one message line ending in LF
    // An existing file is about to be replaced (promptOverwrite); answers an UnzipReplaceAnswer.
    std::function<int32_t(const QByteArray& name)> replace;
    // An encrypted entry needs a password: copy it into buffer (size bytes) and answer 0,
    // or answer 1 to give none.
    std::function<int32_t(char* buffer, int32_t size, const QByteArray& prompt, const QByteArray& entry)> password;
    // list mode: once per entry: sizes, compression factor in percent, month, day, year,
    // hour, minute, a flag character, "/"-separated name, method text, CRC, 'E' when encrypted.
    std::function<void(int64_t size, int64_t packedSize, int32_t factor, int32_t month, int32_t day, int32_t year,
        int32_t hour, int32_t minute, char flag, const QByteArray& name, const QByteArray& method, uint32_t crc,
        char encryption)>
        message;
    // Before each entry is written: the entry name and its length; non-zero stops.
    std::function<int32_t(const QByteArray& name, int32_t length)> service;
    // Called per entry and per data block; the caller lets its event loop run, false stops.
    std::function<bool()> keepGoing;
    // Each temporary file the extraction creates, right after its creation and before anything
    // is written to it: its path below the folder ("/"-separated) and its status (device and
    // inode). An exception it throws removes the file and reaches the caller.
    std::function<void(const QByteArray& path, const struct stat& status)> created;
    // The source bits of a folder the extraction makes ("/"-separated path below the folder);
    // none: not known. Unset, a folder entry of the archive gives them, where there is one.
    std::function<std::optional<mode_t>(const QByteArray& path)> folderMode;
};

// Lists, tests or extracts the archive's entries: those named in include (all when it is
// empty), less those named in exclude; names compare whole, "/"-separated, and an include
// name that matches no entry is reported. Extraction
// never writes outside the folder: absolute names, "..", paths through existing links and,
// in names made on other systems than Unix, drive letters and backslashes are refused and
// reported (on Unix they are plain name bytes), link entries are not created,
// existing files are kept unless the options say otherwise. Each file is written to a
// temporary name and renamed, with its modification time. Names without the UTF-8 flag
// are taken as code page 437 unless the archive was made on Unix (then as raw bytes).
// Returns the worst UnzipResultCode met. An exception thrown by a callback reaches the
// caller once the file it interrupted is removed.
int32_t unzipArchive(const std::vector<QByteArray>& include, const std::vector<QByteArray>& exclude,
    const UnzipOptions& options, const UnzipCallbacks& callbacks);

// The layer's version: that of the libzip it runs on.
struct ZipLayerVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    QByteArray betaText;    // empty for a release
    QByteArray libraryText; // libzip's version text
};
ZipLayerVersion zipLayerVersion();

// Loads the layer's module, where it is not loaded yet, on this thread, which must be the main
// thread: a caller that runs the layer on another thread (a call through the share gateway,
// platform/leavable.h) loads it first. Throws as the calls do where it cannot load.
void loadZipLayer();

} // namespace platform
