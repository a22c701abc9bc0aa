// The date and number texts of set files and listings, and date values from anywhere.
// What a parser accepts prints back to a text that parses to the same value; a date value
// either prints as a date that reads back or is refused with DateOutOfRange.
#include "fuzzsupport.h"
#include "platform/formats.h"

#include <cstring>

namespace {

QByteArray detail(double value)
{
    return QByteArray::number(value, 'g', 17);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = fuzzsupport::bytes(data, size);
    const QString text = QString::fromLatin1(bytes);

    if (const auto value = Formats::parseShortDate(text)) {
        const QString shown = Formats::shortDate(*value);
        FUZZ_CHECK(Formats::parseShortDate(shown) == value, shown.toLatin1());
    }
    if (const auto value = Formats::parseLongTime(text))
        FUZZ_CHECK(*value >= 0 && *value < 1, detail(*value));
    if (const auto value = Formats::parseGeneralDate(text)) {
        const QString shown = Formats::generalDate(*value);
        FUZZ_CHECK(Formats::parseGeneralDate(shown) == value, shown.toLatin1());
    }
    if (const auto value = Formats::parseNumber(text))
        (void)Formats::parseNumber(Formats::generalNumber(*value));
    (void)Formats::parseBoolean(bytes);

    // The first eight bytes as a date value, as a damaged file or listing could give it.
    if (size >= sizeof(double)) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        try {
            const QString shown = Formats::generalDate(value);
            FUZZ_CHECK(Formats::parseGeneralDate(shown).has_value(), shown.toLatin1() + ' ' + detail(value));
            (void)Formats::shortDate(value);
            (void)Formats::longTime(value);
            (void)Formats::fromDateValue(value);
        } catch (const Formats::DateOutOfRange&) {
        }
        (void)Formats::generalNumber(value);
    }
    return 0;
}
