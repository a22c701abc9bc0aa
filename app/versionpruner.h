#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <memory>

class clsFtpClient;

// Removes a set's versions beyond the number it keeps (SyncVersions, the load's pruning
// step): the version's timestamp folder at its folder destination or on its FTP server, and
// then its line in the set file. Works on its own copy of the set and its text, holds the
// one-run-at-a-time guard (it never runs during a run, a restore or another pruning), and
// saves the shortened text only when the set file on disk still holds the text it started
// from. Only a version's own timestamp folder, directly inside one of the set's
// destinations and not itself a destination, is ever deleted; a line leaves the text only
// once its copy is gone; the first failed deletion ends the pruning and keeps that line
// and every newer one. A count below 1 prunes nothing. Every deletion, and every line
// kept, is logged. FTP deletions share one session per server, with "/" paths; each wait
// ends at the latest with the client's time-out.
class VersionPruner
{
public:
    VersionPruner(BackupSetRecord set, QByteArray text);
    ~VersionPruner();

    // Prunes versions (the VERSIONS lines, newest first) down to keep. True when the set
    // file was saved with the shortened text (text() then holds it).
    bool run(const QByteArrayList& versions, int keep);

    const QByteArray& text() const { return m_text; }
    int remaining() const { return m_remaining; }

    // The load's pruning step (versionpruning::SyncVersionsFn): arrVersions is the loaded
    // set's split VERSIONS section, prjData its text (CurrentSetText). When the pruning
    // saved and the loaded set is still this set, prjData and iQuantity follow the saved text.
    static void SyncVersions(QByteArrayList& arrVersions, int& iKeep, int& iQuantity, QByteArray& prjData);

private:
    enum class Outcome {
        Gone,    // the copy was deleted now or was already missing: the line goes
        Shared,  // a newer kept line names the same place: only the line goes
        NotOwn,  // not a timestamp folder inside a destination of the set: left alone
        Current, // the folder of the last run: pruning ends
        Failed,  // the copy could not be deleted: pruning ends, the line stays
    };

    Outcome pruneFolderLine(const QByteArrayList& fields, const QByteArrayList& kept);
    Outcome pruneFtpLine(const QByteArrayList& fields, const QByteArrayList& kept);
    bool ftpSession(const QByteArrayList& fields);
    bool ftpCall(const std::function<void()>& operation);
    bool ftpDeleteTree(const QByteArray& folder, int depth);
    bool ftpListHas(const QByteArray& folder, const QByteArray& name, bool& has);
    void log(const QString& text) const;

    BackupSetRecord m_set;
    QByteArray m_text;
    int m_remaining = 0;
    std::unique_ptr<clsFtpClient> m_ftp;
    QByteArray m_ftpKey; // host, port and user of the open session
    int32_t m_status = 0;
    bool m_done = false;
};
