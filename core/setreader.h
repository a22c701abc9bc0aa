#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QByteArrayList>
#include <optional>

// Reads a set file's text into a fresh record and the lists the main window keeps beside
// it. Nothing global is touched: the caller makes the result the loaded set in one step,
// so a text that fails to read leaves nothing half-filled anywhere.
namespace setreader {

struct LoadedSet {
    BackupSetRecord record;                 // every field not stored in the file keeps its start value
    QByteArray text;                        // the whole text (CurrentSetText)
    QByteArrayList files;                   // FILES split at CR LF: first and last element empty
    std::optional<QByteArrayList> excludes; // Exclude split at ";", blanks trimmed; none when Exclude is empty
    QByteArrayList versions;                // VERSIONS split at CR LF: first and last element empty
    QByteArray scheduler;                   // the SCHEDULER section's text
};

// Reads text (not empty) as the set named setName. ItemName is setName, the file's own
// name, whatever the file says inside. Throws VbError when a strict value does not
// convert (13, 6; KeepVersions is read up to BackupSetRecord::kMaxKeepVersions, the
// others as 16-bit numbers), a SCHEDULER section (or, with UseTimeStamp, a TIMESTAMP
// section) is missing (5), DestCount is above 30 (9), or an exclusion mask is no valid
// pattern (93).
LoadedSet ReadSet(const QByteArray& setName, const QByteArray& text);

} // namespace setreader
