// The editors' page rules: the page check, the set-name check, the archive-name box, the
// password match, the default set name and the wizard's summary.

#include "editors/pagerules.h"
#include "support/testsupport.h"

#include <QtTest>

using pagerules::Editor;
using pagerules::PageValues;

// Runs the page rules on plain values, with no dialog on screen, and compares verdicts and message
// texts. Most checks come as a pair: the _data slot fills a table, and the slot of the same name
// runs once for each row, fetching the columns by name. The page tests start from one set of
// acceptable values and change only what a row is about, so a refusal can be traced to that
// change. The set files on disk that the name checks look for are written once, before the first
// test, and are shared by all of them.
class tstPageRules : public QObject
{
    Q_OBJECT

private:
    // Holds the set files that make a name count as taken. It is filled in initTestCase and only
    // read afterwards; the folder is removed together with the test object. Tests that need other
    // files create their own temporary folder.
    QTemporaryDir m_data;

    // Values that pass the checks of the wizard's pages as they stand. The fields not set here,
    // such as protection and the passwords, keep the defaults of PageValues, and some rows rely on
    // that: the row with protection switched on expects the password to be still empty.
    PageValues goodValues() const
    {
        PageValues v;
        v.itemName = "Docs";
        v.dataFolder = m_data.path().toStdString();
        v.sourceCount = 1;
        v.destinationCount = 1;
        v.zipName = "Docs.zip";
        // A fixed clock keeps the one-off start rows and the timestamp folder name 2026-03-05
        // independent of the day the tests run.
        v.now = QDateTime(QDate(2026, 3, 5), QTime(14, 37));
        return v;
    }

private slots:
    // Qt Test calls this before every test function and again before every data row, so global
    // state changed by one row does not reach the next.
    void init() { testsupport::ResetGlobals(); }
    // Called once, ahead of the first init. The two files differ in the case of their extension on
    // purpose: a name must count as taken for .sbd and .SBD alike.
    void initTestCase()
    {
        testsupport::writeFile(m_data.filePath("New Item.sbd").toStdString(), "x");
        testsupport::writeFile(m_data.filePath("Taken.SBD").toStdString(), "x");
    }

    void validateStep_data();
    void validateStep();
    void folderDestinationsAndSources_data();
    void folderDestinationsAndSources();
    void copiesJudgedInTheirLayout_data();
    void copiesJudgedInTheirLayout();
    void validateFileName_data();
    void validateFileName();
    void maxNameBytes();
    void zipNameLostFocus_data();
    void zipNameLostFocus();
    void zipNameKeys();
    void zipNameAcceptable_data();
    void zipNameAcceptable();
    void passwordMatch_data();
    void passwordMatch();
    void defaultSetName_data();
    void defaultSetName();
    void summary_data();
    void summary();
};

