// The keyed Blowfish class: the published test vectors, the key schedule's rules, the ".bf"
// image in memory, progress, and CBC output against openssl.
#include "archive/clsBlowfish.h"
#include "core/modErrHandler.h"
#include "support/testsupport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// The 16 hex digits become two 32-bit halves read most significant byte first, the order in which
// the published vectors are written: "0123456789ABCDEF" gives L = 0x01234567 and R = 0x89ABCDEF.
// EncipherBlock changes both in place. The text must decode to at least 8 bytes, since the second
// read takes bytes 4 to 7.
QByteArray encipherHex(const clsBlowfish& bf, const QByteArray& plainHex)
{
    const QByteArray block = QByteArray::fromHex(plainHex);
    uint32_t L = qFromBigEndian<quint32>(block.constData());
    uint32_t R = qFromBigEndian<quint32>(block.constData() + 4);
    bf.EncipherBlock(L, R);
    QByteArray out(8, '\0');
    qToBigEndian<quint32>(L, out.data());
    qToBigEndian<quint32>(R, out.data() + 4);
    // The vector tables hold upper-case digits and the comparison is byte for byte, while toHex
    // gives lower case.
    return out.toHex().toUpper();
}

// Splits and joins the block as encipherHex does, so for one key the two helpers are inverses on
// 16-digit upper-case text.
QByteArray decipherHex(const clsBlowfish& bf, const QByteArray& cipherHex)
{
    const QByteArray block = QByteArray::fromHex(cipherHex);
    uint32_t L = qFromBigEndian<quint32>(block.constData());
    uint32_t R = qFromBigEndian<quint32>(block.constData() + 4);
    bf.DecipherBlock(L, R);
    QByteArray out(8, '\0');
    qToBigEndian<quint32>(L, out.data());
    qToBigEndian<quint32>(R, out.data() + 4);
    return out.toHex().toUpper();
}

// The bound of 256 is exclusive, so values from 0 to 255 occur, NUL among them; a size of 0 gives
// an empty array. The bytes differ between runs, so callers may compare only with values worked
// out from the returned array.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

} // namespace

// Each test makes its own cipher objects, so no key schedule passes from one test to the next.
// Where a slot has a partner ending in _data, Qt Test runs it once for each row that the partner
// adds.
class tstBlowfish : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row as well as before each plain test, so global state
    // is also reset between two rows of one table.
    void init() { testsupport::ResetGlobals(); }
    void vectors_data();
    void vectors();
    void keySchedule();
    void emptyKey();
    void imageInMemory_data();
    void imageInMemory();
    void sizeCheckInMemory_data();
    void sizeCheckInMemory();
    void plainLength_data();
    void plainLength();
    void progress();
    void cbcMatchesOpenssl_data();
    void cbcMatchesOpenssl();
};

