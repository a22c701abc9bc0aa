#pragma once

#include "core/versionline.h"
#include "engine/versionmodes.h"

#include <QByteArray>
#include <functional>
#include <optional>
#include <vector>

// The one rule that turns what a run stored at a destination into a version, used by the run
// at its own end and by the settling of runs that ended without it. A place (a folder, or an
// FTP folder, written again by a set without timestamps, or a timestamp folder two runs of one
// period wrote) holds one version, whose line is the later run's:
// - what a complete run stored replaces the version there, which then names what the sources
//   held at that run: its list also names the older version's copies of sources the run
//   selected but did not store again, when both are stored in the same form; copies of files
//   it no longer selects (deleted, renamed or left out since) stay at the destination (a run
//   deletes nothing there) and are no part of it;
// - a complete version stays complete when a run that did not complete stored copies there
//   (each copy replaced the version's own copy of its file, or adds one): its list names both
//   runs' files, under the later run's line;
// - an incomplete version is merged with what a run that did not complete stored there: the
//   union of both lists, marked incomplete until a complete run;
// - one archive replaces the version there whole (its list is the archive's own); rewritten by
//   a run that did not complete, it is complete only while it holds every file the complete
//   version's list names.
// A version remembered on another disk than stored's is at another place, though its folder is
// the same: two disks used in turn at one mount point keep a version each.
// Whatever a run stored is thus named by a version line's list, until a later complete run at
// its place names what the sources hold then. The modes kept for copies on a disk that holds
// none (versionmodes) follow the list. Nothing here touches the destination.
namespace keptversion {

// What one run stored at one destination.
struct StoredVersion {
    VersionLine line; // where and how, with the run's date and the size it stored
    // The source paths it stored (for one archive, those the archive holds); none when not
    // known (an archive a killed run stored): no list of its own is kept then.
    std::optional<std::vector<QByteArray>> files;
    bool complete = false; // every selected file is stored there
    // The sources a complete run selected (its last-run list): the older version's copies of
    // these stay named by the version.
    std::vector<QByteArray> selected;
    // The modes of the sources it stored, kept for copies on a disk that holds none.
    versionmodes::Modes modes;
    QByteArray disk; // the identity of the disk it is on; "" when none is known (FTP)
};

enum class Outcome {
    Added,     // a version line of its own (the one at its place, if any, replaced)
    Merged,    // merged with the incomplete version at its place
    Extended,  // the complete version at its place holds it too, under this run's line, still complete
    TakenOver, // the complete version at its place became this run's, incomplete: it holds less now
};

// What Keep did, and the version line that names what was stored now.
struct Kept {
    Outcome outcome;
    QByteArray line;
};

// The version already at version's place (on disk, "" when none is known) in setText, the
// set's text; none when no version is there.
std::optional<VersionLine> AtPlace(const QByteArray& setName, const QByteArray& setText, const VersionLine& version,
    const QByteArray& disk);

// Whether a file stored from source at version's place (on disk, "" when none is known) is
// named by the version already there (with setText the set's text): its list holds source (or
// it has none: it offers what its folder holds), or, for one archive, a version is there at all.
bool NamedAtPlace(const QByteArray& setName, const QByteArray& setText, const VersionLine& version,
    const QByteArray& disk, const QByteArray& source);

// Writes stored into setText (the set's text, holding its VERSIONS section) and keeps its list
// and modes with the set (restorelist, versionmodes), then hands the text to save, which writes the set file (once,
// whatever the outcome); a list no line names any more is removed only after that. Throws
// (VbError, std::filesystem::filesystem_error) when the line, the list or the set file cannot
// be written: the set file is then as it was, and a list written for it names nothing.
Kept Keep(const QByteArray& setName, const QByteArray& setText, const StoredVersion& stored,
    const std::function<void(QByteArray& text)>& save);

} // namespace keptversion
