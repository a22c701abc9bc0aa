#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <filesystem>

// The structure of a set file's text and the safe way to store one. The set file is text
// of tagged sections, each tag alone on its line, every line ended by CR LF. A damaged
// text's lone CR or lone LF ends a line as well, for every search here alike. Positions
// are 64-bit; nothing here stops at any size of text.
namespace setfile {

// A section's body: from right after its opening tag (so it starts with the tag line's
// CR LF) to right before its closing tag. begin is -1 when the section is missing.
struct Span {
    qsizetype begin = -1;
    qsizetype end = -1;
    bool found() const { return begin >= 0; }
};

// Finds section name ("STATS", "FILES", "DEST1"): the first line that is exactly "<name>",
// and the first line after it that is exactly "</name>". Tags are compared exactly.
Span FindSection(const QByteArray& text, const char* name);

// The body of section name as text, empty when the section is missing.
QByteArray SectionText(const QByteArray& text, const char* name);

// Position of the first line in [from, to) that starts with key followed by "=", or -1.
// A line starts at from only when from is 0 or follows a line end.
qsizetype FindKeyLine(const QByteArray& text, const QByteArray& key, qsizetype from, qsizetype to);

// Position of the first CR or LF at or after pos (where the line holding pos ends), or -1
// when none follows. A line never runs on past a bare CR or LF into the next one.
qsizetype LineEnd(const QByteArray& text, qsizetype pos);

// True when section name is found and stands alone: its opening tag line is not inside
// another section and no other tag line ("<...>") stands between its two tags. A damaged
// text whose sections interleave gives false, so nothing is inserted into the wrong one.
bool SectionStandsAlone(const QByteArray& text, const char* name);

// The path before the first TAB of a FILES line (the whole line when it has none).
QByteArray FilesLinePath(const QByteArray& line);

// Refusals: each throws VbError 5 with a description naming what was refused.
void RefuseLineBreaks(const QByteArray& value, const QString& what, bool showValue = true);     // CR or LF
void RefuseInFilesPath(const QByteArray& path);                                                 // CR, LF or TAB
void RefuseInVersionField(const QByteArray& value, const QString& what, bool showValue = true); // CR, LF or "|"
// A password whose scrambled form would hold CR, LF, TAB or "|".
void RefuseUnstorablePassword(const QByteArray& plain, const QString& what);

// data/<setName>.sbd in the base folder; when only a file whose ".sbd" is written in other
// letter case exists (".SBD"), that file. Throws VbError 52 for a name that is empty, "."
// or "..", or that holds "/" or NUL: such a name would leave data/ or name no file.
std::filesystem::path SetFilePath(const QByteArray& setName);
// The same rule in the folder data: <setName>.sbd there, or the existing file whose ".sbd"
// is written in other letter case. Throws as SetFilePath.
std::filesystem::path SetFileIn(const std::filesystem::path& data, const QByteArray& setName);
// True when fileName ends in ".sbd" in any letter case (the store's set files).
bool IsSetFileName(QByteArrayView fileName);
// The endings of every file and folder named after a set beside its set file in data/: the
// set file, its ".bak" copy, the file view's list, the last run's list, the restore's list
// and the folder of the versions' own lists.
inline constexpr const char* kSetNameEndings[] = { ".sbd", ".sbd.bak", ".sfl", ".lst", ".restore", ".versions" };

// Stores bytes at path without ever leaving a half-written file there, through
// platform::AtomicOutput with mode 0600 (its before-rename hook applies). On failure the
// old file stays as it was and VbError is thrown (61 disk full, 70 permission denied, 75 other).
void WriteFileAtomic(const std::filesystem::path& path, const QByteArray& bytes);

// The whole content of the file at path. Throws VbError (53 missing, 70 permission
// denied, 75 other) when it cannot be read.
QByteArray ReadFile(const std::filesystem::path& path);

// Replaces FILES lines in one pass: for each line whose path is a key of newLines, the
// first such line is replaced by the mapped text. A line ends at its first CR or LF; line
// ends are kept as they are. Lines outside FILES are never touched.
QByteArray ReplaceFilesLines(const QByteArray& text, const QHash<QByteArray, QByteArray>& newLines);

} // namespace setfile
