#pragma once

#include "core/records.h"
#include "engine/diskidentity.h"
#include "engine/runtexts.h"
#include "engine/sourcecheck.h"
#include "platform/atomicfile.h"
#include "platform/readahead.h"
#include "platform/sourceread.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class clsFtpClient;
class DestinationFolder;
class RunFrame;
namespace platform {
class FileSystemFlush;
class ReadOnlyFile;
} // namespace platform
namespace runrecord {
class Record;
} // namespace runrecord
namespace endedruns {
struct FtpSession;
} // namespace endedruns
class RunView;

// One backup run of one set, without widgets: lists the set's sources (include and exclude
// masks), keeps the list as the set's last-run list, archives and encrypts as the set says,
// visits the destinations (folders, FTP servers, e-mail) and writes each destination's
// result into the set file.
//
// The run works on its own copy of the set (record, text, FILES and version lines), taken
// when it is made, and writes only that set's file, so nothing that happens while it runs
// (a scheduler tick, a click on another set) can send its results elsewhere. run() takes the
// one-run-at-a-time guard and blocks, letting the event loop run, until the run has ended;
// CancelRequested stops it at its next check. Its status texts go to the view it is given
// (the run window's status); the frame's FTP watchdog bounds each connection attempt.
//
// Temporaries: the run's file lists live in a private folder of the program's temporary
// folder, its archives and ".bf" files in a folder of its own below the base folder's tmp/;
// both are removed when the run ends, cancelled or not. A copy reaches a folder destination
// under a temporary name and then replaces the old file; an upload goes to a temporary
// remote name and is then renamed. A destination succeeds only when everything it had to
// store was stored.
class BackupRun : public QObject
{
    Q_OBJECT

public:
    // The run's copy of the set.
    struct Input {
        BackupSetRecord set;
        QByteArray text;      // the set file's text
        QByteArrayList files; // its FILES lines
        // A copy of the set loaded in the main window (CurrentSet, CurrentSetText,
        // globalfiles).
        static Input fromLoadedSet();
    };

    enum class End {
        NotRun,    // run() has not been called
        Busy,      // another run held the guard; nothing was done
        Success,   // every destination succeeded
        Failure,   // the run went through its destinations and at least one failed
        Cancelled, // the cancelled end: a cancel or a failure that stopped the run
    };

    BackupRun(Input input, RunFrame& frame, RunView& view, QObject* parent = nullptr);
    ~BackupRun() override;

    End run();

    // The name of the set whose run is in progress (between the run guard's taking and its
    // release); empty when none is.
    static QByteArray RunningSet();

    // After run(): the status text of the end, the copy-error list, the failure reason of
    // the run (as written into the set file), and the run's copy of the set's text.
    End end() const { return m_end; }
    QString endStatus() const { return m_endStatus; }
    QString copyErrors() const { return m_copyErrors; }
    QString failureReason() const { return m_failureReason; }
    const QByteArray& setText() const { return m_text; }
    const BackupSetRecord& set() const { return m_set; }

    // Cancel from the window: sets CancelRequested and stops the FTP client's operation.
    void cancel();

    int64_t lngFileSize = 0; // size of the file last sent to an FTP or e-mail destination

private:
    // Thrown by the checks of cancel, and by failures that stop the run, to reach the
    // cancelled end; status is what the run window shows then ("" for the failure reason).
    struct Cancelled {
        QString status;
    };

