// Destination rows: the Tag codecs of the three dialogs, the record a row becomes, and the
// checks of each dialog's OK.

#include "editors/destinations.h"
#include "support/testsupport.h"

#include <QtTest>

using namespace destinations;

// The data tables below carry this struct as a column, which needs a metatype for addColumn and
// QFETCH. The macro has to stand at global scope, so the using directive above is what lets it
// name the type without its namespace.
Q_DECLARE_METATYPE(FtpFields)
Q_DECLARE_METATYPE(EmailFields)

class tstDestinations : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and again before every data row, so no row sees globals left
    // by the one before it.
    void init() { testsupport::ResetGlobals(); }
    void kindWords_data();
    void kindWords();
    void ftpTag();
    void ftpTagRoundTrip_data();
    void ftpTagRoundTrip();
    void passiveField_data();
    void passiveField();
    void emailAndFolderTags();
    void checkFtp_data();
    void checkFtp();
    void checkEmail_data();
    void checkEmail();
    void checkFolder_data();
    void checkFolder();
};

// The words must match exactly. The rows with "ftp" and "Local" show that neither a change of case
// nor a part of the folder wording counts; both give 0, as does an empty text.
void tstDestinations::kindWords_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("kind");
    QTest::newRow("folder") << "LAN/Local Folder" << 1;
    QTest::newRow("FTP") << "FTP" << 2;
    QTest::newRow("e-mail") << "EMAIL" << 3;
    QTest::newRow("case matters") << "ftp" << 0;
    QTest::newRow("other") << "Local" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tstDestinations::kindWords()
{
    QFETCH(QString, text);
    QFETCH(int, kind);
    // The result is cast to int because QCOMPARE wants the same type on both sides and the table
    // holds plain numbers.
    QCOMPARE(int(GetDestinationType(text)), kind);
}

// Pins the stored form byte by byte: host, port, user, scrambled password, folder and the passive
// flag as 1 or 0, joined by "~!~". The round trip test alone would not notice a format change made
// in writer and reader together.
void tstDestinations::ftpTag()
{
    // Empty password, passive: two separators meet; the password is stored scrambled.
    Row row = FtpRow({ "ftp.example.net", "21", "anna", "", "/sets", true });
    QCOMPARE(row.text, QString("FTP"));
    QCOMPARE(row.details, QString("ftp.example.net"));
    QCOMPARE(row.tag, QByteArray("ftp.example.net~!~21~!~anna~!~~!~/sets~!~1"));
    row = FtpRow({ "h", "2121", "u", "pw", "/", false });
    // The letters p (0x70) and w (0x77) are stored as 0xf0 and 0xf7, each with its top bit turned.
    // The escape \xf7 ends at the tilde because that is no hex digit; a letter from a to f there
    // would be read into it.
    QCOMPARE(row.tag, QByteArray("h~!~2121~!~u~!~\xf0\xf7~!~/~!~0"));
    const DestinationRecord d = ToDestination(row);
    QCOMPARE(d.Type, int16_t(2));
    QCOMPARE(d.FTPHost, QByteArray("h"));
    QCOMPARE(d.FTPPort, QByteArray("2121"));
    QCOMPARE(d.FTPUser, QByteArray("u"));
    QCOMPARE(d.FTPPass, QByteArray("pw")); // plain in the record
    QCOMPARE(d.FTPFolder, QByteArray("/"));
    QCOMPARE(d.FTPPassive, false);
}

// The passwords are picked for the scrambling. The non-ASCII one has bytes that already use the
// top bit, so the change must be reversible for those too. "~!a~" holds the separator's characters
// but not the separator itself.
void tstDestinations::ftpTagRoundTrip_data()
{
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("passive");
    QTest::newRow("plain") << QByteArray("s3cret pass") << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("non-ASCII") << QByteArray("pässwörd") << true;
    QTest::newRow("tilde and bang") << QByteArray("~!a~") << false;
}

void tstDestinations::ftpTagRoundTrip()
{
    QFETCH(QByteArray, password);
    QFETCH(bool, passive);
    const FtpFields in { "host.example", "990", "user name", password, "/remote folder", passive };
    // Writes the row and reads its tag back as the dialog would. The fields are compared one at a
    // time so that a failure names the field.
    const FtpFields out = FtpFromTag(FtpRow(in).tag);
    QCOMPARE(out.host, in.host);
    QCOMPARE(out.port, in.port);
    QCOMPARE(out.user, in.user);
    QCOMPARE(out.password, in.password);
    QCOMPARE(out.folder, in.folder);
    QCOMPARE(out.passive, in.passive);
    // ToDestination reads the tag too, and must arrive at the same plain password as FtpFromTag.
    QCOMPARE(ToDestination(FtpRow(in)).FTPPass, password);
}

