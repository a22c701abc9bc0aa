/*
 * Reads one stored value and folds every kind of absence into an empty byte array, so the caller
 * has a single case to test.
 */
#include "modRegistry.h"

#include "modFTPBackup.h"
#include "platform/settingsfile.h"

#include <filesystem>

namespace modRegistry {

QVariant RegGetKey(uint32_t lngRootKey, const QString& strRegKeyPath, const QString& strRegSubKey)
{
    std::optional<platform::SettingsValue> value;
    try {
        if (const auto file = platform::registryFile(lngRootKey))
            value = file->value(strRegKeyPath, strRegSubKey);
    } catch (const std::filesystem::filesystem_error&) {
        return QByteArray(); // no base folder: no key
    }
    if (!value)
        return QByteArray();
    // The variant's type tells the caller which kind was stored: int here, QByteArray below.
    if (value->type == platform::SettingsValue::DWord)
        return QVariant::fromValue<int32_t>(value->number);
    return modFTPBackup::TrimNull(value->text);
}

} // namespace modRegistry