// Each row names one field of the good values and the value to put there; an empty field name
// leaves them untouched. The number that starts a row's title is the page asked about.
void tstPageRules::validateStep_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<bool>("settings");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message");

    const QString name = pagerules::kNameText;
    QTest::newRow("1 good name") << 1 << false << "" << QVariant() << true << "";
    QTest::newRow("1 empty name") << 1 << false << "itemName" << QVariant("") << false << name;
    QTest::newRow("1 existing set") << 1 << false << "itemName" << QVariant("New Item") << false << name;
    QTest::newRow("1 slash") << 1 << false << "itemName" << QVariant("a/b") << false << name;
    // A leading dot has a message of its own, and ".." falls under it too, not under the general
    // name message.
    QTest::newRow("1 leading dot") << 1 << false << "itemName" << QVariant(".hidden") << false
                                   << QString(pagerules::kHiddenNameText);
    QTest::newRow("1 dot dot") << 1 << false << "itemName" << QVariant("..") << false
                               << QString(pagerules::kHiddenNameText);
    // The same good name that passes in the wizard is refused for the settings dialog with an
    // empty message. The pages 0 and 8 below behave the same way, so a caller cannot take an empty
    // message to mean acceptance and has to look at ok.
    QTest::newRow("1 in settings: silent") << 1 << true << "" << QVariant() << false << "";
    QTest::newRow("2 unticked source counts") << 2 << false << "sourceCount" << QVariant(1) << true << "";
    QTest::newRow("2 no source") << 2 << false << "sourceCount" << QVariant(0) << false
                                 << QString(pagerules::kNoSourcesText);
    QTest::newRow("2 no source, settings")
        << 2 << true << "sourceCount" << QVariant(0) << false << QString(pagerules::kNoSourcesText);
    QTest::newRow("3 no destination") << 3 << false << "destinationCount" << QVariant(0) << false
                                      << QString(pagerules::kNoDestinationsText);
    // Page 4 passes even with no sources: a page judges its own fields, not those of the earlier
    // pages.
    QTest::newRow("4 nothing to check") << 4 << false << "sourceCount" << QVariant(0) << true << "";
    QTest::newRow("5 empty archive name")
        << 5 << false << "zipName" << QVariant("") << false << QString(pagerules::kNoZipNameText);
    QTest::newRow("5 archive name with colon")
        << 5 << false << "zipName" << QVariant("a:b.zip") << false << QString(pagerules::kBadZipNameText);
    QTest::newRow("5 archive name with slash")
        << 5 << false << "zipName" << QVariant("../x.zip") << false << QString(pagerules::kBadZipNameText);
    QTest::newRow("5 archive name ..") << 5 << false << "zipName" << QVariant("..") << false
                                       << QString(pagerules::kBadZipNameText);
    QTest::newRow("5 protection, no password")
        << 5 << false << "protection" << QVariant(1) << false << QString(pagerules::kNoPasswordText);
    // The limit is the minute held in now, 14:37. A start at 14:36 is past and refused, while
    // 14:37 itself is still accepted by the next row.
    QTest::newRow("6 one-off start in the past")
        << 6 << false << "oneOffStart" << QVariant(QDateTime(QDate(2026, 3, 5), QTime(14, 36))) << false
        << QString(pagerules::kPastStartText);
    QTest::newRow("6 one-off start now") << 6 << false << "oneOffStart"
                                         << QVariant(QDateTime(QDate(2026, 3, 5), QTime(14, 37))) << true << "";
    QTest::newRow("6 one-off start later")
        << 6 << false << "oneOffStart" << QVariant(QDateTime(QDate(2026, 3, 6), QTime(0, 0))) << true << "";
    QTest::newRow("7 nothing to check") << 7 << false << "" << QVariant() << true << "";
    QTest::newRow("0 unknown page") << 0 << false << "" << QVariant() << false << "";
    QTest::newRow("8 unknown page") << 8 << true << "" << QVariant() << false << "";
}

void tstPageRules::validateStep()
{
    QFETCH(int, step);
    QFETCH(bool, settings);
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    PageValues v = goodValues();
    // The strings here must match the field column exactly. A new field in the table needs its own
    // branch, since a name that matches none of them leaves the good values in place.
    if (field == "itemName")
        v.itemName = value.toString();
    else if (field == "sourceCount")
        v.sourceCount = value.toInt();
    else if (field == "destinationCount")
        v.destinationCount = value.toInt();
    else if (field == "zipName")
        v.zipName = value.toString();
    else if (field == "protection")
        v.protection = value.toInt();
    else if (field == "oneOffStart")
        v.oneOffStart = value.toDateTime();
    const auto check = pagerules::ValidateStep(step, v, settings ? Editor::Settings : Editor::Wizard);
    QCOMPARE(check.ok, ok);
    QCOMPARE(check.message, message);
}

// Pages 2 and 3 of both editors, and the settings dialog's save, judge every folder
// destination against the sources by the one rule: "/", a relative folder and a source
// itself are refused; a folder inside a source (left out by the run) or beside it is not.
void tstPageRules::folderDestinationsAndSources_data()
{
    QTest::addColumn<QByteArrayList>("folders");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("message"); // a part of it
    QTest::newRow("inside the home source") << QByteArrayList { "/home/u/Backups" } << true << "";
    QTest::newRow("beside the sources") << QByteArrayList { "/media/disk/backups" } << true << "";
    // Holding a source is allowed: /srv contains the source /srv/data, but only a folder equal to
    // a source is refused.
    QTest::newRow("holding a source") << QByteArrayList { "/srv" } << true << "";
    // Two things are covered at once: the first folder is fine, so the check has to go on to the
    // second, and the trailing slash of "/home/u/" must not hide that it equals the source
    // /home/u.
    QTest::newRow("the home source itself")
        << QByteArrayList { "/media/disk", "/home/u/" } << false << "is the source /home/u";
    QTest::newRow("root") << QByteArrayList { "/" } << false << "The folder \"/\" cannot hold backups";
    QTest::newRow("relative") << QByteArrayList { "Backups" } << false << "must be a full path";
}