void tstBlowfish::vectors_data()
{
    // All three columns hold hex text rather than raw bytes, so a failed comparison prints digits
    // that can be looked up in the table.
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // Eric Young's ECB table.
    const char* const ecb[][3] = {
        { "0000000000000000", "0000000000000000", "4EF997456198DD78" },
        { "FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A" },
        { "3000000000000000", "1000000000000001", "7D856F9A613063F2" },
        { "1111111111111111", "1111111111111111", "2466DD878B963C9D" },
        { "0123456789ABCDEF", "1111111111111111", "61F9C3802281B096" },
        { "1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7" },
        { "FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D" },
        { "7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B" },
        { "0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0" },
        { "07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4" },
        { "3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB" },
        { "04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A" },
        { "0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918" },
        { "0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98" },
        { "43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5" },
        { "07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79" },
        { "04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3" },
        { "37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969" },
        { "1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B" },
        { "584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E" },
        { "025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD" },
        { "49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019" },
        { "4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3" },
        { "49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5" },
        { "018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778" },
        { "1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201" },
        { "0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2" },
        { "1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE" },
        { "E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D" },
        { "0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4" },
        { "FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC" },
        { "0123456789ABCDEF", "0000000000000000", "245946885754369A" },
        { "FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A" },
    };
    for (const auto& row : ecb)
        QTest::addRow("ecb key %s plain %s", row[0], row[1])
            << QByteArray(row[0]) << QByteArray(row[1]) << QByteArray(row[2]);

    // The variable-key vectors: the first 1 to 24 bytes of one key, one plain block.
    const QByteArray key = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
    // The position is the key length less one: variable[0] belongs to the 1-byte key F0,
    // variable[23] to all 24 bytes. Inserting or reordering a line would pair the later results
    // with the wrong keys.
    const char* const variable[] = {
        "F9AD597C49DB005E",
        "E91D21C1D961A6D6",
        "E9C2B70A1BC65CF3",
        "BE1E639408640F05",
        "B39E44481BDB1E6E",
        "9457AA83B1928C0D",
        "8BB77032F960629D",
        "E87A244E2CC85E82",
        "15750E7A4F4EC577",
        "122BA70B3AB64AE0",
        "3A833C9AFFC537F6",
        "9409DA87A90F6BF2",
        "884F80625060B8B4",
        "1F85031C19E11968",
        "79D9373A714CA34F",
        "93142887EE3BE15C",
        "03429E838CE2D14B",
        "A4299E27469FF67B",
        "AFD5AED1C1BC96A8",
        "10851C0E3858DA9F",
        "E6F51ED79B9DB21F",
        "64A6E14AFD36B46F",
        "80C7D7D45A5479AD",
        "05044B62FA52D080",
    };
    // Two hex digits make one key byte. For i = 2, left(6) gives "F0E1D2", a 3-byte key, whose
    // result is variable[2], "E9C2B70A1BC65CF3".
    for (int i = 0; i < 24; ++i)
        QTest::addRow("variable key of %d bytes", i + 1)
            << key.left(2 * (i + 1)) << QByteArray("FEDCBA9876543210") << QByteArray(variable[i]);
}

void tstBlowfish::vectors()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    clsBlowfish bf;
    bf.setKey(QByteArray::fromHex(key));
    QCOMPARE(encipherHex(bf, plain), cipher);
    // Deciphering starts from the table's cipher text, not from the result above, so each
    // direction is held against published values and two errors that cancel out cannot pass.
    QCOMPARE(decipherHex(bf, cipher), plain);
}

// Only the first 72 key bytes count; a new key expands from the initial tables, not from
// the previous expansion; the same key again changes nothing.
void tstBlowfish::keySchedule()
{
    QByteArray longKey = randomBytes(100);
    // A 71-byte key is used again from its first byte: its 72nd byte is then longKey[0], so the
    // two keys differ only where longKey[71] does.
    longKey[71] = char(longKey[0] ^ 0x5a);
    clsBlowfish full;
    full.setKey(longKey);
    // The 28 bytes cut off here must have no influence, so this object has to encipher like the
    // one given all 100.
    clsBlowfish first72;
    first72.setKey(longKey.left(72));
    clsBlowfish first71;
    first71.setKey(longKey.left(71));
    QCOMPARE(encipherHex(full, "0123456789ABCDEF"), encipherHex(first72, "0123456789ABCDEF"));
    QVERIFY(encipherHex(full, "0123456789ABCDEF") != encipherHex(first71, "0123456789ABCDEF"));

    // Had "key B" been expanded on top of the tables of "key A", this object would differ from one
    // that only ever saw "key B". The second "key B" takes the path of an unchanged key.
    clsBlowfish reused;
    reused.setKey("key A");
    reused.setKey("key B");
    reused.setKey("key B");
    clsBlowfish fresh;
    fresh.setKey("key B");
    QCOMPARE(encipherHex(reused, "FEDCBA9876543210"), encipherHex(fresh, "FEDCBA9876543210"));

    // Without a key the initial tables work as they are, and a round trip still holds.
    clsBlowfish noKey;
    // 77 bytes is no multiple of 8: with 12 header bytes the image needs 89, rounded up to 96, so
    // the round trip also has to drop 7 bytes of fill.
    const QByteArray plain = randomBytes(77);
    // An empty key argument is accepted by these two calls, whereas setKey itself raises an error
    // for one, as emptyKey checks.
    QCOMPARE(noKey.DecryptString(noKey.EncryptString(plain, {}), {}), plain);
}

