#pragma once

#include <QByteArray>
#include <QSet>

// The mark of versions stored by a run that did not store every selected file. The marks
// live in their own section of the set file, INCOMPLETE, one line per version: four fields
// of its VERSIONS line (kind, place, stored file, date: for an FTP line its host, never its
// user or password).
// A reader that does not know the section skips it, so the version lines keep their form.
namespace versionmarks {

// VersionLine::Key of a version line (a line end after it is ignored): the name of one
// stored version.
QByteArray VersionKey(const QByteArray& versionLine);

// The keys listed in setText's INCOMPLETE section (none when it has no such section).
QSet<QByteArray> IncompleteKeys(const QByteArray& setText);

// True when the version of versionLine is marked incomplete in setText.
bool IsIncomplete(const QByteArray& setText, const QByteArray& versionLine);

// setText with the version of versionLine marked incomplete (once). The section is made
// right after VERSIONS (or at the end when there is no VERSIONS section) when missing.
QByteArray MarkIncomplete(const QByteArray& setText, const QByteArray& versionLine);

// setText without the mark of versionLine's version (for a version that is deleted); the
// section goes when its last mark goes. Unchanged when the version has no mark.
QByteArray Unmark(const QByteArray& setText, const QByteArray& versionLine);
// The same for the versions of these keys (VersionKey), in one pass over the marks.
QByteArray UnmarkKeys(const QByteArray& setText, const QSet<QByteArray>& keys);

} // namespace versionmarks
