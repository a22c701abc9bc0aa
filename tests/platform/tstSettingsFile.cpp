/*
 * Writes values to an ini file in a temporary home, reads them back through SettingsFile, and in
 * several tests has Python's configparser read the same file as an independent check of the
 * format. Calls that change the file return 0 or an errno value, and a read reports its error
 * through an optional pointer. One test goes through the per-user GetSetting and SaveSetting
 * instead, and the last one measures how the work of a read grows with the file.
 */
#include "platform/settingsfile.h"
#include "support/testsupport.h"

#include <QtTest>
#include <sys/stat.h>

using platform::SettingsFile;
using platform::SettingsValue;

namespace {

const QString kSection = QStringLiteral("SOFTWARE\\Tarvex Software\\Tarvex\\Settings");

// Python's configparser reads the file as Latin-1 (one character per byte) and prints
// "section|name|hex of value" per value.
const char kDump[] = R"PY(
import configparser, sys
p = configparser.RawConfigParser(strict=True, interpolation=None)
p.optionxform = str
p.read(sys.argv[1], encoding="latin-1")
for s in p.sections():
    for k, v in p.items(s):
        print(s + "|" + k + "|" + v.encode("latin-1").hex())
)PY";

// Gives the file's values keyed "section|name". A failed run of Python gives an empty map, just as
// a file without values does, so callers check the size or an expected entry; raw is filled before
// the exit code is looked at and can serve as the failure message.
QMap<QString, QByteArray> configparserDump(const std::filesystem::path& file, QByteArray* raw = nullptr)
{
    QByteArray out;
    // After -c and the script text, the next argument is sys.argv[1] for the script.
    const int rc = testsupport::run("/usr/bin/python3", { "-c", kDump, QString::fromStdString(file.string()) }, &out);
    if (raw)
        *raw = out;
    QMap<QString, QByteArray> values;
    if (rc != 0)
        return values;
    // The values arrive as hex, so neither a '|' nor a line break in one can upset the splitting.
    // An empty value still gives three fields ("s|k|"), while the empty piece after the last line
    // break gives one and is skipped.
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> f = line.split('|');
        if (f.size() == 3)
            values.insert(QString::fromLatin1(f[0] + '|' + f[1]), QByteArray::fromHex(f[2]));
    }
    return values;
}

} // namespace

class tstSettingsFile : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and again before each data row, so no row starts
    // with globals an earlier one set.
    void init() { testsupport::ResetGlobals(); }
    void roundTrip_data();
    void roundTrip();
    void namesIgnoreCase();
    void missingFileIsNotCreatedByReading();
    void writeFailures();
    void numbersKeepTheirType();
    void removeValueAndSection();
    void perUserStore();
    void readGrowsWithTheFile_data();
    void readGrowsWithTheFile();
};

void tstSettingsFile::roundTrip_data()
{
    QTest::addColumn<QByteArray>("value");
    // False marks the rows whose value is not in the file as it stands but in a quoted form, which
    // has to be decoded before it is compared.
    QTest::addColumn<bool>("plainInFile"); // configparser sees the bytes themselves
    QByteArray high;
    // The counter is an int because an unsigned char would go from 255 back to 0 and the loop
    // would not end.
    for (int c = 128; c <= 255; ++c)
        high += char(c);
    QByteArray every;
    for (int c = 0; c <= 255; ++c)
        every += char(c);
    QTest::newRow("plain") << QByteArray("mail.example.net") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("bytes 128-255 (scrambled password)") << high << true;
    QTest::newRow("path with blanks and backslash") << QByteArray("/home/u/My Backups\\x") << true;
    QTest::newRow("equals sign and semicolon inside") << QByteArray("a=b;c #d") << true;
    QTest::newRow("percent sign") << QByteArray("100%x") << true;
    QTest::newRow("leading and trailing blanks") << QByteArray("  pass word\t") << false;
    QTest::newRow("CR LF inside") << QByteArray("line1\r\nline2") << false;
    // The length is given because the constructor would otherwise stop at the NUL and keep just
    // "ab".
    QTest::newRow("NUL inside") << QByteArray("ab\0cd", 5) << false;
    QTest::newRow("begins with a quote") << QByteArray("\"quoted\" text") << false;
    // Stored unquoted, this text would have the form of a number value; the type check in
    // roundTrip() expects it back as a string.
    QTest::newRow("looks like a number value") << QByteArray("dword:00000001") << false;
    QTest::newRow("every byte") << every << false;
}