// One block enciphered before and after the refused call shows that the old key stays in force:
// setKey must reject an empty key before it touches the schedule.
void tstBlowfish::emptyKey()
{
    clsBlowfish bf;
    bf.setKey("secret");
    const QByteArray before = encipherHex(bf, "0000000000000000");
    try {
        bf.setKey({});
        QFAIL("an empty key was accepted");
    } catch (const VbError& e) {
        QCOMPARE(e.number, 9);
    }
    QCOMPARE(encipherHex(bf, "0000000000000000"), before);
}

// The image is a 12-byte header and the data, rounded up to a multiple of 8. 4 bytes make exactly
// 16; 5 bytes make 17 and so 24; 12 make 24 and 13 make 25, so 32.
void tstBlowfish::imageInMemory_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("imageSize");
    QTest::newRow("empty") << 0 << 16;
    QTest::newRow("1 byte") << 1 << 16;
    QTest::newRow("4 bytes") << 4 << 16;
    QTest::newRow("5 bytes") << 5 << 24;
    QTest::newRow("12 bytes") << 12 << 24;
    QTest::newRow("13 bytes") << 13 << 32;
    // Addition binds tighter than the shift operator, so each sum is one cell. 1048579 bytes and
    // the header make 1048591, rounded up to 1048592, which is 2^20 + 16.
    QTest::newRow("over a chunk") << (1 << 20) + 3 << (1 << 20) + 16;
}

// The image has its fixed length, differs on every encryption (the random words) and
// comes back with the key, through a new object too.
void tstBlowfish::imageInMemory()
{
    QFETCH(int, size);
    QFETCH(int, imageSize);
    const QByteArray plain = randomBytes(size);
    // One object encrypts the same data twice under the same key, so the second call also runs
    // with a schedule that is already set up.
    clsBlowfish writer;
    const QByteArray first = writer.EncryptString(plain, "p4ssw0rd");
    const QByteArray second = writer.EncryptString(plain, "p4ssw0rd");
    QCOMPARE(first.size(), imageSize);
    QVERIFY(first != second);
    // This object has never been given the key, so the image and the password passed in must be
    // enough to decrypt.
    clsBlowfish reader;
    QCOMPARE(reader.DecryptString(first, "p4ssw0rd"), plain);
    QCOMPARE(reader.DecryptString(second, "p4ssw0rd"), plain);
}

void tstBlowfish::sizeCheckInMemory_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("key");
    clsBlowfish bf;
    // 30 bytes and the header make 42, so this image has 48 bytes, and only stored sizes from 29
    // to 36 belong to that length. A wrong key turns the size field into an arbitrary number, a
    // cut of 3 leaves no multiple of 8, a cut of 8 leaves room for at most 28 bytes, and 8 bytes
    // cannot hold the header.
    const QByteArray good = bf.EncryptString(QByteArray(30, 'x'), "right");
    QTest::newRow("wrong key") << good << QByteArray("wrong");
    QTest::newRow("cut by 3") << good.chopped(3) << QByteArray("right");
    QTest::newRow("cut by 8") << good.chopped(8) << QByteArray("right");
    QTest::newRow("8 bytes") << good.left(8) << QByteArray("right");
    QTest::newRow("nothing") << QByteArray() << QByteArray("right");
}

// A failed size check raises the size error and leaves the bytes as they were.
void tstBlowfish::sizeCheckInMemory()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, key);
    // DecryptByte works on its argument in place, so it gets a copy and the fetched image stays as
    // the reference for the last comparison.
    QByteArray bytes = image;
    clsBlowfish bf;
    try {
        bf.DecryptByte(bytes, key);
        QFAIL("no size error");
    } catch (const VbError& e) {
        QVERIFY(clsBlowfish::IsSizeError(e));
        QCOMPARE(e.number, modErrHandler::vbObjectError);
        QCOMPARE(e.description, QStringLiteral("Incorrect size descriptor in Blowfish decryption"));
    }
    QCOMPARE(bytes, image);
}

