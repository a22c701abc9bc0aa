#pragma once

#include <QByteArray>
#include <cstdint>

// The conversions that turn a set file's value texts into record fields. Lenient ones
// never fail on a bad text; strict ones throw VbError 13 "Type mismatch" for an empty or
// unreadable value. Every 16-bit result rounds halves to even and throws VbError 6
// "Overflow" outside -32 768 .. 32 767.
namespace setconvert {

// The leading number of text (blanks skipped, "." as decimal point, 0 when it does not
// start with a number), as a 16-bit integer.
int16_t Number(const QByteArray& text);

// True when the leading number of text is not 0.
bool Flag(const QByteArray& text);

// The whole text (blanks around it allowed) read as a number, as a 16-bit integer.
int16_t StrictInteger(const QByteArray& text);

// The same read as a whole number from low to high (halves to even); VbError 6 "Overflow"
// outside that range.
int StrictInteger(const QByteArray& text, int low, int high);

// "True"/"False" in any case, or a number (0 False, any other True).
bool StrictTruth(const QByteArray& text);

// text without the blanks (spaces) at either end; tabs and line breaks stay.
QByteArray TrimBlanks(const QByteArray& text);

} // namespace setconvert
