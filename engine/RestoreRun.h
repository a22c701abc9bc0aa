#pragma once

#include "restorefiles.h"
#include "restorerequest.h"
#include "versionmodes.h"

#include "platform/filecopy.h"
#include "workfolder.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <map>
#include <memory>
#include <sys/types.h>
#include <vector>

class RestoreRunView;
class clsFtpClient;

// One restore of chosen files from a stored version (frmRestoring.RestoreBackup without the
// window): reads the set's restore list, fetches each file (or the version's one archive)
// from the version's folder or FTP server into the work folder (a file in a folder is read
// where it lies), decrypts and unzips it there, and places it at its former path or below
// the new folder, asking before it replaces a file (from copies that hold no modes, ".bf" copies,
// plain copies on an FTP server or copies on a disk that holds none, a file gets the mode kept
// at the backup, and one it replaces keeps its mode where none was kept). The entries of one archive
// whose target is free are unzipped straight to it. No link is followed below the new folder, or at the former place
// below the source that holds a file (rootOf): a target behind one is not restored and is named. Works without windows;
// the view (restoreview.h) shows what it does.
//
// Each temporary file it creates beside a target is recorded in the base folder before it is
// written (workfolder::PartialsRecord); at its start it removes the temporary files of
// restores killed on the way, and only those.
//
// A version in a folder that is proven not there now (diskidentity::VersionAway) is not
// read: the run ends at once, its status naming the disk it needs, and writes nothing.
//
// It takes the program's one run-at-a-time guard and looks at CancelRequested at its
// cancel checks. Every file that could not be restored is listed with the reason; the
// status ends "Done!" only when every chosen file was placed (or kept by the user's answer).
// The work folder is emptied at both ends.
class RestoreRun
{
public:
    RestoreRun(const RestoreRequest& request, RestoreRunView& view);
    ~RestoreRun();
    RestoreRun(const RestoreRun&) = delete;
    RestoreRun& operator=(const RestoreRun&) = delete;

    enum class End {
        Finished,  // the normal finish, complete or not (see failures())
        Cancelled, // CancelRequested ended it; nothing is reported
        Refused,   // another run holds the run-at-a-time guard; nothing was done
    };

    struct Failure {
        QByteArray path; // the chosen path; empty for a failure of the whole restore
        QString reason;
    };

    End run();

    const std::vector<Failure>& failures() const { return m_failures; }
    int placed() const { return m_placed; }   // files written at their target
    int skipped() const { return m_skipped; } // existing files the user chose to keep
    QString status() const { return m_status; }

private:
    // One chosen path. A restore of many files holds one text for most of them: the listed
    // path is kept apart only where it is not "/" followed by the relative form.
    struct Item {
        QByteArray relative; // the relative form: no leading "/", no empty, "." or ".." parts
        QByteArray other;    // the path as the restore list holds it, when it differs
        QByteArray listed() const { return other.isEmpty() ? '/' + relative : other; }
    };
    struct CancelEnd {};

    void checkCancel();
    void setStatus(const QString& text);
    void fail(const QByteArray& path, const QString& reason);
    bool readRestoreList();
    void restoreFileByFile();
    void restoreSingleArchive();
    // What the extraction of one archive met: the last warning or error, the chosen names the
    // archive does not hold, and whether it could not be read at all.
    struct ArchiveReport {
        QString lastMessage;
        QSet<QByteArray> unmatched;
        bool unreadable = false;
    };
    void extractNamed(const QByteArray& archive, const QByteArray& folder, const std::vector<QByteArray>& names,
        ArchiveReport& report);
    QByteArray targetOf(const Item& item) const;
    // The mode kept for the source folder of a folder the restore makes at target; none: not kept.
    std::optional<mode_t> keptFolderMode(const QByteArray& target) const;
    QByteArray rootOf(const Item& item) const;
    QByteArray workPath(const QByteArray& relative) const;
    bool place(const Item& item, const QByteArray& file, size_t index, const platform::ReadOnlyFile* version = nullptr);
    bool inWork(const QByteArray& path) const; // a file the restore made, not one of the version
    void flushLater(const QByteArray& target);

    // The steps from the version's file to the restored one: file names what the next step
    // reads; each step that writes a new one names it there. A version in a folder is read
    // where it lies, but one to decrypt or unzip on a share, which fetch copies to workCopy by
    // calls an end can leave; a file of the work folder is removed once read.
    // version: where given, the version's own file is opened into it (to be read from there).
    QString fetch(const QByteArray& source, QByteArray& file, const QByteArray& workCopy,
        std::optional<platform::ReadOnlyFile>* version = nullptr);
    QString fetchFromFtp(const QByteArray& remote, const QByteArray& workCopy);
    QString openFtpSession();
    QString connectFtp();
    void quitFtpSession();
    QString decrypt(QByteArray& file, const QByteArray& plain);
    QString extractPerFileArchive(QByteArray& file, const QByteArray& expected);
    void finish();
    void tidyUp();

    RestoreRequest m_request;
    RestoreRunView& m_view;
    bool m_ftpSource = false;
    int m_compression = 0;
    bool m_encrypted = false;
    FtpDetails m_ftp;
    QByteArray m_base; // the version's folder, local or remote
    QByteArray m_work; // the work folder
    std::vector<Item> m_items;
    std::vector<Failure> m_failures;
    int m_placed = 0;
    int m_skipped = 0;
    QString m_status;
    std::unique_ptr<clsFtpClient> m_client;
    bool m_ftpSession = false; // the FTP session is open
    QString m_unreachable;     // why the server could not be reached; later fetches fail at once
    // One flush per file system the restore writes on, opened before its first file is placed.
    std::map<dev_t, std::unique_ptr<platform::FileSystemFlush>> m_flushes;
    QByteArray m_flushedFolder;                           // the folder of the last target flushLater saw
    restorefiles::TargetFolder m_targetFolder;            // the folder of the last target placed
    std::unique_ptr<workfolder::PartialsRecord> m_record; // its temporary files, while it writes
    bool m_copiesHoldModes = true;                        // the version's copies keep their modes
    versionmodes::Modes m_modes; // the modes its run kept: folders', files' where copies hold none
};