void tstBlowfish::plainLength_data()
{
    // The header's size field has 32 bits and holds the low part of the plain length; the image
    // length has to supply the rest. A stored value is valid only if some length with those low
    // bits gives exactly this image length.
    QTest::addColumn<quint64>("imageLength");
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<qint64>("expected"); // -1: does not fit
    const quint64 GiB = 1024ull * 1024 * 1024;
    QTest::newRow("empty") << quint64(16) << quint32(0) << qint64(0);
    QTest::newRow("4 bytes") << quint64(16) << quint32(4) << qint64(4);
    QTest::newRow("5 bytes in 16") << quint64(16) << quint32(5) << qint64(-1);
    QTest::newRow("5 bytes") << quint64(24) << quint32(5) << qint64(5);
    QTest::newRow("12 bytes in 32") << quint64(32) << quint32(12) << qint64(-1);
    // Read as signed this field would be -1 and could slip under an upper limit; as unsigned it is
    // far more than the 4 bytes that a 16-byte image can hold.
    QTest::newRow("negative as signed") << quint64(16) << quint32(0xFFFFFFFF) << qint64(-1);
    QTest::newRow("not a multiple of 8") << quint64(21) << quint32(5) << qint64(-1);
    QTest::newRow("too short") << quint64(8) << quint32(0) << qint64(-1);
    QTest::newRow("2 GiB") << quint64(clsBlowfish::ImageLength(2 * GiB)) << quint32(0x80000000u) << qint64(2 * GiB);
    // The low 32 bits of 4 GiB + 5 are just 5. The image has 4 GiB + 24 bytes, and only from that
    // can the missing 4 GiB be recovered.
    QTest::newRow("4 GiB + 5") << quint64(clsBlowfish::ImageLength(4 * GiB + 5)) << quint32(5) << qint64(4 * GiB + 5);
    // 13 more bytes than 4 GiB would need an image of 4 GiB + 32, so this field does not match the
    // length.
    QTest::newRow("4 GiB + 5, field off by 8")
        << quint64(clsBlowfish::ImageLength(4 * GiB + 5)) << quint32(13) << qint64(-1);
    // 5 GiB - 1 is 0x13FFFFFFF, whose low 32 bits are 0x3FFFFFFF.
    QTest::newRow("5 GiB - 1") << quint64(clsBlowfish::ImageLength(5 * GiB - 1)) << quint32(0x3FFFFFFF)
                               << qint64(5 * GiB - 1);
}

void tstBlowfish::plainLength()
{
    QFETCH(quint64, imageLength);
    QFETCH(quint32, stored);
    QFETCH(qint64, expected);
    const std::optional<uint64_t> n = clsBlowfish::PlainLength(imageLength, stored);
    // An expected -1 stands for an empty optional. Whether there is a value is compared first, and
    // the number is read only when there is one.
    QCOMPARE(n.has_value(), expected >= 0);
    if (n)
        QCOMPARE(qint64(*n), expected);
}

void tstBlowfish::progress()
{
    clsBlowfish bf;
    QSignalSpy spy(&bf, &clsBlowfish::Progress);
    QByteArray bytes(100, 'p');
    bf.EncryptByte(bytes, "key");
    // More than two reports means at least one between start and end. The check also has to come
    // before first() and last(), which need a spy that is not empty.
    QVERIFY(spy.size() > 2);
    QCOMPARE(spy.first().first().toInt(), 0);
    for (int i = 1; i < spy.size(); ++i)
        QVERIFY(spy.at(i).first().toInt() > spy.at(i - 1).first().toInt());
    QCOMPARE(spy.last().first().toInt(), 100);

    // Without clearing, first() would still return the 0 reported by the encryption.
    spy.clear();
    bf.DecryptByte(bytes, "key");
    QCOMPARE(spy.first().first().toInt(), 0);
    QCOMPARE(spy.last().first().toInt(), 100);
    QCOMPARE(bytes, QByteArray(100, 'p'));
}

