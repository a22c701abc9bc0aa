#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <optional>

#include "core/records.h"
#include "core/versionline.h"

// modGeneral: the backup-set store, the event log, the path helpers, the Base64 encoder
// of the SMTP login and the notification-settings reader.
//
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

// The version line a run writes for the destination it is at (set's Run* fields): every
// field but its date and size.
VersionLine RunVersion(const BackupSetRecord& set);
// The same with the run's date (now) and storedBytes, what it stored there, as its size in
// kilobytes: the line that names what the run stored (written by keptversion).
VersionLine RunVersion(const BackupSetRecord& set, uint64_t storedBytes);

// The end of a run in a set's text: its Status (line breaks become blanks), LastRunTime and,
// when given, its Duration (an empty one where how long the run took is unknown). Failures are
// reported through the error framework; the keys written before one stay written.
void WriteRunEnd(QByteArray& setText, const QByteArray& status, const QByteArray& lastRunTime,
    const std::optional<QByteArray>& duration);

// sText with sVersion as the first line of VERSIONS. Before that, the first element of
// arrVersions that names the same stored place is deleted from the text (DeleteVersion):
// for "LAN" lines the same folder and archive path (fields 1 and 2), for "FTP" lines the
// same host, port, remote folder and archive path (fields 3 to 6). sText is changed in
// place by that deletion.
QByteArray AddVersion(QByteArray& sText, const QByteArray& sVersion, const QByteArrayList& arrVersions);

// sText without the VERSIONS lines equal to sVersion; the first element of globalVersions
// equal to it is blanked.
QByteArray DeleteVersion(const QByteArray& sText, const QByteArray& sVersion);
// The same for every line of versions, in one pass over the text and over globalVersions.
QByteArray DeleteVersions(const QByteArray& sText, const QSet<QByteArray>& versions);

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

// After one destination of a run: records the outcome in CurrentSetText. Always sets Ran and
// the run's end (WriteRunEnd: now, and Duration when duration is not empty); after a success
// (sStatus ending in "SUCCESS" in any case) also LastFolder, CurrentDestination and the date
// and size of every source in FILES. The version line is keptversion's. A failure is
// reported through the error framework; the updates made before it stay in CurrentSetText.
// True when sStatus was taken as a success.
bool ReplaceProjectValues(const QByteArray& sStatus, const QByteArray& duration);
// The same for a run that works on its own copy of the set: set and setText take the places
// of CurrentSet and CurrentSetText. The sources' date and size are left to
// ReplaceSourceFacts: a run writes them once, after its last destination (one inside a
// source changes that source's size).
bool ReplaceProjectValues(const BackupSetRecord& set, QByteArray& setText, const QByteArray& sStatus,
    const QByteArray& duration);
// Writes the date and size of every source of files (the set's FILES lines) into setText's
// FILES lines: a file's own, a folder's GetFolderDate and GetFolderSize. A folder's size
// that the run's listing measured (folderSizes, by the path of its FILES line) is taken as
// it stands. A source that is gone keeps the facts it had. A failure is reported through
// the error framework.
void ReplaceSourceFacts(QByteArray& setText, const QByteArrayList& files,
    const QHash<QByteArray, uint64_t>& folderSizes);

// Shows the outcome in the main window's selected set row and reloads its file list from
// the saved set file. Throws VbError when the set file cannot be read.
void RefreshSetRow(const QByteArray& sStatus, const QByteArray& duration);
void RefreshSetRow(const BackupSetRecord& set, const QByteArray& sStatus, const QByteArray& duration,
    bool stopped = false); // for set

// The total size in bytes of the files below a folder, and the folder's last-change date
// value. A "/" is appended to the caller's path when missing. A folder that does not
// exist gives -1 / 367 (1 January 1901); the size passes over the folders below that cannot
// be read, and is -1 for a folder that cannot be read itself, without a box; any other
// failure also shows a critical box titled "Error: " and the number (never blocking in
// unattended runs) and gives the same.
double GetFolderSize(QByteArray& path);
double GetFolderDate(QByteArray& path);

