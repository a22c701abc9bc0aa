#include "nextrun.h"

#include "core/modGeneral.h"
#include "platform/clock.h"
#include "platform/formats.h"

#include <QDate>
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace nextrun {

namespace {

// The minute of the day of a stored time text ("hh:mm:ss"); nullopt when it is no time.
std::optional<int> minuteOfDay(const QByteArray& text)
{
    const auto fraction = Formats::parseLongTime(QString::fromLatin1(text));
    if (!fraction)
        return std::nullopt;
    return int(std::floor(*fraction * 1440.0 + 1e-6));
}

// The chosen days of Period: whole numbers from first to last, others passed over.
std::vector<int> chosenDays(const QByteArray& period, int first, int last)
{
    std::vector<int> days;
    if (period.isEmpty())
        return days;
    for (const QByteArray& element : period.split(',')) {
        const auto value = Formats::parseNumber(QString::fromLatin1(element));
        if (!value || *value != std::floor(*value) || *value < first || *value > last)
            continue;
        days.push_back(int(*value));
    }
    return days;
}

QByteArray result(const QDate& day, const QByteArray& time)
{
    return Formats::shortDate(Formats::dateValue(day.year(), day.month(), day.day())).toLatin1() + ' ' + time;
}

// The day in month (year, month) of a chosen day, the last day for one the month lacks.
QDate dayInMonth(int year, int month, int chosen)
{
    const QDate first(year, month, 1);
    return QDate(year, month, std::min(chosen, first.daysInMonth()));
}

} // namespace

QByteArray CalculateDate(const QByteArray& txtTemp)
{
    const QDateTime now = platform::Clock::instance().now();
    const QDate today = now.date();
    const int nowMinute = now.time().hour() * 60 + now.time().minute();

    const QByteArray startDate = modGeneral::ExtractItem(txtTemp, "StartDate");
    QByteArray startTime = modGeneral::ExtractItem(txtTemp, "StartTime");
    if (startTime.isEmpty())
        startTime = Formats::generalDate(Formats::toDateValue(now.addDays(-1))).toLatin1();

    // A time of day is later than now when it lies in a later minute; seconds never count.
    const std::optional<int> startMinute = minuteOfDay(startTime);
    const bool timeLater = startMinute && *startMinute > nowMinute;

    // The first start still ahead: the stored texts, unchanged.
    if (const auto start = Formats::parseShortDate(QString::fromLatin1(startDate))) {
        const QDate startDay = Formats::fromDateValue(*start).date();
        if (startDay > today || (startDay == today && timeLater))
            return startDate + ' ' + startTime;
    }

    const auto repeat = Formats::parseBoolean(modGeneral::ExtractItem(txtTemp, "Repeat"));
    if (!repeat || !*repeat)
        return {};

    int kind = 0; // an unreadable repetition kind counts as daily
    if (const auto k = Formats::parseNumber(QString::fromLatin1(modGeneral::ExtractItem(txtTemp, "SAccurancy"))))
        kind = int(std::nearbyint(*k));

    const QByteArray period = modGeneral::ExtractItem(txtTemp, "Period");
    switch (kind) {
    case 0: // daily
        return result(timeLater ? today : today.addDays(1), startTime);

    case 1: { // weekly
        QByteArray numbered = period;
        static const char* const names[] = { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };
        for (int i = 0; i < 7; ++i)
            numbered.replace(names[i], QByteArray::number(i + 1));
        const std::vector<int> days = chosenDays(numbered, 1, 7);
        if (days.empty())
            return {};
        const int weekday = today.dayOfWeek(); // Monday 1 .. Sunday 7
        if (timeLater && std::find(days.begin(), days.end(), weekday) != days.end())
            return result(today, startTime);
        const int first = *std::min_element(days.begin(), days.end());
        std::optional<int> next;
        for (int day : days) {
            if (day > weekday && (!next || day < *next))
                next = day;
        }
        return result(today.addDays(next ? *next - weekday : 7 - weekday + first), startTime);
    }

    case 2: { // monthly
        const std::vector<int> days = chosenDays(period, 1, 31);
        if (days.empty())
            return {};
        // The earliest chosen day of this month still ahead, else the earliest of the next.
        std::optional<QDate> best;
        for (int chosen : days) {
            const QDate day = dayInMonth(today.year(), today.month(), chosen);
            if ((day > today || (day == today && timeLater)) && (!best || day < *best))
                best = day;
        }
        if (!best) {
            const QDate nextMonth = today.addMonths(1);
            for (int chosen : days) {
                const QDate day = dayInMonth(nextMonth.year(), nextMonth.month(), chosen);
                if (!best || day < *best)
                    best = day;
            }
        }
        return result(*best, startTime);
    }

    default: return {};
    }
}

} // namespace nextrun
