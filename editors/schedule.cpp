#include "schedule.h"

#include "platform/formats.h"

namespace schedule {

QByteArray TimeText(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss")).toLatin1();
}

QByteArray DateText(const QDate& date)
{
    return Formats::shortDate(Formats::dateValue(date.year(), date.month(), date.day())).toLatin1();
}

QByteArray PeriodText(const PageState& page)
{
    QByteArrayList items;
    if (page.kind == Weekly) {
        for (size_t i = 0; i < page.week.size(); ++i) {
            if (page.week[i])
                items << kWeekKeys[i];
        }
    } else if (page.kind == Monthly) {
        for (size_t i = 0; i < page.month.size(); ++i) {
            if (page.month[i])
                items << QByteArray::number(int(i) + 1);
        }
    }
    return items.join(',');
}

void EncodeWizard(const PageState& page, BackupSetRecord& set)
{
    set.Scheduler = page.scheduler;
    set.RunOnStart = false;
    set.RunOnEnd = false;
    set.StartDate.clear();
    set.StartTime.clear();
    set.Period.clear();
    set.Repeat = false;
    set.SAccurancy = 0;
    if (!page.scheduler)
        return;
    set.StartDate = DateText(page.date);
    set.StartTime = TimeText(page.time);
    set.Repeat = page.repeat;
    if (!page.repeat)
        return;
    set.SAccurancy = page.kind;
    set.Period = PeriodText(page);
}

void EncodeSettings(const PageState& page, BackupSetRecord& set)
{
    set.Scheduler = page.scheduler;
    set.StartDate = DateText(page.date);
    set.StartTime = TimeText(page.time);
    set.Repeat = page.repeat;
    set.SAccurancy = page.kind;
    set.Period = PeriodText(page);
    set.RunOnStart = false;
    set.RunOnEnd = false;
}

PageState DecodeSettings(BackupSetRecord& set, const QDateTime& now)
{
    PageState page;
    page.date = now.date();
    page.time = QTime(now.time().hour(), 0);
    if (!set.Scheduler)
        return page;
    page.scheduler = true;
    if (set.StartTime.isEmpty())
        set.StartTime = Formats::generalDate(Formats::toDateValue(now)).toLatin1();
    if (const auto date = Formats::parseShortDate(QString::fromLatin1(set.StartDate)))
        page.date = Formats::fromDateValue(*date).date();
    // A stored time may lack leading zeros, or be a whole date and time (set above).
    const QString timeText = QString::fromLatin1(set.StartTime).section(u' ', -1);
    const QTime time = QTime::fromString(timeText, QStringLiteral("H:m:s"));
    if (time.isValid())
        page.time = time;
    if (!set.Repeat)
        return page;
    page.repeat = true;
    page.kind = set.SAccurancy >= Daily && set.SAccurancy <= Monthly ? set.SAccurancy : int16_t(Daily);
    const QByteArrayList items = set.Period.split(',');
    if (page.kind == Weekly) {
        for (const QByteArray& item : items) {
            for (size_t i = 0; i < kWeekKeys.size(); ++i) {
                if (item == kWeekKeys[i])
                    page.week[i] = true;
            }
        }
    } else if (page.kind == Monthly) {
        for (const QByteArray& item : items) {
            bool ok = false;
            const int day = item.trimmed().toInt(&ok);
            if (ok && day >= 1 && day <= 31)
                page.month[size_t(day - 1)] = true;
        }
    }
    return page;
}

QDateTime DefaultStart(const QDateTime& now)
{
    const QDateTime hour(now.date(), QTime(now.time().hour(), 0));
    return hour.addSecs(3600);
}

QDateTime OneOffStart(const PageState& page)
{
    if (!page.scheduler || page.repeat)
        return {};
    return QDateTime(page.date, page.time);
}

} // namespace schedule
