#pragma once

#include <QDateTime>
#include <QString>
#include <ctime>
#include <optional>
#include <stdexcept>

// Date-time values and every text form of dates, times and numbers that the program
// writes into or reads from its files. One fixed form, independent of the locale, so a
// set file written on one machine reads back the same on every other.
//
// A date-time value is a double counting days since 30 December 1899 (local time); the
// fraction is the time of day. Before that day the whole part is negative and the
// fraction still counts forward from midnight (-1.25 is 29 December 1899, 06:00).
namespace Formats {

// Thrown for a date-time value outside the dates the program represents (1 January 100 to
// 31 December 9999, the same range the text forms hold), NaN or infinite.
class DateOutOfRange : public std::range_error
{
public:
    explicit DateOutOfRange(double value);
};

double toDateValue(const QDateTime& local);
QDateTime fromDateValue(double value); // local time, rounded to the millisecond; DateOutOfRange
double dateValue(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
double fileTimeValue(std::time_t seconds); // a file time (UTC seconds) as local date-time value
double now();                              // the clock's present time as a date-time value
double stampNow(); // the same, the time zone read once in the process (Clock::localNow): a log line's

// These throw DateOutOfRange for a value outside the years 100 to 9999 (after rounding).
QString shortDate(double value);   // "dd/MM/yyyy"
QString longTime(double value);    // "HH:mm:ss", seconds rounded to the nearest
QString generalDate(double value); // "dd/MM/yyyy HH:mm:ss", or the date alone at midnight

// Parse the forms above; nullopt for anything else (also for years before 100).
std::optional<double> parseShortDate(const QString& text);
std::optional<double> parseLongTime(const QString& text); // the fraction of a day
std::optional<double> parseGeneralDate(const QString& text);

// A double in its general form: at most 15 significant digits, no trailing zeros, "." as
// decimal sign, exponent form ("1E+15", "1E-05") outside 1e-4 .. 1e15.
QString generalNumber(double value);
std::optional<double> parseNumber(const QString& text);

// A stored Boolean text: "True"/"False" in any case, or a number (0 is False, any other
// True), blanks around it ignored; nullopt for anything else.
std::optional<bool> parseBoolean(const QByteArray& text);

} // namespace Formats
