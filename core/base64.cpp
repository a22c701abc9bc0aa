/*
 * Turns bytes into Base64 text by way of strings of binary digits. Base64Encode takes the input
 * three bytes at a time, has their digits recut into four groups of six and lets each group pick a
 * character of the alphabet. The last one to three bytes go separately because they decide the "="
 * padding, and line breaks are put into the finished text.
 */
#include "modGeneral.h"

namespace modGeneral {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

QByteArray lastEight(const QByteArray& digits)
{
    // ByteToBinary writes no leading zeros, so 5 arrives as "101" and leaves as "00000101".
    return (QByteArray("0000000") + digits).right(8);
}

char alphabetChar(const QByteArray& group)
{
    return kAlphabet[BinaryToNumber(group) & 63];
}

} // namespace

// Finds the set bits from the highest down and fills the gaps with zeros: 5 writes "1" for bit 2,
// "0" for bit 1 and "1" for bit 0.
QByteArray ByteToBinary(uint32_t value)
{
    if (value == 0)
        return QByteArray("0");
    QByteArray digits;
    int previous = -1; // position of the last set bit written; -1 before the first
    int k = 0;
    while (value > 0) {
        k = 31;
        while (!(value & (uint32_t(1) << k)))
            --k;
        if (previous >= 0)
            digits.append(previous - k - 1, '0'); // the positions skipped since the last set bit
        digits.append('1');
        value -= uint32_t(1) << k;
        previous = k;
    }
    digits.append(k, '0'); // the positions below the last set bit
    return digits;
}

uint32_t BinaryToNumber(const QByteArray& binary)
{
    uint32_t value = 0;
    for (const char digit : binary)
        value = value * 2 + (digit == '1' ? 1 : 0);
    return value;
}

void SplitSixBitGroups(const QByteArray& b1, const QByteArray& b2, const QByteArray& b3, QByteArray& g1, QByteArray& g2,
    QByteArray& g3, QByteArray& g4)
{
    const QByteArray p1 = lastEight(b1);
    const QByteArray p2 = lastEight(b2);
    const QByteArray p3 = lastEight(b3);
    g1 = p1.left(6);
    g2 = p1.right(2) + p2.left(4);
    g3 = p2.right(4) + p3.left(2);
    g4 = p3.right(6);
}

QByteArray Base64Encode(const QByteArray& strText, int16_t lineLength)
{
    const qsizetype n = strText.size();
    if (n == 0)
        return QByteArray();

    // A length divisible by three still leaves a tail of 3, so the code after the loop has bytes
    // to read: 6 bytes give fullEnd 3.
    const qsizetype tail = n % 3 == 0 ? 3 : n % 3;
    const qsizetype fullEnd = n - tail; // bytes before the tail, in whole groups of three
    QByteArray encoded;
    encoded.reserve((n + 2) / 3 * 4);
    QByteArray g1, g2, g3, g4;
    const auto bits = [&](qsizetype i) { return ByteToBinary(static_cast<unsigned char>(strText[i])); };

    for (qsizetype i = 0; i < fullEnd; i += 3) {
        SplitSixBitGroups(bits(i), bits(i + 1), bits(i + 2), g1, g2, g3, g4);
        encoded += alphabetChar(g1);
        encoded += alphabetChar(g2);
        encoded += alphabetChar(g3);
        encoded += alphabetChar(g4);
    }

    // Zeros stand in for missing bytes: "M" (01001101) gives the groups 010011 and 010000, hence
    // "TQ==".
    SplitSixBitGroups(bits(fullEnd), tail >= 2 ? bits(fullEnd + 1) : QByteArray("0"),
        tail >= 3 ? bits(fullEnd + 2) : QByteArray("0"), g1, g2, g3, g4);
    encoded += alphabetChar(g1);
    encoded += alphabetChar(g2);
    encoded += tail >= 2 ? alphabetChar(g3) : '=';
    encoded += tail >= 3 ? alphabetChar(g4) : '=';

    // Past this point lineLength is at least 1, which the division and the loop step below rely
    // on.
    if (lineLength < 1)
        return encoded;
    QByteArray broken;
    broken.reserve(encoded.size() + encoded.size() / lineLength * 2);
    for (qsizetype pos = 0; pos < encoded.size(); pos += lineLength) {
        broken += encoded.mid(pos, lineLength);
        if (encoded.size() - (pos + lineLength) > 1)
            broken += "\r\n";
    }
    return broken;
}

} // namespace modGeneral
