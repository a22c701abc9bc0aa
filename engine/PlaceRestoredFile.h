#pragma once

#include <QByteArray>
#include <QString>

class RestoreRunView;

// Puts one restored file (the work copy in the work folder) at its target: at once when
// nothing is there, else as the overwrite question (WarningAnswer) decides. "Yes to All"
// and "No to All" stay in force for the rest of the run; Yes and No set WarningAnswer back
// to 0. The target is written through a temporary name in its folder and renamed, keeping
// the work copy's time; the work copy is removed except after a Cancel answer.

enum class PlaceVariant {
    Plain, // log word "Copying File: "
    TargetShownFirst, // the target is shown in the status first; log word "Final Copy: "
};

enum class PlaceResult {
    Placed, // the target now holds the restored file
    Skipped, // the user kept the existing target (No, No to All)
    Failed, // nothing placed; failure says why
    Cancelled, // the user answered Cancel (or the restore was cancelled during the question)
};

PlaceResult PlaceRestoredFile(
    const QByteArray& workCopy, const QByteArray& target, PlaceVariant variant, RestoreRunView& view, QString& failure);
