/*
 * Checks the facts CFileInfo gives about a path against the stat program and against files made
 * for the purpose. initTestCase builds one folder that most tests share, and Qt Test runs the
 * slots in the order they are declared. writingTimesAndAttributes changes the times and mode of
 * Report.TXT in that folder, so it comes after the tests that only read it. The type-name test
 * makes a folder of its own, because it watches that folder for files being opened. In each test,
 * setting FullPathName is what looks the entry up, and the other getters then answer for the entry
 * found.
 */
#include "core/CFileInfo.h"
#include "platform/formats.h"
#include "support/openwatch.h"
#include "support/testsupport.h"

#include <QMimeDatabase>
#include <QtTest>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// stat(1)'s view of a path (following links): size, blocks * block size, mtime, atime,
// octal permissions and the file type.
struct StatFacts {
    // A size of -1 means that stat failed, which no real entry can show; callers check it before
    // they compare the rest.
    qint64 size = -1, allocated = -1, mtime = 0, atime = 0;
    QString mode, type;
};

// Asks a separate program, so the expected values do not come from the code under test. The fields
// are split at '|' because a type text such as "regular file" has a blank in it.
StatFacts statOf(const QByteArray& path)
{
    QByteArray out;
    StatFacts f;
    if (testsupport::run("stat", { "-L", "-c", "%s|%b|%B|%Y|%X|%a|%F", QFile::decodeName(path) }, &out) != 0)
        return f;
    const QList<QByteArray> v = out.trimmed().split('|');
    f.size = v[0].toLongLong();
    // Space on disk is blocks times block size, for example 8 * 512 = 4096, and can be far from
    // the size in either direction.
    f.allocated = v[1].toLongLong() * v[2].toLongLong();
    f.mtime = v[3].toLongLong();
    f.atime = v[4].toLongLong();
    f.mode = QString::fromLatin1(v[5]);
    f.type = QString::fromLatin1(v[6]);
    return f;
}

} // namespace

class tstFileInfo : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void initTestCase();
    void factsAgreeWithStat_data();
    void factsAgreeWithStat();
    void namesAndResolution();
    void typeFromTheNameAlone_data();
    void typeFromTheNameAlone();
    void missingAndRootKeepOldFacts();
    void writingTimesAndAttributes();
    void formats_data();
    void formats();

private:
    QTemporaryDir m_dir;
    // The folder's path in the file system's encoding, without a closing slash; tests add "/name"
    // themselves.
    QByteArray m_root;
};