void tstBlowfish::cbcMatchesOpenssl_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<int>("size");
    // openssl takes 16-byte keys; keys of 1, 2, 4 and 8 bytes repeated to 16 expand alike.
    QTest::newRow("16-byte key, 1000 bytes") << QByteArray("0123456789abcdef") << 1000;
    QTest::newRow("8-byte key, empty") << QByteArray("password") << 0;
    QTest::newRow("4-byte key, 5 bytes") << QByteArray("pass") << 5;
    // 2 MiB and one byte, so the data does not end on a 1 MiB boundary.
    QTest::newRow("1-byte key, 2 chunks") << QByteArray("k") << 2 * 1024 * 1024 + 1;
    // The key begins with a zero byte, so it has to be handled by its length and not as a
    // NUL-terminated string.
    QTest::newRow("binary key, 64 KiB") << QByteArray::fromHex("00ff10e7a55a0102") << 65536;
}

// Our ".bf" file is openssl's Blowfish CBC (zero IV, no padding) of the image: openssl
// deciphers it to the header and the data, and enciphers that image back to the same file.
void tstBlowfish::cbcMatchesOpenssl()
{
    QFETCH(QByteArray, key);
    QFETCH(int, size);
    QTemporaryDir dir;
    const std::filesystem::path folder = dir.path().toStdString();
    const QByteArray plain = randomBytes(size);
    writeFile(folder / "plain", plain);
    clsBlowfish writer;
    writer.EncryptFile(folder / "plain", folder / "plain.bf", key);

    // Doubling reaches exactly 32 digits only for keys of 1, 2, 4, 8 or 16 bytes: "k" grows
    // through 2, 4, 8, 16 and 32 digits. A 3-byte key would overshoot to 48, and an empty one
    // would never leave the loop.
    QByteArray hexKey = key.toHex();
    while (hexKey.size() < 32)
        hexKey += hexKey;
    // In OpenSSL 3 Blowfish belongs to the legacy provider, and naming one provider stops the
    // default one from loading by itself, so both are named. The -nopad switch makes openssl hand
    // back the trailing zeros as data instead of checking them as padding.
    const QStringList common { "enc", "-bf-cbc", "-provider", "legacy", "-provider", "default", "-K",
        QString::fromLatin1(hexKey), "-iv", "0000000000000000", "-nopad" };
    const QString bfFile = QString::fromStdString((folder / "plain.bf").string());
    const QString image = QString::fromStdString((folder / "image").string());
    const QString again = QString::fromStdString((folder / "again.bf").string());
    QCOMPARE(testsupport::run("openssl", common + QStringList { "-d", "-in", bfFile, "-out", image }), 0);
    const QByteArray decoded = readFile(folder / "image");
    QCOMPARE(decoded.size(), int(clsBlowfish::ImageLength(size)));
    // The image holds two random words at 0 and 4, the little-endian size at 8, the data from 12
    // and zeros to the end. A size of 5 gives 24 bytes, of which the last 7 are zeros.
    QCOMPARE(qFromLittleEndian<quint32>(decoded.constData() + 8), quint32(size));
    // The top bit of the first random word must be clear, so the word is not negative when read as
    // a signed 32-bit number.
    QVERIFY(qFromLittleEndian<quint32>(decoded.constData()) <= 0x7FFFFFFFu);
    QCOMPARE(decoded.mid(12, size), plain);
    QCOMPARE(decoded.mid(12 + size), QByteArray(decoded.size() - 12 - size, '\0'));
    QCOMPARE(testsupport::run("openssl", common + QStringList { "-e", "-in", image, "-out", again }), 0);
    // The random words are part of the decoded image, so enciphering it again has nothing left to
    // vary and must give the same bytes.
    QCOMPARE(readFile(folder / "again.bf"), readFile(folder / "plain.bf"));

    // And back with a new object.
    clsBlowfish reader;
    reader.DecryptFile(folder / "plain.bf", folder / "back", key);
    QCOMPARE(readFile(folder / "back"), plain);
}

QTEST_MAIN(tstBlowfish)
#include "tstBlowfish.moc"
