/*
 * Checks a Base64 encoder against the system's base64 program on the same bytes and, where a line
 * length is given, against fixed strings. It also pins down helpers that turn numbers into binary
 * digits and back, and that regroup three bytes into four six-digit groups. Qt Test runs a
 * function ending in _data first, then calls its namesake once per row, with init() before each
 * call.
 */
#include "core/modGeneral.h"
#include "support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using modGeneral::Base64Encode;

class tstBase64 : public QObject
{
    Q_OBJECT

private slots:
    void init() { testsupport::ResetGlobals(); }
    void matchesCoreutils_data();
    void matchesCoreutils();
    void lineBreaks_data();
    void lineBreaks();
    void binaryDigitHelpers();
};

void tstBase64::matchesCoreutils_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte, == padding") << QByteArray("a");
    QTest::newRow("two bytes, = padding") << QByteArray("ab");
    QTest::newRow("three bytes, no padding") << QByteArray("pwd");
    QTest::newRow("four bytes, == padding") << QByteArray("pwd4");
    QTest::newRow("NUL only") << QByteArray(1, '\0');
    // The length is passed because a plain C string would end at the first NUL, leaving just "u".
    QTest::newRow("NULs inside") << QByteArray("u\0s\0\0r", 6);
    QTest::newRow("user name") << QByteArray("backup.user@example.net");
    QByteArray high;
    // The counter is an int: an unsigned char could not pass 0xFF, so the loop would not end.
    for (int c = 0x80; c <= 0xFF; ++c)
        high += char(c);
    QTest::newRow("bytes 0x80-0xFF") << high;
    QByteArray all;
    for (int c = 0; c <= 0xFF; ++c)
        all += char(c);
    QTest::newRow("every byte") << all;
    QTest::newRow("all ones") << QByteArray(5, char(0xFF));
}

// The reference is coreutils' base64 on the same bytes.
void tstBase64::matchesCoreutils()
{
    QFETCH(QByteArray, input);
    QTemporaryDir dir;
    const std::filesystem::path file = dir.path().toStdString() + "/in.bin";
    testsupport::writeFile(file, input);
    QByteArray expected;
    // -w0 turns off the line wrapping and the final newline, so the output can be compared as it
    // stands.
    QCOMPARE(testsupport::run("base64", { "-w0", QString::fromStdString(file.string()) }, &expected), 0);
    QCOMPARE(Base64Encode(input), expected);
}

void tstBase64::lineBreaks_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("lineLength");
    QTest::addColumn<QByteArray>("expected");
    // "abcdef" encodes to the eight characters "YWJjZGVm".
    QTest::newRow("L=4, no break at the end") << QByteArray("abcdef") << 4 << QByteArray("YWJj\r\nZGVm");
    QTest::newRow("L=7, one character left: no break") << QByteArray("abcdef") << 7 << QByteArray("YWJjZGVm");
    // A break is made while at least two characters remain: after "YWJjZG" the two in "Vm" are
    // enough, whereas the lone "m" at L=7 is not.
    QTest::newRow("L=3") << QByteArray("abcdef") << 3 << QByteArray("YWJ\r\njZG\r\nVm");
    QTest::newRow("L=0, no breaks") << QByteArray("abcdef") << 0 << QByteArray("YWJjZGVm");
    QTest::newRow("L<0, no breaks") << QByteArray("abcdef") << -5 << QByteArray("YWJjZGVm");
    QTest::newRow("L=1, last pair kept together") << QByteArray("ab") << 1 << QByteArray("Y\r\nW\r\nI=");
}

void tstBase64::lineBreaks()
{
    QFETCH(QByteArray, input);
    QFETCH(int, lineLength);
    QFETCH(QByteArray, expected);
    QCOMPARE(Base64Encode(input, int16_t(lineLength)), expected);
}

void tstBase64::binaryDigitHelpers()
{
    QCOMPARE(modGeneral::ByteToBinary(0), QByteArray("0"));
    QCOMPARE(modGeneral::ByteToBinary(5), QByteArray("101"));
    QCOMPARE(modGeneral::ByteToBinary(128), QByteArray("10000000"));
    // Input is not limited to one byte: 65537 gives 17 digits, without leading zeros.
    QCOMPARE(modGeneral::ByteToBinary(65536 + 1), QByteArray("10000000000000001"));
    for (uint32_t v : { 0u, 1u, 2u, 63u, 200u, 255u, 4096u, 123456789u })
        QCOMPARE(modGeneral::BinaryToNumber(modGeneral::ByteToBinary(v)), v);

    QByteArray g1, g2, g3, g4;
    // Short inputs are padded on the left to eight digits: 11111111 00000000 00000101 is then cut
    // every six.
    modGeneral::SplitSixBitGroups("11111111", "0", "101", g1, g2, g3, g4);
    QCOMPARE(g1, QByteArray("111111"));
    QCOMPARE(g2, QByteArray("110000"));
    QCOMPARE(g3, QByteArray("000000"));
    QCOMPARE(g4, QByteArray("000101"));
}

QTEST_APPLESS_MAIN(tstBase64)
#include "tstBase64.moc"