void tstFileInfo::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFile::encodeName(m_dir.path());
    const fs::path root = m_root.toStdString();
    testsupport::writeFile(root / "Report.TXT", "hello");
    testsupport::writeFile(root / ".profile", "x");
    // The length is given because the first byte is NUL: taken as a C string, this content would
    // be empty.
    testsupport::writeFile(root / "noext", QByteArray("\x00\x01\x02\xff", 4));
    testsupport::writeFile(root / "a.b.c", "x");
    testsupport::writeFile(root / "Data/inner.txt", "x");
    testsupport::writeFile(root / "locked.txt", "x");
    ::chmod((root / "locked.txt").c_str(), 0444);
    fs::create_symlink(root / "Report.TXT", root / "link");
    // The target is never created, so following this link fails while the link itself exists.
    fs::create_symlink(root / "nowhere", root / "dangling");
    // A sparse file of 5 GiB: its size needs more than 32 bits, its blocks almost none.
    const int fd = ::open((root / "big.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    QVERIFY(fd >= 0);
    // ftruncate sets the length without filling blocks, and the three bytes written at the very
    // end take up next to nothing. The LL matters, since 5 << 30 does not fit in an int.
    QCOMPARE(::ftruncate(fd, 5LL << 30), 0);
    QCOMPARE(::pwrite(fd, "end", 3, (5LL << 30) - 3), ssize_t(3));
    ::close(fd);
}

void tstFileInfo::factsAgreeWithStat_data()
{
    QTest::addColumn<QByteArray>("name");
    // The exact value, not just one bit: kNormal stands for an entry with none of the other
    // attributes, and the link has kReparsePoint alone.
    QTest::addColumn<int>("attributes");
    QTest::newRow("file") << QByteArray("Report.TXT") << CFileInfo::kNormal;
    QTest::newRow("dotfile is hidden") << QByteArray(".profile") << CFileInfo::kHidden;
    QTest::newRow("folder") << QByteArray("Data") << CFileInfo::kDirectory;
    QTest::newRow("read-only") << QByteArray("locked.txt") << CFileInfo::kReadOnly;
    QTest::newRow("link: the target's facts") << QByteArray("link") << CFileInfo::kReparsePoint;
    QTest::newRow("sparse 5 GiB file") << QByteArray("big.bin") << CFileInfo::kNormal;
}

void tstFileInfo::factsAgreeWithStat()
{
    QFETCH(QByteArray, name);
    QFETCH(int, attributes);
    const QByteArray path = m_root + '/' + name;
    const StatFacts s = statOf(path);
    QVERIFY(s.size >= 0);

    CFileInfo info;
    info.FullPathName(path);
    QVERIFY(info.fileExists());
    QVERIFY(info.PathExists());
    QCOMPARE(info.Attributes(), attributes);
    QCOMPARE(bool(info.Attributes() & CFileInfo::kDirectory), s.type == "directory");
    const qint64 size = s.type == "directory" ? 0 : s.size; // a folder has no size of its own
    QCOMPARE(info.FileSize(), size);
    // The part above 32 bits: 5 GiB is 5368709120, which gives 1; the smaller entries give 0.
    QCOMPARE(info.FileSizeHigh(), int32_t(size >> 32));
    QCOMPARE(info.CompressedFileSize(), s.allocated);
    QCOMPARE(info.ModifyTime(), Formats::fileTimeValue(s.mtime));
    QCOMPARE(info.LastAccessTime(), Formats::fileTimeValue(s.atime));
    // statOf does not ask for a birth time, so there is nothing to compare with.
    QVERIFY(info.CreationTime() > 0);
    QCOMPARE(info.Filename(), name);
    QCOMPARE(info.FilePath(), m_root + '/');
    // For the link this is still the link's own path, although size and times are those of its
    // target.
    QCOMPARE(info.FullPathName(), path);
    if (name == "big.bin") {
        QCOMPARE(info.FileSize(), 5LL << 30);
        QCOMPARE(info.FileSizeHigh(), 1);
        QVERIFY(info.CompressedFileSize() < (1LL << 20));
    }
}

void tstFileInfo::namesAndResolution()
{
    CFileInfo info;
    info.FullPathName(m_root + "/Data/../Report.TXT");
    QCOMPARE(info.FullPathName(), m_root + "/Report.TXT");
    QCOMPARE(info.FileExtension(), QByteArray("TXT"));
    // The short name is just the name in upper case, and the short path is the full path
    // unchanged.
    QCOMPARE(info.ShortName(), QByteArray("REPORT.TXT"));
    QCOMPARE(info.ShortPathName(), info.FullPathName());
    QCOMPARE(info.ShortPath(), m_root + '/');
    QCOMPARE(info.DisplayName(), QString("Report.TXT"));
    QVERIFY(!info.TypeName().isEmpty());

    info.FullPathName(m_root + "/a.b.c");
    // Only what follows the last dot counts, so "a.b.c" gives "c".
    QCOMPARE(info.FileExtension(), QByteArray("c"));
    info.FullPathName(m_root + "/noext");
    QCOMPARE(info.FileExtension(), QByteArray());
    QCOMPARE(info.TypeName(), QString("File"));

    // A pattern resolves to its first match by name.
    info.FullPathName(m_root + "/Rep*.T?T");
    // Here "*" stands for "ort" and "?" for "X". Afterwards the object holds the path it found,
    // not the pattern.
    QVERIFY(info.fileExists());
    QCOMPARE(info.FullPathName(), m_root + "/Report.TXT");
    info.FullPathName(m_root + "/*.c");
    QCOMPARE(info.Filename(), QByteArray("a.b.c"));

    // Relative names resolve against the current folder.
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path() + "/Data"));
    info.FullPathName("../Report.TXT");
    // The current folder belongs to the whole process, so it is put back before the check, which
    // returns when it fails. The name was already resolved by the call above.
    QDir::setCurrent(previous);
    QCOMPARE(info.FullPathName(), m_root + "/Report.TXT");

    // A dangling link is found as the link itself.
    info.FullPathName(m_root + "/dangling");
    QVERIFY(info.fileExists());
    QVERIFY(info.Attributes() & CFileInfo::kReparsePoint);
}

// The type text comes from the name alone: no byte of the entry is read, so that an entry on
// a share or a FUSE disk that does not answer cannot hold the window that shows it.
void tstFileInfo::typeFromTheNameAlone_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("content"); // "" for a pipe
    QTest::addColumn<QString>("typeName");
    // Type texts depend on the system's language, so the expected ones are looked up and not
    // written out.
    const QMimeDatabase types;
    // Opening a pipe for reading waits for a writer, and there is none: code that looked inside
    // would hang here.
    QTest::newRow("a pipe named as text")
        << QByteArray("notes.txt") << QByteArray() << types.mimeTypeForName("text/plain").comment();
    // The content alone would identify a PDF; without an extension the answer must still be
    // "File".
    QTest::newRow("a PDF without an extension")
        << QByteArray("scan") << QByteArray("%PDF-1.4\n%\xe2\xe3\n") << QStringLiteral("File");
    QTest::newRow("XML named as a picture") << QByteArray("page.png") << QByteArray("<?xml version=\"1.0\"?>\n<a/>\n")
                                            << types.mimeTypeForName("image/png").comment();
}

