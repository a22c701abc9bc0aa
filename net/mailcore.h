#pragma once

#include <QByteArray>

// The core services the mail path uses, in one place: the preferences reader, password
// scrambling, Base64 and the branding values.
namespace mailcore {

// The preference key of the program's "Settings" section, or def when it is not stored.
QByteArray GetRegSetting(const char* key, const QByteArray& def);
// The stored (scrambled) form of a password turned back into the password.
QByteArray Unscramble(const QByteArray& stored);
QByteArray Base64(const QByteArray& text); // no line breaks

QByteArray BrandingProduct();
QByteArray BrandingCompany();
QByteArray BrandingWebSite();

} // namespace mailcore
