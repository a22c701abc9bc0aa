/*
 * Converts date values, doubles that count days from the epoch with the time of day as their
 * fraction, to and from Qt dates and text, and reads and writes plain numbers. The sign belongs to
 * the day alone: the fraction runs forward from midnight before the epoch too, so -1.25 is 29
 * December 1899, 06:00. split() takes a value apart by that rule and compose() builds one by it,
 * so they must change together. The text writers round through splitSeconds() and throw
 * DateOutOfRange, while the parsers answer nullopt.
 */
#include "formats.h"

#include "clock.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <cstdio>

namespace Formats {

namespace {
const QDate kEpoch(1899, 12, 30);
constexpr qint64 kMsPerDay = 86'400'000;
constexpr qint64 kFirstDay = -657'434; // 1 January 100
constexpr qint64 kLastDay = 2'958'465; // 31 December 9999

// Splits a value into whole days from the epoch and milliseconds into the day. Values whose
// day lies outside the years 100 to 9999 (NaN and infinities too) throw DateOutOfRange.
void split(double value, qint64& days, qint64& ms)
{
    // Negated so that NaN, which fails every comparison, throws as well. The bounds are a day
    // wider than the range because the first day's times lie below it: -657434.5 is its noon. It
    // also keeps the cast to qint64 below defined.
    if (!(value > double(kFirstDay - 1) && value < double(kLastDay + 1)))
        throw DateOutOfRange(value);
    double whole = std::trunc(value);
    qint64 frac = std::llround(std::fabs(value - whole) * kMsPerDay);
    days = static_cast<qint64>(whole);
    if (frac >= kMsPerDay) { // rounding carried into the next day
        frac -= kMsPerDay;
        days += value < 0 ? -1 : 1;
    }
    ms = frac;
    // Tested again because the carry can step past the last day: 2958465.999999999 rounds to day
    // 2958466.
    if (days < kFirstDay || days > kLastDay)
        throw DateOutOfRange(value);
}

// The same split, rounded to whole seconds, as the text forms show them.
void splitSeconds(double value, qint64& days, qint64& seconds)
{
    qint64 ms;
    split(value, days, ms);
    // Half a second rounds up, so 86,399,500 ms becomes 86,400 s and is carried below.
    seconds = (ms + 500) / 1000;
    if (seconds >= 86'400) {
        seconds -= 86'400;
        days += value < 0 ? -1 : 1;
        if (days < kFirstDay || days > kLastDay)
            throw DateOutOfRange(value);
    }
}

double compose(qint64 days, qint64 ms)
{
    const double frac = double(ms) / kMsPerDay;
    // Day -1 with 21,600,000 ms gives -1 - 0.25 = -1.25; adding would give -0.75, which split()
    // reads as 18:00 on day 0.
    return days < 0 ? double(days) - frac : double(days) + frac;
}

QString two(qint64 n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}
} // namespace

DateOutOfRange::DateOutOfRange(double value)
    : std::range_error("The date value " + generalNumber(value).toStdString()
        + " lies outside the dates from 1 January 100 to 31 December 9999")
{
}

double toDateValue(const QDateTime& local)
{
    return compose(kEpoch.daysTo(local.date()), local.time().msecsSinceStartOfDay());
}

double stampNow()
{
    const auto [date, time] = platform::Clock::instance().localNow();
    return compose(kEpoch.daysTo(date), time.msecsSinceStartOfDay());
}

QDateTime fromDateValue(double value)
{
    qint64 days, ms;
    split(value, days, ms);
    return QDateTime(kEpoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(ms)));
}

double dateValue(int year, int month, int day, int hour, int minute, int second)
{
    // Needs a real date: daysTo() answers 0 for an invalid one, which is the epoch itself.
    return compose(kEpoch.daysTo(QDate(year, month, day)), (hour * 3600LL + minute * 60LL + second) * 1000);
}

double fileTimeValue(std::time_t seconds)
{
    return toDateValue(QDateTime::fromSecsSinceEpoch(seconds).toLocalTime());
}

double now()
{
    return toDateValue(platform::Clock::instance().now());
}

QString shortDate(double value)
{
    qint64 days, seconds;
    splitSeconds(value, days, seconds);
    const QDate d = kEpoch.addDays(days);
    return two(d.day()) + u'/' + two(d.month()) + u'/' + QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
}

QString longTime(double value)
{
    qint64 days, seconds;
    splitSeconds(value, days, seconds);
    return two(seconds / 3600) + u':' + two(seconds / 60 % 60) + u':' + two(seconds % 60);
}

QString generalDate(double value)
{
    qint64 days, seconds;
    splitSeconds(value, days, seconds);
    // Tested after rounding, so 2.999999 counts as midnight of day 3 and shows as 02/01/1900
    // alone; shortDate() rounds the same way and agrees.
    if (seconds == 0)
        return shortDate(value);
    return shortDate(value) + u' ' + longTime(value);
}

std::optional<double> parseShortDate(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    // Four digits can still spell a year below 100, which split() would refuse.
    if (!d.isValid() || d.year() < 100)
        return std::nullopt;
    return double(kEpoch.daysTo(d));
}

std::optional<double> parseLongTime(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^(\\d{1,2}):(\\d{1,2}):(\\d{1,2})$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch())
        return std::nullopt;
    const int h = m.captured(1).toInt(), mi = m.captured(2).toInt(), s = m.captured(3).toInt();
    if (h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    return double((h * 3600LL + mi * 60LL + s) * 1000) / kMsPerDay;
}

std::optional<double> parseGeneralDate(const QString& text)
{
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(u' ');
    const auto date = parseShortDate(blank < 0 ? t : t.left(blank));
    if (!date)
        return std::nullopt;
    if (blank < 0)
        return date;
    // Further blanks before the time do no harm, as parseLongTime() trims its text.
    const auto time = parseLongTime(t.mid(blank + 1));
    if (!time)
        return std::nullopt;
    // The same sign rule as in compose(): "29/12/1899 06:00:00" gives -1.25.
    return *date < 0 ? *date - *time : *date + *time;
}

QString generalNumber(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    // Catches negative zero too, which would print as "-0".
    if (value == 0)
        return QStringLiteral("0");
    char buf[64];
    // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 prints as 0.3.
    std::snprintf(buf, sizeof buf, "%.15G", value);
    return QString::fromLatin1(buf); // %G trims trailing zeros and writes "1E+15", "1E-05"
}

std::optional<double> parseNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<bool> parseBoolean(const QByteArray& text)
{
    const QByteArray t = text.trimmed();
    if (t.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    // Any number but zero is true: "-1" is true, "0.0" false.
    if (const auto n = parseNumber(QString::fromLatin1(t)))
        return *n != 0;
    return std::nullopt;
}

} // namespace Formats
