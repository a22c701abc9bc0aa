#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

// The name of a backup's timestamp folder: the one formatter that the backup run and the
// timestamp dialog's previews share, so that a preview equals the folder a run makes.
//
// A format is either one pattern applied to the date ("mmmm dd, yyyy"), or a date pattern,
// "#" and a time pattern ("-yyyy_mm_dd-#-hh_mm-"): the date pattern is applied to the date,
// directly followed by the time pattern applied to the time. Codes: "yyyy" the four-digit
// year, "yy" its last two digits; "mmmm" the month's full name in the given locale, "mmm"
// its short name; "mm"/"m" the month number with/without a leading zero, or the minute when
// the code before it (literal characters between do not count) is an hour code; "dd"/"d"
// the day; "hh"/"h" the hour on the 24-hour clock; "nn"/"n" the minute; "ss"/"s" the second.
// Letters compare without regard to case; every other character is copied as it stands.
namespace timestampformat {

// The formatted date and time of `when` by `format` (see above).
QString FormatTimestamp(const QString& format, const QDateTime& when, const QLocale& locale = QLocale::system());

// The timestamp folder of a run: FormatTimestamp of the set's TimeStampFormat, a blank and
// the set's name, for an accuracy of 0 (month) to 3 (minute); empty for any other accuracy.
// A name holding "/" would make a nested folder, so every "/" of the result becomes "-".
QByteArray FolderName(const QByteArray& format, int accuracy, const QByteArray& setName, const QDateTime& when,
    const QLocale& locale = QLocale::system());

} // namespace timestampformat
