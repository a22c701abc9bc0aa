#pragma once

#include <QByteArray>
#include <QByteArrayList>

// What a restore is asked to do: the chosen version and target as the restore windows
// hand them on (the design's gType, gDetals, gNewFolder and the hidden txtZip, txtEnc and
// txtBFPass), plus the version's stored archive path and the set's values the run reads.
struct RestoreRequest {
    QByteArray setName;     // CurrentSet.ItemName: names the restore list
    QByteArray type;        // "1" folder version, "2" FTP version
    QByteArray details;     // the LAN folder, or the "~!~"-joined FTP details
    QByteArray newFolder;   // the target folder; empty: every file to its former place
    QByteArray archivePath; // the version line's stored archive path (the single archive)
    QByteArray versionKey;  // the version line's key (versionmarks::VersionKey): its own file list
    QByteArray compression; // "0" none, "1" one archive, "2" one archive per file
    QByteArray encryption;  // "1" ".bf" files
    QByteArray key;         // the encryption password
    QByteArray zipName;     // CurrentSet.ZIPName: the single archive's name when no path was stored
    bool passive = false;   // passive FTP transfers (the set's current destination)
    // The loaded set's sources (its FILES paths, plain as the run lists them). A restore to the
    // former place follows no link below the source that holds a file; the path above it is the
    // person's own.
    QByteArrayList sources;
};

// The FILES paths of the loaded set (globalfiles), plain as the run lists them
// (sourcelist::Plain).
QByteArrayList LoadedSetSources();

// The FTP fields of a version's details text: host, port, user, password, remote folder.
struct FtpDetails {
    QByteArray host;
    QByteArray port;
    QByteArray user;
    QByteArray password;
    QByteArray folder;
};

// Splits details at "~!~"; a missing field is empty.
FtpDetails ParseFtpDetails(const QByteArray& details);
