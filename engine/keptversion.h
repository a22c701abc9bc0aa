#pragma once

#include "core/versionline.h"

#include <QByteArray>
#include <functional>
#include <optional>
#include <vector>

// The one rule that turns what a run stored at a destination into a version, used by the run
// at its own end and by the settling of runs that ended without it. At one place (a folder,
// or an FTP folder, written again by a set without timestamps):
// - what a complete run stored replaces the version there; its list also names the older
//   version's copies it did not store again, when both are stored in the same form (they
//   are still there: a run deletes nothing at its destination);
// - a complete version stays complete and keeps its list, which gains what a run that did not
//   complete stored there (each copy replaced the version's own copy of its file, or adds one);
// - an incomplete version is merged with what a run that did not complete stored there: the
//   union of both lists, marked incomplete until a complete run;
// - one archive replaces the version there whole (its list is the archive's own).
// A version remembered on another disk than stored's is at another place, though its folder is
// the same: two disks used in turn at one mount point keep a version each.
// Whatever a run stored is thus named by a version line's list. Nothing here touches the
// destination.
namespace keptversion {

// What one run stored at one destination.
struct StoredVersion {
    VersionLine line; // where and how, with the run's date and the size it stored
    // The source paths it stored (for one archive, those the archive holds); none when not
    // known (an archive a killed run stored): no list of its own is kept then.
    std::optional<std::vector<QByteArray>> files;
    bool complete = false; // every selected file is stored there
    QByteArray disk;       // the identity of the disk it is on; "" when none is known (FTP)
};

enum class Outcome {
    Added,    // a version line of its own (the one at its place, if any, replaced)
    Merged,   // merged with the incomplete version at its place
    Extended, // the complete version at its place names it; that line stays as it was
};

// What Keep did, and the version line that names what was stored now.
struct Kept {
    Outcome outcome;
    QByteArray line;
};

// Whether a file stored from source at version's place (on disk, "" when none is known) is
// named by the version already there (with setText the set's text): its list holds source (or
// it has none: it offers what its folder holds), or, for one archive, a version is there at all.
bool NamedAtPlace(const QByteArray& setName, const QByteArray& setText, const VersionLine& version,
    const QByteArray& disk, const QByteArray& source);

// Writes stored into setText (the set's text, holding its VERSIONS section) and keeps its list
// with the set (restorelist), then hands the text to save, which writes the set file (once,
// whatever the outcome); a list no line names any more is removed only after that. Throws
// (VbError, std::filesystem::filesystem_error) when the line, the list or the set file cannot
// be written: the set file is then as it was, and a list written for it names nothing.
Kept Keep(const QByteArray& setName, const QByteArray& setText, const StoredVersion& stored,
    const std::function<void(QByteArray& text)>& save);

} // namespace keptversion
