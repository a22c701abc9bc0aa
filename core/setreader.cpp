/*
 * Turns the text of a set file into a BackupSetRecord plus the lists kept beside it. ReadSet cuts
 * the text into sections and pulls single values out of each with ExtractItem, while the
 * setconvert helpers turn those values into numbers and flags. GENERAL is read ahead of the later
 * sections because its values decide what follows: UseTimeStamp whether TIMESTAMP is read,
 * DestCount how many DEST sections are. Everything gathers in one local LoadedSet, so a throw from
 * a helper discards the partial result.
 */
#include "setreader.h"

#include "errornumbers.h"
#include "masks.h"
#include "modErrHandler.h"
#include "modGeneral.h"
#include "modSettings.h"
#include "setconvert.h"
#include "setfile.h"

namespace setreader {

namespace {

using modGeneral::ExtractItem;

// Goes through FindSection because its span tells a missing section from one that is present but
// empty; only the missing one raises.
QByteArray requiredSection(const QByteArray& text, const char* name)
{
    const setfile::Span span = setfile::FindSection(text, name);
    if (!span.found())
        Raise(errornumbers::kInvalidProcedureCall, QStringLiteral("frmMain"),
            QStringLiteral("The set file has no <%1> section").arg(QLatin1String(name)));
    return text.mid(span.begin, span.end - span.begin);
}

// text split at every CR LF; an empty text gives no element.
QByteArrayList splitLines(const QByteArray& text)
{
    QByteArrayList lines;
    if (text.isEmpty())
        return lines;
    qsizetype from = 0;
    // For "\r\nA\r\nB\r\n" the loop adds "", "A" and "B", and the line after it adds the final "".
    // A lone CR or LF does not split and stays inside its element.
    for (qsizetype at = text.indexOf("\r\n"); at >= 0; at = text.indexOf("\r\n", from)) {
        lines << text.mid(from, at - from);
        from = at + 2;
    }
    lines << text.mid(from);
    return lines;
}

// Fills just the fields of the section's own kind. Type is compared as bytes, so a value such as
// "01" or "4" matches no branch and leaves the slot as it was, without a throw.
void readDestination(DestinationRecord& slot, const QByteArray& section)
{
    const QByteArray type = ExtractItem(section, "Type");
    if (type == "1") {
        slot.Type = 1;
        slot.LocalFolder = ExtractItem(section, "LocalFolder");
    } else if (type == "2") {
        slot.Type = 2;
        slot.FTPHost = ExtractItem(section, "FTPHost");
        slot.FTPPort = ExtractItem(section, "FTPPort");
        slot.FTPUser = ExtractItem(section, "FTPUser");
        // The record carries the password in plain form, which is also what
        // SectionWriter::destination expects before it scrambles it for the file.
        slot.FTPPass = modSettings::PlainPassword(ExtractItem(section, "FTPPass")); // stored scrambled or plain
        slot.FTPFolder = ExtractItem(section, "FTPFolder");
        slot.FTPPassive = setconvert::StrictTruth(ExtractItem(section, "FTPPassive"));
    } else if (type == "3") {
        slot.Type = 3;
        slot.EmailID = ExtractItem(section, "EmailID");
        slot.Subject = ExtractItem(section, "Subject");
        slot.Body = ExtractItem(section, "Body");
    }
}

} // namespace

LoadedSet ReadSet(const QByteArray& setName, const QByteArray& text)
{
    LoadedSet loaded;
    loaded.text = text;
    loaded.files = splitLines(setfile::SectionText(text, "FILES"));

    BackupSetRecord& set = loaded.record;
    const QByteArray stats = setfile::SectionText(text, "STATS");
    set.HasRun = setconvert::Flag(ExtractItem(stats, "Ran"));
    set.ArchiveCount = setconvert::Number(ExtractItem(stats, "ArchiveCount"));
    set.CurrentDestination = setconvert::StrictInteger(ExtractItem(stats, "CurrentDestination"));

    const QByteArray general = setfile::SectionText(text, "GENERAL");
    set.ItemName = setName; // saved under the file's own name, whatever the file says inside
    set.ItemType = setconvert::Number(ExtractItem(general, "ItemType"));
    set.Exclude = ExtractItem(general, "Exclude");
    set.Include = ExtractItem(general, "Include");
    set.ExcludeFolders = setconvert::Flag(ExtractItem(general, "ExcludeFolders"));
    set.Destination = setconvert::Number(ExtractItem(general, "Destination"));
    set.LastFolder = ExtractItem(general, "LastFolder");
    set.BackupType = setconvert::Number(ExtractItem(general, "BackupType"));
    set.UseTimeStamp = setconvert::Flag(ExtractItem(general, "UseTimeStamp"));
    set.Compression = setconvert::Number(ExtractItem(general, "Compression"));
    set.ProtectData = setconvert::Number(ExtractItem(general, "ProtectData"));
    set.BFPassword = ExtractItem(general, "BFPassword");
    set.ZIPName = ExtractItem(general, "ZIPName");
    set.Quality = ExtractItem(general, "Quality");
    set.Scheduler = setconvert::StrictTruth(ExtractItem(general, "Scheduler"));
    // Not taken from the text: a freshly read set has this off.
    set.Incremental = false;
    set.DestCount = setconvert::StrictInteger(ExtractItem(general, "DestCount"));
    set.RotationType = setconvert::StrictInteger(ExtractItem(general, "RotationType"));

    if (!set.Exclude.isEmpty()) {
        QByteArrayList excludes;
        for (const QByteArray& mask : masks::SplitList(set.Exclude)) {
            excludes << mask;
            // Constructed only for the error it can raise; the object is dropped and the list
            // keeps the mask's text.
            masks::LikePattern check(mask); // an invalid pattern fails the load (93)
        }
        loaded.excludes = excludes;
    }

    // Without the flag the section is not looked at, so these five fields keep the record's start
    // values and a malformed value in TIMESTAMP cannot fail the load.
    if (set.UseTimeStamp) {
        const QByteArray timestamp = requiredSection(text, "TIMESTAMP");
        set.Accurancy = setconvert::StrictInteger(ExtractItem(timestamp, "Accurancy"));
        set.TimeStampFormat = ExtractItem(timestamp, "TimeStampFormat");
        set.FormatIndex = setconvert::StrictInteger(ExtractItem(timestamp, "FormatIndex"));
        set.DeleteBackups = setconvert::StrictInteger(ExtractItem(timestamp, "DeleteBackups"));
        set.KeepVersions = setconvert::StrictInteger(ExtractItem(timestamp, "KeepVersions"), INT16_MIN,
            BackupSetRecord::kMaxKeepVersions); // the timestamp dialog's range; a count below 1 never prunes
    }

    // Required whether or not set.Scheduler is on. The section's text is kept whole beside the
    // record, and its values are also copied into the record's fields.
    loaded.scheduler = requiredSection(text, "SCHEDULER");
    set.StartDate = ExtractItem(loaded.scheduler, "StartDate");
    set.StartTime = ExtractItem(loaded.scheduler, "StartTime");
    set.Repeat = setconvert::StrictTruth(ExtractItem(loaded.scheduler, "Repeat"));
    set.SAccurancy = setconvert::StrictInteger(ExtractItem(loaded.scheduler, "SAccurancy"));
    set.Period = ExtractItem(loaded.scheduler, "Period");
    set.RunOnStart = setconvert::StrictTruth(ExtractItem(loaded.scheduler, "RunOnStart"));
    set.RunOnEnd = setconvert::StrictTruth(ExtractItem(loaded.scheduler, "RunOnEnd"));

    // Checked before the loop so that Dest(n) is not asked for a slot past kMaxDestinations. A
    // DestCount of zero or less passes, and the loop then reads no destination.
    if (set.DestCount > BackupSetRecord::kMaxDestinations)
        Raise(errornumbers::kSubscriptOutOfRange, QStringLiteral("frmMain"));
    for (int n = 1; n <= set.DestCount; ++n) {
        // The temporary holding the section name lives until this whole call ends, so the
        // constData() pointer stays valid while SectionText runs. Names count from 1: a DestCount
        // of 2 reads DEST1 and DEST2.
        readDestination(set.Dest(n),
            setfile::SectionText(text, QByteArray("DEST" + QByteArray::number(n)).constData()));
    }

    loaded.versions = splitLines(setfile::SectionText(text, "VERSIONS"));
    return loaded;
}

} // namespace setreader
