#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>

class cUnzip;

// The option record handed to the ZIP layer for one listing or extraction: fifteen
// switches (1 on, 0 off; the message level as a number) and two texts.
struct UnzipControl {
    int32_t onlyNewer = 0;         // extract only newer files
    int32_t spaceToUnderscore = 0; // blanks in names become "_"
    int32_t promptOverwrite = 0;   // ask (OverwritePrompt) before replacing
    int32_t messageLevel = 0;      // quiet level
    int32_t toStdout = 0;          // always 0
    int32_t test = 0;              // test the archive
    int32_t list = 0;              // list instead of extract
    int32_t freshen = 0;           // always 0
    int32_t showComment = 0;       // always 0
    int32_t folderNames = 0;       // recreate the entries' folders
    int32_t overwrite = 0;         // replace existing files
    int32_t convertLineEnds = 0;   // convert line ends of text entries
    int32_t infoMode = 0;          // always 0
    int32_t caseSwitch = 0;        // include names compare case-sensitively
    int32_t privileges = 0;        // always 0
    QByteArray zipFile;            // the archive
    QByteArray extractFolder;      // the folder that receives the entries
};

// The bridge from cUnzip to the ZIP layer: calls it with an object's options and name
// lists and turns the layer's callbacks into that object's events and directory entries.
// One call at a time (CurrentUnzip and PasswordDeclined are shared).
namespace mUnzip {

extern cUnzip* CurrentUnzip;  // the object whose call runs (kept after the call; cleared when it goes)
extern bool PasswordDeclined; // the holder gave no password during this call

constexpr int32_t kMaxListNames = 1023; // names an include or exclude list holds

// Calls the layer for object with its options and the first includeCount / excludeCount
// names of the lists ("/"-separated entry names). Returns the layer's result, 0 when
// nothing went wrong. A list over 1023 names raises error 9 before anything happens; any
// failure is raised again with the source "<program>.VBUnzip" after CurrentUnzip is cleared.
int32_t VBUnzip(cUnzip& object, const UnzipControl& options, int32_t includeCount,
    const std::vector<QByteArray>& includeNames, int32_t excludeCount, const std::vector<QByteArray>& excludeNames);

// Splits an entry path (cut at its first NUL) at its last "/" into folder and name, turning
// every "/" into "\"; without "/" both stay as they are.
void SplitZipPath(QByteArray& path, QByteArray& folder);
// Turns every `from` in text into `to`; returns the index of the last one turned, -1 when none.
qsizetype ReplaceChar(QByteArray& text, char from, char to);

// The ZIP layer's callbacks during a call: they turn into CurrentUnzip's events and
// directory entries.
int32_t UnzipReplaceCallback(const QByteArray& fileName);
int32_t UnzipPasswordCallback(char* buffer, int32_t size, const QByteArray& prompt, const QByteArray& entryName);
void UnzipMessageCallback(int64_t size, int64_t packedSize, int32_t factor, int32_t month, int32_t day, int32_t year,
    int32_t hour, int32_t minute, char flag, const QByteArray& fileName, const QByteArray& method, uint32_t crc,
    char encryption);
int32_t UnzipPrintCallback(const char* text, int32_t length);
int32_t UnzipServiceCallback(const QByteArray& entryName, int32_t number);

} // namespace mUnzip
