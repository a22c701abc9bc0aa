// ".bf" files through modHEX: the old unkeyed format, keyed round trips, the size error,
// and that no failure or cancel leaves a partial file or loses the old target.
#include "archive/clsBlowfish.h"
#include "archive/modHEX.h"
#include "core/globals.h"
#include "core/modErrHandler.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <filesystem>

using testsupport::readFile;
using testsupport::writeFile;
namespace fs = std::filesystem;

namespace {

// Each call gives new contents, so a test must keep the returned array to compare against later.
// bounded(256) yields 0 to 255, which lets zero bytes turn up inside and at the end of the data,
// where they could be mistaken for padding.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Directory iteration has no fixed order, so the names are sorted, and callers must list the
// expected names in sorted order too. Comparing the full list also exposes a leftover temporary
// file whatever its name.
QStringList entries(const fs::path& folder)
{
    QStringList names;
    for (const auto& entry : fs::directory_iterator(folder))
        names << QString::fromStdString(entry.path().filename().string());
    names.sort();
    return names;
}

} // namespace

// Qt Test calls init and cleanup around every test function and every data row, so each row starts
// with reset globals and an empty folder of its own. The exact folder listings in the tests depend
// on that.
class tstBfFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void workedExamples_data();
    void workedExamples();
    void roundTrip_data();
    void roundTrip();
    void refusedDecryption_data();
    void refusedDecryption();
    void emptyPasswordRefusedForWriting();
    void missingSource();
    void otherErrorsReachCaller();
    void cancelLeavesNoPartialFile();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Path of the folder that m_dir owns; it names an existing folder only between init and
    // cleanup.
    fs::path m_folder;
};

void tstBfFile::init()
{
    testsupport::ResetGlobals();
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder = m_dir->path().toStdString();
}

void tstBfFile::cleanup()
{
    // The cancel test leaves this flag set; without the reset it would carry over into whatever
    // runs next.
    CancelRequested = false;
    // Destroying the QTemporaryDir deletes the folder with all files the test made.
    m_dir.reset();
}

void tstBfFile::workedExamples_data()
{
    QTest::addColumn<quint32>("first");
    QTest::addColumn<quint32>("second");
    QTest::addColumn<QByteArray>("bf");
    QTest::newRow("random words 0 and 0") << 0u << 0u << QByteArray::fromHex("00000000000000006162630003000000");
    // With words 1 and 2 the image opens with 2 and then 1, low byte first. The padded text 61 62
    // 63 00 is XORed with 1 and becomes 60 62 63 00; the length 3 is XORed with 2 and becomes 1.
    // With both words 0, as in the row above, text and length stand there in clear.
    QTest::newRow("random words 1 and 2") << 1u << 2u << QByteArray::fromHex("0200000001000000606263000100000000");
}

// The unkeyed transform that older files were written with gives the documented bytes, and
// such files decrypt with any password.
void tstBfFile::workedExamples()
{
    QFETCH(quint32, first);
    QFETCH(quint32, second);
    QFETCH(QByteArray, bf);
    clsBlowfish unkeyed(clsBlowfish::Tables::Zero);
    const quint32 words[] = { first, second };
    int next = 0;
    // Replaces the random words by the row's two, which makes the image predictable. The array
    // holds just two words, enough for a single encryption, so a second one needs next set back to
    // 0.
    unkeyed.setRandomSource([&] { return words[next++]; });
    QCOMPARE(unkeyed.EncryptString("abc", {}).toHex(), bf.left(16).toHex());

    writeFile(m_folder / "abc.zip.bf", bf.left(16));
    for (const QByteArray& password : { QByteArray(), QByteArray("any"), QByteArray("another one") }) {
        modHEX::DecryptFile(m_folder / "abc.zip.bf", m_folder / "abc.zip", password);
        QCOMPARE(readFile(m_folder / "abc.zip"), QByteArray("abc"));
        // DecryptBytes works in place, so every password needs a fresh copy of the image.
        QByteArray bytes = bf.left(16);
        modHEX::DecryptBytes(bytes, password);
        QCOMPARE(bytes, QByteArray("abc"));
    }
}

void tstBfFile::roundTrip_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("password"); // empty: written the old, unkeyed way
    // The sizes 7, 8 and 9 lie around Blowfish's 8-byte block, 0 and 1 test the smallest inputs,
    // and 1048579 bytes is a long input that doesn't end on a block boundary.
    for (const int size : { 0, 1, 7, 8, 9, (1 << 20) + 3 }) {
        QTest::addRow("%d bytes, keyed", size) << size << QByteArray("Sesame");
        QTest::addRow("%d bytes, unkeyed", size) << size << QByteArray();
    }
}

