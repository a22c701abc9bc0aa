/*
 * Checks how the notification settings move from the user's settings store into global variables.
 * Each test starts with marked globals and a temporary home, stores values under the branded key,
 * runs the load and compares the globals. The branding has to be set first, because the key path
 * and the default texts are built from it. The last test reads single values directly through the
 * registry reader.
 */
#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/modQuillon.h"
#include "core/modRegistry.h"
#include "platform/settingsfile.h"
#include "support/testsupport.h"

#include <QtTest>

using platform::SettingsValue;

class tstNotification : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { modQuillon::InitBranding(); }
    void init();
    void noKeyGivesTheFiveDefaults();
    void valuesAreReadAndConverted();
    void registryReader();

private:
    QString keyPath() const
    {
        return "Software\\" + modQuillon::BrandingCompany + "\\" + modQuillon::BrandingProduct + "\\Settings";
    }
    void put(const QString& name, const SettingsValue& v)
    {
        // setValue returns 0 on success. A failed QCOMPARE leaves only put(), so the calling test
        // is marked as failed but runs on.
        QCOMPARE(platform::registryFile(platform::HKEY_CURRENT_USER)->setValue(keyPath(), name, v), 0);
    }
    std::unique_ptr<testsupport::TempHome> m_home;
};

void tstNotification::init()
{
    testsupport::ResetGlobals();
    m_home = std::make_unique<testsupport::TempHome>();
    // Start values that a missing setting must leave alone.
    UseNotification = true;
    NotificationFrom = NotificationTo = ClientMailID = SMTP_Server = smtpUID = smtpPWD = "kept";
    NotificationSubject = NotificationBody = SMTPPort = "kept";
    // -5 differs from the defaults 0 and 1, so a default that was applied can be told from a value
    // left alone.
    smtpEncoding = smtpPriority = -5;
    smtpAuthenticate = true;
}

// With nothing stored, five settings get a default: subject, body, port, encoding and priority.
// The others keep the value from init().
void tstNotification::noKeyGivesTheFiveDefaults()
{
    modGeneral::LoadNotificationSettings();
    const QString product = modQuillon::BrandingProduct;
    QCOMPARE(NotificationSubject, product + " Notification");
    QCOMPARE(NotificationBody,
        "====== " + product + " Notification ======\r\nThis message has been sent to you automatically by " + product
            + " because an operation on the Backup Set $ITEMNAME$ has started at $RUNTIME$ and finished with status "
              "$LASTRESULT$.");
    QCOMPARE(SMTPPort, QString("25"));
    QCOMPARE(smtpEncoding, int16_t(0));
    QCOMPARE(smtpPriority, int16_t(1));
    QVERIFY(UseNotification);
    QVERIFY(smtpAuthenticate);
    for (const QString* kept : { &NotificationFrom, &NotificationTo, &ClientMailID, &SMTP_Server, &smtpUID, &smtpPWD })
        QCOMPARE(*kept, QString("kept"));
}

void tstNotification::valuesAreReadAndConverted()
{
    UseNotification = false;
    put("usenotification", SettingsValue::dword(1)); // names compare without regard to case
    put("smtpAuthenticate", SettingsValue::string("0"));
    // The 20 bytes are 15 of address, a NUL and "junk". The setting must end at the NUL.
    put("NotificationTo", SettingsValue::string(QByteArray("ops@example.net\0junk", 20)));
    put("SMTPPort", SettingsValue::dword(587));
    put("smtpEncoding", SettingsValue::string("not a number")); // does not convert: kept, load goes on
    put("smtpPriority", SettingsValue::string("3"));
    put("NotificationSubject", SettingsValue::string("")); // empty: the default
    modGeneral::LoadNotificationSettings();
    QVERIFY(UseNotification);
    QVERIFY(!smtpAuthenticate);
    QCOMPARE(NotificationTo, QString("ops@example.net"));
    QCOMPARE(SMTPPort, QString("587"));
    QCOMPARE(smtpEncoding, int16_t(-5));
    QCOMPARE(smtpPriority, int16_t(3));
    QCOMPARE(NotificationSubject, modQuillon::BrandingProduct + " Notification");

    // A 16-bit integer ends at 32767, so 40000 is refused and the 3 from the first load stays.
    // -32768 is the lowest value that fits and is accepted.
    put("smtpPriority", SettingsValue::string("40000")); // beyond a 16-bit integer
    put("smtpEncoding", SettingsValue::dword(-32768));
    // Does not convert to a yes or no, so the true from the first load stays.
    put("UseNotification", SettingsValue::string("maybe"));
    modGeneral::LoadNotificationSettings();
    QCOMPARE(smtpPriority, int16_t(3));
    QCOMPARE(smtpEncoding, int16_t(-32768));
    QVERIFY(UseNotification);
}

void tstNotification::registryReader()
{
    put("Text", SettingsValue::string("abc"));
    put("Number", SettingsValue::dword(-7));
    const QVariant text = modRegistry::RegGetKey(platform::HKEY_CURRENT_USER, keyPath(), "text");
    QCOMPARE(text.typeId(), int(QMetaType::QByteArray));
    QCOMPARE(text.toByteArray(), QByteArray("abc"));
    QCOMPARE(modRegistry::RegGetKey(platform::HKEY_CURRENT_USER, keyPath(), "Number").toInt(), -7);
    // A missing value, a missing key and an unknown root give the same result: a valid QVariant
    // that holds an empty QByteArray, not an invalid QVariant.
    QCOMPARE(modRegistry::RegGetKey(platform::HKEY_CURRENT_USER, keyPath(), "Missing"), QVariant(QByteArray()));
    QCOMPARE(modRegistry::RegGetKey(platform::HKEY_CURRENT_USER, "No\\Such\\Key", "Text"), QVariant(QByteArray()));
    QCOMPARE(modRegistry::RegGetKey(0x80000000u, keyPath(), "Text"), QVariant(QByteArray())); // unknown root
}

QTEST_GUILESS_MAIN(tstNotification)
#include "tstNotification.moc"
