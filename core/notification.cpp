/*
 * Copies the current user's stored notification values into program-wide globals.
 * LoadNotificationSettings sends each name through a local helper for flags, texts or 16-bit
 * integers, which reads the value with RegGetKey and converts it. InitBranding must have run
 * before, since the key path and the default subject and body are built from the branding globals.
 */
#include "modGeneral.h"

#include "platform/formats.h"

#include "globals.h"
#include "modQuillon.h"
#include "modRegistry.h"
#include "platform/settingsfile.h"

#include <cmath>
#include <optional>

namespace modGeneral {

namespace {

// RegGetKey gives the same empty byte array for an absent value and a stored empty text, so the
// two are treated alike. A stored number, even 0, is not empty.
bool isEmptyText(const QVariant& v)
{
    return v.typeId() == QMetaType::QByteArray && v.toByteArray().isEmpty();
}

// The truth value of a registry value as the language converts it: a number is True
// unless 0; a text is "True"/"False" in any case or a number.
std::optional<bool> toFlag(const QVariant& v)
{
    if (v.typeId() != QMetaType::QByteArray)
        return v.toInt() != 0;
    return Formats::parseBoolean(v.toByteArray());
}

// A 16-bit integer: numbers round to the nearest (halves to even).
std::optional<int16_t> toInteger(const QVariant& v)
{
    double n = 0;
    if (v.typeId() != QMetaType::QByteArray) {
        n = v.toInt();
    } else {
        bool ok = false;
        n = v.toByteArray().trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The range is tested after
    // rounding: 32767.4 passes as 32767, while 32767.5 becomes 32768 and is refused.
    const double rounded = std::nearbyint(n);
    if (rounded < -32768 || rounded > 32767)
        return std::nullopt;
    return int16_t(rounded);
}

QString toText(const QVariant& v)
{
    // A port stored as the number 587 becomes the text "587".
    if (v.typeId() != QMetaType::QByteArray)
        return QString::number(v.toInt());
    return QString::fromUtf8(v.toByteArray());
}

} // namespace

QString DefaultNotificationBody(const QString& product)
{
    return QStringLiteral("====== ") + product + QStringLiteral(" Notification ======\r\n")
        + QStringLiteral("This message has been sent to you automatically by ") + product
        + QStringLiteral(
            " because an operation on the Backup Set $ITEMNAME$ has started at $RUNTIME$ and finished with "
            "status $LASTRESULT$.");
}

void LoadNotificationSettings()
{
    const QString product = modQuillon::BrandingProduct;
    const QString path = QStringLiteral("Software\\") + modQuillon::BrandingCompany + u'\\' + product
        + QStringLiteral("\\Settings");
    const auto read = [&](const char* name) {
        return modRegistry::RegGetKey(platform::HKEY_CURRENT_USER, path, QLatin1String(name));
    };

    const auto flag = [&](const char* name, bool& global) {
        const QVariant v = read(name);
        if (!isEmptyText(v))
            if (const auto b = toFlag(v))
                global = *b;
    };
    // The optional keeps "no fallback", which leaves the global as it is, apart from a fallback
    // that is itself an empty text.
    const auto text = [&](const char* name, QString& global, const std::optional<QString>& fallback = std::nullopt) {
        const QVariant v = read(name);
        if (!isEmptyText(v))
            global = toText(v);
        else if (fallback)
            global = *fallback;
    };
    const auto integer = [&](const char* name, int16_t& global, int16_t fallback) {
        const QVariant v = read(name);
        // The fallback is for empty values only: a stored "abc" or 40000 does not convert and
        // keeps the global's previous value.
        if (isEmptyText(v))
            global = fallback;
        else if (const auto n = toInteger(v))
            global = *n;
    };

    flag("UseNotification", UseNotification);
    text("NotificationFrom", NotificationFrom);
    text("NotificationTo", NotificationTo);
    text("NotificationSubject", NotificationSubject, product + QStringLiteral(" Notification"));
    text("NotificationBody", NotificationBody, DefaultNotificationBody(product));
    text("ClientMailID", ClientMailID);
    text("SMTP_Server", SMTP_Server);
    text("SMTPPort", SMTPPort, QStringLiteral("25"));
    flag("smtpAuthenticate", smtpAuthenticate);
    text("smtpUID", smtpUID);
    text("smtpPWD", smtpPWD);
    integer("smtpEncoding", smtpEncoding, 0);
    integer("smtpPriority", smtpPriority, 1);
}

} // namespace modGeneral