// Round trips on files and in memory: the ".bf" file has the image length and replaces an
// older, longer target whole. Files written the old, unkeyed way read with any password.
void tstBfFile::roundTrip()
{
    QFETCH(int, size);
    QFETCH(QByteArray, password);
    const QByteArray plain = randomBytes(size);
    writeFile(m_folder / "set.zip", plain);
    // At 3 MiB the old target is longer than any image made here, so a write that failed to
    // shorten it would show in the length check.
    writeFile(m_folder / "set.zip.bf", QByteArray(3 << 20, 'o'));
    // modHEX refuses an empty password for writing, so an unkeyed file has to be made with
    // clsBlowfish and its Zero tables directly.
    if (password.isEmpty())
        clsBlowfish(clsBlowfish::Tables::Zero).EncryptFile(m_folder / "set.zip", m_folder / "set.zip.bf", {});
    else
        modHEX::EncryptFile(m_folder / "set.zip", m_folder / "set.zip.bf", password);
    QCOMPARE(quint64(fs::file_size(m_folder / "set.zip.bf")), clsBlowfish::ImageLength(size));

    QList<QByteArray> readers { password };
    if (password.isEmpty())
        readers << "whatever the set says";
    for (const QByteArray& reader : readers) {
        // These 12 bytes are longer than the small plain texts, so a tail left from the old file
        // would break the comparison.
        writeFile(m_folder / "restored", "old contents");
        modHEX::DecryptFile(m_folder / "set.zip.bf", m_folder / "restored", reader);
        QCOMPARE(readFile(m_folder / "restored"), plain);
    }
    QCOMPARE(entries(m_folder), QStringList({ "restored", "set.zip", "set.zip.bf" }));

    if (!password.isEmpty()) {
        QByteArray bytes = plain;
        modHEX::EncryptBytes(bytes, password);
        QCOMPARE(quint64(bytes.size()), clsBlowfish::ImageLength(size));
        modHEX::DecryptBytes(bytes, password);
        QCOMPARE(bytes, plain);
    }
}

void tstBfFile::refusedDecryption_data()
{
    QTest::addColumn<int>("cut");
    QTest::addColumn<QByteArray>("password");
    QTest::newRow("cut by 3") << 3 << QByteArray("right");
    // Cutting 8 bytes removes one whole block and keeps the length a multiple of 8, whereas
    // cutting 3 leaves a broken block. The length stored at the end is damaged in both cases.
    QTest::newRow("cut by 8") << 8 << QByteArray("right");
    QTest::newRow("wrong password") << 0 << QByteArray("wrong");
    QTest::newRow("no password") << 0 << QByteArray();
}

// A cut file or a wrong password raises the size error; the old target stays and no
// temporary file is left.
void tstBfFile::refusedDecryption()
{
    QFETCH(int, cut);
    QFETCH(QByteArray, password);
    writeFile(m_folder / "a.zip", randomBytes(40));
    modHEX::EncryptFile(m_folder / "a.zip", m_folder / "a.zip.bf", "right");
    fs::resize_file(m_folder / "a.zip.bf", fs::file_size(m_folder / "a.zip.bf") - cut);
    writeFile(m_folder / "target", "keep me");
    try {
        modHEX::DecryptFile(m_folder / "a.zip.bf", m_folder / "target", password);
        QFAIL("no size error");
    } catch (const VbError& e) {
        QCOMPARE(e.number, modErrHandler::vbObjectError);
        QCOMPARE(e.description, QStringLiteral("Incorrect size descriptor in Blowfish decryption"));
    }
    QCOMPARE(readFile(m_folder / "target"), QByteArray("keep me"));
    // The second attempt has no earlier target: the listing below proves that "new" is not created
    // either.
    try {
        modHEX::DecryptFile(m_folder / "a.zip.bf", m_folder / "new", password);
        QFAIL("no size error");
    } catch (const VbError& e) {
        QVERIFY(clsBlowfish::IsSizeError(e));
    }
    QCOMPARE(entries(m_folder), QStringList({ "a.zip", "a.zip.bf", "target" }));
}

