#pragma once

#include <QString>
#include <QVariant>
#include <cstdint>

// A general reader of one value of the registry stand-in (platform/settingsfile.h).
namespace modRegistry {

// The value strRegSubKey of the key strRegKeyPath below lngRootKey: its text (QByteArray,
// cut at its first NUL) for a text value, its number (int32_t) for a number value, or an
// empty text (QByteArray()) when the key or value is absent, the root unknown or the file
// unreadable. Never throws for those.
QVariant RegGetKey(uint32_t lngRootKey, const QString& strRegKeyPath, const QString& strRegSubKey);

} // namespace modRegistry
