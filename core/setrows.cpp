/*
 * Builds the rows of a set list from files on disk. ListSetFiles finds and orders the files;
 * ReadSetRow reads one of them and hands its text to BuildSetRow, which decodes it and fills the
 * cells from STATS, GENERAL and, for the next location, the DEST sections. Bad values surface as a
 * VbError from the conversion helpers, and both row functions turn that into the same invalid row,
 * so a damaged file costs its own row and not the list. No state is kept between calls.
 */
#include "setrows.h"

#include "modEncrypt.h"
#include "modErrHandler.h"
#include "modGeneral.h"
#include "setconvert.h"
#include "setfile.h"

#include <QStringList>
#include <algorithm>
#include <system_error>

namespace setrows {

namespace {

// Indexes into SetRow::cells, so the order must match the columns described there. NextRunTime
// holds its column's place and is not filled here.
enum Cell { ItemType, LastRunTime, NextRunTime, Location, Status, CreationTime, Duration };

QString shown(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes);
}

// Starts from a fresh row, so nothing that a failed BuildSetRow had already filled shows up. The
// cells not set here stay empty and schedule stays unset.
SetRow invalidRow(const QByteArray& name)
{
    SetRow row;
    row.name = name;
    row.cells[ItemType] = QStringLiteral("Unknown");
    row.cells[Location] = QStringLiteral("Invalid file");
    row.invalid = true;
    return row;
}

QByteArray destinationSection(const QByteArray& text, int n)
{
    return setfile::SectionText(text, QByteArray("DEST" + QByteArray::number(n)).constData());
}

// The Type of the destination a single-destination run uses next; 0 when its section is
// blank. A Type that is no number throws.
int nextDestinationType(const QByteArray& text, const QByteArray& stats)
{
    const int current = setconvert::StrictInteger(modGeneral::ExtractItem(stats, "CurrentDestination"));
    const QByteArray section = destinationSection(text, current);
    // A section of blanks returns before its Type is converted, which leads to an empty location
    // instead of an invalid row, as NextLocation has no text for 0.
    if (setconvert::TrimBlanks(section).isEmpty()) // line breaks are not blanks here
        return 0;
    return setconvert::StrictInteger(modGeneral::ExtractItem(section, "Type"));
}

// The Types of destinations 1 to destCount, up to the first missing section.
std::vector<int> destinationTypes(const QByteArray& text, int destCount)
{
    std::vector<int> types;
    for (int j = 1; j <= destCount; ++j) {
        const setfile::Span span = setfile::FindSection(text, QByteArray("DEST" + QByteArray::number(j)).constData());
        // Stopping here also bounds the work by what the file holds: with a DestCount of 500 and
        // only DEST1 and DEST2 present, the third lookup ends the loop.
        if (!span.found())
            break;
        const QByteArray type = modGeneral::ExtractItem(text.mid(span.begin, span.end - span.begin), "Type");
        // An unknown Type becomes 0 instead of throwing as in nextDestinationType. The 0 keeps
        // element j - 1 matched to destination j, and NextLocation passes over it.
        types.push_back(type == "1" || type == "2" || type == "3" ? type.toInt() : 0);
    }
    return types;
}

} // namespace

