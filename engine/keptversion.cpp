#include "keptversion.h"

#include "core/errornumbers.h"
#include "core/modErrHandler.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/versionmarks.h"
#include "engine/diskidentity.h"
#include "engine/restorelist.h"
#include "platform/atomicfile.h"
#include "platform/filecopy.h"
#include "platform/formats.h"

#include <QByteArrayList>
#include <QSet>
#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace keptversion {

namespace {

QByteArrayList versionLines(const QByteArray& setText)
{
    QByteArrayList lines;
    for (const QByteArray& line : setfile::SectionText(setText, "VERSIONS").split('\n')) {
        const QByteArray bare = line.endsWith('\r') ? line.chopped(1) : line;
        if (bare.contains('|'))
            lines << bare;
    }
    return lines;
}

// The list a version keeps with the set; empty when it has none (or it cannot be read).
std::vector<QByteArray> listOf(const QByteArray& setName, const QByteArray& key)
{
    try {
        return restorelist::ReadLines(restorelist::VersionListPath(setName, key));
    } catch (...) {
        return {};
    }
}

void writeList(const QByteArray& setName, const QByteArray& key, const std::vector<QByteArray>& files)
{
    const fs::path path = restorelist::VersionListPath(setName, key);
    if (const std::error_code ec = platform::makePrivateFolders(path.parent_path()))
        throw fs::filesystem_error("mkdir", path.parent_path(), ec);
    platform::AtomicOutput output(path, 0600);
    QSet<QByteArray> listed;
    for (const QByteArray& file : files) {
        if (file.isEmpty() || listed.contains(file))
            continue;
        listed.insert(file);
        output.write(file + "\r\n");
    }
    output.commit();
}

// first, then what second adds to it
std::vector<QByteArray> unite(std::vector<QByteArray> first, const std::vector<QByteArray>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The modes to keep with a list of files: kept's, replaced by stored's, for the files listed
// and their folders (a key ending in '/').
versionmodes::Modes modesOf(const std::vector<QByteArray>& files, versionmodes::Modes kept,
    const versionmodes::Modes& stored)
{
    for (const auto& [source, bits] : stored)
        kept.insert_or_assign(source, bits);
    const QSet<QByteArray> listed(files.begin(), files.end());
    std::erase_if(kept, [&](const auto& entry) { return !entry.first.endsWith('/') && !listed.contains(entry.first); });
    return kept;
}

// Whether copies of both versions are stored under the same names and read back alike: the
// same compression, encryption and encryption password.
bool sameForm(const VersionLine& a, const VersionLine& b)
{
    const QByteArray encryption = a.encryption.trimmed();
    return a.compression.trimmed() == b.compression.trimmed() && encryption == b.encryption.trimmed()
        && (encryption != "1" || a.bfPassword == b.bfPassword);
}

double kilobytes(const QByteArray& size)
{
    return Formats::parseNumber(QString::fromLatin1(size)).value_or(0.0);
}

// The set's versions but those remembered only on other disks than disk ("" for none
// known): only these can be at a place on disk.
QByteArrayList linesOnDisk(const QByteArray& setName, const QByteArray& setText, const QByteArray& disk)
{
    QByteArrayList lines = versionLines(setText);
    if (disk.isEmpty())
        return lines;
    const QHash<QByteArray, QList<diskidentity::Place>> claims = diskidentity::VersionClaims(setName);
    lines.removeIf([&](const QByteArray& line) {
        const QList<diskidentity::Place> places = claims.value(versionmarks::VersionKey(line));
        return !places.isEmpty()
            && std::none_of(places.cbegin(), places.cend(), [&](const auto& place) { return place.disk == disk; });
    });
    return lines;
}

// The first of lines at the place of version; "" when none is.
QByteArray lineAt(const QByteArrayList& lines, const VersionLine& version)
{
    for (const QByteArray& line : lines)
        if (VersionLine::Parse(line).SamePlace(version))
            return line;
    return {};
}

} // namespace

std::optional<VersionLine> AtPlace(const QByteArray& setName, const QByteArray& setText, const VersionLine& version,
    const QByteArray& disk)
{
    const QByteArray line = lineAt(linesOnDisk(setName, setText, disk), version);
    return line.isEmpty() ? std::nullopt : std::optional<VersionLine>(VersionLine::Parse(line));
}

bool NamedAtPlace(const QByteArray& setName, const QByteArray& setText, const VersionLine& version,
    const QByteArray& disk, const QByteArray& source)
{
    const QByteArray older = lineAt(linesOnDisk(setName, setText, disk), version);
    if (older.isEmpty() || version.compression.trimmed() == "1")
        return !older.isEmpty();
    // A version kept before such lists existed offers whatever its folder holds.
    const QByteArray key = versionmarks::VersionKey(older);
    if (!fs::exists(restorelist::VersionListPath(setName, key)))
        return true;
    const std::vector<QByteArray> listed = listOf(setName, key);
    return std::find(listed.begin(), listed.end(), source) != listed.end();
}

Kept Keep(const QByteArray& setName, const QByteArray& setText, const StoredVersion& stored,
    const std::function<void(QByteArray& text)>& save)
{
    const QByteArrayList lines = linesOnDisk(setName, setText, stored.disk);
    const QByteArray older = lineAt(lines, stored.line); // the version at the same place, if any
    const QByteArray olderKey = older.isEmpty() ? QByteArray() : versionmarks::VersionKey(older);
    // One archive took the place of the older one whole; copies replaced or added single files.
    const bool whole = stored.line.compression.trimmed() == "1";
    QByteArray text = setText;
    const bool olderComplete = !older.isEmpty() && !versionmarks::IsIncomplete(text, older);
    // A version kept before such lists existed offers what its folder holds.
    const bool olderListed = !older.isEmpty() && fs::exists(restorelist::VersionListPath(setName, olderKey));
    VersionLine version = stored.line;
    std::optional<std::vector<QByteArray>> files = stored.files;
    versionmodes::Modes modes; // those kept for the older version's copies it still names
    bool complete = stored.complete;
    const bool merged = !older.isEmpty() && !stored.complete && !whole;
    if (merged) {
        // The version there keeps what it stored, some of it now in this run's newer copies;
        // the union is one version, of the latest date, as large as the larger of the two as
        // far as is known. A complete version stays complete: it still holds every file its
        // complete run stored. One kept before such lists existed keeps offering its folder.
        const VersionLine before = VersionLine::Parse(older);
        if (kilobytes(before.size) > kilobytes(version.size))
            version.size = before.size;
        if (olderComplete && !olderListed)
            files.reset();
        else
            files = unite(listOf(setName, olderKey), files.value_or(std::vector<QByteArray>()));
        modes = versionmodes::Read(setName, olderKey);
        complete = olderComplete;
    } else if (olderComplete && !stored.complete && olderListed && files) {
        // One archive rewritten by a run that did not complete is still the complete version
        // while it holds every file that version's run stored; with less it is incomplete.
        const QSet<QByteArray> held(files->begin(), files->end());
        const std::vector<QByteArray> before = listOf(setName, olderKey);
        complete = std::all_of(before.begin(), before.end(),
            [&](const QByteArray& file) { return held.contains(file); });
    } else if (!older.isEmpty() && !whole && files && sameForm(VersionLine::Parse(older), version)) {
        // A complete run names what the sources held at its run: the copies it stored now,
        // and the older version's copies of files it selected, in the same form, that it
        // did not store again. Copies of files it no longer selects stay where they are, but
        // are no part of it.
        const QSet<QByteArray> selected(stored.selected.begin(), stored.selected.end());
        std::vector<QByteArray> kept = listOf(setName, olderKey);
        std::erase_if(kept, [&](const QByteArray& file) { return !selected.contains(file); });
        files = unite(*files, kept);
        modes = versionmodes::Read(setName, olderKey);
    }
    const QByteArray added = version.Text();
    const QByteArray key = versionmarks::VersionKey(added);
    if (files) { // before a line names the version
        writeList(setName, key, *files);
        versionmodes::Write(setName, key, modesOf(*files, std::move(modes), stored.modes));
    }
    text = modGeneral::AddVersion(text, added, lines);
    if (!versionLines(text).contains(added)) // AddVersion has reported why
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("keptversion.Keep"),
            QStringLiteral("The version line was not recorded: %1").arg(QString::fromUtf8(added)));
    if (!older.isEmpty())
        text = versionmarks::Unmark(text, older);
    if (!complete)
        text = versionmarks::MarkIncomplete(text, added);
    save(text);
    if (!olderKey.isEmpty() && olderKey != key)
        restorelist::RemoveVersionList(setName, olderKey);
    if (olderComplete && !stored.complete)
        return { complete ? Outcome::Extended : Outcome::TakenOver, added };
    return { merged ? Outcome::Merged : Outcome::Added, added };
}

} // namespace keptversion
