// The UU encoder against sharutils' uudecode, plus the exact lines the format fixes.

#include "core/modErrHandler.h"
#include "net/modMail.h"
#include "net/modUUEncode.h"
#include "support/fakeviews.h"
#include "support/testsupport.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <fstream>

// The tests write their input into one temporary folder and hand the encoder a path, since it
// reads a file and not bytes. The folder lives as long as the test object, so rows reuse names.
class tstUUEncode : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    // The file at name below the folder, written by its bytes (UTF-8 or not).
    QByteArray writeData(const QByteArray& name, const QByteArray& bytes)
    {
        // name is appended as raw bytes: a name such as "caf\xe9.txt" is not valid UTF-8 and could
        // be changed by a turn through QString.
        const QByteArray path = QFile::encodeName(m_dir.path()) + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the bytes are on
        // file before the path is returned. Opening truncates, so a shorter row leaves nothing of
        // a longer one.
        std::ofstream(path.toStdString(), std::ios::binary).write(bytes.constData(), bytes.size());
        return path;
    }

    static QByteArray randomBytes(qsizetype n)
    {
        QByteArray bytes(n, Qt::Uninitialized);
        for (char& c : bytes)
            c = char(QRandomGenerator::global()->bounded(256));
        return bytes;
    }

private slots:
    void init() { testsupport::ResetGlobals(); }

    void decodesToOriginal_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        // The explicit length keeps the zero byte; without it the constructor would stop there and
        // give an empty array.
        QTest::newRow("1 byte") << QByteArray("\x00", 1);
        QTest::newRow("14 bytes") << randomBytes(14);
        QTest::newRow("45 bytes") << randomBytes(45);
        QTest::newRow("46 bytes") << randomBytes(46);
        // 181 bytes: two full lines of blanks, two full lines of zeros and a last line with a
        // single zero.
        QTest::newRow("blanks and zeros") << QByteArray(90, ' ') + QByteArray(91, '\0');
        // 1048576 bytes are 23301 full lines of 45 and a last one of 31.
        QTest::newRow("1 MiB random") << randomBytes(1024 * 1024);
    }
    void decodesToOriginal()
    {
        QFETCH(QByteArray, bytes);
        const QByteArray path = writeData("data.bin", bytes);
        const QByteArray block = modUUEncode::UUEncodeFile(path);
        QVERIFY(block.startsWith("begin 664 data.bin\r\n"));
        // For the empty row the leading CR LF is the one that ends the begin line.
        QVERIFY(block.endsWith("\r\n`\r\nend\r\n"));
        // 8 is the length of "data.bin" in the begin line. The empty row comes to 28: 20 for the
        // begin line, 3 for the "`" line and 5 for the end line, each with CR LF.
        QCOMPARE(block.size(), modUUEncode::EncodedSize(bytes.size(), 8));
        const QString uu = m_dir.filePath("data.uu");
        const QString out = m_dir.filePath("decoded.bin");
        // Removes the last row's output, so that a decoder that writes nothing cannot pass on old
        // bytes.
        QFile::remove(out);
        testsupport::writeFile(uu.toStdString(), block);
        QByteArray log;
        QCOMPARE(testsupport::run("uudecode", { "-o", out, uu }, &log), 0);
        QCOMPARE(testsupport::readFile(out.toStdString()), bytes);
    }

    void exactLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("dataLines"); // what stands between the begin line and "`"
        QTest::newRow("empty: no data line") << QByteArray() << QByteArray();
        QTest::newRow("three zero bytes") << QByteArray(3, '\0') << QByteArray("#````\r\n");
        QTest::newRow("three 0xFF bytes") << QByteArray(3, '\xff') << QByteArray("#____\r\n");
        // 14 + 32 is 46, the '.'. Each "aaa" splits into 24, 22, 5, 33 and, with 32 added, gives
        // "86%A"; the last two bytes take a blank as third and give "86$@".
        QTest::newRow("14 bytes: length character '.'")
            << QByteArray(14, 'a') << QByteArray(".86%A86%A86%A86%A86$@\r\n");
        // 'A' and two blanks split into 16, 18, 0, 32, which gives "02`@"; the length character
        // '!' still says 1, so the decoder drops the padding.
        QTest::newRow("last byte padded with blanks") << QByteArray("A") << QByteArray("!02`@\r\n");
    }
    void exactLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, dataLines);
        const QByteArray block = modUUEncode::UUEncodeFile(writeData("f", bytes));
        QCOMPARE(block, "begin 664 f\r\n" + dataLines + "`\r\nend\r\n");
    }

    void fullAndPartialLines()
    {
        const QByteArray block = modUUEncode::UUEncodeFile(writeData("f46", randomBytes(46)));
        const QList<QByteArray> lines = block.split('\n');
        QCOMPARE(lines.size(), 6);     // begin, M..., !..., `, end, and the empty rest
        QCOMPARE(lines[1].size(), 62); // 61 characters and the CR
        QVERIFY(lines[1].startsWith('M'));
        // The length character, one group of four and the CR.
        QCOMPARE(lines[2].size(), 6);
        QVERIFY(lines[2].startsWith('!'));
        // The search starts after the begin line, which does hold blanks.
        QVERIFY(!block.mid(block.indexOf('\n')).contains(' ')); // data lines never hold a blank
    }

    // The begin line holds the base name's bytes, whether or not they are UTF-8 text.
    void nameIsBaseName_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("a blank") << QByteArray("archive 1.zip.bf");
        QTest::newRow("Latin-1 bytes") << QByteArray("caf\xe9.txt");
    }
    void nameIsBaseName()
    {
        QFETCH(QByteArray, name);
        const QByteArray path = writeData("sub/dir/" + name, "x");
        QVERIFY(modUUEncode::UUEncodeFile(path).startsWith("begin 664 " + name + "\r\n"));
        std::filesystem::remove_all((QFile::encodeName(m_dir.path()) + "/sub").toStdString());
    }

    void refusesUnsafeNamesAndMissingFiles_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("number");
        // Written as it stands, this name would break the begin line and put an "end" line of its
        // own into the block.
        QTest::newRow("LF in the name") << QByteArray("evil\nend\r\n") << 52;
        QTest::newRow("CR in the name") << QByteArray("a\rb") << 52;
        QTest::newRow("missing file") << QByteArray() << 53;
    }
    void refusesUnsafeNamesAndMissingFiles()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, number);
        // An empty name stands for the missing file; nothing is written then.
        const QByteArray path = name.isEmpty() ? QFile::encodeName(m_dir.path()) + "/nothing-here"
                                               : writeData(name, "data");
        try {
            modUUEncode::UUEncodeFile(path);
            QFAIL("no error raised");
        } catch (const VbError& e) {
            QCOMPARE(e.number, number);
        }
    }

    void statusOnlyForBackupMail_data()
    {
        QTest::addColumn<bool>("testMail");
        QTest::addColumn<QString>("status");
        QTest::newRow("backup mail") << false << "Encoding Attachments... please wait";
        QTest::newRow("test mail") << true << "";
    }
    void statusOnlyForBackupMail()
    {
        QFETCH(bool, testMail);
        QFETCH(QString, status);
        QString shown;
        testsupport::FakeRunView run([&](const QString& text) { shown = text; });
        modMail::TestMailPending = testMail;
        modUUEncode::UUEncodeFile(writeData("s", "abc"));
        // Put back before the comparison, since a failed QCOMPARE returns at once and would leave
        // the flag set for later tests.
        modMail::TestMailPending = false;
        // With no status sent, shown is still null, which compares equal to the empty string.
        QCOMPARE(shown, status);
    }

    void stopsWhenCancelled()
    {
        const QByteArray path = writeData("big", randomBytes(200 * 1024));
        QByteArray out;
        // The callback asks to stop from its first call. out may hold part of a block by then, so
        // the caller has to go by the false result.
        QVERIFY(!modUUEncode::AppendUUEncodedFile(path, out, [] { return true; }));
        QVERIFY(!out.endsWith("end\r\n"));
    }
};

QTEST_MAIN(tstUUEncode)
#include "tstUUEncode.moc"