    void checkCancel();
    void setStatus(const QString& text);
    // Lists the set's sources (their files found with the include masks) into the run's list,
    // each file once however many sources name it, or however they spell it.
    void listSources();
    QByteArrayList sourcePaths() const; // the paths of the set's FILES lines, made plain
    // The folder destinations' folders that lie inside the sources (targetfolders's rule),
    // spelt as the listing spells them: the listing does not enter them. Each is logged.
    QByteArrayList backupFoldersInSources(const QByteArrayList& sources) const; // sources: sourcePaths()
    void applyExcludes();
    void keepLastRunList();
    void makeSingleArchive();
    // Makes the run's client and connects its signals; the connection of the frame's FTP
    // watchdog to the status, for the run to drop at its end.
    QMetaObject::Connection makeFtpClient();
    // The run's steps, from its work folders to its last destination; a failure that stops
    // the run throws (Cancelled, or what the step threw).
    void runSteps();
    // The end of a run that went through its destinations: success only when every
    // destination stored every file.
    void normalEnd();
    void visitDestinations();
    // The run's record, naming the destinations (count at most) in the order they are
    // visited, made before anything is written at one; a record that cannot be made stops the
    // run.
    void makeRecord(int count);
    // Visits destination number of kind type: its result in m_current and m_destinationSucceeded.
    void visitDestination(int number, int16_t type);
    // Logs the visited destination's result and writes it into the set file (last: the run's
    // last write-back); a failure names the files left out and fails the run.
    void writeDestinationResult(bool last);
    // Stores the run's files at the destination being visited (m_current): whether it
    // succeeded, else FailureReason says why. The folder and FTP destinations take the steps
    // declared further below.
    bool folderDestination();
    bool ftpDestination();
    bool mailDestination();
    // Records the destination being visited, at place, with the version line its files
    // belong to (without passwords), before anything is made there.
    void recordDestination(const QByteArray& place, const QByteArray& disk = {});
    // The mode the record keeps with the file just stored: its reading's, where the
    // destination's copies hold none (none: the copies hold it).
    std::optional<mode_t> keptMode() const;
    // The open FTP session as the removal of what runs left on the server uses it.
    endedruns::FtpSession ftpSession();
    QByteArray setTextNow() const; // the set file as it is on disk now; m_text when unreadable
    void takeFileFromDisk();       // m_text becomes the set file as it is on disk now
    // Records the destination's result in the set file; last: the run's last record, which
    // writes the sources' date and size once a record of this run was a success; stopped:
    // the cancelled end.
    void writeBack(const QString& status, bool last, bool stopped = false);
    // The sources the current destination stored: the run's list less the files left out (one
    // archive) or not stored (copies); in *selected, where given, the list less the files gone.
    std::vector<QByteArray> storedSources(std::vector<QByteArray>* selected = nullptr);
    void cancelledEnd(const QString& status);
    void finish();

    // Per-file preparation: the file to send for one source (a per-file archive and/or a
    // ".bf" file in a fresh folder of the work folder, or the source itself). A folder
    // destination encrypts the prepared file itself, straight into place. nullopt when it
    // failed (error says why), or with error "" when the source was gone (sourceGone).
    struct Prepared {
        QByteArray file;              // what is sent
        QByteArray name;              // its name at the destination
        std::filesystem::path folder; // the work folder to remove afterwards; empty for none
    };
    enum class Kind { Folder, Ftp, Mail };
    std::optional<Prepared> prepare(const QByteArray& source, Kind kind, QString& error);
    void removeTemporaries(const Prepared& prepared);

    // Copies file to target through a temporary name in target's folder, keeping file's time
    // and, for a plain copy of a source, its mode (else 0600), or writes its ".bf" image there
    // (0600). Nothing is flushed: the folder destination flushes once at its end. A plain copy
    // reads from opened, file as the caller opened it, when given; shown: the target as
    // messages name it. Nothing when stored; else the error, or "" for a plain copy whose
    // source changed while it was read (it is left out, named so); runrecord::Failure passes
    // through.
    enum class Store { Plain, Private, Encrypted };
    std::optional<QString> copyInto(const QByteArray& file, const platform::InFolder& target, const QByteArray& shown,
        Store how, const platform::ReadOnlyFile* opened = nullptr);
    void addCopyError(int number, const QString& description, const QByteArray& file);