// The two readers of the last field differ on purpose here: "True" leaves the dialog's box clear
// but makes the record passive. Merging the readers into one would break that row.
void tstDestinations::passiveField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("dialogTicks");
    QTest::addColumn<bool>("recordPassive");
    QTest::newRow("1") << QByteArray("1") << true << true;
    QTest::newRow("0") << QByteArray("0") << false << false;
    QTest::newRow("True") << QByteArray("True") << false << true;
    QTest::newRow("False") << QByteArray("False") << false << false;
    QTest::newRow("missing") << QByteArray() << false << false;
}

void tstDestinations::passiveField()
{
    QFETCH(QByteArray, field);
    QFETCH(bool, dialogTicks);
    QFETCH(bool, recordPassive);
    // Built by hand because FtpRow writes the flag as 1 or 0 and could not produce "True" or a
    // missing value. The two separators that meet after u are the empty password, which keeps the
    // flag in sixth place.
    const QByteArray tag = "h~!~21~!~u~!~~!~/~!~" + field;
    QCOMPARE(FtpFromTag(tag).passive, dialogTicks);
    QCOMPARE(ToDestination({ "FTP", "h", tag }).FTPPassive, recordPassive);
}

// Mail and folder tags are stored as plain text. The mail tag joins address, subject and body with
// the same separator as FTP, while the folder tag is the bare path.
void tstDestinations::emailAndFolderTags()
{
    const Row mail = EmailRow({ "me@example.net", "Backup of Docs", "Body" });
    QCOMPARE(mail.text, QString("EMAIL"));
    QCOMPARE(mail.details, QString("me@example.net"));
    QCOMPARE(mail.tag, QByteArray("me@example.net~!~Backup of Docs~!~Body"));
    const EmailFields back = EmailFromTag(mail.tag);
    QCOMPARE(back.address, QByteArray("me@example.net"));
    QCOMPARE(back.subject, QByteArray("Backup of Docs"));
    QCOMPARE(back.body, QByteArray("Body"));
    const DestinationRecord d = ToDestination(mail);
    QCOMPARE(d.Type, int16_t(3));
    QCOMPARE(d.EmailID, QByteArray("me@example.net"));
    QCOMPARE(d.Subject, QByteArray("Backup of Docs"));
    QCOMPARE(d.Body, QByteArray("Body"));

    // The blanks around the path must survive the row, the tag and the record. Trimming at one of
    // these steps would turn it into another folder's name.
    const Row folder = FolderRow("  /srv/backup ");
    QCOMPARE(folder.text, QString("LAN/Local Folder"));
    QCOMPARE(folder.tag, QByteArray("  /srv/backup ")); // as typed, no separator
    QCOMPARE(FolderFromTag(folder.tag), QByteArray("  /srv/backup "));
    QCOMPARE(ToDestination(folder).LocalFolder, QByteArray("  /srv/backup "));
    QCOMPARE(ToDestination(folder).Type, int16_t(1));
    // An unknown row text gives type 0, the same answer GetDestinationType gives for it.
    QCOMPARE(ToDestination({ "Other", "x", "y" }).Type, int16_t(0));
}

void tstDestinations::checkFtp_data()
{
    QTest::addColumn<FtpFields>("fields");
    QTest::addColumn<QString>("refusal"); // empty: accepted
    const FtpFields good { "ftp.example.net", "21", "anna", "pw", "/sets", false };
    // Copies the good fields and lets the caller change one of them, so a refusal can come only
    // from that change.
    const auto with = [&](auto change) {
        FtpFields f = good;
        change(f);
        return f;
    };
    QTest::newRow("good") << good << "";
    // The host is tested for being empty, not for being blank, so two spaces pass. The mail
    // address below is treated differently.
    QTest::newRow("blank host passes the empty test") << with([](FtpFields& f) { f.host = "  "; }) << "";
    QTest::newRow("empty host") << with([](FtpFields& f) { f.host.clear(); }) << QString(kFtpFieldsText);
    QTest::newRow("empty port") << with([](FtpFields& f) { f.port.clear(); }) << QString(kFtpFieldsText);
    // Valid ports run from 1 to 65535, and the rows sit on both sides of each end: 0 and 65536 are
    // refused, 1 and 65535 accepted.
    QTest::newRow("port 0") << with([](FtpFields& f) { f.port = "0"; }) << QString(kFtpPortText);
    QTest::newRow("port 1") << with([](FtpFields& f) { f.port = "1"; }) << "";
    QTest::newRow("port 65535") << with([](FtpFields& f) { f.port = "65535"; }) << "";
    QTest::newRow("port 65536") << with([](FtpFields& f) { f.port = "65536"; }) << QString(kFtpPortText);
    QTest::newRow("port word") << with([](FtpFields& f) { f.port = "ftp"; }) << QString(kFtpPortText);
    // Blanks are not trimmed from the port here, whereas ftpbrowse::PortFromText accepts them.
    QTest::newRow("port with blank") << with([](FtpFields& f) { f.port = " 21"; }) << QString(kFtpPortText);
    QTest::newRow("port negative") << with([](FtpFields& f) { f.port = "-21"; }) << QString(kFtpPortText);
    // Twenty digits do not fit even a 64-bit integer, so a failed conversion must end in the same
    // refusal as a port out of range.
    QTest::newRow("port huge") << with([](FtpFields& f) { f.port = "99999999999999999999"; }) << QString(kFtpPortText);
    QTest::newRow("separator in host") << with([](FtpFields& f) { f.host = "a~!~b"; })
                                       << "The host can not contain \"~!~\" or a line break.";
    QTest::newRow("separator in user") << with([](FtpFields& f) { f.user = "~!~"; })
                                       << "The user name can not contain \"~!~\" or a line break.";
    QTest::newRow("separator in password")
        << with([](FtpFields& f) { f.password = "x~!~"; }) << "The password can not contain \"~!~\" or a line break.";
    QTest::newRow("line break in folder")
        << with([](FtpFields& f) { f.folder = "/a\nb"; }) << "The folder can not contain \"~!~\" or a line break.";
    QTest::newRow("CR in password") << with([](FtpFields& f) { f.password = "a\rb"; })
                                    << "The password can not contain \"~!~\" or a line break.";
    QTest::newRow("tilde alone is fine") << with([](FtpFields& f) { f.folder = "/~user/!x"; }) << "";
}

