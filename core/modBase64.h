#pragma once

#include <QByteArray>
#include <cstdint>

// Base64 of RFC 4648 (alphabet A-Z a-z 0-9 + /, "=" padding) for the SMTP login. Each input
// byte is one character. The six-bit groups are reached through texts of binary digits
// ("0"/"1", most significant first), which is ample for user names and passwords.
// Nothing here catches a failure; it reaches the caller.
namespace modGeneral {

// The Base64 text of strText; with lineLength >= 1, CR LF after every lineLength
// characters, except where only one character would follow the break.
QByteArray Base64Encode(const QByteArray& strText, int16_t lineLength = 0);

// Binary digits of value without leading zeros; "0" for 0 (5 gives "101").
QByteArray ByteToBinary(uint32_t value);

// The value of a binary-digit text (the last digit counts 1).
uint32_t BinaryToNumber(const QByteArray& binary);

// Pads b1, b2, b3 to eight digits each and cuts the 24 digits into four six-digit groups.
void SplitSixBitGroups(const QByteArray& b1, const QByteArray& b2, const QByteArray& b3,
    QByteArray& g1, QByteArray& g2, QByteArray& g3, QByteArray& g4);

} // namespace modGeneral