void tstPageRules::folderDestinationsAndSources()
{
    QFETCH(QByteArrayList, folders);
    QFETCH(bool, ok);
    QFETCH(QString, message);
    PageValues v = goodValues();
    v.sources = { "/home/u", "/srv/data" };
    v.folders = folders;
    // All four combinations of page and editor must give the same verdict, as sources and
    // destinations can be changed in either order.
    for (int step : { 2, 3 }) {
        for (Editor editor : { Editor::Wizard, Editor::Settings }) {
            const auto check = pagerules::ValidateStep(step, v, editor);
            QCOMPARE(check.ok, ok);
            // Only a part of the message is compared. For accepted rows that part is empty and
            // contains() is true for any text, so the verdict above is what counts there.
            QVERIFY2(check.message.contains(message), qPrintable(check.message));
        }
    }
    // Asks the folder rule directly, without a page around it, and expects the verdict the pages
    // gave.
    QCOMPARE(pagerules::ValidateFolders(v, pagerules::CopiesLayoutOf(v)).ok, ok);
    QCOMPARE(pagerules::ValidateStep(4, v, Editor::Wizard).ok, true); // other pages do not ask
}

// Whether the copies of a source would land inside a source held in the backup folder
// depends on the timestamps and the compression: pages 2 and 3 come before they are
// chosen and let such a set pass; the wizard's Finish and the settings dialog's save judge
// it in the layout the pages hold, naming the path a run would write.
void tstPageRules::copiesJudgedInTheirLayout_data()
{
    QTest::addColumn<QByteArray>("source"); // the one source, with the folder "/data"
    QTest::addColumn<bool>("timestamps");
    QTest::addColumn<int>("compression");
    QTest::addColumn<QString>("written"); // the path named in the refusal; empty: ok

    // A copy's path is the backup folder followed by the full path of the source: "/data" plus
    // "/data/data" gives "/data/data/data", which lies inside the source. With timestamps a folder
    // such as "2026-03-05 Docs" comes between, so the copy lands outside it and the set passes.
    const QByteArray same = "/data/data";
    QTest::newRow("copies, no timestamps") << same << false << 0 << "(/data/data/data)";
    QTest::newRow("copies in timestamp folders") << same << true << 0 << "";
    // A single archive does not recreate the source's folders below the backup folder, so nothing
    // lands in the source. An archive per file does recreate them and is judged like plain copies
    // in the next row.
    QTest::newRow("one archive, no timestamps") << same << false << 1 << "";
    QTest::newRow("an archive per file, no timestamps") << same << false << 2 << "(/data/data/data)";
    QTest::newRow("an archive per file in timestamp folders") << same << true << 2 << "";
    // The opposite case: the source has the very name the timestamp folder will get, so here it is
    // switching timestamps on that leads the copies into it. The name is made of the date in
    // goodValues and the item name "Docs", and has to follow if either changes.
    const QByteArray stamped = "/data/2026-03-05 Docs"; // the timestamp folder a run would make now
    QTest::newRow("a source named as the timestamp folder, no timestamps") << stamped << false << 0 << "";
    QTest::newRow("a source named as the timestamp folder, timestamps")
        << stamped << true << 0 << "(/data/2026-03-05 Docs/data/2026-03-05 Docs)";
    QTest::newRow("a source named as the timestamp folder, one archive") << stamped << true << 1 << "";
}

