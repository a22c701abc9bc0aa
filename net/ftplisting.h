#pragma once

#include "clsFtpFiles.h"

#include <QByteArray>
#include <optional>

// Turns the text of a LIST reply into file records. Reads the Unix style by its fields
// (permissions, links, owner, group or none, size, month, day, time or year, then the name
// to the end of the line) and the DOS style (MM-dd-yy date, time with AM/PM, size or
// <DIR>, name); a line that starts with a digit is DOS style. Pure functions; no socket.
namespace ftplisting {

// The records of a listing in listing order, or nullopt when any line cannot be read (the
// listing then counts as an unknown format). A leading "total" line is dropped from text
// too; an empty line ends the listing. Sizes are 64-bit.
std::optional<clsFtpFiles> ParseListing(QByteArray& text);

// The date-time value of a 12-character Unix date ("Mar 15 14:02", "Dec  1  2019"); a
// date with a time lies in currentYear. Raises error 13 "Type mismatch" when unreadable.
double ParseUnixDate(const QByteArray& date, int currentYear);

// The date-time value of a DOS listing date ("10-23-02 02:13PM"); error 13 when unreadable.
double ParseDosDate(const QByteArray& date);

} // namespace ftplisting