void tstBfFile::emptyPasswordRefusedForWriting()
{
    writeFile(m_folder / "a.zip", "data");
    for (int inMemory = 0; inMemory < 2; ++inMemory) {
        try {
            if (inMemory) {
                QByteArray bytes = "data";
                modHEX::EncryptBytes(bytes, {});
            } else {
                modHEX::EncryptFile(m_folder / "a.zip", m_folder / "a.zip.bf", {});
            }
            QFAIL("encrypted without a password");
        } catch (const VbError& e) {
            QCOMPARE(e.number, 5);
            QCOMPARE(e.description, QStringLiteral("A password is needed to encrypt a file"));
        }
    }
    QCOMPARE(entries(m_folder), QStringList({ "a.zip" }));
}

// modHEX returns quietly for a missing source and leaves the destination alone;
// clsBlowfish raises.
void tstBfFile::missingSource()
{
    writeFile(m_folder / "dest", "untouched");
    modHEX::EncryptFile(m_folder / "nothing", m_folder / "dest", "pw");
    modHEX::DecryptFile(m_folder / "nothing", m_folder / "dest", "pw");
    QCOMPARE(readFile(m_folder / "dest"), QByteArray("untouched"));
    try {
        clsBlowfish().EncryptFile(m_folder / "nothing", m_folder / "dest", "pw");
        QFAIL("no error");
    } catch (const VbError& e) {
        QCOMPARE(e.number, modErrHandler::vbObjectError);
        QCOMPARE(e.description,
            QStringLiteral("Error in Skipjack EncryptFile procedure (Source file does not exist)."));
    }
    QVERIFY_THROWS_EXCEPTION(VbError, clsBlowfish().DecryptFile(m_folder / "nothing", m_folder / "dest", "pw"));
    QCOMPARE(readFile(m_folder / "dest"), QByteArray("untouched"));
}

// File errors reach the caller with the platform's error, through the error mechanism.
void tstBfFile::otherErrorsReachCaller()
{
    writeFile(m_folder / "a.zip", "data");
    const bool ok = modErrHandler::Guard("test(Dest)", {},
        [&] { modHEX::EncryptFile(m_folder / "a.zip", m_folder / "no such folder" / "a.zip.bf", "pw"); });
    QVERIFY(!ok);
    // The space after 53 keeps a longer number that begins with the same digits from matching.
    QVERIFY(modErrHandler::LastReport().contains("Number: 53 ")); // file not found
    // Without Guard the same failure arrives as the raw filesystem_error; Guard is what catches
    // it, returns false and reports it as number 53.
    QVERIFY_THROWS_EXCEPTION(fs::filesystem_error,
        modHEX::EncryptFile(m_folder / "a.zip", m_folder / "no such folder" / "a.zip.bf", "pw"));
    // A valid image and the right password leave the destination as the only cause of the two
    // failures below.
    modHEX::EncryptFile(m_folder / "a.zip", m_folder / "a.zip.bf", "pw");
    QVERIFY_THROWS_EXCEPTION(fs::filesystem_error,
        modHEX::DecryptFile(m_folder / "a.zip.bf", m_folder / "no such folder" / "a.zip", "pw"));
    QVERIFY_THROWS_EXCEPTION(fs::filesystem_error,
        modHEX::DecryptFile(m_folder / "a.zip.bf", m_folder, "pw")); // a folder as the target
}

// A timer that asks to cancel fires while a long file is encrypted: the event loop ran,
// the transform stopped with error 18 and the old target is still whole.
void tstBfFile::cancelLeavesNoPartialFile()
{
    // 48 MiB keeps the transform busy long enough for the timer to fire and the flag to be noticed
    // before the end.
    writeFile(m_folder / "big.zip", QByteArray(48 << 20, 'b'));
    writeFile(m_folder / "big.zip.bf", "previous backup");
    bool fired = false;
    // A zero timer runs only when events are processed, and nothing in this function does that, so
    // it can fire in time only if EncryptFile itself lets events through.
    QTimer::singleShot(0, this, [&] {
        fired = true;
        CancelRequested = true;
    });
    try {
        modHEX::EncryptFile(m_folder / "big.zip", m_folder / "big.zip.bf", "pw");
        QFAIL("not cancelled");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 18);
    }
    QVERIFY(fired);
    QCOMPARE(readFile(m_folder / "big.zip.bf"), QByteArray("previous backup"));
    QCOMPARE(entries(m_folder), QStringList({ "big.zip", "big.zip.bf" }));
}

QTEST_MAIN(tstBfFile)
#include "tstBfFile.moc"
