#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <vector>

// The stored versions of a set as the versions window lists them: one row per "LAN" or
// "FTP" line of the set file's VERSIONS block, in the order of the lines.
namespace versionlist {

struct VersionRow {
    int kind = 0;            // 1 LAN/local folder, 2 FTP
    QString typeText;        // "LAN/Local Folder" or "FTP"
    QString createdDate;     // the line's date field as stored
    QString detailsColumn;   // the version's folder (LAN) or the host (FTP)
    QString compressionWord; // "None", "Zip Single", "Zip Multi"
    QString encryptionWord;  // "None", "Blowfish"
    // The hidden details: the LAN folder, or host, port, user, unscrambled password,
    // remote folder and "1" joined by "~!~" (port read as a 16-bit number: "021" gives 21).
    QByteArray details;
    QByteArray password;     // the encryption password (the line's last field)
    QByteArray archivePath;  // the stored archive or copy path of the version
    QByteArray key;          // VersionLine::Key of the line: names the version's own file list
    bool incomplete = false; // stored by a run that left files out
};

// The rows of a VERSIONS block as modGeneral::ReadVersions returns it: the text between the
// first "<VERSIONS>" (any case) and the last "</VERSIONS>", split at CR LF; blank lines and
// lines that are neither "LAN" nor "FTP" give no row. Missing fields read as empty. A row
// whose VersionLine::Key is among incompleteKeys is incomplete.
std::vector<VersionRow> ParseVersionRows(const QByteArray& versionsBlock, const QSet<QByteArray>& incompleteKeys = {});

// The word shown for a compression code ("0", "1", "2") and an encryption code ("0", "1");
// another code is shown as it stands.
QString CompressionWord(const QByteArray& code);
QString EncryptionWord(const QByteArray& code);

// What a row's texts give back (GetArchiveType): the kind (1 LAN, 2 FTP, 3 EMAIL, -1 none)
// and the codes. Words that are not known leave the code given in `keep`.
struct ArchiveType {
    int kind = -1;
    QByteArray compression;
    QByteArray encryption;
};
ArchiveType ArchiveTypeOf(const QString& typeText, const QString& compressionWord, const QString& encryptionWord,
    const ArchiveType& keep);

} // namespace versionlist
