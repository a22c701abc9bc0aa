#include "modRegistry.h"

#include "platform/settingsfile.h"

namespace modRegistry {

QVariant RegGetKey(uint32_t lngRootKey, const QString& strRegKeyPath, const QString& strRegSubKey)
{
    const auto file = platform::registryFile(lngRootKey);
    if (!file)
        return QByteArray();
    const auto value = file->value(strRegKeyPath, strRegSubKey);
    if (!value)
        return QByteArray();
    if (value->type == platform::SettingsValue::DWord)
        return QVariant::fromValue<int32_t>(value->number);
    const qsizetype nul = value->text.indexOf('\0');
    return nul < 0 ? value->text : value->text.left(nul);
}

} // namespace modRegistry