// The event log status.log in the base folder: one line per event, "dd/mm/yyyy hh:mm:ss "
// and the text, ended by CR LF, appended while LoggingEnabled is true, whatever the
// text holds. Failures are reported through the error framework and lose only that line.

void LogEvent(const QByteArray& strData);
void LogEvent(const QString& strData);
void LogEvent(const char* strData); // a literal text, taken as its bytes

// While one lives (a backup run holds one), LogEvent keeps status.log open and hands its
// lines to a thread of the log's own, which writes the lines that come within a few
// milliseconds in one write (a killed program loses at most its last 100 ms of lines; the
// lines keep their order). Before each write a log removed or replaced meanwhile is opened
// again (in the base folder of that moment). A write that fails loses its lines and is
// reported with the next line. The last one to end, or the program's exit, writes out what
// waits and closes the log.
class KeptLog
{
public:
    KeptLog();
    ~KeptLog();
    KeptLog(const KeptLog&) = delete;
    KeptLog& operator=(const KeptLog&) = delete;
};

// The text with NUL characters removed and each CR LF pair replaced by one blank; a lone
// CR or LF stays.
QByteArray RemoveChars(const QByteArray& strText);

// Path helpers shared by the backup run, the restore chain and the main window. Paths
// are bytes; local paths use "/", and so do remote (FTP) paths.

// The part after the last "/" (the whole text when there is none; "" after a trailing
// "/"). Reports its failures through the error framework.
QByteArray Basename(const QByteArray& FullName);

// The part before the last "/" ("" when there is none): "/x/y" gives "/x", "/x" gives "".
QByteArray Basedir(const QByteArray& FullName);

// "/" followed by every "/"-part but the last, each after a "/": "dir/sub/file" gives
// "/dir/sub", "file" gives "/", "/a/b/c" gives "//a/b". Never empty.
QByteArray FtpParentFolder(const QByteArray& path);

// Deletes the folder (one trailing "/" dropped) with everything in it, read-only entries
// included, and answers true when it is gone. Symbolic links inside are removed, never
// followed; a folder argument that is itself a link, that is missing, or that is "/", the
// user's home, the base folder or a folder holding one of them is left alone: false.
// Failures inside are ignored (the deletion goes on) and make the answer false.
bool DeleteFolder(const QByteArray& folder);

// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding) for the SMTP login. Each input
// byte is one character. The six-bit groups are reached through texts of binary digits
// ("0"/"1", most significant first), which is ample for user names and passwords.
// Nothing here catches a failure; it reaches the caller.

// The Base64 text of strText; with lineLength >= 1, CR LF after every lineLength
// characters, except where only one character would follow the break.
QByteArray Base64Encode(const QByteArray& strText, int16_t lineLength = 0);

// Binary digits of value without leading zeros; "0" for 0 (5 gives "101").
QByteArray ByteToBinary(uint32_t value);

// The value of a binary-digit text (the last digit counts 1).
uint32_t BinaryToNumber(const QByteArray& binary);

// Pads b1, b2, b3 to eight digits each and cuts the 24 digits into four six-digit groups.
void SplitSixBitGroups(const QByteArray& b1, const QByteArray& b2, const QByteArray& b3, QByteArray& g1, QByteArray& g2,
    QByteArray& g3, QByteArray& g4);

// The notification settings: read at start-up from the key
// "Software\<company>\<product>\Settings" of the current user (HKEY_CURRENT_USER of the
// registry stand-in) into the notification globals of core/globals.h. Nothing writes
// these values and nothing reads the globals afterwards; the reader keeps their names,
// types and defaults.

// Fills UseNotification ... smtpPriority. A missing or empty value leaves its global as it
// is, except NotificationSubject (product name + " Notification"), NotificationBody
// (DefaultNotificationBody), SMTPPort ("25"), smtpEncoding (0) and smtpPriority (1).
// A value that does not convert to its global's type (a flag that is no truth value, a
// number out of the 16-bit range) leaves that global as it is; the load goes on.
void LoadNotificationSettings();

// The default body text, naming the product; $ITEMNAME$, $RUNTIME$ and $LASTRESULT$ stand
// for the set, its start time and its last result.
QString DefaultNotificationBody(const QString& product);

} // namespace modGeneral
