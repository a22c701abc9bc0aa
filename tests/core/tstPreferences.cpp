/*
 * Checks how preferences are read, written and reported when the store cannot be used. Each case
 * makes its own TempHome and finds the store in its registry-machine.ini; values saved through
 * modSettings are read back both through modSettings and, independently, by Python's configparser.
 * The failure cases spoil the arguments, the stored type, the file's mode or the base folder.
 * Where a message box is expected, a ScriptedMsgBox is set up before the write, since it supplies
 * the answers and records what was shown.
 */
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "core/modQuillon.h"
#include "core/modSettings.h"
#include "platform/msgbox.h"
#include "platform/settingsfile.h"
#include "support/errornumber.h"
#include "support/testsupport.h"

#include <QtTest>
#include <sys/stat.h>

using namespace modSettings;

namespace {

const QString kProduct = modQuillon::Version().ProductName;

// Only builds the path; the file need not exist, and freshStoreGivesDefaults relies on that to
// show that reading does not create it.
std::filesystem::path machineFile(const testsupport::TempHome& home)
{
    return home.path() / "registry-machine.ini";
}

// The value as Python's configparser reads it from the file (hex of its Latin-1 bytes).
QByteArray configparserValue(const std::filesystem::path& file, const QString& section, const QString& name)
{
    // The parser ignores the case of value names, and strict makes it fail if one section holds
    // the same name twice, for example in two spellings. Without interpolation a percent sign
    // stays plain text. Latin-1 maps each byte to one character, and printing hex keeps bytes
    // above 127 intact on the way back.
    const QString script = QStringLiteral("import configparser, sys\n"
                                          "p = configparser.RawConfigParser(strict=True, interpolation=None)\n"
                                          "p.read(sys.argv[1], encoding='latin-1')\n"
                                          "print(p.get(sys.argv[2], sys.argv[3]).encode('latin-1').hex())\n");
    QByteArray out;
    // On failure the program's output becomes part of the result, so the failed comparison in the
    // caller shows the reason.
    if (testsupport::run("/usr/bin/python3", { "-c", script, QString::fromStdString(file.string()), section, name },
            &out)
        != 0)
        return "python failed: " + out;
    // Drops the line end that print adds, then decodes: 2f6261636b757073 becomes /backups.
    return QByteArray::fromHex(out.trimmed());
}

} // namespace

class tstPreferences : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void freshStoreGivesDefaults();
    void writeAndReread();
    void readFailures_data();
    void readFailures();
    void numberValueGivesDefault();
    void permissionDenied();
    void unreachableStoreIsAWriteFailure();
};

void tstPreferences::freshStoreGivesDefaults()
{
    testsupport::TempHome home;
    for (const Preference& p : kPreferences)
        QCOMPARE(GetPreference(p.name), QByteArray(p.defaultValue));
    // GetRegSetting knows nothing of the table: the caller's default comes back, here an empty
    // one, although GetPreference gives "25" for the same name.
    QCOMPARE(GetRegSetting(kProduct, "Settings", "txtPort", QByteArray()), QByteArray());
    // Every preference with the default the preferences dialog passes, written out here on
    // its own so that a wrong or missing row of the table shows.
    const QList<std::pair<const char*, QByteArray>> expected {
        { "chkLog", "0" }, { "chkMin", "0" }, { "chkAlwaysExit", "0" }, { "chkNoShow", "0" }, { "chkSplash", "0" },
        { "chkRunAtStart", "0" }, { "chkAuth", "0" }, { "txtServer", kSampleMailServer }, { "txtPort", "25" },
        { "txtEmailTo", kSampleMailAddress }, { "txtEmailFrom", kSampleMailAddress }, { "txtUsername", "" },
        { "txtPassword2", "" }, { "txtFTPHost", "" }, { "txtFTPPort", "21" }, { "txtFTPUsername", "" },
        { "txtFTPPassword", "" }, { "txtFTPFolder", "/" }, { "txtLanFolder", "" }, { "txtport", "25" },
        { "txtFTPfolder", "/" }, // the dialog's own spellings
    };
    // The last two names differ from earlier ones only in case and must find the same defaults.
    for (const auto& [name, value] : expected)
        QCOMPARE(GetPreference(name), value);
    // The loop compares the sample values only with themselves, so their content gets a check of
    // its own.
    QVERIFY(!QByteArray(kSampleMailServer).isEmpty() && QByteArray(kSampleMailAddress).contains('@'));
    // Read by position, so the order of the rows in kUserPreferences is checked along with their
    // values.
    QCOMPARE(kUserPreferences[0].defaultValue, "2500");
    QCOMPARE(kUserPreferences[1].defaultValue, "1");
    QCOMPARE(kUserPreferences[2].defaultValue, "0");
    QVERIFY(!std::filesystem::exists(machineFile(home))); // reading creates nothing
}