void tstPageRules::copiesJudgedInTheirLayout()
{
    QFETCH(QByteArray, source);
    QFETCH(bool, timestamps);
    QFETCH(int, compression);
    QFETCH(QString, written);
    PageValues v = goodValues();
    v.sources = { source };
    // The harmless folder comes first, so the refusal has to be found at the second one.
    v.folders = { "/media/disk", "/data" };
    v.timestamps = timestamps;
    v.timestampFormat = "yyyy-mm-dd";
    v.accuracy = 1;
    v.compression = compression;
    // Pages 2 and 3 must accept every row, including those refused further down.
    for (int step : { 2, 3 }) {
        for (Editor editor : { Editor::Wizard, Editor::Settings }) {
            const auto check = pagerules::ValidateStep(step, v, editor);
            QVERIFY2(check.ok, qPrintable(check.message));
        }
    }
    // Page 7 stands for the wizard's Finish and the direct call for the settings dialog's save;
    // both must agree and name the same path.
    for (const auto& check : { pagerules::ValidateStep(7, v, Editor::Wizard),
             pagerules::ValidateFolders(v, pagerules::CopiesLayoutOf(v)) }) {
        QCOMPARE(check.ok, written.isEmpty());
        QVERIFY2(check.message.contains(written), qPrintable(check.message));
    }
}

// The name rule counts bytes: everything named after a set (its set file's ".bak" copy, its
// versions' folder, its timestamp folders at the longest format in the locale) must stay
// within 255 bytes. The English limit is 255 - 27: "September 28, 2000 (23.59)" and a blank.
void tstPageRules::validateFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("message"); // empty: accepted; "long: <most>": kLongNameText

    const QString en = "en_GB";
    const QString name = pagerules::kNameText;
    const QString blank = pagerules::kBlankNameText;
    const QString cyrillic = QString::fromUtf8("Ж");
    QTest::newRow("plain") << "My Set" << en << "";
    QTest::newRow("empty") << "" << en << name;
    QTest::newRow("existing set file") << "New Item" << en << name;
    // Set names are compared with their case, so "new item" is free beside "New Item.sbd". The
    // extension is not: "Taken" in the next row is found through "Taken.SBD".
    QTest::newRow("case differs from existing") << "new item" << en << "";
    QTest::newRow("existing set file in capitals") << "Taken" << en << name;
    // The NUL is joined in as a QChar because a plain string literal would end at it.
    QTest::newRow("NUL") << QString("a") + QChar(0) + "b" << en << name;
    QTest::newRow("line break") << "two\nlines" << en << name;
    QTest::newRow("carriage return") << "two\rlines" << en << name;
    QTest::newRow("one blank") << " " << en << blank;
    QTest::newRow("only blanks") << "   " << en << blank;
    QTest::newRow("blanks and a tab") << " \t " << en << blank;
    // Blanks around a name do not make it invalid; only a name made of nothing but blanks and tabs
    // is refused as blank.
    QTest::newRow("blanks around a name") << "  a  " << en << "";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Sicherung Ä") << en << "";
    QTest::newRow("dot inside") << "v1.2" << en << "";
    QTest::newRow("leading dot") << ".set" << en << QString(pagerules::kHiddenNameText);
    // One row for each character that Windows forbids in file names. The slash is among them,
    // which also keeps a set name from reaching into another folder.
    for (const char c : QByteArray("<>/\\:\"*?|"))
        QTest::newRow(qPrintable(QString("holds %1").arg(c))) << QString("a%1b").arg(c) << en << name;
    QTest::newRow("228 bytes") << QString(228, 'M') << en << "";
    QTest::newRow("229 bytes") << QString(229, 'M') << en << "long: 228";
    QTest::newRow("250 characters") << QString(250, 'M') << en << "long: 228";
    QTest::newRow("248 characters") << QString(248, 'M') << en << "long: 228";
    // Letters outside ASCII show that bytes are counted, not characters: 114 letters of two bytes
    // are 228 bytes and just fit, while 115 make 230 and are refused although they are far fewer
    // than 228 characters.
    QTest::newRow("114 Cyrillic letters, 228 bytes") << cyrillic.repeated(114) << en << "";
    QTest::newRow("115 Cyrillic letters, 230 bytes") << cyrillic.repeated(115) << en << "long: 228";
    QTest::newRow("130 Cyrillic letters") << cyrillic.repeated(130) << en << "long: 228";
    // 226 single-byte letters and one of two bytes give 228 bytes in 227 characters, exactly the
    // limit.
    QTest::newRow("227 bytes ending in a 2-byte letter") << QString(226, 'M') + cyrillic << en << "";
    // Russian month names take two bytes a letter: the timestamp folder is longer.
    QTest::newRow("228 bytes, Russian months") << QString(228, 'M') << "ru_RU"
                                               << "long: 221";
    // The Russian limit leaves 255 - 221 = 34 bytes for the timestamp: 16 for the longest month
    // name, eight letters of two bytes, and the same 18 as in English for the day, year, time and
    // blanks.
    QTest::newRow("221 bytes, Russian months") << QString(221, 'M') << "ru_RU"
                                               << "";
}

