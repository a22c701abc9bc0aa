#include "mailcore.h"

#include <QHash>

// INTERIM: stands in for the core services until they are merged (preferences reader,
// scrambling, Base64, branding). Replaced by calls to modSettings, modGeneral and modQuillon.
namespace mailcore {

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
    for (char& c : text) {
        const auto u = static_cast<unsigned char>(c);
        c = char(u < 128 ? u + 128 : u == 128 ? 128 : u - 128);
    }
    return text;
}

QByteArray Base64(const QByteArray& text)
{
    return text.toBase64();
}

QByteArray BrandingProduct() { return interimBranding[0]; }
QByteArray BrandingCompany() { return interimBranding[1]; }
QByteArray BrandingWebSite() { return interimBranding[2]; }

} // namespace mailcore
