/*
 * Turns Unix seconds into file times and file times into local day-number values, working in
 * 64-bit ticks of 100 nanoseconds.
 */
#include "modFTP.h"

#include "globals.h"
#include "modErrHandler.h"
#include "platform/msgbox.h"

#include <QDateTime>

namespace modFTP {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kUnixEpochSeconds = 11'644'473'600; // 1 January 1601 to 1 January 1970
constexpr int kErrorInvalidParameter = 87;

} // namespace

FILETIME FileTimeFromUnix(int64_t seconds)
{
    const uint64_t ticks = uint64_t(seconds + kUnixEpochSeconds) * kTicksPerSecond;
    return { uint32_t(ticks & 0xFFFFFFFFu), uint32_t(ticks >> 32) };
}

double Win32ToVbTime(const FILETIME& ft)
{
    double result = 0;
    modErrHandler::Guard("modFTP.Win32ToVbTime(ft)", { ErrArg::object(QStringLiteral("FILETIME")) }, [&] {
        const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        const int64_t offset = QDateTime::currentDateTime().offsetFromUtc();
        const int64_t local = int64_t(ticks) + offset * kTicksPerSecond;
        // An offset west of UTC can push a time in the first hours of 1601 below zero, hence the
        // second test.
        if (ticks >> 63 || local < 0) {
            if (!ServiceMode)
                platform::MsgBox(QString::number(kErrorInvalidParameter));
            return;
        }
        // The integer division drops what is below a millisecond. Local midnight of 1 January 1970
        // is day 134774 since 1601, so it gives 134774 - 109205 = 25569.
        result = double(local / 10000) / 86400000.0 - 109205.0;
    });
    return result;
}

} // namespace modFTP