void tstPageRules::validateFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, locale);
    QFETCH(QString, message);
    // Turns the table's short form into the real message. mid(6) skips "long: " and leaves the
    // limit; the second number is the name's own size in UTF-8, so the row with 115 Cyrillic
    // letters expects 228 and 230.
    if (message.startsWith("long: "))
        message = QString(pagerules::kLongNameText).arg(message.mid(6)).arg(name.toUtf8().size());
    const pagerules::StepCheck check = pagerules::ValidateFileName(name, m_data.path().toStdString(), QLocale(locale));
    QCOMPARE(check.message, message);
    QCOMPARE(check.ok, message.isEmpty());
    // The part the settings dialog asks too: only blanks and length.
    const bool madeByTheRule = message == QString(pagerules::kBlankNameText) || message.contains("bytes");
    QCOMPARE(pagerules::NameRefusal(name, QLocale(locale)).value_or(QString()), madeByTheRule ? message : QString());
}

// The limit follows the locale's month names, and real files of that many bytes can be made.
void tstPageRules::maxNameBytes()
{
    QCOMPARE(pagerules::MaxNameBytes(QLocale("en_GB")), 228);
    QCOMPARE(pagerules::MaxNameBytes(QLocale("ru_RU")), 221);
    // With 228 letters the three names below take 236, 237 and 255 bytes. The timestamp folder is
    // the longest of them, so it alone sets the limit.
    const QString longest(pagerules::MaxNameBytes(QLocale("en_GB")), 'M');
    QVERIFY(!pagerules::NameRefusal(longest, QLocale("en_GB")));
    QTemporaryDir folder;
    for (const QString& made :
        { longest + ".sbd.bak", longest + ".versions", QStringLiteral("September 28, 2000 (23.59) ") + longest }) {
        QFile file(folder.filePath(made));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }
    // One more letter makes 256 bytes, which a file system with the usual limit of 255 bytes per
    // name refuses. This shows that the limit is not lower than it has to be.
    QFile tooLong(folder.filePath(QStringLiteral("September 28, 2000 (23.59) M") + longest));
    QVERIFY(!tooLong.open(QIODevice::WriteOnly));
}

void tstPageRules::zipNameLostFocus_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("left");
    QTest::newRow("suffix added") << "backup"
                                  << "backup.zip";
    QTest::newRow("blanks trimmed") << "  backup  "
                                    << "backup.zip";
    QTest::newRow("upper-case suffix kept") << "BACKUP.ZIP"
                                            << "BACKUP.ZIP";
    // No suffix is added once ".zip" occurs anywhere in the name, not only at its end.
    QTest::newRow(".zip in the middle") << "a.zip.old"
                                        << "a.zip.old";
    QTest::newRow("empty stays empty") << ""
                                       << "";
    // Blanks are trimmed before the name is looked at, so this does not become ".zip" but stays
    // empty, and page 5 can then report the missing name.
    QTest::newRow("blanks only become empty") << "   "
                                              << "";
}

void tstPageRules::zipNameLostFocus()
{
    QFETCH(QString, typed);
    QFETCH(QString, left);
    QCOMPARE(pagerules::ZipNameLostFocus(typed), left);
}

void tstPageRules::zipNameKeys()
{
    // A typed blank becomes an underscore at the key press. The default name treats a set name the
    // same way, one underscore for each blank, so two blanks in a row give two.
    QCOMPARE(pagerules::ZipNameKeyPress(u' '), QChar(u'_'));
    QCOMPARE(pagerules::ZipNameKeyPress(u'a'), QChar(u'a'));
    QCOMPARE(pagerules::DefaultZipName("My Set  2"), QString("My_Set__2.zip"));
}

