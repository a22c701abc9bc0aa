#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <stdexcept>

// The two records that hold a backup set in memory. Text fields are bytes, exactly as
// they stand in the set file (paths are UTF-8 bytes); convert to QString only to show them.

// One destination of a backup set.
struct DestinationRecord {
    int16_t Type = 0;       // 1 local or network folder, 2 FTP server, 3 e-mail address, 0 empty slot
    QByteArray LocalFolder; // target folder of a folder destination
    QByteArray FTPHost;
    QByteArray FTPPort; // port as text
    QByteArray FTPUser;
    QByteArray FTPPass;   // NewSet: as typed; CurrentSet: the stored value unscrambled
    QByteArray FTPFolder; // remote folder
    bool FTPPassive = false;
    QByteArray EmailID; // recipient of an e-mail destination
    QByteArray Subject; // subject of the backup mail
    QByteArray Body;    // stored and loaded, sent by nothing
};

// One backup set. Comments name the set-file key that stores a field.
struct BackupSetRecord {
    static constexpr int kMaxDestinations = 30;
    static constexpr int kMaxKeepVersions = 65535; // the most versions a set can keep

    QByteArray ItemName;         // ItemName; also the set file's name without ".sbd"
    int16_t ItemType = 0;        // ItemType: 0 backup set, 1 restore item
    QByteArray Exclude;          // Exclude: masks separated by ";"
    QByteArray Include;          // Include: masks separated by ";"; empty means every file
    bool ExcludeFolders = false; // ExcludeFolders; the run does not consult it
    int16_t Destination = 0;     // Destination; no behaviour depends on it
    QByteArray LastFolder;       // LastFolder: timestamp folder the run used

    // Working copies of the destination being processed by the current run; no key stores them.
    int16_t RunDestType = 0; // 1 folder, 2 FTP, 3 e-mail
    QByteArray RunLocalPath; // folder that received this run's copy
    QByteArray RunFTPHost;
    QByteArray RunFTPUser;
    QByteArray RunFTPPass;
    QByteArray RunFTPFolder; // remote folder for this run (with the timestamp folder)
    QByteArray RunFTPPort;

    int16_t BackupType = 0;          // BackupType: 0 full, 1 incremental; stored and loaded only
    bool UseTimeStamp = false;       // UseTimeStamp
    int16_t Accurancy = 0;           // Accurancy: 0 month, 1 day, 2 hour, 3 minute
    QByteArray TimeStampFormat;      // TimeStampFormat: "#" separates date and time parts
    int16_t FormatIndex = 0;         // FormatIndex
    int16_t DeleteBackups = 0;       // DeleteBackups: 0 keep all, 1 keep newest KeepVersions, 2 keep for a period
    int32_t KeepVersions = 0;        // KeepVersions: at most kMaxKeepVersions; below 1 nothing is pruned
    int16_t KeepQuantity = 0;        // period length in the editors; never written
    int16_t KeepPeriodAccurancy = 0; // unit of that period; never written
    int16_t Compression = 0;         // Compression: 0 none, 1 one archive, 2 one archive per file
    int16_t ProtectData = 0;         // ProtectData: 1 encrypt into ".bf" files
    QByteArray BFPassword;           // BFPassword, as typed
    QByteArray ZIPName;              // ZIPName
    QByteArray Quality;              // Quality; no behaviour depends on it
    bool HasRun = false;             // from key Ran
    int16_t ArchiveCount = 0;        // ArchiveCount; no behaviour depends on it
    bool IsInvalid = false;          // the set's file text was empty when loaded
    bool Scheduler = false;          // Scheduler
    QByteArray StartDate;            // StartDate, short date form
    QByteArray StartTime;            // StartTime, "hh:mm:ss"
    bool Repeat = false;             // Repeat
    int16_t SAccurancy = 0;          // SAccurancy: 0 daily, 1 weekly, 2 monthly
    QByteArray Period;               // Period: weekdays ("mon,wed") or days of the month ("1,15")
    bool RunOnStart = false;         // RunOnStart; always 0
    bool RunOnEnd = false;           // RunOnEnd; always 0
    bool Incremental = false;        // Incremental; written, not read back

    int16_t DestCount = 0;          // DestCount: 1 to 30
    int16_t RotationType = 0;       // RotationType: 1 one destination per run, 2 all in every run
    int16_t CurrentDestination = 0; // CurrentDestination: 1 to DestCount

    // Destination slot n, 1 to 30. Slot 0 exists but is never used; above 30 throws
    // std::out_of_range ("Subscript out of range").
    DestinationRecord& Dest(int n) { return m_dest.at(checkedSlot(n)); }
    const DestinationRecord& Dest(int n) const { return m_dest.at(checkedSlot(n)); }

private:
    static size_t checkedSlot(int n)
    {
        if (n < 0 || n > kMaxDestinations)
            throw std::out_of_range("Subscript out of range");
        return size_t(n);
    }
    std::array<DestinationRecord, kMaxDestinations + 1> m_dest {};
};
