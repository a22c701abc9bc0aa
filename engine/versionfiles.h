#pragma once

#include "restorerequest.h"

#include <QByteArray>
#include <QByteArrayList>
#include <vector>

// The files the file-selection window offers for a chosen version. For a version in a local
// or network folder they are read from the version itself: the files below its folder
// (copies, per-file archives ending ".zip", ".bf" files, each taken back to its source
// path) or the entries of its one unencrypted archive. An FTP version or an encrypted single
// archive cannot be read here: the list of its files that its run kept with the set is
// offered, and for a version without one (stored before such lists were kept) the set's
// last-run list.
// What is read from a destination is offered as far as the version's own list names it (a
// folder other sets and a person's own files share, or an archive someone changed since,
// cannot make a restore write anywhere else); the files of a source removed from the set
// since are offered with the rest. Only a version without its own list is kept to the set's
// current sources instead.
// The version's folder and archive are read through the gateway of the share they are on
// (platform/leavable.h), a folder or the archive's directory per call: one whose share does
// not answer, or whose reading the program's end leaves, counts as a version that cannot be
// read here.
namespace versionfiles {

struct OfferedFiles {
    std::vector<QByteArray> paths; // absolute source paths, as bytes
    bool fromVersion = false;      // false: the set's last-run list
    int unlisted = 0;              // names in the version that no list line can hold (CR, LF)
    bool unanswered = false;       // the version's disk or share did not answer (or the end came)
};

// Reads the files; a last-run list that cannot be read gives no paths. Never throws.
OfferedFiles FilesToOffer(const RestoreRequest& version, const QByteArrayList& sources);

} // namespace versionfiles
