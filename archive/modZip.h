#pragma once

#include "platform/sourceread.h"

#include <QByteArray>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The bridge from clsZipFiles to the ZIP layer: fills the archive options, calls the layer
// and collects the messages it prints. One archive at a time (ZipMessageText is shared).
namespace modZip {

// The messages printed during the most recent VBZip call, one byte per character. Once
// they pass kKeptMessageBytes, an entry's progress line ("  adding: ", "updating: ") takes
// the place of the progress line before it: an archive of many files keeps its first lines,
// every warning and its last line, not a line per file.
extern QByteArray ZipMessageText;
inline constexpr qsizetype kKeptMessageBytes = 64 * 1024;

// The files (or folders) the most recent VBZip call left out, each with its reason.
extern std::vector<std::pair<QByteArray, QByteArray>> ZipNotRead;
// The files the most recent VBZip call stored while they changed or grew, each with how its
// reading ended.
extern std::vector<std::pair<QByteArray, platform::ReadingEnd>> ZipChanged;

// The option switches VBZip passes on (1 on, 0 off). The layer offers recursion, update,
// no folder entries, names without folders, quiet and verbose; any other switch set to 1
// makes VBZip answer platform::ZipBadOptions without writing anything.
struct ZipSwitches {
    int16_t encrypt = 0;          // encrypt the entries
    int16_t systemFiles = 0;      // include system and hidden files
    int16_t noDirEntries = 0;     // add no folder entries
    int16_t verbose = 0;          // verbose messages
    int16_t quiet = 0;            // quiet
    int16_t crlfToLf = 0;         // translate CR LF to LF
    int16_t lfToCrlf = 0;         // translate LF to CR LF
    int16_t junkPaths = 0;        // store names without their folders
    int16_t recurse = 0;          // recurse into subfolders
    int16_t append = 0;           // append to the archive
    int16_t shortNames = 0;       // force short names
    int16_t moveFiles = 0;        // delete each source after packing it
    int16_t deleteEntries = 0;    // delete the named entries from the archive
    int16_t update = 0;           // update: replace only newer files
    int16_t freshen = 0;          // freshen
    int16_t readChangedAgain = 0; // write the archive again when a file changed while it was read
};

// Empties ZipMessageText, then archives the first count names into sZipFile with the
// switches, deflating at level 6 (Info-ZIP's default), relative names taken below rootDir. Returns
// the layer's result: 0 when the archive was written, any other value a failure. The
// event loop runs while it works; CancelRequested stops it (platform::ZipAborted).
int32_t VBZip(int32_t count, const QByteArray& sZipFile, std::span<const QByteArray> names, const ZipSwitches& switches,
    const QByteArray& rootDir);

// The layer's print callback: appends the buffer's text (up to its first NUL, at most
// length + 1 bytes, never beyond its 4097 bytes) to ZipMessageText as said there, lets the
// event loop run and answers 0. Failures inside are ignored.
int32_t ZipPrintCallback(const char* buffer, int32_t length);

// The password callback of the zip interface: does nothing and answers 1. Nothing asks
// for a password, since entries are never encrypted.
int32_t ZipNoOpCallback(char* password, int32_t size, const char* prompt, const char* entryName);

// The comment callback of the zip interface: answers the buffer unchanged. Nothing asks
// for an archive comment.
QByteArray ZipBufferCallback(const QByteArray& buffer);

} // namespace modZip
