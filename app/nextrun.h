#pragma once

#include <QByteArray>

// The next run time of a backup set's schedule, for the set list's "Next run time" column
// and the scheduler. Reads the time from platform::Clock, so tests run it at any moment.
namespace nextrun {

// txtTemp is the text of the set's SCHEDULER section. The result is empty (no next run)
// or a date, one blank and the stored StartTime text: the stored StartDate text while the
// first start still lies ahead, else the first repetition in a later minute than now in
// the short date form "dd/MM/yyyy". Daily, weekly (Period "mon,wed", Monday 1 .. Sunday 7)
// and monthly (Period "1,15"; a chosen day that a month lacks falls on that month's last
// day). Never fails: unreadable values count as "no repetition" or are passed over.
QByteArray CalculateDate(const QByteArray& txtTemp);

} // namespace nextrun