    // The steps of a folder destination, in the order it takes them. Each that answers false
    // has failed the destination and set FailureReason.
    struct FolderCopies;
    // The folder the copies go to, with its timestamp folder; a folder the set may not use
    // (targetfolders's rule: not a full path, "/", a source, or holding one) is refused first.
    bool placeFolderCopies(FolderCopies& copies);
    // The mount check: the destination folder is made when missing, one level only, so a disk
    // or share that is not there fails the destination instead of being written on the disk
    // beneath it; every folder below it is reached from the folder opened here.
    bool openMounted(FolderCopies& copies);
    // The disk: the opened folder's disk identity becomes the run's, and the destination is
    // recorded with it before anything is written there.
    void recordDisk(const DestinationFolder& destination, const QByteArray& local);
    // The run's timestamp folder, made (and recorded as made) when the set asks for one.
    bool makeTimestampFolder(FolderCopies& copies);
    // Whether two names this run stores may become one file on the disk, asked once.
    void probeCase(const DestinationFolder& destination);
    // Whether plain copies keep their modes on the disk, tried there once and recorded, where
    // the set's form leaves it to the disk.
    void probeModes(const DestinationFolder& destination);
    // ask(folder, name) with a file name of the run's own in destination, seen free and
    // recorded before ask makes it (only while it is free; nullopt: taken, another name is
    // tried). None when no name served.
    std::optional<bool> probeWithOwnName(const DestinationFolder& destination, const QByteArray& front,
        const std::function<std::optional<bool>(int folder, const std::string& name)>& ask);
    // The copy with its record line: stores file (holding source, "" for the one archive) as
    // name in the folder reached last (relative below the destination), recording its
    // temporary name before it exists and the file once it has its name; a file no record
    // can name is not left behind. Whether it was stored.
    bool storeCopy(FolderCopies& copies, const QByteArray& file, const QByteArray& source, const QByteArray& relative,
        const QByteArray& name, Store how, const platform::ReadOnlyFile* opened = nullptr);
    // Stores the single archive (compression 1) into the timestamp folder or the destination;
    // false when the archive there stays as it was (FailureReason says why).
    bool storeSingleArchive(FolderCopies& copies);
    // The single archive to store at a place that holds older (this set's archive there, of
    // the run's form; "" or a missing file: none): the run's own, or, when the run left files
    // out, a copy in the work folder that also holds older's entries of those files (and of
    // the files below a source left out) that the run's lacks and could have stored, copied as
    // stored, and is encrypted where the run's is; an encrypted older is read with the
    // password its version line names. m_carried names the files so kept (logged in one line);
    // an entry of theirs that cannot be read is named in the log. None when older is there but
    // cannot be read, or not merged (no room in the work folder): the archive there then stays
    // as it was, and FailureReason says why (keepArchiveThere).
    std::optional<QByteArray> archiveCarrying(const QByteArray& older);
    // The archive at the place stays as it was: FailureReason names why (read: it could not be
    // read; else the files left out could not be kept from it), logged. Always none.
    std::nullopt_t keepArchiveThere(bool read, const QString& cause);
    // The password the archive at the current destination's place was written with: the one
    // its version line names, else the set's.
    QByteArray passwordThere();
    // Whether the entry's source is one the run left out, or lies below a source left out.
    bool leftOutEntry(const QByteArray& source) const;
    // Stores one listed source: a file that cannot be read or named is left out, one whose
    // folder or copy fails is a failure of the destination.
    void storeListedFile(FolderCopies& copies, const QByteArray& source, platform::ReadAhead& ahead);
    // Reaches (making) the folder of source's copy, relative below the destination (folder as
    // messages name it); a name the disk refuses leaves the source out, another error fails it.
    bool reachCopyFolder(FolderCopies& copies, const QByteArray& source, const QByteArray& relative,
        const QByteArray& folder);
    // The keep: the copies, their data and their names, are made durable in one flush before a
    // version line can name them, and the destination succeeds only where its folder's path
    // still leads there and every file was stored; else what was stored stays an incomplete
    // version.
    bool keepFolderCopies(FolderCopies& copies, platform::FileSystemFlush& flush);

