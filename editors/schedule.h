#pragma once

#include "core/records.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QTime>
#include <array>

// The schedule page's values and their stored forms: the set keys Scheduler, StartDate,
// StartTime, Repeat, SAccurancy, Period, RunOnStart and RunOnEnd. Two encoders: the
// wizard's, which clears what the boxes switch off, and the settings dialog's, which
// writes the page as it stands; one decoder for the settings dialog. Widget-free.
namespace schedule {

enum Repeat : int16_t { Daily = 0, Weekly = 1, Monthly = 2 };

inline constexpr std::array<const char*, 7> kWeekKeys { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };
inline constexpr std::array<const char*, 7> kWeekTexts { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
    "Saturday", "Sunday" };

// What the page shows.
struct PageState {
    bool scheduler = false;        // chkScheduler
    QDate date;                    // dtDate
    QTime time;                    // dtTime
    bool repeat = false;           // chkRepeat
    int16_t kind = Daily;          // the selected optRepeat
    std::array<bool, 7> week {};   // ticks of tvScheduleWeek, Monday first
    std::array<bool, 31> month {}; // ticks of tvScheduleMonth, day 1 first
};

// "hh:mm:ss" on the 24-hour clock.
QByteArray TimeText(const QTime& time);
// The date in the set file's short date form.
QByteArray DateText(const QDate& date);
// Period of the page: the ticked weekday keys (weekly) or day numbers (monthly) in list
// order, joined by ","; empty for daily or nothing ticked.
QByteArray PeriodText(const PageState& page);

// The wizard's encoding into the new set (leaving the schedule page).
void EncodeWizard(const PageState& page, BackupSetRecord& set);
// The settings dialog's encoding into the set it saves: the page as it stands.
void EncodeSettings(const PageState& page, BackupSetRecord& set);
// The settings dialog's decoding of a loaded set. A schedule that is off shows today and
// the present hour (minutes and seconds 0). A schedule that is on with an empty StartTime
// first gets the present date and time as its StartTime (written into set). Weekday keys
// are compared exactly; monthly items that are not whole numbers from 1 to 31 are refused
// (they tick nothing); a repeat kind outside 0 to 2 reads as daily. Dates and times that do not read keep today and the
// present hour.
PageState DecodeSettings(BackupSetRecord& set, const QDateTime& now);

// The wizard's first start: today at the next full hour, on the next day after 23:00.
QDateTime DefaultStart(const QDateTime& now);
// The start of a schedule that runs once (on, not repeated); invalid otherwise.
QDateTime OneOffStart(const PageState& page);

} // namespace schedule
