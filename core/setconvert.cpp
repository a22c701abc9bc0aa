/*
 * Turns value texts into integers and truth values along two paths. The lenient one scans a
 * leading number by hand and falls back to 0; the strict one hands the whole text to Formats and
 * raises a type mismatch when no usable value comes back. Integers from both paths end in
 * toInteger, so they share one rounding and one range check.
 */
#include "setconvert.h"

#include "errornumbers.h"
#include "modErrHandler.h"
#include "platform/formats.h"

#include <QLocale>
#include <cctype>
#include <cmath>
#include <string>

namespace setconvert {

namespace {

[[noreturn]] void typeMismatch()
{
    Raise(errornumbers::kTypeMismatch, QStringLiteral("frmMain"));
}

int toInteger(double value, int low, int high)
{
    // Rounding comes before the range check: for 16 bits, 32767.4 still fits, while 32767.5
    // becomes 32768 and overflows.
    const double rounded = std::nearbyint(value); // the default rounding mode: halves to even
    // Written as a negated "inside" test so that NaN, which compares false with both bounds, is
    // refused too.
    if (!(rounded >= low && rounded <= high))
        Raise(errornumbers::kOverflow, QStringLiteral("frmMain"));
    return int(rounded);
}

int16_t toInteger16(double value)
{
    return int16_t(toInteger(value, INT16_MIN, INT16_MAX));
}

// The leading number of text: optional blanks, sign, digits, "." and digits, exponent.
double leadingNumber(const QByteArray& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    std::string number;
    if (i < n && (text[i] == '+' || text[i] == '-'))
        number += text[i++];
    bool digits = false;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        number += text[i++];
        digits = true;
    }
    if (i < n && text[i] == '.') {
        number += text[i++];
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
            number += text[i++];
            digits = true;
        }
    }
    // A lone sign or point, as in "-.", counts as no number.
    if (!digits)
        return 0;
    if (i + 1 < n && (text[i] == 'e' || text[i] == 'E')) {
        std::string exponent = "e";
        qsizetype j = i + 1;
        if (text[j] == '+' || text[j] == '-')
            exponent += text[j++];
        bool expDigits = false;
        while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) {
            exponent += text[j++];
            expDigits = true;
        }
        // An exponent mark without digits is dropped, so "12e+" reads as 12.
        if (expDigits)
            number += exponent;
    }
    return QLocale::c().toDouble(QString::fromStdString(number)); // never the user's locale
}

} // namespace

int16_t Number(const QByteArray& text)
{
    return toInteger16(leadingNumber(text));
}

bool Flag(const QByteArray& text)
{
    // Nothing is rounded here: "0.4" is true, although Number gives 0 for it.
    return leadingNumber(text) != 0;
}

int16_t StrictInteger(const QByteArray& text)
{
    return int16_t(StrictInteger(text, INT16_MIN, INT16_MAX));
}

int StrictInteger(const QByteArray& text, int low, int high)
{
    const auto value = Formats::parseNumber(QString::fromLatin1(text));
    // An infinite value is reported as a type mismatch, not as an overflow.
    if (!value || !std::isfinite(*value))
        typeMismatch();
    return toInteger(*value, low, high);
}

bool StrictTruth(const QByteArray& text)
{
    const auto value = Formats::parseBoolean(text);
    if (!value)
        typeMismatch();
    return *value;
}

QByteArray TrimBlanks(const QByteArray& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    while (from < to && text[from] == ' ')
        ++from;
    while (to > from && text[to - 1] == ' ')
        --to;
    return text.mid(from, to - from);
}

} // namespace setconvert