    // Files the run could not store (or a missing source, whose files are not named): named in
    // the log at once, in the status of every destination and in the end text; a version
    // stored without them is marked incomplete.
    void leaveOut(const QByteArray& path, const QString& reason, bool source = false);
    // A source is judged once its own files are read: after file is read, its source when file
    // is the last listed of it (judgeRead), or every source (judgeSources, once all are read);
    // one whose disk changed or went away before that is left out as missing.
    void judgeRead(const QByteArray& file);
    void judgeSources();
    // Whether source opened for reading (opened); a source that did not is left out, or named
    // as gone (sourceGone).
    bool sourceReadable(const QByteArray& source, const platform::ReadOnlyFile& opened);
    // Whether source, which could not be read, is gone: error is the errno its reader met, or 0
    // when the reader did not tell (then nothing under its name now tells). A file gone between
    // the listing and its read, while the source it was listed from is still the one listed,
    // held nothing to store: it is named in the log at once, and in the status and end text,
    // which are then no bare success; the version is complete. When that source went away or
    // its disk changed, the source is missing: it is left out (named once, its files not read
    // are not named), which fails the run and marks its version incomplete. A file still there
    // (no permission, an I/O error) is not gone.
    bool sourceGone(const QByteArray& source, int error);
    // Whether source's stored name (".zip", ".bf" added) fits the file system; a source
    // whose name does not is left out.
    bool nameFits(const QByteArray& source);
    // Files the run stored while they changed (Changed: as read last; Grew: their first bytes,
    // as many as the reading began with, as they stood when read; Unchanged names nothing):
    // each copy named in the log at once by its own reading, the file in the status and end
    // text by the worst of its copies' readings, which are then no bare success; the version
    // is complete.
    void nameChanged(const QByteArray& path, const platform::ReadingEnd& reading);
    // Whether stored, source's path below the destination, and the folders above it fold onto
    // no other name the current destination stored in this run, on a disk that does not tell
    // case apart; those that fold onto none are taken. A source whose name does is left out.
    bool nameIsOwn(const QByteArray& source, const QByteArray& stored);
    // The files stored as they changed and those gone before they were read, as the status
    // names them; "" for none.
    QString warningsText() const;
    // The files left out and those of warningsText, as the status names them; "" for none.
    QString namedFilesText() const;
    // failure (a destination's failure text) followed by namedFilesText.
    QString withNamedFiles(const QString& failure) const;
    // The status text after the destination being processed stored its version.
    QString storedText() const;

    // FTP steps: one logged-in session for all the files of a destination. ConnectFtp
    // opens it in the destination's folder; UploadFile sends one file into NewFolder below
    // that folder (a source sent as itself that changed while it was read is sent again, up to
    // platform::kSourceReadings uploads, and named as it was stored); QuitFtp ends it.
    enum class Step { Ok, Failed };
    Step ConnectFtp();
    Step UploadFile(const QByteArray& FileName, const QByteArray& NewFolder);
    // A failed step: FailureReason names what and the client's error or the server's reply
    // (logged), unless the cancel failed it: then the run is cancelled.
    Step failedFtpStep(const QString& what);
    // Puts the session in NewFolder below the destination's folder, making (and recording)
    // the folders missing on the way; a folder the session is in already is not asked again.
    Step enterFtpFolder(const QByteArray& NewFolder);
    // The complete upload partial replaces the file name; a server that will not rename onto
    // an existing name gets the old file deleted first.
    Step nameUpload(const QByteArray& partial, const QByteArray& name);
    // The upload's record line; an upload no record can name is deleted again, unless it
    // replaced the file of the version already at this place.
    void recordUpload(const QByteArray& FileName, const QByteArray& folderPrefix, const QByteArray& name,
        const QByteArray& partial);
    void QuitFtp();
    bool ftpSessionDropped(); // after a failed step: the server closed or reset the session
    // The steps of an FTP destination: one session for all the files. A server that cannot be
    // reached ends the destination; a file that fails leaves the others to be sent, and the
    // first cause is the one recorded.
    struct FtpSends;
    // The client set to the destination's server, port, log-in and time-out; false (the
    // destination failed) for a port that is not a port number.
    bool setUpFtpClient(const DestinationRecord& dest);
    // Sends file into folder below the destination's folder, opening the session when it is
    // not open; a session the server dropped (a 421, a reset) is opened again once for the
    // file that found it gone. Whether it was sent.
    bool sendToFtp(FtpSends& sends, const QByteArray& file, const QByteArray& folder);
    // The single archive this set keeps in the FTP destination's place, fetched whole into the
    // work folder while the session stands; "" when the run left nothing out or the folder's
    // listing names none there; none when one may be there but was not fetched whole
    // (FailureReason says why).
    std::optional<QByteArray> fetchFtpArchive();
    // Prepares and sends one listed source while the server can be reached; a file that cannot
    // be read or named is left out.
    void uploadListedFile(FtpSends& sends, const QByteArray& source);
    int32_t ftpWait(); // waits for the pending operation; its completion status
    void waitIdle();

    template <typename F>
    void forEachListed(F&& body);

    BackupSetRecord m_set;
    QByteArray m_text;
    QByteArrayList m_files;
    RunFrame& m_frame;
    RunView& m_view;

