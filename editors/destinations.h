#pragma once

#include "core/records.h"
#include "core/targetfolders.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <cstdint>
#include <optional>

// The rows of an editor's destination list and what the destination dialogs put into
// them. A row is a kind word, the text shown under "Details" and a Tag: a folder row's Tag
// is the folder alone; an FTP row's Tag is host, port, user, scrambled password, folder and
// passive flag ("1"/"0"), an e-mail row's address, subject and body, each joined by "~!~".
// No field may hold "~!~" or a line break (the fields would shift, or the set file's line
// would break): the Check functions refuse such values with a message naming the field.
namespace destinations {

inline constexpr char kFolderWord[] = "LAN/Local Folder";
inline constexpr char kFtpWord[] = "FTP";
inline constexpr char kEmailWord[] = "EMAIL";
inline constexpr char kSeparator[] = "~!~";

inline constexpr int kMaxRows = BackupSetRecord::kMaxDestinations;
inline constexpr char kTooManyText[] = "A backup set can have at most 30 destinations.";
inline constexpr char kNoFolderText[] = "Please specify a valid directory name.";
inline constexpr char kFtpFieldsText[] = "Please complete all the FTP fields";
inline constexpr char kFtpPortText[] = "Please specify a port number from 1 to 65535.";
inline constexpr char kEmailFieldsText[] = "Please complete all the Email Destination fields";

struct Row {
    QString text;    // the kind word
    QString details; // folder, host or address, shown under "Details"
    QByteArray tag;
};

// The kind number of a row's text: 1 folder, 2 FTP, 3 e-mail, 0 for any other text.
int16_t GetDestinationType(const QString& text);

struct FtpFields {
    QByteArray host;
    QByteArray port; // as typed
    QByteArray user;
    QByteArray password; // plain
    QByteArray folder;
    bool passive = false;
};

struct EmailFields {
    QByteArray address;
    QByteArray subject;
    QByteArray body;
};

// The rows the three dialogs write.
Row FolderRow(const QByteArray& folder);
Row FtpRow(const FtpFields& fields);
Row EmailRow(const EmailFields& fields);

// The fields of a Tag, split at "~!~" (a Tag without separator is one field).
QByteArrayList TagFields(const QByteArray& tag);

// A row's Tag read back into the dialogs' fields (missing fields are empty; an FTP field 5
// other than "1" is not passive).
QByteArray FolderFromTag(const QByteArray& tag);
FtpFields FtpFromTag(const QByteArray& tag);
EmailFields EmailFromTag(const QByteArray& tag);

// The destination a row stands for in the set record (FTPPass plain, FTPPassive from
// "True", "False", "1" or "0"). An unknown kind gives an empty slot (Type 0).
DestinationRecord ToDestination(const Row& row);

// Why folder cannot hold the backups of sources (targetfolders::JudgeBackupFolder), or
// nothing. With a layout, judged as the run judges it; without one, by the rules that hold
// for every layout (a relative folder, "/", a source itself): whether the copies of a source
// land inside another depends on the timestamps and the compression, which the editors
// judge with the layout they hold when they are confirmed.
std::optional<QString> FolderRefusal(const QByteArray& folder, const QByteArrayList& sources,
    const std::optional<targetfolders::CopiesLayout>& layout = std::nullopt);

// The refusals of each dialog's OK, or nothing when the values may be written: a blank
// folder, or one that cannot hold backups of the editor's sources whatever their layout
// (FolderRefusal without a layout); an empty host or port, a port that is not a whole number
// from 1 to 65535; a blank address; and in every dialog a value holding "~!~" or a line break.
std::optional<QString> CheckFolder(const QByteArray& folder, const QByteArrayList& sources);
std::optional<QString> CheckFtp(const FtpFields& fields);
std::optional<QString> CheckEmail(const EmailFields& fields);

} // namespace destinations
