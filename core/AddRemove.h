#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>

// Registry helpers: the start-at-log-on entry, the installed-programs entry and single
// text values, on the registry stand-in (platform/settingsfile.h). The log-on entries are
// XDG autostart files (platform/autostart.h); the machine-wide and the per-user Run entry
// both land there, since a desktop session starts per user. No operation reports a
// failure of the store: a failed write, open or delete goes unnoticed by the caller (the
// preferences dialog has nothing to do about it). Roots are platform::HKEY_CURRENT_USER / HKEY_LOCAL_MACHINE.
class AddRemove
{
public:
    void AddToList(const QString& ProgramName, const QByteArray& UninstallCommand);
    void RemoveFromList(const QString& ProgramName);
    void AddToRun(const QString& ProgramName, const QByteArray& FileToRun);
    void RemoveFromRun(const QString& ProgramName);
    void AddToRun2(const QString& ProgramName, const QByteArray& FileToRun);
    void RemoveFromRun2(const QString& ProgramName);
    void SaveKey(uint32_t HKEY, const QString& strPath);
    void doSaveSetCustom(const QString& strProduct, const QString& strKey, const QString& strKeyValue,
        const QByteArray& strValue);
    // strDefault when the value is absent, empty, a single blank or not text.
    QByteArray GetStringSettingCustom(const QString& strProduct, const QString& strKey, const QString& strKeyValue,
        const QByteArray& strDefault);
    // The text (QByteArray, up to its first NUL), or an empty QVariant when the key or value
    // is absent, the value is not text, or the store cannot be read.
    QVariant GetString(uint32_t HKEY, const QString& strPath, const QString& strValue);
    void SaveString(uint32_t HKEY, const QString& strPath, const QString& strValue, const QByteArray& strData);
    void DeleteValue(uint32_t HKEY, const QString& strPath, const QString& strValue);
    void DeleteKey(uint32_t HKEY, const QString& strPath);

    // The log-on entry the preferences dialog adds: its name (the product name and "-1")
    // and the program to run (this program's absolute path).
    static QString LogOnEntryName();
    static QByteArray LogOnEntryProgram();

    // The key paths below their root.
    static QString UninstallKey(const QString& ProgramName);
    static QString CustomKey(const QString& strProduct, const QString& strKey);
};
