#pragma once

#include "core/records.h"
#include "core/views.h"
#include "destinations.h"
#include "schedule.h"
#include "timestamps.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <utility>
#include <vector>

// What the settings dialog shows of a loaded set and what its Apply hands the set file's
// writer. Widget-free: the dialog puts Pages into its controls, reads them back into Pages
// and turns them into the changed set. Failures throw VbError; nothing here keeps state.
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

// What Apply hands the set file's writer (setfile::WriteSettings): the set as the pages
// leave it, in the fields the dialog owns (the timestamp labels read as numbers, a label
// that shows none keeping the record's start value), and the ticked sources in order.
// SetOf throws VbError 5 for more than 30 destination rows.
BackupSetRecord SetOf(const Pages& pages);
QByteArrayList SourcesOf(const Pages& pages);
// The timestamp labels' texts by the keys they are written to (setfile::WriteSettings's
// asShown): what the file held for a value the dialog did not change, whatever it reads as.
QHash<QByteArray, QByteArray> ShownTexts(const Pages& pages);

} // namespace setsettings
