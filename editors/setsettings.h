#pragma once

#include "core/records.h"
#include "core/views.h"
#include "destinations.h"
#include "schedule.h"
#include "timestamps.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

// What the settings dialog shows of a loaded set and the set text its Apply writes.
// Widget-free: the dialog puts Pages into its controls, reads them back into Pages and has
// BuildText make the text to save. Failures throw VbError; nothing here keeps state.
namespace setsettings {

// The values of the dialog's pages.
struct Pages {
    std::vector<SourceNode> sources; // tvBackupList in order, ticked or not
    QByteArray include;              // txtIncludeMasks
    QByteArray exclude;              // txtExcludeMasks
    bool excludeFolders = true;      // chkToFolders
    QList<destinations::Row> rows;   // lvDestinations in order
    int rotation = 0;                // selected optRotation (RotationType - 1)
    int backupType = 0;              // selected optBackupType
    bool timestamps = false;         // chkTimestamps
    timestamps::LabelTexts labels;   // the hidden timestamp labels
    int compression = 0;             // selected optCompressionType
    int protection = 0;              // cmbProtection's index
    QByteArray password;             // txtBFPassword (and txtBFConfirmation)
    QByteArray zipName;              // txtZIPName
    schedule::PageState schedule;    // the schedule page
};

// The pages for the loaded set `set` with its text `setText` (CurrentSetText) and its FILES
// lines `files` (globalfiles), at `now`. Every stored source comes back ticked; the hidden
// timestamp labels take the texts of the set's TIMESTAMP section (which the loader reads
// only when timestamps are on), the record's values for keys the section lacks; each destination slot 1 to DestCount
// gives one row (an FTP row holds the password scrambled once; a file that stored it plain, as older files did, gives
// the same row); a kept version count below 1 shows as 1. A stored value the controls cannot show (RotationType other
// than 1 or 2, Compression outside 0 to 2, ProtectData other than 0 or 1, BackupType other than 0 or 1) throws VbError
// 380 naming the key and the value, before anything is filled.
Pages PagesOf(const BackupSetRecord& set, const QByteArray& setText, const QByteArrayList& files, const QDateTime& now);

// The keys Apply rewrites and their values, in the order they are written.
std::vector<std::pair<QByteArray, QByteArray>> KeyValues(const Pages& pages);

// The set text Apply saves, made from fileText, the set file as it is now: the part before
// FILES with the keys of KeyValues replaced (a key the text lacks stays missing), then FILES
// from the ticked sources (a source keeps the date and size that fileText's FILES line of
// the same path carries), VERSIONS as fileText holds them, and one DEST section per row.
// Throws VbError 5 without building anything when fileText has no intact FILES section
// (missing, not closed, or with versions or destinations in front of it) or a VERSIONS
// section that is not closed, when there are more than 30 rows, or when a value, a source
// path or a destination field cannot be stored in the file's lines.
QByteArray BuildText(const QByteArray& fileText, const Pages& pages);

} // namespace setsettings
