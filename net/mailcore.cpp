#include "mailcore.h"

#include "core/modBase64.h"
#include "core/scramble.h"

#include <QHash>

namespace mailcore {

// INTERIM, until the preferences reader and the branding values are merged: an in-process
// table of preferences (mailcore::interimPreferences) and the build's branding.
QHash<QByteArray, QByteArray>& interimPreferences()
{
    static QHash<QByteArray, QByteArray> values;
    return values;
}
QByteArray interimBranding[3] = { "Tarvex", "Tarvex Software", "www.tarvex.example" };

QByteArray GetRegSetting(const char* key, const QByteArray& def)
{
    return interimPreferences().value(QByteArray(key).toLower(), def);
}

QByteArray Unscramble(const QByteArray& stored)
{
    QByteArray text = stored;
    return modSettings::ScramblePassword(text);
}

QByteArray Base64(const QByteArray& text)
{
    return modGeneral::Base64Encode(text, 0);
}

QByteArray BrandingProduct() { return interimBranding[0]; }
QByteArray BrandingCompany() { return interimBranding[1]; }
QByteArray BrandingWebSite() { return interimBranding[2]; }

} // namespace mailcore
