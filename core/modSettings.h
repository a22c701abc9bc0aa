#pragma once

#include <QByteArray>
#include <QString>
#include <array>

// The program's preferences: one text value per preference, named after the control
// that edits it, in the machine-wide preferences key
// "SOFTWARE\<company>\<application>\<section>" of the registry stand-in (platform/settingsfile.h). Value names compare
// without regard to case ("txtFTPfolder" and "txtFTPFolder" are one value). Values are
// bytes and round-trip exactly (scrambled passwords hold bytes 128-255). Check boxes store
// "1" when ticked and "0" when not.
namespace modSettings {

// Writes one value. Never fails towards the caller: a write that fails shows the
// "Permission Denied" box (Abort, Retry, Ignore) unless the per-user value
// IgnorePermissionDeniedError is "1" or the program started hidden; Retry repeats the
// write, Ignore stores IgnorePermissionDeniedError "1", Abort gives up.
void SaveRegSetting(const QString& AppName, const QString& Section, const QString& Key, const QByteArray& Setting);

// Reads one value; Default when the key or the value is absent (reading creates nothing).
// A settings file that cannot be read, or a value stored as a number, also gives Default,
// and the read logs why (status.log when logging is on, and the error output).
// Throws VbError (no report of its own, the caller's handler reports it) only for a
// caller's blank argument: -2147220504 "AppName may not be empty", -2147220503 "Section
// may not be empty", -2147220502 "Key may not be empty" (tested in this order).
QByteArray GetRegSetting(const QString& AppName, const QString& Section, const QString& Key, const QByteArray& Default);

// The key path of the preferences of an application and section (arguments trimmed).
QString PreferencesKeyPath(const QString& AppName, const QString& Section);

constexpr int32_t kErrAppNameEmpty = -2147220504;
constexpr int32_t kErrSectionEmpty = -2147220503;
constexpr int32_t kErrKeyEmpty = -2147220502;

// One preference and the default its readers pass (the preferences dialog's where readers
// differ; the comments name the other readers' defaults).
struct Preference {
    const char* name;
    const char* defaultValue;
};

// The sample values the dialogs show for an unset mail server and address.
inline constexpr char kSampleMailServer[] = "mail.example.com";
inline constexpr char kSampleMailAddress[] = "you@example.com";

// The machine-wide preferences, under the product name and section "Settings" (except
// chkRunAtStart, under the product name followed by "-1": see RunAtStartAppName).
inline constexpr std::array<Preference, 20> kPreferences { {
    { "chkLog", "0" },                      // steps of every run go to status.log (LoggingEnabled)
    { "chkMin", "0" },                      // start hidden in the tray (StartHidden)
    { "chkAlwaysExit", "0" },               // closing the main window ends the program
    { "chkNoShow", "0" },                   // no still-running notice when hidden in the tray
    { "chkSplash", "0" },                   // no splash window at start
    { "chkRunAtStart", "0" },               // start at log-on
    { "chkAuth", "0" },                     // the mail sender logs in to the SMTP server
    { "txtServer", kSampleMailServer },     // SMTP host; the mail reader and the editors pass ""
    { "txtPort", "25" },                    // SMTP port; the wizard's e-mail command passes ""
    { "txtEmailTo", kSampleMailAddress },   // default recipient; the mail reader and editors pass ""
    { "txtEmailFrom", kSampleMailAddress }, // sender; the mail reader passes ""
    { "txtUsername", "" },                  // SMTP login name
    { "txtPassword2", "" },                 // SMTP password, scrambled
    { "txtFTPHost", "" },                   // default FTP host
    { "txtFTPPort", "21" },                 // default FTP port
    { "txtFTPUsername", "" },               // default FTP user name
    { "txtFTPPassword", "" },               // default FTP password, scrambled
    { "txtFTPFolder", "/" },                // default remote folder
    { "txtLanFolder", "" },                 // default local folder, also the pickers' start folder
    { "showHelp", "0" },                    // written by the help launcher, read by nothing here
} };

// The per-user store's values, under the product name and section "Settings"
// ("BackupSetColumn" is followed by the column number).
inline constexpr std::array<Preference, 3> kUserPreferences { {
    { "BackupSetColumn", "2500" },          // width of a set-list column, in twips
    { "showHelp", "1" },                    // first-start help flag
    { "IgnorePermissionDeniedError", "0" }, // "1": the "Permission Denied" box is not shown again
} };

// The default of a preference of kPreferences ("" for a name not in it).
QByteArray PreferenceDefault(const QString& name);

// GetRegSetting / SaveRegSetting of a preference of the product, section "Settings",
// with its default from kPreferences.
QByteArray GetPreference(const QString& name);
void SavePreference(const QString& name, const QByteArray& value);

// "1" or "0" for a check box.
inline QByteArray CheckValue(bool ticked)
{
    return ticked ? QByteArrayLiteral("1") : QByteArrayLiteral("0");
}

// The application name of the run-at-log-on preference: the product name and "-1".
QString RunAtStartAppName();

// The reversible byte shift applied to stored passwords (the FTP and mail passwords of
// the preferences, the FTP passwords of set files and version lines). It hides a password
// from a casual reader only; it uses no key. Applying it twice gives the text back for
// every byte but 0, which becomes 128 and stays 128. Shifts every byte of strPassword in
// place (0..127 -> +128, 128 stays, 129..255 -> -128) and returns the shifted text as well.
QByteArray ScramblePassword(QByteArray& strPassword);

// The plain password of a stored one (an FTP password of a set file or a version line).
// The program stores passwords scrambled; older files may hold them plain. A typed password
// is UTF-8 text without control characters: the stored text itself is taken when it is such
// text and its unscrambled form is not; otherwise the unscrambled form. (Both can read as
// text only for a password of letters and digits in a rare order, or one without any ASCII
// character; the scrambled form, the one written, wins.)
QByteArray PlainPassword(const QByteArray& stored);

} // namespace modSettings