void tstSettingsFile::roundTrip()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, plainInFile);
    testsupport::TempHome home;
    SettingsFile file(home.path() / "s.ini");
    QCOMPARE(file.setValue(kSection, "txtPassword2", SettingsValue::string(value)), 0);
    QCOMPARE(file.setValue(kSection, "chkLog", SettingsValue::string("1")), 0);

    const auto back = file.value(kSection, "txtPassword2");
    QVERIFY(back);
    QCOMPARE(back->type, SettingsValue::String);
    QCOMPARE(back->text, value);

    QByteArray raw;
    const auto dump = configparserDump(file.path(), &raw);
    // A value that broke out of its line would add an entry or make the strict parser fail, so
    // exactly two entries show that it stayed in its place.
    QVERIFY2(dump.size() == 2, raw.constData());
    QCOMPARE(dump.value(kSection + "|chkLog"), QByteArray("1"));
    const QByteArray seen = dump.value(kSection + "|txtPassword2");
    if (plainInFile)
        QCOMPARE(seen, value);
    else
        QCOMPARE(SettingsFile::decodeValue(seen).text, value); // the quoted form, read back through our decoder

    struct stat st;
    QCOMPARE(::stat(file.path().c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky: the owner alone may read and write.
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
    QCOMPARE(QDir(QString::fromStdString(home.path().string())).entryList(QDir::Files), QStringList { "s.ini" });
}

void tstSettingsFile::namesIgnoreCase()
{
    testsupport::TempHome home;
    SettingsFile file(home.path() / "s.ini");
    QCOMPARE(file.setValue(kSection, "txtFTPFolder", SettingsValue::string("/first")), 0);
    QCOMPARE(file.setValue(kSection.toLower(), "txtFTPfolder", SettingsValue::string("/second")), 0);
    QCOMPARE(file.value(kSection, "TXTFTPFOLDER")->text, QByteArray("/second"));
    QCOMPARE(file.value(kSection.toUpper(), "txtftpfolder")->text, QByteArray("/second"));
    // One value under its first spelling: configparser (strict) would refuse a duplicate.
    const auto dump = configparserDump(file.path());
    // The size comes first because firstKey() may not be called on an empty map, which is what a
    // failed parse gives.
    QCOMPARE(dump.size(), 1);
    QCOMPARE(dump.firstKey(), kSection + "|txtFTPFolder");
}

void tstSettingsFile::missingFileIsNotCreatedByReading()
{
    testsupport::TempHome home;
    SettingsFile file(home.path() / "none.ini");
    // Starts at a value that is not success, so the 0 below proves that value() set it: a missing
    // file counts as an empty store.
    int error = -1;
    QVERIFY(!file.value(kSection, "chkLog", &error));
    QCOMPARE(error, 0);
    QVERIFY(!file.hasSection(kSection));
    QCOMPARE(file.removeValue(kSection, "chkLog"), 0);
    QCOMPARE(file.removeSection(kSection), 0);
    QVERIFY(!std::filesystem::exists(file.path()));
}

void tstSettingsFile::writeFailures()
{
    testsupport::TempHome home;
    SettingsFile file(home.path() / "s.ini");
    QCOMPARE(file.setValue(kSection, "chkLog", SettingsValue::string("0")), 0);

    // Names that the ini syntax could not give back are refused: a '=', a leading blank, a line
    // break, a ']' in a section and an empty section name.
    QCOMPARE(file.setValue(kSection, "a=b", SettingsValue::string("x")), EINVAL);
    QCOMPARE(file.setValue(kSection, " lead", SettingsValue::string("x")), EINVAL);
    QCOMPARE(file.setValue(kSection, "line\nbreak", SettingsValue::string("x")), EINVAL);
    QCOMPARE(file.setValue("bad]section", "chkLog", SettingsValue::string("x")), EINVAL);
    QCOMPARE(file.setValue(QString(), "chkLog", SettingsValue::string("x")), EINVAL);

    // A read-only file stays untouched.
    const QByteArray before = testsupport::readFile(file.path());
    // Replacing a file by renaming another over it needs write permission on the folder alone, so
    // EACCES here shows that the file's own mode is respected.
    QCOMPARE(::chmod(file.path().c_str(), 0400), 0);
    QCOMPARE(file.setValue(kSection, "chkLog", SettingsValue::string("1")), EACCES);
    QCOMPARE(testsupport::readFile(file.path()), before);
    QCOMPARE(file.value(kSection, "chkLog")->text, QByteArray("0"));

    // A file that cannot be read is an error, not an empty store.
    SettingsFile folder(home.path());
    int error = 0;
    QVERIFY(!folder.value(kSection, "chkLog", &error));
    QCOMPARE(error, EISDIR);
    QCOMPARE(folder.setValue(kSection, "chkLog", SettingsValue::string("1")), EISDIR);
}

void tstSettingsFile::numbersKeepTheirType()
{
    testsupport::TempHome home;
    SettingsFile file(home.path() / "s.ini");
    QCOMPARE(file.setValue(kSection, "UseNotification", SettingsValue::dword(1)), 0);
    QCOMPARE(file.setValue(kSection, "Minus", SettingsValue::dword(-2)), 0);
    QCOMPARE(*file.value(kSection, "usenotification"), SettingsValue::dword(1));
    QCOMPARE(*file.value(kSection, "Minus"), SettingsValue::dword(-2));
    // Negative numbers are stored as 32-bit two's complement in eight hex digits: -2 is
    // 0x100000000 - 2 = fffffffe.
    QCOMPARE(configparserDump(file.path()).value(kSection + "|Minus"), QByteArray("dword:fffffffe"));
}

void tstSettingsFile::removeValueAndSection()
{
    testsupport::TempHome home;
    SettingsFile file(home.path() / "s.ini");
    QCOMPARE(file.setValue("A", "x", SettingsValue::string("1")), 0);
    QCOMPARE(file.setValue("A", "y", SettingsValue::string("2")), 0);
    // A section exists without any value in it, and it must outlive the removal of its neighbour.
    QCOMPARE(file.createSection("B"), 0);
    QVERIFY(file.hasSection("b"));
    QCOMPARE(file.removeValue("a", "X"), 0);
    QVERIFY(!file.value("A", "x"));
    QCOMPARE(file.value("A", "y")->text, QByteArray("2"));
    // Section A still holds y at this point, so removing a section takes its remaining values
    // along.
    QCOMPARE(file.removeSection("a"), 0);
    QVERIFY(!file.hasSection("A"));
    QVERIFY(file.hasSection("B"));
}

void tstSettingsFile::perUserStore()
{
    testsupport::TempHome home;
    QCOMPARE(platform::GetSetting("Tarvex", "Settings", "showHelp", "1"), QByteArray("1"));
    QVERIFY(!std::filesystem::exists(home.path() / "user-settings.ini"));
    QCOMPARE(platform::SaveSetting("Tarvex", "Settings", "showHelp", "0"), 0);
    QCOMPARE(platform::GetSetting("tarvex", "settings", "SHOWHELP", "1"), QByteArray("0"));
    QCOMPARE(platform::SaveSetting("Tarvex", "Settings", "BackupSetColumn1", QByteArray()), 0);
    // A value stored as empty is not a missing one: the default 2500 must not take its place.
    QCOMPARE(platform::GetSetting("Tarvex", "Settings", "BackupSetColumn1", "2500"), QByteArray());
    QCOMPARE(configparserDump(home.path() / "user-settings.ini").value("Tarvex\\Settings|showHelp"), QByteArray("0"));
}

void tstSettingsFile::readGrowsWithTheFile_data()
{
    QTest::addColumn<int>("sections");
    QTest::addColumn<int>("names");   // in each section
    QTest::addColumn<bool>("repeat"); // each name under a header of its own, spelled anew
    QTest::newRow("many sections") << 1000 << 1 << false;
    QTest::newRow("many names in a section") << 1 << 1000 << false;
    QTest::newRow("one section's header repeated") << 1 << 1000 << true;
}

// A read's work (lines read, names compared) doubles when the file's sections or names
// double: a file of many does not take the square of their number.
void tstSettingsFile::readGrowsWithTheFile()
{
    QFETCH(int, sections);
    QFETCH(int, names);
    QFETCH(bool, repeat);
    testsupport::TempHome home;
    const SettingsFile file(home.path() / "s.ini");
    uint64_t steps[2] = {};
    for (const int times : { 1, 2 }) {
        // Just the dimension above 1 is doubled: 1000 sections of one name become 2000 sections of
        // one name, so the file doubles and does not quadruple.
        const int sectionCount = sections > 1 ? sections * times : sections;
        const int nameCount = names > 1 ? names * times : names;
        QByteArray text;
        for (int s = 0; s < sectionCount; ++s) {
            for (int n = 0; n < nameCount; ++n) {
                // With repeat, each name gets its own header, in turn "[Set 0\Versions]" and "[SET
                // 0\Versions]", which the reader has to join into one section.
                if (n == 0 || repeat)
                    text += "[" + QByteArray(n % 2 ? "SET " : "Set ") + QByteArray::number(s) + "\\Versions]\n";
                text += "Version " + QByteArray::number(n) + "=disk " + QByteArray::number(s * n) + '\n';
            }
        }
        testsupport::writeFile(file.path(), text);
        // The counter is static and keeps running, so the cost of one read is the difference
        // around it.
        const uint64_t before = SettingsFile::readSteps();
        // Asks for the last name of the last section, in another spelling than the file's, so that
        // a match near the top cannot hide the cost.
        const std::optional<SettingsValue> value = file.value("set " + QString::number(sectionCount - 1) + "\\VERSIONS",
            "version " + QString::number(nameCount - 1));
        steps[times - 1] = SettingsFile::readSteps() - before;
        QVERIFY(value);
        QCOMPARE(value->text, "disk " + QByteArray::number((sectionCount - 1) * (nameCount - 1)));
    }
    // Allows 2.1 times the work for twice the file: after 1000 steps up to 2100 pass, while
    // quadratic growth would need about 4000. Multiplying before dividing keeps the tenth, since
    // 21 / 10 alone is 2 in integers.
    QVERIFY2(steps[1] <= steps[0] * 21 / 10,
        qPrintable(QStringLiteral("%1 steps, then %2").arg(steps[0]).arg(steps[1])));
}

QTEST_GUILESS_MAIN(tstSettingsFile)
#include "tstSettingsFile.moc"
