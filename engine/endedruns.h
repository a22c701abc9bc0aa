#pragma once

#include "engine/runrecord.h"

#include <QByteArray>
#include <functional>

// The one place where runs that have ended are settled from their records (runrecord): a
// killed run's end is written into its set file, what it stored is kept as a version there
// (keptversion) with the disk it is on (diskidentity), and what it left at its destinations
// is removed: at folders at the start and before a run writes anything, on an FTP server when
// a run's session reaches it. A record's set file is read once and saved once.
namespace endedruns {

// What the settling of ended runs asks of its caller.
struct Settling {
    // Asked between names and records, after the event loop ran: false stops the settling,
    // and what is left stays recorded for the next start. Unset: it goes on to its end.
    std::function<bool()> goesOn;
    // Told, while the settling goes on, that set's file may have taken what the settling
    // writes (a killed run's Status and time, a kept version): once before a record's long
    // clean-up and once the record is settled.
    std::function<void(const QByteArray& set)> setChanged;
};

// At the start and before a run writes anything: for every ended run's record, writes into
// its set file that a killed run ended without finishing (when, and the destinations it did
// not reach) and keeps what it stored as incomplete versions; cleans its folder destinations
// and names in the log the FTP destinations that wait for a run to reach their server.
// Never throws; lets the event loop run between names (at most every ~50 ms) and between
// records, and writes its progress into each record as it goes.
void Settle(const Settling& settling = {});

// The open FTP session of a run, as the removal of uploads uses it. The paths are below the
// destination's folder; a name the server refuses to remove (gone already, a folder that
// holds something) is no error. Each call may throw what the run throws when it is cancelled.
struct FtpSession {
    std::function<void(const QByteArray& path)> deleteFile;
    std::function<void(const QByteArray& path)> removeFolder;
    std::function<bool()> stands; // whether the session still stands
};

// Deletes destination's recorded partial uploads no stored file came through, then the
// folders its run made, last made first (the server refuses those that hold anything); true
// when the session still stands.
bool RemoveUploads(const runrecord::Destination& destination, const FtpSession& session);

// Removes through session what ended runs of any set of this base folder left at the FTP
// destination whose place is place (runrecord::FtpPlace), and writes back their records.
void SettleUploads(const QByteArray& place, const FtpSession& session);

} // namespace endedruns
