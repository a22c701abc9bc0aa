/*
 * Qt Test cases that check writing and removing log-on entries, refusing malformed ones, and
 * reading and writing text settings through AddRemove and the platform functions under it. Around
 * each test run a fresh temporary home is set up and XDG_CONFIG_HOME points into it, so the
 * entries land in a folder the test can inspect. The log-on test goes the whole way: it writes an
 * entry, validates it, launches it with the gio tool and reads back what the started program
 * recorded. The tools desktop-file-validate and gio must therefore be installed.
 */
#include "core/AddRemove.h"
#include "core/modQuillon.h"
#include "platform/autostart.h"
#include "platform/settingsfile.h"
#include "support/testsupport.h"

#include <QProcess>
#include <QtTest>
#include <sys/stat.h>

// Qt Test finds the private slots by name: init and cleanup run around every test function and
// again around each data row, and the slot ending in _data supplies the rows for its namesake.
class tstAddRemove : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void logOnEntryRunsTheProgram_data();
    void logOnEntryRunsTheProgram();
    void refusedEntries();
    void stringHelpers();

private:
    std::unique_ptr<testsupport::TempHome> m_home;
    // Value of XDG_CONFIG_HOME before init changed it, kept so that cleanup can put it back.
    QByteArray m_oldConfig;
};

void tstAddRemove::init()
{
    testsupport::ResetGlobals();
    m_home = std::make_unique<testsupport::TempHome>();
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QString::fromStdString((m_home->path() / "config").string())));
    modQuillon::InitBranding();
}

void tstAddRemove::cleanup()
{
    // Restored before the temporary home is released, so the variable does not outlast the folder
    // it names.
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
    m_home.reset();
}

void tstAddRemove::logOnEntryRunsTheProgram_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("home"); // TARVEX_HOME below folder while the entry is written; null: unset
    QTest::addColumn<bool>("launch");     // GLib refuses "%%" (the standard's literal percent) in Exec
    QTest::newRow("plain") << QByteArray("bin") << QByteArray() << true;
    QTest::newRow("blanks") << QByteArray("My Programs/Tarvex Backup") << QByteArray() << true;
    // These characters have a meaning to a shell or inside a quoted Exec argument, so the row
    // fails if one is expanded, split on or dropped on the way to the program.
    QTest::newRow("shell characters") << QByteArray("a $HOME `id` \"q\" 'x' ; & | back\\slash") << QByteArray() << true;
    QTest::newRow("percent sign") << QByteArray("100% sure") << QByteArray() << false;
    QTest::newRow("base folder") << QByteArray("bin") << QByteArray("base") << true;
    QTest::newRow("base folder with shell characters")
        << QByteArray("My Programs") << QByteArray("a $HOME `id` \"q\" = 'x' ; back\\slash") << true;
}

// The entry passes desktop-file-validate, and GLib's launcher, reading its Exec= line in a
// session without TARVEX_HOME, starts exactly the program (a script that writes the base
// folder it was given beside itself), on the base folder the entry was written from.
void tstAddRemove::logOnEntryRunsTheProgram()
{
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, home);
    QFETCH(bool, launch);
    const std::filesystem::path dir = m_home->path() / folder.toStdString();
    // The blank in the file name means that even the "plain" row needs correct quoting.
    const std::filesystem::path program = dir / "tarvex run";
    // printf %s adds no newline, so the file "ran" holds exactly the bytes of TARVEX_HOME and can
    // be compared directly.
    testsupport::writeFile(program, "#!/bin/sh\nprintf %s \"$TARVEX_HOME\" >\"$(dirname \"$0\")/ran\"\n");
    QCOMPARE(::chmod(program.c_str(), 0755), 0);
    // For folder "bin" and home "base" this gives <temporary home>/bin/base. A null home gives an
    // empty base folder, and the program is then expected to write an empty file.
    const QByteArray baseFolder = home.isNull() ? QByteArray()
                                                : QByteArray::fromStdString((dir / home.toStdString()).string());

    AddRemove helper;
    QCOMPARE(AddRemove::LogOnEntryName(), modQuillon::Version().ProductName + "-1");
    const QByteArray ownHome = qgetenv("TARVEX_HOME");
    // The variable is set only while the entry is written. No check stands between setting and
    // restoring it, because a failing QCOMPARE or QVERIFY returns at once and would leave the
    // changed value behind.
    qputenv("TARVEX_HOME", baseFolder);
    helper.AddToRun2(AddRemove::LogOnEntryName(), QByteArray::fromStdString(program.string()));
    qputenv("TARVEX_HOME", ownHome);
    const std::filesystem::path entry = m_home->path() / "config/autostart"
        / (AddRemove::LogOnEntryName() + ".desktop").toStdString();
    QVERIFY(std::filesystem::exists(entry));

    QByteArray out;
    QCOMPARE(testsupport::run("desktop-file-validate", { QString::fromStdString(entry.string()) }, &out), 0);
    // The validator can print warnings and still exit with 0, so its output must be empty as well.
    QVERIFY2(out.trimmed().isEmpty(), out.constData());

    if (launch) {
        QProcess gio;
        QProcessEnvironment session = QProcessEnvironment::systemEnvironment();
        // With the variable gone from the launcher's environment, a base folder that reaches the
        // program can only have come from the entry.
        session.remove(QStringLiteral("TARVEX_HOME"));
        gio.setProcessEnvironment(session);
        gio.start(QStringLiteral("gio"), { "launch", QString::fromStdString(entry.string()) });
        QVERIFY(gio.waitForFinished(60000));
        QCOMPARE(gio.exitCode(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(dir / "ran"), 10000);
        // The shell creates "ran" before printf fills it, so existence alone does not prove the
        // content is there; the comparison is retried too.
        QTRY_COMPARE(testsupport::readFile(dir / "ran"), baseFolder);
    } else {
        // A percent sign starts a field code in Exec, so the folder "100% sure" has to appear
        // doubled, as "100%% sure".
        QVERIFY(testsupport::readFile(entry).contains("100%% sure"));
    }

    helper.RemoveFromRun2(AddRemove::LogOnEntryName());
    QVERIFY(!std::filesystem::exists(entry));
    helper.RemoveFromRun2(AddRemove::LogOnEntryName()); // absent: nothing changes
    // Removing an entry leaves the autostart folder itself in place.
    QVERIFY(std::filesystem::exists(m_home->path() / "config/autostart"));
}