void tstPreferences::writeAndReread()
{
    testsupport::TempHome home;
    // All 128 byte values from 128 to 255. Treating the value as UTF-8 text anywhere on the way
    // would damage it.
    QByteArray scrambled;
    for (int c = 128; c <= 255; ++c)
        scrambled += char(c);

    // Saved under the dialog's spelling and read back below as txtFTPFolder: value names ignore
    // case.
    SaveRegSetting(kProduct, "Settings", "txtFTPfolder", "/backups");
    // Blanks around the section name are dropped, so this lands in the same section as the other
    // values.
    SaveRegSetting(kProduct, " Settings ", "txtport", "2525");
    SaveRegSetting(kProduct, "Settings", "txtPassword2", scrambled);
    SaveRegSetting(kProduct, "Settings", "txtUsername", QByteArray());
    SavePreference("chkRunAtStart", CheckValue(true));
    SavePreference("chkMin", CheckValue(false));

    QCOMPARE(GetRegSetting(kProduct, "Settings", "txtFTPFolder", "/"), QByteArray("/backups"));
    QCOMPARE(GetPreference("txtPort"), QByteArray("2525"));
    QCOMPARE(GetRegSetting(kProduct, "Settings", "txtPassword2", "x"), scrambled);
    QCOMPARE(GetRegSetting(kProduct, "Settings", "txtUsername", "default"), QByteArray()); // empty, not the default
    QCOMPARE(GetPreference("chkMin"), QByteArray("0"));
    QCOMPARE(GetPreference("chkRunAtStart"), QByteArray("1"));
    // The run-at-log-on preference lives in the sibling key of the product name and "-1".
    QCOMPARE(GetRegSetting(kProduct, "Settings", "chkRunAtStart", "absent"), QByteArray("absent"));

    // The key path is spelt out by hand instead of taken from PreferencesKeyPath, so a mistake in
    // that function cannot hide itself.
    const QString key = "SOFTWARE\\" + modQuillon::Version().CompanyName + "\\" + kProduct + "\\Settings";
    const QString runKey = "SOFTWARE\\" + modQuillon::Version().CompanyName + "\\" + kProduct + "-1\\Settings";
    QCOMPARE(configparserValue(machineFile(home), key, "txtFTPFolder"), QByteArray("/backups"));
    QCOMPARE(configparserValue(machineFile(home), key, "txtPort"), QByteArray("2525"));
    QCOMPARE(configparserValue(machineFile(home), key, "txtPassword2"), scrambled);
    QCOMPARE(configparserValue(machineFile(home), runKey, "chkRunAtStart"), QByteArray("1"));

    struct stat st;
    QCOMPARE(::stat(machineFile(home).c_str(), &st), 0);
    // The mask also covers the set-id and sticky bits, so the mode must be exactly read and write
    // for the owner. The file holds passwords.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void tstPreferences::readFailures_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description");
    // Names made only of blanks count as empty.
    QTest::newRow("blank application") << "  "
                                       << "Settings"
                                       << "chkLog" << kErrAppNameEmpty << "AppName may not be empty";
    QTest::newRow("empty section") << kProduct << ""
                                   << "chkLog" << kErrSectionEmpty << "Section may not be empty";
    QTest::newRow("blank key") << kProduct << "Settings"
                               << "   " << kErrKeyEmpty << "Key may not be empty";
    // All three names are empty, so the error number shows which test comes first.
    QTest::newRow("application tested first") << ""
                                              << ""
                                              << "" << kErrAppNameEmpty << "AppName may not be empty";
}

void tstPreferences::readFailures()
{
    QFETCH(QString, app);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, number);
    QFETCH(QString, description);
    testsupport::TempHome home;
    // Puts a value under the regular key first, so the error comes from the arguments and not from
    // an empty store.
    platform::SettingsFile(machineFile(home))
        .setValue(PreferencesKeyPath(kProduct, "Settings"), "chkNumber", platform::SettingsValue::dword(1));
    QString text;
    QCOMPARE(testsupport::errorNumberOf([&] { GetRegSetting(app, section, key, "d"); }, &text), number);
    QCOMPARE(text, description);
}

