#include "endedruns.h"

#include "core/modEncrypt.h"
#include "core/modGeneral.h"
#include "core/modSettings.h"
#include "core/records.h"
#include "core/setconvert.h"
#include "core/setfile.h"
#include "core/versionline.h"
#include "engine/diskidentity.h"
#include "engine/keptversion.h"
#include "engine/versionmodes.h"
#include "platform/eventpump.h"
#include "platform/formats.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <utility>

namespace fs = std::filesystem;

namespace endedruns {

namespace {

using runrecord::Abandoned;
using runrecord::Destination;
using runrecord::Run;
using runrecord::Stored;

// The destinations a killed run did not finish, as its set's Status names them.
QByteArray unfinishedNotes(const Run& run)
{
    QByteArray notes;
    for (const auto& [number, type] : run.plan) {
        if (std::find(run.done.begin(), run.done.end(), number) != run.done.end())
            continue;
        const int planned = number; // a structured binding cannot be captured by every compiler
        const bool begun = std::any_of(run.destinations.begin(), run.destinations.end(),
            [planned](const Destination& d) { return d.number == planned; });
        const char* label = type == 1 ? "LAN" : type == 2 ? "FTP" : "EMAIL";
        notes += " (Destination" + QByteArray::number(number) + ' ' + label + " = "
            + (begun ? "NOT FINISHED" : "NOT REACHED") + ')';
    }
    return notes;
}

// The set file's text, or empty when the set is gone (the log names it then).
QByteArray setText(const QByteArray& set)
{
    const fs::path file = setfile::SetFilePath(set);
    std::error_code ec;
    if (!fs::exists(file, ec)) {
        modGeneral::LogEvent("The set \"" + set + "\" is gone: its ended run is only named here");
        return {};
    }
    return modEncrypt::DecodeSetText(setfile::ReadFile(file));
}

// The Status of a killed run, which the log names too.
QByteArray killedStatus(const Run& run)
{
    // The cause the run met, when it could tell it, names its destinations already.
    const QByteArray status = "FAILURE The run of " + run.started + " ended without finishing"
        + (run.cause.isEmpty() ? unfinishedNotes(run) : ' ' + run.cause);
    modGeneral::LogEvent("Run of \"" + run.set + "\" (process " + QByteArray::number(run.pid) + "): " + status);
    return status;
}

// Writes into text that the killed run ended without finishing.
void reportKilled(const Run& run, const QByteArray& status, QByteArray& text)
{
    // Duration is emptied: not the run before's; how long this one ran is unknown.
    modGeneral::WriteRunEnd(text, status, run.started, QByteArray());
}

// Gives line the passwords its version line stores, which the record leaves out: the set's
// encryption password, and the log-in password of the set's FTP destination at its server.
// Only those are read from the set's text (setText).
void addPasswords(VersionLine& line, const QByteArray& setText)
{
    const QByteArray general = setfile::SectionText(setText, "GENERAL");
    if (line.encryption == "1")
        line.bfPassword = modGeneral::ExtractItem(general, "BFPassword");
    if (line.kind != VersionLine::Kind::Ftp)
        return;
    const int count = std::min<int>(setconvert::StrictInteger(modGeneral::ExtractItem(general, "DestCount")),
        BackupSetRecord::kMaxDestinations);
    for (int n = 1; n <= count; ++n) {
        const QByteArray dest = setfile::SectionText(setText, QByteArray("DEST" + QByteArray::number(n)).constData());
        if (modGeneral::ExtractItem(dest, "Type") == "2" && modGeneral::ExtractItem(dest, "FTPHost") == line.host
            && modGeneral::ExtractItem(dest, "FTPPort").trimmed() == line.port.trimmed()
            && modGeneral::ExtractItem(dest, "FTPUser") == line.user)
            line.ftpPassword = modSettings::PlainPassword(
                modGeneral::ExtractItem(dest, "FTPPass")); // stored scrambled or plain
    }
}

// What the ended run stored at destination, as a version of the set whose text is setText.
keptversion::StoredVersion storedVersion(const Run& run, const Destination& destination, const QByteArray& setText)
{
    keptversion::StoredVersion version;
    version.line = VersionLine::Parse(destination.version);
    quint64 bytes = 0;
    std::vector<QByteArray> sources;
    for (const Stored& s : destination.stored) {
        bytes += s.bytes;
        if (!s.source.isEmpty())
            sources.push_back(s.source);
    }
    if (!sources.empty()) // else one archive, whose list was not recorded
        version.files = std::move(sources);
    // The modes the readings of its copies saw, where they hold none, and its folders'. Whether
    // they hold modes is as the run judged it; a record of an older build, which kept no
    // judgement, is judged from the disk as it is now.
    const auto copiesHoldModes = [&] {
        if (destination.copiesHoldModes)
            return *destination.copiesHoldModes;
        return versionmodes::CopiesHoldModes(version.line.compression.trimmed().toInt(),
            version.line.encryption.trimmed() == "1", destination.type == 2, destination.place);
    };
    if (version.files)
        version.modes = versionmodes::ToKeep(*version.files, destination.seenModes(), copiesHoldModes());
    version.line.date = run.started;
    version.disk = destination.disk;
    version.line.size = Formats::generalNumber(double(bytes) / 1024.0).toLatin1();
    addPasswords(version.line, setText);
    return version;
}

// Names in the log what became of the files the run stored at destination.
void logKept(const Run& run, const Destination& destination, const VersionLine& line, keptversion::Outcome outcome)
{
    const QByteArray who = "The files an ended run of \"" + run.set + "\" stored";
    std::vector<QByteArray> names;
    for (const Stored& s : destination.stored)
        names.push_back(s.path);
    const QByteArray files = " (" + QByteArray::number(qulonglong(names.size()))
        + " file(s): " + runrecord::SomeNames(names) + ") ";
    switch (outcome) {
    case keptversion::Outcome::Added:
        modGeneral::LogEvent(who + files + "are kept as an incomplete version in " + line.folder);
        break;
    case keptversion::Outcome::Merged:
        modGeneral::LogEvent(
            who + files + "join the incomplete version in " + line.folder + ", which stays incomplete");
        break;
    case keptversion::Outcome::Extended:
        modGeneral::LogEvent(who + files + "belong to the complete version in " + line.folder);
        break;
    case keptversion::Outcome::TakenOver:
        modGeneral::LogEvent(
            who + files + "take over the version an earlier run kept in " + line.folder + ", which is now incomplete");
        break;
    }
}

void logNotKept(const Run& run)
{
    modGeneral::LogEvent("The files an ended run of \"" + run.set
        + "\" stored could not be written into its set file yet; the record stays");
}

// Keeps what the run stored at each of destinations in text, each keep handing its text on to
// the next and the last handing it to save: the set file is saved once, before any keep
// removes a list its text no longer names. saved: the text the set file took, once it did. A
// keep that fails before it hands its text on leaves its destination unkept and the others go
// on; when the set file cannot be saved, none is kept and this throws.
void keepAll(const Run& run, std::span<Destination* const> destinations, QByteArray text,
    const std::function<void(QByteArray& text)>& save, const QByteArray& saved)
{
    if (destinations.empty()) {
        save(text);
        return;
    }
    Destination& destination = *destinations.front();
    const auto rest = destinations.subspan(1);
    bool handedOn = false;
    try {
        const keptversion::StoredVersion version = storedVersion(run, destination, text);
        const keptversion::Kept kept = keptversion::Keep(run.set, text, version, [&](QByteArray& written) {
            handedOn = true;
            keepAll(run, rest, written, save, saved);
        });
        if (!destination.disk.isEmpty()) // the disk it is on, for pruning and restores
            if (const QString error = diskidentity::RememberVersion(run.set, saved, kept.line,
                    { destination.disk, destination.place });
                !error.isEmpty())
                modGeneral::LogEvent(error.toUtf8());
        logKept(run, destination, version.line, kept.outcome);
        destination.kept = true;
    } catch (...) {
        logNotKept(run);
        if (handedOn)
            throw; // the set file was not saved
        keepAll(run, rest, text, save, saved);
    }
}

// Writes into the record's set file what it holds of the run that no version line or Status
// names yet: its kill, when not reported, and what it stored at each destination. The set
// file is read once and saved once; nothing is written when the set is gone.
void writeIntoSet(Abandoned& record)
{
    const bool report = !record.ended && !record.reported;
    std::vector<Destination*> toKeep;
    for (Destination& d : record.destinations) {
        if (d.kept || d.stored.empty())
            continue;
        if (d.version.isEmpty())
            d.kept = true; // no version line to write
        else
            toKeep.push_back(&d);
    }
    if (!report && toKeep.empty())
        return;
    const QByteArray status = report ? killedStatus(record) : QByteArray();
    QByteArray text;
    try {
        text = setText(record.set);
    } catch (...) {
        for (size_t n = 0; n < toKeep.size(); ++n)
            logNotKept(record);
        return;
    }
    if (text.isEmpty()) {
        record.reported = record.reported || report;
        for (Destination* d : toKeep)
            d->kept = true;
        return;
    }
    if (report)
        reportKilled(record, status, text);
    QByteArray saved;
    const auto save = [&](QByteArray& written) {
        modGeneral::SaveProject(record.set, written);
        saved = written;
    };
    try {
        keepAll(record, toKeep, text, save, saved);
        record.reported = record.reported || report;
    } catch (...) {
        // Nothing reached the set file: the record stays as it was, for the next start.
    }
}

// Whether the disk a folder destination's run wrote may be the one at its folder now (no disk
// proven another is there: a missing or damaged identity file is no proof), so that a
// temporary name not found there is gone (never for a destination whose disk is not known).
bool OwnDiskInPlace(const Destination& destination)
{
    return destination.type == 1 && !destination.disk.isEmpty()
        && !diskidentity::ProvenOther({ destination.disk, destination.place });
}

// Settles one ended run's record: its kill reported, what it stored kept, its folder
// destinations cleaned as progress lets it.
void settle(Abandoned& record, const runrecord::CleanProgress& progress)
{
    writeIntoSet(record);
    for (Destination& d : record.destinations) {
        if (d.clean)
            continue;
        if (d.type == 1) {
            runrecord::CleanFolder(d, record.set, OwnDiskInPlace(d), progress);
        } else if (d.type == 2) {
            const QByteArrayList place = d.place.split('\n');
            modGeneral::LogEvent("What an ended run of \"" + record.set + "\" left on the FTP server " + place.value(0)
                + ':' + place.value(1) + " (user \"" + place.value(2) + "\", folder \"" + place.value(3)
                + "\") waits for the next run of this program that reaches it: "
                + QByteArray::number(qulonglong(d.pending().size())) + " temporary file(s)");
        } else {
            d.clean = true;
        }
    }
    record.Save();
}

} // namespace

void Settle(const Settling& settling)
{
    const auto goesOn = [&] { return !settling.goesOn || settling.goesOn(); };
    std::vector<Abandoned> records;
    try {
        records = runrecord::FindAbandoned();
    } catch (...) {
        modGeneral::LogEvent("The records of ended runs could not be read: they wait for the next start");
        return;
    }
    for (Abandoned& record : records) {
        if (!goesOn())
            return; // the rest waits for the next start
        bool told = false;
        const auto tell = [&] {
            if (settling.setChanged)
                settling.setChanged(record.set);
        };
        const runrecord::CleanProgress progress { record.fd,
            [&] {
                if (!goesOn())
                    return false;
                if (!std::exchange(told, true))
                    tell(); // what was written into the set file shows during the rest
                platform::KeepResponsive();
                return goesOn();
            } };
        try {
            settle(record, progress);
        } catch (...) {
            modGeneral::LogEvent("The record of an ended run of \"" + record.set
                + "\" could not be settled: it waits "
                  "for the next start");
        }
        if (goesOn())
            tell();
        platform::KeepResponsive();
    }
}

bool RemoveUploads(const Destination& destination, const FtpSession& session)
{
    for (const QByteArray& temporary : destination.pending())
        session.deleteFile(temporary);
    for (auto it = destination.folders.crbegin(); it != destination.folders.crend(); ++it)
        session.removeFolder(*it); // refused while it holds anything
    return session.stands();
}

void SettleUploads(const QByteArray& place, const FtpSession& session)
{
    // Whichever set of this base folder a record belongs to: only the temporary names it
    // recorded, each with its run's own mark, and the folders it made while they are empty.
    for (Abandoned& record : runrecord::FindAbandoned()) {
        bool changed = false;
        for (Destination& destination : record.destinations) {
            if (destination.type != 2 || destination.clean || destination.place != place)
                continue;
            modGeneral::LogEvent("FTP: Removing what an ended run of \"" + record.set + "\" left (process "
                + QByteArray::number(record.pid) + ")");
            destination.clean = RemoveUploads(destination, session);
            changed = true;
        }
        if (changed)
            record.Save();
    }
}

} // namespace endedruns
