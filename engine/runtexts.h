#pragma once

#include "core/clsdirsearch.h"
#include "core/records.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

// The rules of a backup run that turn set values and outcomes into texts and paths; no
// state, no files.
namespace runtexts {

// The search masks of a set's Include text for clsdirsearch: the masks of masks::SplitList
// (blanks inside a mask kept, "My Report*.doc") joined by "|". An Include without a mask
// searches "*.*".
QByteArray IncludeSearchMasks(const QByteArray& include);

// The next step of the progress dots on the status text: "..." removed, else ".." made
// "...", else "." made "..", else "." appended.
QString ProgressDots(QString status);

// A run's duration as "h:mm:ss" (hours without a leading zero).
QByteArray DurationText(int64_t msecs);

// The relative form of a source path: the absolute path without its leading "/".
QByteArray RelativePath(const QByteArray& sourcePath);

// The remote folder of a source path below the destination's folder: the folders of its
// relative form, "/"-separated, without a leading or trailing "/"; "" for a file in "/".
QByteArray RemoteFolder(const QByteArray& sourcePath);

// The name a source file is stored under with compression 0 or 2: its own name, then
// ".zip" for an archive per file (compression 2), then ".bf" when encrypted.
QByteArray StoredName(const QByteArray& name, int compression, bool encrypted);

// Why a file of that stored name cannot be stored (the file system holds names of at most
// NAME_MAX bytes), or "" when it can.
QString StoredNameRefusal(const QByteArray& name, int compression, bool encrypted);

// The upload progress text: the rounded percentage and "% Uploaded.", or the byte count and
// " Bytes Uploaded" when the size is not known (0).
QString UploadProgress(int64_t bytes, int64_t size);

// One destination of a run and how it ended.
struct DestinationOutcome {
    int number = 0;   // position in the set, from 1
    int16_t type = 0; // 1 folder, 2 FTP, 3 e-mail
    bool ok = false;
    bool incomplete = false; // ok, but without the files the run left out
    QString reason;          // why it failed; "" when ok
};

// A selected file the run could not store (or a source it found missing), and why.
struct LeftOut {
    QByteArray path;
    QString reason;
    bool source = false; // path is a missing source, not a file
};

// Why the run cannot honour the set's values, naming the key ("The set's Compression=7
// cannot be used: it must be 0, 1 or 2"); "" when it can.
QString RefusedValue(const BackupSetRecord& set);

// A file name as texts show it: its line breaks written "\n" and "\r".
QString ShownName(const QByteArray& path);

// The log line of an entry inside a source that is neither a file nor a folder, which the
// run passes over: "Link not followed (No such file or directory): "/a/b"", "Link to a
// socket not followed: "/a/s"", "Named pipe not backed up: "/a/p"".
QString PassedOverText(const clsdirsearch::OtherEntry& entry);

// The first few of items (at most kNamedInStatus, and no more than about kNamedBudget
// characters; a longer first item is cut in its middle) joined by "; ", followed by
// " and N more (named in the log)" when some were not named. Status lines stay readable
// however many items there are; the log names every one.
inline constexpr int kNamedInStatus = 5;
inline constexpr int kNamedBudget = 2000;
QString FirstFew(const QStringList& items);

// The texts that are not empty as sentences: each but the last ended with "." (unless it ends
// with a mark of its own: ". ! ?") and a blank.
QString Sentences(const QStringList& texts);

// The sources and the files a run left out, the first few of each named (FirstFew): "1 source
// left out: /media/usb (…)", "2 sources left out: …", "2 file(s) left out: /a (Permission
// denied); /b (No such file or directory)", both as Sentences; "" for none.
QString LeftOutText(const std::vector<LeftOut>& leftOut);

// The files a run stored while they changed (path and how, as a LeftOut holds them), the
// first few named: "1 file(s) changed while read: /a (changed while it was read)"; "" for none.
QString ChangedText(const std::vector<LeftOut>& changed);

// The listed files a run found gone before it read them, the first few named: "2 file(s) gone
// before they were read: /a; /b"; "" for none.
QString GoneText(const std::vector<QByteArray>& gone);

// Why a file is left out whose name folds onto another of the same run at a destination, and
// what to do about it.
inline const QString kFoldedNameText = QStringLiteral(
    "another file of this run has this name on this disk, which does not tell upper and lower "
    "case apart: rename one of the two, or back up to a disk that tells case apart");

// Why a destination's disk refused name, from the errno a write of it met there: EEXIST
// (a name taken in a folder of this run: kFoldedNameText), or ENOENT or EINVAL for a name
// holding a character FAT and exFAT disks refuse; "" for any other.
QString NameRefusal(int error, const QByteArray& name);

// The most characters the destinations' failure reasons take together in one Status, so that
// the Status of thirty failed destinations, with the left-out files' text, stays far below
// what a set file's line may hold (32 767 characters); the log names every file.
inline constexpr qsizetype kReasonsBudget = 12000;

// The failure text of destination `current` (type 0 / number 0: no destination was being
// processed), after the notes on the destinations of this run before it, each with its real
// result and a failed one with its reason: "(Destination1 LAN = Success) (Destination2 FTP =
// FAILURE) Could not connect to host ". The destination's
// own text is "(DestinationN FTP = FAILURE)" followed by a blank and reason when there is
// one, or "... = CANCELLED)" when there is no reason and the run was cancelled. Outside the
// destinations it is reason, or "(CANCELLED)" for a cancel without a reason. When the reasons
// named together are longer than kReasonsBudget, each is cut to an equal share of it, its
// beginning kept (the count of its files and where they went) and "... (the rest in the
// log)" appended.
QString FailureText(const std::vector<DestinationOutcome>& earlier, const DestinationOutcome& current, bool cancelled,
    const QString& reason);

// The status a successful destination writes: "Success", or when it is incomplete or a
// destination before it in this run failed or was incomplete, "FAILURE " and the notes on
// every destination so far ("(Destination1 LAN = INCOMPLETE)" for an incomplete one, a
// failed one followed by its reason, cut as FailureText cuts them).
QString SuccessText(const std::vector<DestinationOutcome>& earlier, const DestinationOutcome& current);

} // namespace runtexts
