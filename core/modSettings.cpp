/*
 * Reads and writes the preferences as byte strings in the machine-wide settings file.
 * GetPreference and SavePreference pick the application name and pass on to GetRegSetting and
 * SaveRegSetting, which both build the key with PreferencesKeyPath. A failed read is logged and
 * answered with the default, while a failed write is put to the user, whose wish to hear no more
 * of it is kept in the separate per-user store.
 */
#include "modSettings.h"

#include "globals.h"
#include "modErrHandler.h"
#include "modGeneral.h"
#include "modQuillon.h"
#include "platform/msgbox.h"
#include "platform/settingsfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace modSettings {

namespace {

const QString kUserSection = QStringLiteral("Settings");
const QString kIgnoreDenied = QStringLiteral("IgnorePermissionDeniedError");

QString permissionDeniedText()
{
    return modQuillon::Version().ProductName
        + QStringLiteral(
            " requires read/write access to its settings files and the hard drive in order to run properly.  "
            "This user account does not have the proper permissions set.  As a result some or all of your "
            "settings may not be properly saved.  Please contact your system administrator or change the "
            "permission settings for this account.")
        + QStringLiteral("\r\n\r\n")
        + QStringLiteral(
            "If you would like to prevent this error message from being displayed again, please press 'Ignore'.");
}

// Stores one value; 0 or the error of the failing step (the base folder included).
int writePreference(const QString& path, const QString& key, const QByteArray& value)
{
    try {
        return platform::registryFile(platform::HKEY_LOCAL_MACHINE)
            ->setValue(path, key, platform::SettingsValue::string(value));
    } catch (const std::filesystem::filesystem_error& e) {
        // SaveRegSetting takes 0 as success, so an exception that carries no number is turned into
        // EIO.
        return e.code().value() != 0 ? e.code().value() : EIO;
    }
}

// A read that cannot use what is stored says so in the log and in the program's error
// output; the caller goes on with its default.
void logDefaultTaken(const QString& key, const QString& why)
{
    const QString line = QStringLiteral("Preference %1: %2; the default is used").arg(key, why);
    // The line goes through "%s" because a percent sign in the key or reason would otherwise be
    // read as a format.
    qWarning("%s", qPrintable(line));
    modGeneral::LogEvent(line);
}

} // namespace

QString PreferencesKeyPath(const QString& AppName, const QString& Section)
{
    // The company comes from Version() because the branding globals are empty before InitBranding.
    // With company "C", AppName " P " and Section "Settings" the path is "SOFTWARE\C\P\Settings".
    return QStringLiteral("SOFTWARE\\") + modQuillon::Version().CompanyName.trimmed() + u'\\' + AppName.trimmed()
        + u'\\' + Section.trimmed();
}

void SaveRegSetting(const QString& AppName, const QString& Section, const QString& Key, const QByteArray& Setting)
{
    modErrHandler::Guard("modSettings.SaveRegSetting(AppName,Section,Key,Setting)", { AppName, Section, Key, Setting },
        [&] {
            const QString path = PreferencesKeyPath(AppName, Section);
            for (;;) {
                if (writePreference(path, Key, Setting) == 0)
                    return;
                const QString product = modQuillon::Version().ProductName;
                // Looked up only after a write has failed. In both cases the value stays unwritten
                // and the caller is not told.
                if (platform::GetSetting(product, kUserSection, kIgnoreDenied, "0") == "1" || StartHidden)
                    return;
                switch (platform::MsgBox(permissionDeniedText(), platform::vbAbortRetryIgnore,
                    QStringLiteral("Permission Denied"))) {
                // Leaving the switch with break would also reach the loop's end and write again,
                // so every answer but Retry has to return.
                case platform::vbRetry: continue;
                // The flag goes to the per-user store, not to the machine-wide file that has just
                // refused a write.
                case platform::vbIgnore: platform::SaveSetting(product, kUserSection, kIgnoreDenied, "1"); return;
                default: return;
                }
            }
        });
}

QByteArray GetRegSetting(const QString& AppName, const QString& Section, const QString& Key, const QByteArray& Default)
{
    static const QString source = QStringLiteral("modSettings.GetRegSetting");
    // An argument of blanks alone counts as empty. AppName and Section are trimmed again for the
    // path, but Key is looked up exactly as given.
    if (AppName.trimmed().isEmpty())
        Raise(kErrAppNameEmpty, source, QStringLiteral("AppName may not be empty"));
    if (Section.trimmed().isEmpty())
        Raise(kErrSectionEmpty, source, QStringLiteral("Section may not be empty"));
    if (Key.trimmed().isEmpty())
        Raise(kErrKeyEmpty, source, QStringLiteral("Key may not be empty"));

    int error = 0;
    std::optional<platform::SettingsValue> value;
    try {
        value = platform::registryFile(platform::HKEY_LOCAL_MACHINE)
                    ->value(PreferencesKeyPath(AppName, Section), Key, &error);
    } catch (const std::filesystem::filesystem_error& e) { // no base folder
        // A code of 0 would pass for a plain absent value below and skip the log, hence EIO.
        error = e.code().value() != 0 ? e.code().value() : EIO;
    }
    // Tested before value: a failed read and an absent value both give Default, but only the
    // failure is logged.
    if (error != 0) {
        logDefaultTaken(Key,
            QStringLiteral("the settings file cannot be read (%1)").arg(QString::fromLocal8Bit(strerror(error))));
        return Default;
    }
    if (!value)
        return Default;
    // Numbers are not converted to text: a stored number 1 gives Default, not "1".
    if (value->type != platform::SettingsValue::String) {
        logDefaultTaken(Key, QStringLiteral("the stored value is a number, not text"));
        return Default;
    }
    return value->text;
}

QByteArray PreferenceDefault(const QString& name)
{
    // Only the machine-wide table is searched, so showHelp gives "0" here and not the "1" of the
    // per-user table.
    for (const Preference& p : kPreferences)
        if (name.compare(QLatin1String(p.name), Qt::CaseInsensitive) == 0)
            return QByteArray(p.defaultValue);
    return QByteArray();
}

QByteArray GetPreference(const QString& name)
{
    // SavePreference makes the same choice of application name; if the two differed, a saved
    // chkRunAtStart would not be found again.
    const QString app = name.compare(QLatin1String("chkRunAtStart"), Qt::CaseInsensitive) == 0
        ? RunAtStartAppName()
        : modQuillon::Version().ProductName;
    return GetRegSetting(app, QStringLiteral("Settings"), name, PreferenceDefault(name));
}

void SavePreference(const QString& name, const QByteArray& value)
{
    const QString app = name.compare(QLatin1String("chkRunAtStart"), Qt::CaseInsensitive) == 0
        ? RunAtStartAppName()
        : modQuillon::Version().ProductName;
    SaveRegSetting(app, QStringLiteral("Settings"), name, value);
}

QString RunAtStartAppName()
{
    return modQuillon::Version().ProductName + QStringLiteral("-1");
}

} // namespace modSettings