void tstFileInfo::typeFromTheNameAlone()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, typeName);
    QTemporaryDir dir;
    const QByteArray folder = QFile::encodeName(dir.path());
    const QByteArray path = folder + '/' + name;
    if (content.isEmpty())
        QCOMPARE(::mkfifo(path.constData(), 0644), 0);
    else
        testsupport::writeFile(path.toStdString(), content);
    // Started after the entry is made, so that writing the content does not count as an open.
    FolderOpens opens(folder);
    // Without a working watch the empty list at the end would prove nothing.
    QVERIFY(opens.watching());

    CFileInfo info;
    info.FullPathName(path);
    QVERIFY(info.fileExists());
    QCOMPARE(info.TypeName(), typeName);
    QCOMPARE(opens.taken(), QByteArrayList());
}

void tstFileInfo::missingAndRootKeepOldFacts()
{
    CFileInfo info;
    info.FullPathName(m_root + "/Report.TXT");
    // Only fileExists turns false. Size (the 5 bytes of "hello") and name stay those of the last
    // entry found, so callers must ask fileExists before they rely on the facts. PathExists is
    // still true because the folder is there.
    info.FullPathName(m_root + "/gone.txt");
    QVERIFY(!info.fileExists());
    QVERIFY(info.PathExists());
    QCOMPARE(info.FileSize(), qint64(5));
    QCOMPARE(info.Filename(), QByteArray("Report.TXT"));
    // The root counts as not found, yet it becomes the stored path, as the last check shows.
    info.FullPathName("/");
    QVERIFY(!info.fileExists());
    info.FullPathName(QByteArray()); // cannot be resolved: nothing changes
    QCOMPARE(info.FullPathName(), QByteArray("/"));
}

void tstFileInfo::writingTimesAndAttributes()
{
    const QByteArray path = m_root + "/Report.TXT";
    CFileInfo info;
    info.FullPathName(path);

    const double when = Formats::dateValue(2020, 2, 29, 13, 14, 15);
    info.ModifyTime(when);
    QCOMPARE(info.ModifyTime(), when);
    QCOMPARE(statOf(path).mtime, qint64(Formats::fromDateValue(when).toSecsSinceEpoch()));
    const double access = Formats::dateValue(2021, 7, 1, 8, 0, 0);
    info.LastAccessTime(access);
    QCOMPARE(statOf(path).atime, qint64(Formats::fromDateValue(access).toSecsSinceEpoch()));
    // Setting the access time must leave the modification time as it was.
    QCOMPARE(info.ModifyTime(), when);
    const double born = info.CreationTime();
    info.CreationTime(when); // no birth time can be written: nothing changes
    QCOMPARE(info.CreationTime(), born);

    info.attrReadOnly(true);
    QVERIFY(info.attrReadOnly());
    QCOMPARE(statOf(path).mode, QString("444"));
    info.attrReadOnly(false);
    QVERIFY(!info.attrReadOnly());
    // Only the owner's digit is checked: it must be able to write again, while the other digits
    // are left open.
    QVERIFY(statOf(path).mode.startsWith('6'));

    // Bits without a store change nothing and refresh nothing.
    info.attrHidden(false); // already clear
    info.attrHidden(true);
    info.attrSystem(true);
    info.attrTemporary(true);
    info.attrCompressed(true);
    QCOMPARE(info.Attributes(), CFileInfo::kNormal);
    // Hidden comes from a leading dot in the name, so the file must still be there under its old
    // name after attrHidden(true).
    QVERIFY(QFileInfo::exists(QFile::decodeName(path)));

    // Never given a path, so there is no entry to write to: the setters do nothing and the getters
    // give 0.
    CFileInfo missing;
    missing.ModifyTime(when);
    missing.Attributes(CFileInfo::kReadOnly);
    QCOMPARE(missing.ModifyTime(), 0.0);
    QCOMPARE(missing.Attributes(), 0);
}

void tstFileInfo::formats_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<QString>("text");
    // Nothing is shown as less than 1.0 KB. Below 100 KB there is one decimal (1536 / 1024 = 1.5),
    // from 100 KB on none, with commas between thousands (1048576 / 1024 = 1,024).
    QTest::newRow("0") << 0.0 << "1.0 KB";
    QTest::newRow("1023") << 1023.0 << "1.0 KB";
    QTest::newRow("1536") << 1536.0 << "1.5 KB";
    QTest::newRow("99.9 KB") << 99.9 * 1024 << "99.9 KB";
    QTest::newRow("100 KB") << 102400.0 << "100 KB";
    QTest::newRow("1 MiB") << 1048576.0 << "1,024 KB";
    QTest::newRow("5 GiB") << double(5LL << 30) << "5,242,880 KB";
    // From this size on the text is empty, so a caller has to be ready to show nothing.
    QTest::newRow("10,000,000 KB") << 10'000'000.0 * 1024 << "";
}

void tstFileInfo::formats()
{
    QFETCH(double, size);
    QFETCH(QString, text);
    CFileInfo info;
    QCOMPARE(info.FormatFileSize(size), text);
    // The day comes before the month: 2 January gives 02/01.
    QCOMPARE(info.FormatFileDate(Formats::dateValue(2024, 1, 2, 3, 4, 5)), QString("02/01/2024 03:04:05"));
}

QTEST_MAIN(tstFileInfo)
#include "tstFileInfo.moc"