void tstPageRules::zipNameAcceptable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::newRow("plain") << "Docs.zip" << true;
    // The rule itself accepts blanks; the underscore is only put in by the key press and the
    // default name.
    QTest::newRow("blank inside") << "my docs.zip" << true;
    // "." and ".." mean folders and cannot be archive names, while "..." is an ordinary file name.
    // Set names are stricter, as they may not start with a dot at all.
    QTest::newRow("single dot") << "." << false;
    QTest::newRow("two dots") << ".." << false;
    QTest::newRow("three dots") << "..." << true;
    for (const char c : QByteArray("<>/\\:\"*?|"))
        QTest::newRow(qPrintable(QString("holds %1").arg(c))) << QString("a%1b.zip").arg(c) << false;
}

void tstPageRules::zipNameAcceptable()
{
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QCOMPARE(pagerules::ZipNameAcceptable(name), ok);
}

void tstPageRules::passwordMatch_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<int>("match");
    QTest::addColumn<QString>("step5Message");
    using M = pagerules::PasswordMatch;
    QTest::newRow("both empty") << ""
                                << "" << int(M::BothEmpty) << QString(pagerules::kNoPasswordText);
    QTest::newRow("equal") << "s3cret"
                           << "s3cret" << int(M::Equal) << "";
    QTest::newRow("case differs") << "Secret"
                                  << "secret" << int(M::Different) << QString(pagerules::kPasswordMismatchText);
    QTest::newRow("typed once") << "s3cret"
                                << "" << int(M::Different) << QString(pagerules::kPasswordMismatchText);
    // The match is Different, yet page 5 asks for a password: it looks for an empty first box
    // before it compares the two.
    QTest::newRow("only the second") << ""
                                     << "s3cret" << int(M::Different) << QString(pagerules::kNoPasswordText);
}

void tstPageRules::passwordMatch()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(int, match);
    QFETCH(QString, step5Message);
    // The enum is compared as int because the table column holds int.
    QCOMPARE(int(pagerules::ValidatePassword(password, confirmation)), match);
    PageValues v = goodValues();
    v.protection = 1;
    v.password = password;
    v.confirmation = confirmation;
    const auto check = pagerules::ValidateStep(5, v, Editor::Wizard);
    QCOMPARE(check.ok, step5Message.isEmpty());
    // An empty expected message means page 5 accepts the passwords; for equal ones the message has
    // to be empty too.
    QCOMPARE(check.message, step5Message);
    // Without protection the boxes are not looked at.
    v.protection = 0;
    QVERIFY(pagerules::ValidateStep(5, v, Editor::Wizard).ok);
}

void tstPageRules::defaultSetName_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("name");
    // The new name takes the highest number in use plus one, and gaps are not filled: with "New
    // Item" and "New Item 7" it is 8. "New Item" without a number counts as 1, so alone it leads
    // to 2.
    QTest::newRow("none") << QStringList() << "New Item";
    QTest::newRow("New Item alone") << QStringList { "New Item.sbd" } << "New Item 2";
    QTest::newRow("New Item and 7") << QStringList { "New Item.sbd", "New Item 7.sbd" } << "New Item 8";
    QTest::newRow("New Item and 4") << QStringList { "New Item 4.sbd", "New Item.sbd" } << "New Item 5";
    QTest::newRow("a word is no number") << QStringList { "New Item Copy.sbd" } << "New Item";
    // Compared as text, 9 would come after 10 and the result would be the taken name "New Item
    // 10".
    QTest::newRow("numbers compared as numbers")
        << QStringList { "New Item 9.sbd", "New Item 10.sbd" } << "New Item 11";
    // 2.5 rounds to the even 2, so the next number is 3; rounding halves up would give 4.
    QTest::newRow("half rounds to even") << QStringList { "New Item 2.5.sbd" } << "New Item 3";
    QTest::newRow("other case is another name") << QStringList { "new item 5.sbd" } << "New Item";
    QTest::newRow("extension in capitals") << QStringList { "New Item 5.SBD", "New Item.Sbd" } << "New Item 6";
    QTest::newRow("other extension") << QStringList { "New Item 5.sbd.bak" } << "New Item";
    QTest::newRow("negative number") << QStringList { "New Item -3.sbd" } << "New Item";
    // 99999999999 does not fit a 32-bit int and is passed over, which leaves 3 as the highest. The
    // next row is the last one that can be counted: 2147483646 plus one is the largest such int.
    QTest::newRow("beyond the counter") << QStringList { "New Item 99999999999.sbd", "New Item 3.sbd" } << "New Item 4";
    QTest::newRow("largest counted") << QStringList { "New Item 2147483646.sbd" } << "New Item 2147483647";
}