    End m_end = End::NotRun;
    QString m_endStatus;
    QString m_copyErrors;
    QString m_failureReason;
    QString m_status;
    qint64 m_startMs = 0;
    bool m_overall = true;
    bool m_destinationSucceeded = false;
    // A record of this run was a success: the run's last record writes the sources' facts.
    bool m_sourceFactsDue = false;
    bool m_endSaved = false;                   // the run's last result is in the set file
    QHash<QByteArray, uint64_t> m_sourceSizes; // the folder sources the listing measured whole
    bool m_ftpConnected = false;               // the FTP session is open
    uint64_t m_stored = 0;                     // bytes the current destination stored
    int m_listed = 0;                          // files listed since the last progress step
    int m_prepared = 0;                        // work folders made, for unique names
    // How the listing saw each file it found, for plain copies, in the list's order, with the
    // hash of its path (no second copy of every path): their first reading begins from it,
    // which spares them a look at the open file. A destination's copies take them in turn, in
    // the order the list is read; a file given another's entry reads as changed and is read again.
    std::vector<std::pair<size_t, platform::SeenFile>> m_seen;
    // What the disk of a folder destination (its number) refused once, not asked again by its copies.
    std::pair<int, platform::DiskWriting> m_destinationDisk;

    std::unique_ptr<QTemporaryDir> m_lists;   // the run's file lists
    std::unique_ptr<QTemporaryDir> m_work;    // the run's archives and ".bf" files
    QByteArray m_list;                        // the final list of files to back up
    QByteArray m_archive;                     // the single archive (compression 1)
    bool m_archivePlain = false;              // it is still to be encrypted, at each (folder) destination
    QByteArray m_timestamp;                   // the timestamp folder of this run, "" without
    std::vector<runtexts::LeftOut> m_leftOut; // selected files not stored, in the order found
    QSet<QByteArray> m_leftOutPaths;
    std::vector<runtexts::LeftOut> m_changed; // files stored as they changed, named with how
    // Each of them: its place in m_changed and the worst reading of its copies, which names it.
    QHash<QByteArray, std::pair<size_t, platform::ReadingEnd>> m_changedPaths;
    std::vector<QByteArray> m_gone;                       // listed files gone before they were read, in the order found
    QSet<QByteArray> m_gonePaths;                         // those, and the files of a missing source not read
    SourceCheck m_sources;                                // the sources as listed: a file gone, or its source
    std::vector<runtexts::DestinationOutcome> m_outcomes; // destinations of this run so far
    runtexts::DestinationOutcome m_current;               // the destination being processed

    // What the run writes at its destinations, recorded before it writes it; a destination
    // that failed after storing files keeps them as an incomplete version, one that stored
    // nothing is cleaned by the run or, after a kill, by the next run or start.
    std::unique_ptr<runrecord::Record> m_record;
    bool m_storedAny = false;                 // a file of the current destination reached its final name
    diskidentity::Place m_disk;               // the current folder destination's disk (none: "")
    bool m_copiesHoldModes = true;            // the current destination's copies hold their modes
    std::optional<mode_t> m_readMode;         // the mode the kept reading of the last stored source saw
    diskidentity::Opened m_opened;            // what the run learnt of it, remembered at its end
    QString m_diskProblem;                    // why its disk cannot be told apart, for its Status ("": none)
    QSet<QByteArray> m_storedHere;            // sources the current destination stored (one per file)
    QSet<QByteArray> m_carried;               // sources left out whose copy the single archive there kept
    bool m_tellsCaseApart = true;             // the current folder destination's disk tells case apart
    QHash<QString, QByteArray> m_storedNames; // else: names stored there (case-folded) and how they were spelt
    QByteArrayList m_ftpMade;                 // folders the current FTP destination made, below its folder
    QByteArray m_uploadTag;                   // this run's mark in its temporary upload names
    QByteArray m_uploadSource;                // the source path the file being uploaded holds ("" the archive)
    bool m_ftpLeftover = false;               // a partial upload may remain on the server

    std::unique_ptr<clsFtpClient> m_ftpClient;
    QByteArray m_ftpBase;                  // the destination's folder, as the server names it
    std::optional<QByteArray> m_ftpFolder; // the session's folder below it; none when not known
    bool m_opDone = false;
    int32_t m_opStatus = 0;
};
