#pragma once

#include <cstdint>

// File times in the 64-bit form of 100-nanosecond intervals since 1 January 1601 (UTC),
// as two 32-bit halves, and their conversion into date-time values.
namespace modFTP {

struct FILETIME {
    uint32_t dwLowDateTime = 0;
    uint32_t dwHighDateTime = 0;
};

// ft in local time (the offset from UTC in force now applied) as a date-time value: days
// since 30 December 1899, with the time as fraction (1 January 1601 00:00 gives -109205).
// A time the conversion cannot take (the top bit set) shows the system error number 87
// in a message box, unless ServiceMode, and gives 0. Reports other failures through the
// error framework and returns 0.
double Win32ToVbTime(const FILETIME& ft);

// A time_t (seconds since 1970, UTC) as a file time.
FILETIME FileTimeFromUnix(int64_t seconds);

} // namespace modFTP
