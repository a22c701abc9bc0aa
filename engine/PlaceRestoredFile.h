#pragma once

#include "restorefiles.h"

#include <QByteArray>
#include <QString>

class RestoreRunView;

// Puts one restored file (a work copy in the work folder, or the file of the version
// itself, read from version, the caller's opening of it) at its target: at once when nothing is
// there, else as the overwrite question (WarningAnswer) decides. "Yes to All" and "No to
// All" stay in force for the rest of the run; Yes and No set WarningAnswer back to 0. The
// file keeps its time, and gets the mode that mode gives over what stands at the target. A work copy is renamed over
// the target (copied where the file systems differ) or, when the target is kept, removed, except after a Cancel answer;
// the version's file is copied through a temporary name in the target's folder and never
// changed. Below root no link is followed on the way to the target (folder, which the run
// keeps from one file to the next): a target behind one is not placed, and failure names
// the link. Every call on the target's disk and on the version's file is made through the
// gateway, on the disk of the path it concerns (a share may be mounted anywhere below root).

enum class PlaceVariant {
    Plain,            // log word "Copying File: "
    TargetShownFirst, // the target is shown in the status first; log word "Final Copy: "
};

enum class PlaceFrom {
    WorkCopy, // a file of the work folder, moved into place
    Version,  // the version's own file, copied
};

enum class PlaceResult {
    Placed,    // the target now holds the restored file
    Skipped,   // the user kept the existing target (No, No to All)
    Failed,    // nothing placed; failure says why
    Cancelled, // the user answered Cancel (or the restore was cancelled during the question)
};

PlaceResult PlaceRestoredFile(const QByteArray& workCopy, PlaceFrom from, const QByteArray& target,
    const QByteArray& root, restorefiles::TargetFolder& folder, PlaceVariant variant,
    const restorefiles::RestoredMode& mode, RestoreRunView& view, QString& failure,
    const platform::ReadOnlyFile* version = nullptr);
