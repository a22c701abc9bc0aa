/*
 * Maintains the uninstall entry, the log-on entry and single text values for the program. The
 * uninstall and custom-setting calls build a key path with the static helpers and pass it to
 * SaveString, GetString or DeleteKey, which open the store of the given root and do nothing when
 * it cannot be had. Log-on entries take another way, straight to the autostart functions. The
 * class keeps no state of its own, so one object's calls do not depend on each other except
 * through what is stored.
 */
#include "AddRemove.h"

#include "modFTPBackup.h"
#include "modQuillon.h"
#include "modSettings.h"
#include "platform/autostart.h"
#include "platform/settingsfile.h"

#include <QCoreApplication>
#include <QFile>

using platform::SettingsValue;

// The name is appended unchanged, so AddToList and RemoveFromList must be given the same
// ProgramName to reach the same key.
QString AddRemove::UninstallKey(const QString& ProgramName)
{
    return QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + ProgramName;
}

// The company name is read at each call, so a value saved under one branding is not found under
// another.
QString AddRemove::CustomKey(const QString& strProduct, const QString& strKey)
{
    return QStringLiteral("Software\\") + modQuillon::BrandingCompany + u'\\' + strProduct + u'\\' + strKey;
}

QString AddRemove::LogOnEntryName()
{
    return modSettings::RunAtStartAppName();
}

QByteArray AddRemove::LogOnEntryProgram()
{
    return QFile::encodeName(QCoreApplication::applicationFilePath());
}

// The two values are written independently: the second write is tried even if the first one
// failed.
void AddRemove::AddToList(const QString& ProgramName, const QByteArray& UninstallCommand)
{
    SaveString(platform::HKEY_LOCAL_MACHINE, UninstallKey(ProgramName), QStringLiteral("DisplayName"),
        ProgramName.toUtf8());
    SaveString(platform::HKEY_LOCAL_MACHINE, UninstallKey(ProgramName), QStringLiteral("UninstallString"),
        UninstallCommand);
}

// Removing the whole section takes DisplayName and UninstallString away together.
void AddRemove::RemoveFromList(const QString& ProgramName)
{
    DeleteKey(platform::HKEY_LOCAL_MACHINE, UninstallKey(ProgramName));
}

void AddRemove::AddToRun(const QString& ProgramName, const QByteArray& FileToRun)
{
    platform::addAutostartEntry(ProgramName, FileToRun);
}

void AddRemove::RemoveFromRun(const QString& ProgramName)
{
    platform::removeAutostartEntry(ProgramName);
}

// For the same name this writes the same entry as AddToRun, so either of the two remove methods
// undoes either add.
void AddRemove::AddToRun2(const QString& ProgramName, const QByteArray& FileToRun)
{
    platform::addAutostartEntry(ProgramName, FileToRun);
}

void AddRemove::RemoveFromRun2(const QString& ProgramName)
{
    platform::removeAutostartEntry(ProgramName);
}

void AddRemove::SaveKey(uint32_t HKEY, const QString& strPath)
{
    if (auto file = platform::registryFile(HKEY))
        file->createSection(strPath);
}

// An empty value or a single blank can be stored, but GetStringSettingCustom reads it back as the
// caller's default.
void AddRemove::doSaveSetCustom(const QString& strProduct, const QString& strKey, const QString& strKeyValue,
    const QByteArray& strValue)
{
    SaveString(platform::HKEY_LOCAL_MACHINE, CustomKey(strProduct, strKey), strKeyValue, strValue);
}

QByteArray AddRemove::GetStringSettingCustom(const QString& strProduct, const QString& strKey,
    const QString& strKeyValue, const QByteArray& strDefault)
{
    const QVariant answer = GetString(platform::HKEY_LOCAL_MACHINE, CustomKey(strProduct, strKey), strKeyValue);
    const QByteArray text = answer.toByteArray();
    // Only exactly one blank counts as unset; two blanks are returned as they are.
    if (!answer.isValid() || text.isEmpty() || text == " ")
        return strDefault;
    return text;
}

QVariant AddRemove::GetString(uint32_t HKEY, const QString& strPath, const QString& strValue)
{
    const auto file = platform::registryFile(HKEY);
    if (!file)
        return QVariant();
    const auto value = file->value(strPath, strValue);
    // A value of another type is treated like an absent one, not converted to text.
    if (!value || value->type != SettingsValue::String)
        return QVariant();
    return modFTPBackup::TrimNull(value->text);
}

void AddRemove::SaveString(uint32_t HKEY, const QString& strPath, const QString& strValue, const QByteArray& strData)
{
    // The data is always stored with the String type, the only type GetString accepts when reading
    // back.
    if (auto file = platform::registryFile(HKEY))
        file->setValue(strPath, strValue, SettingsValue::string(strData));
}

void AddRemove::DeleteValue(uint32_t HKEY, const QString& strPath, const QString& strValue)
{
    if (auto file = platform::registryFile(HKEY))
        file->removeValue(strPath, strValue);
}

void AddRemove::DeleteKey(uint32_t HKEY, const QString& strPath)
{
    if (auto file = platform::registryFile(HKEY))
        file->removeSection(strPath);
}
