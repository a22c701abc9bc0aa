#pragma once

#include "clsFtpFiles.h"

#include <QByteArray>
#include <optional>

// Turns the text of a LIST reply into file records. Reads the Unix style (permissions,
// links, owner, group, size, month-name date, name) and the DOS style (MM-dd-yy date,
// time with AM/PM, size or <DIR>, name); a line is Unix style when a month name with a
// digit before it and a day and time/year after it is found at its 11th character or later.
// Pure functions; no socket.
namespace ftplisting {

// The records of a listing in listing order, or nullopt when any line cannot be read (the
// listing then counts as an unknown format). A leading "total" line is dropped from text
// too; an empty line ends the listing. Sizes are 64-bit.
std::optional<clsFtpFiles> ParseListing(QByteArray& text);

// 1-based position of the month name of a Unix date in line, 0 when there is none.
int GetDateStartPosition(const QByteArray& line);

// The date-time value of a 12-character Unix date ("Mar 15 14:02", "Dec  1  2019"); a
// date with a time lies in currentYear. Raises error 13 "Type mismatch" when unreadable.
double ParseUnixDate(const QByteArray& date, int currentYear);

// The date-time value of a DOS listing date ("10-23-02 02:13PM"); error 13 when unreadable.
double ParseDosDate(const QByteArray& date);

} // namespace ftplisting