std::optional<QString> NextLocation(int rotationType, int nextType, const std::vector<int>& types)
{
    // nextType plays no part in this branch. Types 1, 3, 1, 0 give "All (LAN, Email)": the second
    // 1 is already in kinds and 0 has no name. An empty list gives "All ()".
    if (rotationType == 2) {
        QStringList kinds;
        for (const int type : types) {
            const QString kind = type == 1 ? QStringLiteral("LAN")
                : type == 2                ? QStringLiteral("FTP")
                : type == 3                ? QStringLiteral("Email")
                                           : QString();
            if (!kind.isEmpty() && !kinds.contains(kind))
                kinds << kind;
        }
        return QStringLiteral("All (") + kinds.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    switch (nextType) {
    case 1: return QStringLiteral("Local/LAN");
    case 2: return QStringLiteral("FTP");
    case 3: return QStringLiteral("Email");
    default: return std::nullopt;
    }
}

std::vector<SetFile> ListSetFiles(const std::filesystem::path& folder)
{
    std::vector<SetFile> files;
    std::error_code error;
    // The error_code forms report failure without throwing, and files gathered before a failure
    // are kept. An error set by is_regular_file does not end the listing, since increment
    // overwrites it before the loop condition is tested again.
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string fileName = it->path().filename().string();
        // Four bytes is the length of the ending that chopped(4) takes off below. is_regular_file
        // follows links, so a link to a regular file is listed too.
        if (fileName.size() < 4 || !it->is_regular_file(error))
            continue;
        const QByteArray bytes = QByteArray::fromStdString(fileName);
        if (!setfile::IsSetFileName(bytes))
            continue;
        files.push_back({ bytes.chopped(4), it->path() });
    }
    std::sort(files.begin(), files.end(), [](const SetFile& a, const SetFile& b) {
        // "Docs" and "docs" compare equal here, so the byte order of the names decides and puts
        // "Docs" first. Without that second step their order could change from one listing to the
        // next.
        const int blind = QString::fromUtf8(a.name).compare(QString::fromUtf8(b.name), Qt::CaseInsensitive);
        return blind != 0 ? blind < 0 : a.name < b.name;
    });
    return files;
}

SetRow BuildSetRow(const QByteArray& name, const QByteArray& fileText)
{
    // An empty text skips the decoding and ends as an invalid row just below, having no STATS.
    const QByteArray text = fileText.isEmpty() ? fileText : modEncrypt::DecodeSetText(fileText);
    const QByteArray stats = setfile::SectionText(text, "STATS");
    if (stats.isEmpty())
        return invalidRow(name);
    const QByteArray general = setfile::SectionText(text, "GENERAL");

    SetRow row;
    row.name = name;
    try {
        row.cells[ItemType] = modGeneral::ExtractItem(stats, "ItemType") == "1" ? QStringLiteral("Restore")
                                                                                : QStringLiteral("Backup");
        row.cells[LastRunTime] = shown(modGeneral::ExtractItem(stats, "LastRunTime"));
        row.cells[Duration] = shown(modGeneral::ExtractItem(stats, "Duration"));
        setconvert::StrictInteger(modGeneral::ExtractItem(stats, "ArchiveCount")); // a malformed count marks the file
        const int nextType = nextDestinationType(text, stats);
        // Converted even when the rotation is not 2 and the count goes unused, so a malformed
        // count still marks the file.
        const int destCount = setconvert::StrictInteger(modGeneral::ExtractItem(general, "DestCount"));
        // Compared as bytes: a value other than "2" counts as 1 and does not fail the row, whereas
        // ReadSet converts the same key strictly.
        const int rotation = modGeneral::ExtractItem(general, "RotationType") == "2" ? 2 : 1;
        row.cells[Location] = NextLocation(rotation, nextType,
            rotation == 2 ? destinationTypes(text, destCount) : std::vector<int> {})
                                  .value_or(QString());
        const QByteArray status = modGeneral::ExtractItem(stats, "Status");
        const QByteArray created = modGeneral::ExtractItem(stats, "CreationTime");
        row.cells[Status] = status.isEmpty() ? QStringLiteral("Unknown") : shown(status);
        row.cells[CreationTime] = created.isEmpty() ? QStringLiteral("Unknown") : shown(created);

        QByteArray scheduler = modGeneral::ExtractItem(general, "Scheduler");
        // An empty value is taken as off before StrictTruth sees it, so it does not make the row
        // invalid.
        if (scheduler.isEmpty())
            scheduler = "0";
        if (setconvert::StrictTruth(scheduler))
            row.schedule = setfile::SectionText(text, "SCHEDULER");
    } catch (const VbError&) {
        return invalidRow(name);
    }
    return row;
}

SetRow ReadSetRow(const SetFile& file)
{
    try {
        // The file may have gone since it was listed, so the read sits inside the try as well. The
        // catch also takes a VbError that BuildSetRow raises ahead of its own try.
        return BuildSetRow(file.name, setfile::ReadFile(file.path));
    } catch (const VbError&) {
        return invalidRow(file.name);
    }
}

} // namespace setrows