// A value of the wrong type is read as the default, and the log says so.
void tstPreferences::numberValueGivesDefault()
{
    testsupport::TempHome home;
    // The stored 2121 differs from the default 21, so a number converted to text would be noticed.
    platform::SettingsFile(machineFile(home))
        .setValue(PreferencesKeyPath(kProduct, "Settings"), "txtFTPPort", platform::SettingsValue::dword(2121));
    // The message reaches status.log only while logging is on.
    LoggingEnabled = true;
    QCOMPARE(GetRegSetting(kProduct, "Settings", "txtFTPPort", "21"), QByteArray("21"));
    LoggingEnabled = false;
    QVERIFY(testsupport::readFile(home.path() / "status.log")
                .contains("Preference txtFTPPort: the stored value is a number"));
}

void tstPreferences::permissionDenied()
{
    testsupport::TempHome home;
    modQuillon::InitBranding();
    // The file must exist and hold "0" before it loses its write permission; the check after the
    // first block uses that value to show that no write got through.
    SaveRegSetting(kProduct, "Settings", "chkLog", "0");
    QCOMPARE(::chmod(machineFile(home).c_str(), 0400), 0);
    StartHidden = false;

    { // Retry repeats the write; Abort gives up; the caller sees a normal return.
        platform::ScriptedMsgBox box;
        // The first failure is answered with Retry, the second attempt fails as well and gets
        // Abort, which makes two boxes for one call.
        box.queue(platform::vbRetry);
        box.queue(platform::vbAbort);
        SaveRegSetting(kProduct, "Settings", "chkLog", "1");
        QCOMPARE(box.shown().size(), size_t(2));
        const platform::ShownMessage& m = box.shown().front();
        QCOMPARE(m.title, QString("Permission Denied"));
        QCOMPARE(m.style, int(platform::vbAbortRetryIgnore));
        // Only the start and the end of the prompt are compared; the part about the user account
        // in between is left open.
        QVERIFY(m.prompt.startsWith(kProduct
            + " requires read/write access to its settings files and the hard drive in "
              "order to run properly.  This user account"));
        QVERIFY(
            m.prompt.endsWith(".\r\n\r\nIf you would like to prevent this error message from being displayed again, "
                              "please press 'Ignore'."));
        QCOMPARE(GetPreference("chkLog"), QByteArray("0"));
    }
    { // Started hidden: nothing is shown.
        platform::ScriptedMsgBox box;
        StartHidden = true;
        SaveRegSetting(kProduct, "Settings", "chkLog", "1");
        StartHidden = false;
        QVERIFY(box.shown().empty());
    }
    { // Ignore silences the box for good.
        // This block has to come after the others: once Ignore is chosen the choice is stored as a
        // setting, and the boxes they count would no longer appear.
        platform::ScriptedMsgBox box;
        box.queue(platform::vbIgnore);
        SaveRegSetting(kProduct, "Settings", "chkLog", "1");
        QCOMPARE(box.shown().size(), size_t(1));
        QCOMPARE(platform::GetSetting(kProduct, "Settings", "IgnorePermissionDeniedError", "0"), QByteArray("1"));
        // This write fails too, but silently, so the count stays at 1.
        SaveRegSetting(kProduct, "Settings", "chkLog", "1");
        QCOMPARE(box.shown().size(), size_t(1));
    }
    // Once the file is writable again the write goes through.
    QCOMPARE(::chmod(machineFile(home).c_str(), 0600), 0);
    // With the box silenced, a failure would go unseen here, so the value is read back.
    SaveRegSetting(kProduct, "Settings", "chkLog", "1");
    QCOMPARE(GetPreference("chkLog"), QByteArray("1"));

    // A store that cannot be read at all gives the default.
    std::filesystem::remove(machineFile(home));
    // A folder in the file's place cannot be opened as a settings file, whatever its permissions.
    std::filesystem::create_directory(machineFile(home));
    QCOMPARE(GetPreference("txtFTPPort"), QByteArray("21"));
}

// A base folder that cannot be made (a file stands in its way) fails the write like a
// read-only file: the box is shown, nothing is thrown to the caller.
void tstPreferences::unreachableStoreIsAWriteFailure()
{
    testsupport::TempHome home;
    testsupport::writeFile(home.path() / "blocker", "x");
    const QByteArray previous = qgetenv("TARVEX_HOME");
    // blocker is a regular file, so no folder can be made below it.
    qputenv("TARVEX_HOME", QByteArray::fromStdString((home.path() / "blocker/base").string()));
    StartHidden = false;
    platform::ScriptedMsgBox box;
    // No answer is queued, yet the call must come back after a single box.
    SaveRegSetting(kProduct, "Settings", "chkLog", "1");
    QCOMPARE(box.shown().size(), size_t(1));
    QCOMPARE(box.shown()[0].title, QString("Permission Denied"));
    qputenv("TARVEX_HOME", previous);
}

QTEST_GUILESS_MAIN(tstPreferences)
#include "tstPreferences.moc"