void tstAddRemove::refusedEntries()
{
    // Each call breaks one rule: the program path must be absolute, free of newlines and valid
    // UTF-8, and the entry name must not lead out of the autostart folder.
    QCOMPARE(platform::addAutostartEntry("Tarvex-1", "relative/path"), EINVAL);
    QCOMPARE(platform::addAutostartEntry("Tarvex-1", "/opt/tar\nvex"), EINVAL);
    QCOMPARE(platform::addAutostartEntry("Tarvex-1", "/opt/\xff\xfe"), EINVAL);
    QCOMPARE(platform::addAutostartEntry("../escape", "/opt/tarvex"), EINVAL);
    QCOMPARE(platform::addAutostartEntry("..", "/opt/tarvex"), EINVAL);
    QVERIFY(!std::filesystem::exists(m_home->path() / "config/autostart/Tarvex-1.desktop"));
    // This is where "../escape" would end up if the name were joined to config/autostart
    // unchecked.
    QVERIFY(!std::filesystem::exists(m_home->path() / "config/escape.desktop"));
}

void tstAddRemove::stringHelpers()
{
    AddRemove helper;
    const uint32_t HKLM = platform::HKEY_LOCAL_MACHINE;
    helper.SaveString(HKLM, "Software\\Test", "Name", "value");
    // Section and value names are matched without regard to case, and a missing section or value
    // yields an invalid QVariant instead of an empty text.
    QCOMPARE(helper.GetString(HKLM, "software\\test", "NAME"), QVariant(QByteArray("value")));
    QVERIFY(!helper.GetString(HKLM, "Software\\Test", "Missing").isValid());
    QVERIFY(!helper.GetString(HKLM, "Software\\None", "Name").isValid());
    platform::registryFile(HKLM)->setValue("Software\\Test", "Number", platform::SettingsValue::dword(5));
    QVERIFY(!helper.GetString(HKLM, "Software\\Test", "Number").isValid()); // a number value is no text
    // The explicit length 5 keeps the null byte and "cd" in the argument; the text read back ends
    // before the null, as "ab".
    helper.SaveString(HKLM, "Software\\Test", "Cut", QByteArray("ab\0cd", 5));
    QCOMPARE(helper.GetString(HKLM, "Software\\Test", "Cut"), QVariant(QByteArray("ab")));

    helper.DeleteValue(HKLM, "Software\\Test", "Name");
    QVERIFY(!helper.GetString(HKLM, "Software\\Test", "Name").isValid());
    helper.SaveKey(HKLM, "Software\\Empty");
    QVERIFY(platform::registryFile(HKLM)->hasSection("Software\\Empty"));
    helper.DeleteKey(HKLM, "Software\\Empty");
    QVERIFY(!platform::registryFile(HKLM)->hasSection("Software\\Empty"));

    helper.doSaveSetCustom("Tarvex", "Custom", "Blank", " ");
    helper.doSaveSetCustom("Tarvex", "Custom", "Set", "42");
    // A value of blanks only counts as not set, so the default is returned just as for the absent
    // name.
    QCOMPARE(helper.GetStringSettingCustom("Tarvex", "Custom", "Blank", "dflt"), QByteArray("dflt"));
    QCOMPARE(helper.GetStringSettingCustom("Tarvex", "Custom", "Set", "dflt"), QByteArray("42"));
    QCOMPARE(helper.GetStringSettingCustom("Tarvex", "Custom", "Absent", "dflt"), QByteArray("dflt"));
    // The custom settings are ordinary values below CustomKey in HKLM, so GetString sees what
    // doSaveSetCustom stored.
    QCOMPARE(helper.GetString(HKLM, AddRemove::CustomKey("Tarvex", "Custom"), "Set"), QVariant(QByteArray("42")));

    helper.AddToList("Tarvex", "/opt/tarvex/uninstall");
    QCOMPARE(helper.GetString(HKLM, AddRemove::UninstallKey("Tarvex"), "DisplayName"), QVariant(QByteArray("Tarvex")));
    QCOMPARE(helper.GetString(HKLM, AddRemove::UninstallKey("Tarvex"), "UninstallString"),
        QVariant(QByteArray("/opt/tarvex/uninstall")));
    helper.RemoveFromList("Tarvex");
    QVERIFY(!helper.GetString(HKLM, AddRemove::UninstallKey("Tarvex"), "DisplayName").isValid());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because a Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tstAddRemove)
#include "tstAddRemove.moc"
