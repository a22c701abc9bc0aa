#pragma once

#include "core/records.h"
#include "engine/diskidentity.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

class clsFtpClient;
struct VersionLine;

// Removes a set's versions beyond the number it keeps: the version's timestamp folder at
// its folder destination or on its FTP server, and then its line (and its incomplete mark)
// in the set file. Every folder and FTP destination keeps its own newest complete versions,
// as many as the set keeps, and of its incomplete versions only the newest, while it is newer
// than its newest complete one. Versions a run left incomplete thus never make a complete
// version go, never pile up, and a destination's newest complete version is never deleted,
// whatever folder the set's last finished run names (a killed run settled since is newer). An
// FTP version belongs to the destination whose host, port, user and remote folder its line
// names, so two servers on one host, or two accounts on one server, count their versions
// apart. A folder
// destination counts the versions of each of its disks apart (diskidentity: the disks the
// base folder remembers holding each version). A version counts for the disk at its folder
// now when that disk claims it and is proven (a disk not proven claims nothing), or its
// timestamp folder is there and no disk claims it; only those are deleted there, and a proven
// disk's claim is then dropped, also where the folder was already gone. A version of no
// remembered disk whose folder is missing is never dropped. A line leaves once no disk claims
// it; lines alike in text are told apart by their disks, each pruned by its own. A version of
// another disk is neither deleted nor forgotten until that disk is back. Works on its own
// copy of the set and its text, holds the one-run-at-a-time guard (it never runs during a
// run, a restore or another pruning), and saves the shortened text only when the set file on disk still holds the text
// it started from. Only a version's own timestamp folder, directly inside one of the set's destinations and not itself
// a destination, is ever deleted; a line leaves the text only once its copy is gone; a failed deletion ends the pruning
// of that destination's disk and keeps that line and every newer one of it. A count below 1 prunes nothing. Every
// deletion, and every line kept, is logged. FTP deletions share one session per server; a remote folder without a
// leading "/" lies below the log-in's folder. Each wait ends at the latest with the
// client's time-out.
class VersionPruner
{
public:
    // What the run guard names while pruning holds it (platform::RunGuard::holder()).
    static constexpr char kGuardName[] = "version pruning";

    VersionPruner(BackupSetRecord set, QByteArray text);
    ~VersionPruner();

    // Prunes versions (the VERSIONS lines, newest first) down to keep. True when the set
    // file was saved with the shortened text (text() then holds it).
    bool run(const QByteArrayList& versions, int keep);

    // Whether versions (the VERSIONS lines, newest first; other elements are passed over) of
    // the set whose text is setText may hold one to prune for keep: more complete versions
    // than keep, or an incomplete one older than a complete or another incomplete one. Counted over all
    // destinations and disks together, it holds wherever pruning would remove a version
    // (for a set of one destination and disk, exactly there). One pass over the lines.
    static bool Due(const QByteArrayList& versions, const QByteArray& setText, int keep);

    const QByteArray& text() const { return m_text; }
    int remaining() const { return m_remaining; }

    // The steps pruning in this process has taken: one per version line each pass looks at
    // (a pass over the set's text, one per line of it). It grows with the versions, not with
    // their square (tests hold it to that).
    static uint64_t steps();

private:
    enum class Outcome {
        Gone,   // the copy was deleted now or was already missing: the line goes
        Shared, // a newer kept line names the same folder (on FTP, of the same log-in): only the line goes, unless
                // another disk claims it
        Failed, // the copy could not be deleted: pruning ends, the line stays
    };

    // The versions that count together: one destination's, and of a folder destination one
    // disk's (diskidentity). Only those of the disk in hand can be pruned now.
    struct Group {
        int destination = 0;
        QByteArray disk;     // a folder version's disk; "" for FTP, or for a disk in hand not proven
        bool inHand = false; // the disk is the one at the destination folder now
        bool operator==(const Group& other) const { return destination == other.destination && disk == other.disk; }
        friend size_t qHash(const Group& group, size_t seed = 0)
        {
            return qHashMulti(seed, group.destination, group.disk);
        }
    };

    // Due with the keys of the set's incomplete versions.
    static bool due(const QByteArrayList& versions, const QSet<QByteArray>& incomplete, int keep);
    // The destination (from 1) whose timestamp folder the version line names; 0 for none.
    int destinationOf(const VersionLine& line) const;
    // The disks that claim the version of the line text (diskidentity), read once.
    QList<diskidentity::Place> claimsOf(const QByteArray& text);
    // The groups the version line of destination, claimed by claims, counts in: the disk in
    // hand's when it claims the version, or its folder is there and no disk claims it; and
    // each other disk claiming it.
    QList<Group> groupsOf(int destination, const VersionLine& line, const QList<diskidentity::Place>& claims);
    // The disk at the folder of destination now, and whether it is proven.
    const std::pair<QByteArray, bool>& diskInHand(int destination);
    // shared: another kept line of the same destination and disk names the same place.
    Outcome pruneFolderLine(const VersionLine& line, bool shared);
    Outcome pruneFtpLine(const VersionLine& line, bool shared);
    bool ftpSession(const VersionLine& line);
    bool ftpCall(const std::function<void()>& operation);
    bool ftpDeleteTree(const QByteArray& folder, int depth);
    bool ftpListHas(const QByteArray& folder, const QByteArray& name, bool& has);
    void log(const QString& text) const;

    BackupSetRecord m_set;
    QByteArray m_text;
    int m_remaining = 0;
    QHash<int, std::pair<QByteArray, bool>> m_disksInHand; // per folder destination: disk there now, proven
    std::optional<QHash<QByteArray, QList<diskidentity::Place>>> m_claims; // the set's versions' disks, read once
    std::unique_ptr<clsFtpClient> m_ftp;
    QByteArray m_ftpKey; // host, port and user of the open session
    QByteArray m_home;   // the folder the session's log-in started in
    int32_t m_status = 0;
    bool m_done = false;
};