void tstDestinations::checkFtp()
{
    QFETCH(FtpFields, fields);
    QFETCH(QString, refusal);
    // The check returns an optional message. value_or turns "no message" into the empty text that
    // the table uses for accepted.
    QCOMPARE(CheckFtp(fields).value_or(QString()), refusal);
}

void tstDestinations::checkEmail_data()
{
    QTest::addColumn<EmailFields>("fields");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("good") << EmailFields { "me@example.net", "Subject", "Body" } << "";
    QTest::newRow("no at sign is accepted") << EmailFields { "me", "", "" } << "";
    // An address of blanks counts as missing, while the subject and body may be empty, as the row
    // above shows.
    QTest::newRow("blank address") << EmailFields { "   ", "s", "b" } << QString(kEmailFieldsText);
    QTest::newRow("empty address") << EmailFields { "", "s", "b" } << QString(kEmailFieldsText);
    QTest::newRow("separator in subject")
        << EmailFields { "me@x", "a~!~b", "" } << "The subject can not contain \"~!~\" or a line break.";
    // A line break at the very end is refused like one in the middle.
    QTest::newRow("line break in body") << EmailFields { "me@x", "", "Body\r\n" }
                                        << "The body can not contain \"~!~\" or a line break.";
    QTest::newRow("line break in address")
        << EmailFields { "me@x\r\nRCPT TO:<y>", "", "" } << "The address can not contain \"~!~\" or a line break.";
}

void tstDestinations::checkEmail()
{
    QFETCH(EmailFields, fields);
    QFETCH(QString, refusal);
    QCOMPARE(CheckEmail(fields).value_or(QString()), refusal);
}

// The expected results depend on the source list in checkFolder: /srv/data, /home/u/docs and
// /data/data.
void tstDestinations::checkFolder_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("path") << QByteArray("/srv/backup") << "";
    QTest::newRow("missing folder is accepted") << QByteArray("/no/such/folder") << "";
    // The leading blanks are kept, so the path does not begin with "/". The message repeats the
    // folder as typed, blanks included.
    QTest::newRow("blanks before make a relative path")
        << QByteArray("  /srv ") << "The folder must be a full path beginning with \"/\":   /srv ";
    QTest::newRow("source inside") << QByteArray("/home/u") << "";
    QTest::newRow("inside a source, left out by the run") << QByteArray("/home/u/docs/Backups") << "";
    QTest::newRow("holding a source the copies may land in: the editor judges the layout") << QByteArray("/data") << "";
    // The slash at the end does not hide the match with /home/u/docs. The message shows the folder
    // as typed first, then the source as it is listed.
    QTest::newRow("a source") << QByteArray("/home/u/docs/")
                              << "The backup folder /home/u/docs/ is the source /home/u/docs: the backups would be "
                                 "written among the files they back up. "
                                 "Choose a folder of its own, or one inside the source (it is left out of the backup).";
    // Blanks do not begin with "/" either, yet the answer is the missing-folder text, so that test
    // has to come before the full-path test.
    QTest::newRow("blanks only") << QByteArray("   ") << QString(kNoFolderText);
    QTest::newRow("empty") << QByteArray() << QString(kNoFolderText);
    QTest::newRow("separator") << QByteArray("/a~!~b") << "The folder can not contain \"~!~\" or a line break.";
    QTest::newRow("line break") << QByteArray("/a\nb") << "The folder can not contain \"~!~\" or a line break.";
}

void tstDestinations::checkFolder()
{
    QFETCH(QByteArray, folder);
    QFETCH(QString, refusal);
    QCOMPARE(CheckFolder(folder, { "/srv/data", "/home/u/docs", "/data/data" }).value_or(QString()), refusal);
}

// No application object is created, since these tests use neither widgets nor an event loop. The
// moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(tstDestinations)
#include "tstDestinations.moc"
