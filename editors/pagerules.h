#pragma once

#include "core/records.h"
#include "core/targetfolders.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <filesystem>
#include <optional>

// The page rules of the backup-set editors: the page check, the set-name check, the
// archive-name box, the password match, the default set name and the wizard's summary.
// Widget-free; a window reads its controls into PageValues, asks these functions and shows
// what comes back. Nothing here keeps state.
namespace pagerules {

enum class Editor {
    Wizard,   // frmWizard: pages 1 to 7
    Settings, // frmSettings: pages 2 to 6
};

// What the page check reads of an editor's controls.
struct PageValues {
    QString itemName;                 // txtItemName, or the name of the set the settings dialog edits
    std::filesystem::path dataFolder; // where set files live, for the name check
    int sourceCount = 0;              // nodes of tvBackupList, ticked or not
    int destinationCount = 0;         // rows of lvDestinations
    QByteArrayList sources;           // the paths of tvBackupList's nodes
    QByteArrayList folders;           // the folders of lvDestinations's folder rows
    bool timestamps = false;          // chkTimestamps
    QByteArray timestampFormat;       // lblTSFormat
    int accuracy = 0;                 // lblTSAccurancy
    int compression = 0;              // the optCompressionType chosen (0 copies, 1 one archive, 2 one per file)
    QString zipName;                  // txtZIPName
    int protection = 0;               // list index of cmbProtection (0 none, 1 Blowfish)
    QString password;                 // txtBFPassword
    QString confirmation;             // txtBFConfirmation
    // Start of a schedule that runs once (scheduler on, no repeat); unset otherwise.
    std::optional<QDateTime> oneOffStart;
    QDateTime now; // the present time, for the one-off start and the timestamp folder
};

// The outcome of a page check: ok, or the one message to show (an empty message with ok
// false is a silent refusal).
struct StepCheck {
    bool ok = true;
    QString message;
};

inline constexpr char kNameText[] = "Please specify a non-empty, unique backup set name.\r\n"
                                    "The name can not contain < > / \\ ? : * \" | or a line break.";
inline constexpr char kHiddenNameText[] = "The name of a backup set can not begin with \".\".";
inline constexpr char kBlankNameText[] = "The name of a backup set can not be only blanks.";
// %1 the most bytes a name may take, %2 the bytes this one takes.
inline constexpr char kLongNameText[]
    = "The name of a backup set can take at most %1 bytes, and this one takes %2.\r\n"
      "The set's files and timestamp folders are named after it, and a file name can not be longer than "
      "255 bytes. A letter outside A to Z takes two to four bytes.";
inline constexpr char kNoSourcesText[] = "Please specify the files to be processed.";
inline constexpr char kNoDestinationsText[] = "Please add at least one destination.";
inline constexpr char kNoZipNameText[] = "Please specify compressed archive name.";
inline constexpr char kBadZipNameText[]
    = "The archive name can not contain < > / \\ ? : * \" | and can not be \".\" or \"..\".";
inline constexpr char kNoPasswordText[] = "Please specify a password for the encryption.";
inline constexpr char kPasswordMismatchText[] = "Please type the same password into both password boxes.";
inline constexpr char kPastStartText[]
    = "The start time of this schedule has already passed. Please choose a later start time.";

// The check of page `step` ("1" to "7" as a number). The rules, in order:
//   1 (wizard only): ValidateFileName;
//   2: at least one source; 3: at least one destination; on both, ValidateFolders without
//     a layout (the timestamps and the compression are chosen on later pages);
//   5: a non-empty archive name without forbidden characters; with protection chosen, a
//     non-empty password typed the same in both boxes;
//   6: a schedule that runs once does not start in the past;
//   7 (wizard only, its Finish): ValidateFolders with the layout the pages hold;
//   4, and 7 in the settings dialog: none. Page 1 in the settings dialog and any other page
//   fail without a message.
StepCheck ValidateStep(int step, const PageValues& values, Editor editor);

// The rule every folder destination must pass for the editor's sources
// (destinations::FolderRefusal, with the layout when one is given): the first refusal, or
// ok. The settings dialog checks it with its layout before it saves, whatever page is shown.
StepCheck ValidateFolders(const PageValues& values, const std::optional<targetfolders::CopiesLayout>& layout);

// Where a run of the set as the pages hold it would write in a folder destination: into a
// timestamp folder named as a run started at values.now names it (timestampformat::FolderName
// of the format, the accuracy and the set's name), or straight into the folder; with each
// source's path below, unless the pages choose one archive.
targetfolders::CopiesLayout CopiesLayoutOf(const PageValues& values);

// The most bytes (UTF-8) a set name may take so that everything named after the set stays
// within the file system's limit for one name (NAME_MAX, 255 bytes): the files and folder
// of setfile::kSetNameEndings, the archive the wizard proposes (DefaultZipName) with its
// ".bf" and ".ndx" files, and the timestamp folder, the longest timestamp that any offered
// format (timestamps::FormatsFor) gives in locale for any month, a blank and the name.
int MaxNameBytes(const QLocale& locale = QLocale::system());

// Why a set of that name could not keep its files or make its timestamp folders; nothing
// when it can. The one rule of the wizard's name page and the settings dialog's save: only
// blanks (kBlankNameText), more bytes than MaxNameBytes (kLongNameText filled in).
std::optional<QString> NameRefusal(const QString& text, const QLocale& locale = QLocale::system());

// The check of a new set's name: empty, any of < > \ / : " * ? |, a line break or NUL
// (kNameText); a leading "." (kHiddenNameText); NameRefusal's text; a set file of that name
// in dataFolder by the store's rule (setfile::SetFileIn: ".sbd" in any letter case,
// kNameText). Ok otherwise.
StepCheck ValidateFileName(const QString& text, const std::filesystem::path& dataFolder,
    const QLocale& locale = QLocale::system());

// The archive-name box: a typed blank becomes "_"; leaving the box trims the text and
// appends ".zip" unless the text is empty or holds ".zip" in any case.
QChar ZipNameKeyPress(QChar typed);
QString ZipNameLostFocus(const QString& text);
// An archive name the run can use as a file name: none of the forbidden characters, not
// "." or "..". An empty name passes (the page check has its own rule for it).
bool ZipNameAcceptable(const QString& text);
// The archive name the wizard proposes for a set: blanks become "_", then ".zip".
QString DefaultZipName(const QString& itemName);

// The password-match indicator: both boxes empty, equal, or different.
enum class PasswordMatch { BothEmpty, Equal, Different };
PasswordMatch ValidatePassword(const QString& password, const QString& confirmation);

// The wizard's proposed name: "New Item", or "New Item " and one more than the highest
// number after "New Item" among the files data/New Item*.sbd in dataFolder ("New Item.sbd"
// itself counts as 1). A number is the text between "New Item" and ".sbd", blanks around
// it allowed, rounded to the nearest whole number; numbers beyond 2147483646 are ignored.
QString DefaultSetName(const std::filesystem::path& dataFolder);

// The wizard's summary of set, each line ended by CR LF.
QString SummaryText(const BackupSetRecord& set);

} // namespace pagerules
