#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <cstdint>

#include "core/eventlog.h" // LogEvent and RemoveChars belong to modGeneral too

// The backup-set store: the only ways the program saves a set file, changes a set's text
// and reads values out of it. A set's text (normally CurrentSetText) is handled whole;
// the updaters return a new text, SaveProject stores it. Nothing here keeps state.
//
// Every updater leaves the text as it was when it fails, and reports the failure through
// the error framework. Values that would break the file's lines or fields are refused
// before anything changes: CR or LF in any value, TAB in a FILES path, "|" in a field of
// a version line, a password whose scrambled form holds CR, LF, TAB or "|". A set name
// that is empty, "." or "..", or holds "/" or NUL is refused wherever a path is built.
namespace modGeneral {

// Stores strData as data/<ProjectName>.sbd. An existing file is first copied to
// "<name>.sbd.bak". A trailing CR LF is removed from strData (the caller's text too) and
// one is written after it. The file is replaced atomically and made 0600; an empty text
// is refused. Failures throw VbError: the old file then stays as it was.
void SaveProject(const QByteArray& ProjectName, QByteArray& strData);

// sText with the line of key sTag (first line that starts with "sTag=", outside FILES and
// VERSIONS) changed to "sTag=sValue"; the line ends at its first CR or LF, which stays.
// A missing key is not added, except "Duration", which becomes the last line of STATS
// (then sText itself is changed as well); a STATS section that runs into another section
// is refused.
QByteArray ReplaceValue(QByteArray& sText, const QByteArray& sTag, const QByteArray& sValue);

// sText with the FILES line of path sFile changed to the path, TAB, lDate, TAB, lSize,
// numbers in their general form. Only a line whose path is exactly sFile is taken.
QByteArray ReplaceFileValue(const QByteArray& sText, const QByteArray& sFile, double lDate, double lSize);

// sText with sVersion as the first line of VERSIONS. Before that, the first element of
// arrVersions that names the same stored place is deleted from the text (DeleteVersion):
// for "LAN" lines the same folder and archive path (fields 1 and 2), for "FTP" lines the
// same host, port, remote folder and archive path (fields 3 to 6). sText is changed in
// place by that deletion.
QByteArray AddVersion(QByteArray& sText, const QByteArray& sVersion, const QByteArrayList& arrVersions);

// sText without the VERSIONS lines equal to sVersion; the first element of globalVersions
// equal to it is blanked.
QByteArray DeleteVersion(const QByteArray& sText, const QByteArray& sVersion);

// The value of key Item: the rest of the first line of FromText that starts with
// "Item=", up to the first CR or LF; empty when there is no such line or no line end follows.
// Callers pass the section the key belongs to.
QByteArray ExtractItem(const QByteArray& FromText, const QByteArray& Item);

// The VERSIONS block of the set file at path: "<VERSIONS>", the version lines, an empty
// line and "</VERSIONS>", each but the last followed by CR LF. Empty when the file is
// missing, unreadable or has no VERSIONS section; a VERSIONS section without its closing
// tag (before the end or the next section's tag) is reported through the error framework
// and also gives nothing.
QByteArray ReadVersions(const QByteArray& path);

// Creates data/<NewSet.ItemName>.sbd from NewSet and the ticked nodes of the wizard's
// source tree, with Status "Never ran"; replaces an existing file without a ".bak" copy.
// The text is built and checked before anything is written. Failures throw VbError; a
// DestCount above 30 lets the slot's std::out_of_range pass (error 9 to the handler).
void WriteProject();

// After one destination of a run: records the outcome in CurrentSetText. Always sets Ran,
// LastRunTime, Status and (when duration is not empty) Duration; after a success (sStatus
// ending in "SUCCESS" in any case) also LastFolder, CurrentDestination, the date and size
// of every source in FILES, and for a folder or FTP destination a new version line whose
// size is storedBytes, what this destination stored in this run. Line breaks in sStatus
// become blanks. A failure is reported through the error framework; the updates made
// before it stay in CurrentSetText.
void ReplaceProjectValues(const QByteArray& sStatus, const QByteArray& duration, uint64_t storedBytes);

// Shows the outcome in the main window's selected set row and reloads its file list from
// the saved set file. Throws VbError when the set file cannot be read.
void RefreshSetRow(const QByteArray& sStatus, const QByteArray& duration);

// The total size in bytes of the files below a folder, and the folder's last-change date
// value. A "/" is appended to the caller's path when missing. A folder that does not
// exist gives -1 / 367 (1 January 1901); any other failure also shows a critical box
// titled "Error: " and the number (never blocking in unattended runs) and gives the same.
double GetFolderSize(QByteArray& path);
double GetFolderDate(QByteArray& path);

} // namespace modGeneral