void tstPageRules::defaultSetName()
{
    QFETCH(QStringList, files);
    QFETCH(QString, name);
    // A fresh folder for each row, because the shared one already holds a "New Item.sbd" that
    // would change the numbering.
    QTemporaryDir data;
    for (const QString& file : files)
        testsupport::writeFile(data.filePath(file).toStdString(), "x");
    QCOMPARE(pagerules::DefaultSetName(data.path().toStdString()), name);
}

void tstPageRules::summary_data()
{
    // The table holds only a number; summary() builds the record for it, so a new row needs its
    // own case in the switch there.
    QTest::addColumn<int>("variant");
    QTest::addColumn<QString>("text");
    // The text is compared character by character, including the CR LF line ends and the blanks
    // that line up a second location under the first. The encryption line appears only for a
    // protected set.
    QTest::newRow("folder then FTP, one archive") << 0
                                                  << "Properties of the new item:\r\n"
                                                     "  Item Name:   My Set\r\n"
                                                     "  Item Type:   Backup\r\n"
                                                     "  Location:    Local/LAN (/srv/backup)\r\n"
                                                     "               FTP (ftp.example.net)\r\n"
                                                     "  Backup Type: Full backup\r\n"
                                                     "  Compression: Single ZIP Archive\r\n";
    QTest::newRow("e-mail, encrypted, many archives") << 1
                                                      << "Properties of the new item:\r\n"
                                                         "  Item Name:   Mail Set\r\n"
                                                         "  Item Type:   Backup\r\n"
                                                         "  Location:    Email (me@example.net)\r\n"
                                                         "  Backup Type: Full backup\r\n"
                                                         "  Compression: Many ZIP Archives\r\n"
                                                         "  Encryption:  Blowfish\r\n";
    QTest::newRow("restore type, incremental, unknown slot skipped") << 2
                                                                     << "Properties of the new item:\r\n"
                                                                        "  Item Name:   R\r\n"
                                                                        "  Item Type:   Restore\r\n"
                                                                        "  Location:    Local/LAN (/a)\r\n"
                                                                        "  Backup Type: Incremental backup\r\n"
                                                                        "  Compression: None\r\n";
}

void tstPageRules::summary()
{
    QFETCH(int, variant);
    QFETCH(QString, text);
    BackupSetRecord set;
    // Fields a case does not set keep the record's defaults, and the expected texts depend on
    // them: the first two variants print "Backup" and "Full backup" without setting either type.
    // Destinations are numbered from 1.
    switch (variant) {
    case 0:
        set.ItemName = "My Set";
        set.DestCount = 2;
        set.Dest(1).Type = 1;
        set.Dest(1).LocalFolder = "/srv/backup";
        set.Dest(2).Type = 2;
        set.Dest(2).FTPHost = "ftp.example.net";
        set.Compression = 1;
        break;
    case 1:
        set.ItemName = "Mail Set";
        set.DestCount = 1;
        set.Dest(1).Type = 3;
        set.Dest(1).EmailID = "me@example.net";
        set.Compression = 2;
        set.ProtectData = 1;
        break;
    default:
        set.ItemName = "R";
        set.ItemType = 1;
        set.BackupType = 1;
        set.DestCount = 2;
        set.Dest(1).Type = 1;
        set.Dest(1).LocalFolder = "/a";
        // Type 0 matches no kind of destination, so the slot gets no location line although
        // DestCount includes it.
        set.Dest(2).Type = 0;
        break;
    }
    QCOMPARE(pagerules::SummaryText(set), text);
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tstPageRules)
#include "tstPageRules.moc"
