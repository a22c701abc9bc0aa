// The schedule page's codec: the wizard's and the settings dialog's encodings, the
// settings dialog's decoding, and the round trip through a set file.

#include "core/globals.h"
#include "core/modGeneral.h"
#include "core/setfile.h"
#include "core/setfilewriter.h"
#include "editors/schedule.h"
#include "platform/formats.h"
#include "support/testsupport.h"

#include <QtTest>

using schedule::PageState;

namespace {

// Builds a page state with a fixed start of 6 March 2026, 07:05:09. What ticks means depends on
// kind: for Weekly they are indexes from 0 for Monday to 6 for Sunday, for the other kinds days of
// the month from 1 to 31. Nothing checks the range, so a monthly tick of 0 would index far outside
// the array.
PageState page(bool on, bool repeat, int16_t kind, std::initializer_list<int> ticks = {})
{
    PageState p;
    p.scheduler = on;
    // Day and month differ, and the time's parts are single digits, so the expected "06/03/2026"
    // and "07:05:09" also show the order of the fields and the zero padding.
    p.date = QDate(2026, 3, 6);
    p.time = QTime(7, 5, 9);
    p.repeat = repeat;
    p.kind = kind;
    for (const int t : ticks) {
        // Weekly ticks are used as they are, days of the month move down by one: weekly 2 sets
        // week[2] (wed), monthly 31 sets month[30].
        if (kind == schedule::Weekly)
            p.week[size_t(t)] = true;
        else
            p.month[size_t(t - 1)] = true;
    }
    return p;
}

// The scheduler keys of a set file's text read into a record, as the set loader does.
BackupSetRecord readScheduler(const QByteArray& text)
{
    // Two sections are needed because the on/off key Scheduler stands in GENERAL while the other
    // schedule keys stand in SCHEDULER.
    const QByteArray section = setfile::SectionText(text, "SCHEDULER");
    const QByteArray general = setfile::SectionText(text, "GENERAL");
    BackupSetRecord set;
    // Only "-1" counts as on; "0", an empty value or other text reads as off.
    set.Scheduler = modGeneral::ExtractItem(general, "Scheduler") == "-1";
    set.StartDate = modGeneral::ExtractItem(section, "StartDate");
    set.StartTime = modGeneral::ExtractItem(section, "StartTime");
    set.Repeat = modGeneral::ExtractItem(section, "Repeat") == "-1";
    set.SAccurancy = int16_t(modGeneral::ExtractItem(section, "SAccurancy").toInt());
    set.Period = modGeneral::ExtractItem(section, "Period");
    return set;
}

} // namespace

// Lets a PageState travel through addColumn and QFETCH. The macro has to stand at global scope, so
// it follows the unnamed namespace instead of sitting inside it.
Q_DECLARE_METATYPE(PageState)

class tstSchedule : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row too, so a NewSet filled by one round trip does not
    // reach the next.
    void init() { testsupport::ResetGlobals(); }
    void encodeWizard_data();
    void encodeWizard();
    void encodeSettings_data();
    void encodeSettings();
    void decodeSettings_data();
    void decodeSettings();
    void decodeEmptyStartTime();
    void roundTripThroughSetFile_data();
    void roundTripThroughSetFile();
    void defaultStart_data();
    void defaultStart();
};

void tstSchedule::encodeWizard_data()
{
    QTest::addColumn<PageState>("state");
    QTest::addColumn<QByteArrayList>("stored"); // Scheduler StartDate StartTime Repeat SAccurancy Period
    using S = QByteArrayList;
    // Repeat and a ticked Monday are set on purpose: with the schedule off, none of the page may
    // reach the record.
    QTest::newRow("off clears everything")
        << page(false, true, schedule::Weekly, { 0 }) << S { "0", "", "", "0", "0", "" };
    // Without Repeat the wizard drops kind and ticks, so Monthly with day 3 is stored as "0" and
    // an empty Period.
    QTest::newRow("once") << page(true, false, schedule::Monthly, { 3 })
                          << S { "-1", "06/03/2026", "07:05:09", "0", "0", "" };
    QTest::newRow("daily") << page(true, true, schedule::Daily, {})
                           << S { "-1", "06/03/2026", "07:05:09", "-1", "0", "" };
    // Ticks are flags in an array, so the order of ticking is lost and Period runs from Monday on:
    // { 2, 0 } gives "mon,wed".
    QTest::newRow("weekly, ticked out of order")
        << page(true, true, schedule::Weekly, { 2, 0 }) << S { "-1", "06/03/2026", "07:05:09", "-1", "1", "mon,wed" };
    QTest::newRow("weekly, every day") << page(true, true, schedule::Weekly,
        { 0, 1, 2, 3, 4, 5, 6 }) << S { "-1", "06/03/2026", "07:05:09", "-1", "1", "mon,tue,wed,thu,fri,sat,sun" };
    QTest::newRow("weekly, nothing ticked")
        << page(true, true, schedule::Weekly, {}) << S { "-1", "06/03/2026", "07:05:09", "-1", "1", "" };
    QTest::newRow("monthly 15 then 1") << page(true, true, schedule::Monthly, { 15, 1 })
                                       << S { "-1", "06/03/2026", "07:05:09", "-1", "2", "1,15" };
    QTest::newRow("monthly 31") << page(true, true, schedule::Monthly, { 31 })
                                << S { "-1", "06/03/2026", "07:05:09", "-1", "2", "31" };
}

void tstSchedule::encodeWizard()
{
    QFETCH(PageState, state);
    QFETCH(QByteArrayList, stored);
    BackupSetRecord set;
    // Stale values go in first, so a row that expects an empty field proves that the encoder
    // clears it rather than skips it.
    set.StartDate = "left over";
    set.Period = "left over";
    set.RunOnStart = true;
    schedule::EncodeWizard(state, set);
    const QByteArrayList got { set.Scheduler ? "-1" : "0", set.StartDate, set.StartTime, set.Repeat ? "-1" : "0",
        QByteArray::number(set.SAccurancy), set.Period };
    QCOMPARE(got, stored);
    QVERIFY(!set.RunOnStart);
    QVERIFY(!set.RunOnEnd);
}

void tstSchedule::encodeSettings_data()
{
    QTest::addColumn<PageState>("state");
    // The order is Scheduler, StartDate, StartTime, Repeat, SAccurancy, Period, RunOnStart,
    // RunOnEnd; the list built in encodeSettings must match it.
    QTest::addColumn<QByteArrayList>("values"); // in key order
    using S = QByteArrayList;
    // The settings dialog writes the page as it stands, even with the schedule off.
    QTest::newRow("off keeps the page") << page(false, true, schedule::Weekly, { 4 })
                                        << S { "0", "06/03/2026", "07:05:09", "-1", "1", "fri", "0", "0" };
    QTest::newRow("daily") << page(true, true, schedule::Daily, {})
                           << S { "-1", "06/03/2026", "07:05:09", "-1", "0", "", "0", "0" };
    // Unlike the wizard, this encoding keeps kind 2 and the days "2,30" although Repeat is off.
    QTest::newRow("monthly") << page(true, false, schedule::Monthly, { 2, 30 })
                             << S { "-1", "06/03/2026", "07:05:09", "0", "2", "2,30", "0", "0" };
}

void tstSchedule::encodeSettings()
{
    QFETCH(PageState, state);
    QFETCH(QByteArrayList, values);
    BackupSetRecord set;
    set.RunOnStart = true; // never kept
    schedule::EncodeSettings(state, set);
    const QByteArrayList got { set.Scheduler ? "-1" : "0", set.StartDate, set.StartTime, set.Repeat ? "-1" : "0",
        QByteArray::number(set.SAccurancy), set.Period, set.RunOnStart ? "-1" : "0", set.RunOnEnd ? "-1" : "0" };
    QCOMPARE(got, values);
}

void tstSchedule::decodeSettings_data()
{
    QTest::addColumn<QByteArrayList>("stored"); // Scheduler StartDate StartTime Repeat SAccurancy Period
    QTest::addColumn<PageState>("expected");
    using S = QByteArrayList;
    // Only date and time are set; the other fields keep PageState's defaults, so the stored
    // repeat, kind and "mon" must not show on the page.
    PageState off;
    off.date = QDate(2026, 3, 5);
    off.time = QTime(14, 0); // today, the present hour
    QTest::newRow("off shows today and this hour") << S { "0", "01/01/2020", "09:00:00", "-1", "1", "mon" } << off;
    PageState weekly = page(true, true, schedule::Weekly, { 0, 2 });
    QTest::newRow("weekly") << S { "-1", "06/03/2026", "07:05:09", "-1", "1", "mon,wed" } << weekly;
    // "7:5:9" without leading zeros still reads as 07:05:09, while "Mon" and "xyz" tick nothing,
    // which leaves wed alone.
    QTest::newRow("weekday keys compared exactly")
        << S { "-1", "06/03/2026", "7:5:9", "-1", "1", "Mon,wed,xyz" } << page(true, true, schedule::Weekly, { 2 });
    // The blank before 3 is accepted, so 1, 3, 15 and 31 remain of the eight entries.
    QTest::newRow("monthly, days outside 1 to 31 refused") << S { "-1", "06/03/2026", "07:05:09", "-1", "2",
        "0,1,15,31,32,-4,x, 3" } << page(true, true, schedule::Monthly, { 1, 3, 15, 31 });
    QTest::newRow("once") << S { "-1", "06/03/2026", "07:05:09", "0", "2", "5" }
                          << page(true, false, schedule::Daily, {});
    PageState badKind = page(true, true, schedule::Daily, {});
    QTest::newRow("unknown repeat kind reads as daily")
        << S { "-1", "06/03/2026", "07:05:09", "-1", "7", "mon" } << badKind;
    PageState badDate = page(true, false, schedule::Daily, {});
    badDate.date = QDate(2026, 3, 5);
    // The date is not in day/month/year form, so the day of the passed "now" stands in; the time
    // is still read from the record.
    QTest::newRow("unreadable date keeps today") << S { "-1", "2026-03-06", "07:05:09", "0", "0", "" } << badDate;
}

void tstSchedule::decodeSettings()
{
    QFETCH(QByteArrayList, stored);
    QFETCH(PageState, expected);
    BackupSetRecord set;
    set.Scheduler = stored[0] == "-1";
    set.StartDate = stored[1];
    set.StartTime = stored[2];
    set.Repeat = stored[3] == "-1";
    set.SAccurancy = int16_t(stored[4].toInt());
    set.Period = stored[5];
    // The rows for today and the present hour rest on this fixed "now": 14:37:12 is cut to 14:00
    // when the schedule is off.
    const PageState got = schedule::DecodeSettings(set, QDateTime(QDate(2026, 3, 5), QTime(14, 37, 12)));
    QCOMPARE(got.scheduler, expected.scheduler);
    QCOMPARE(got.date, expected.date);
    QCOMPARE(got.time, expected.time);
    QCOMPARE(got.repeat, expected.repeat);
    QCOMPARE(got.kind, expected.kind);
    QCOMPARE(got.week, expected.week);
    QCOMPARE(got.month, expected.month);
}

// With the schedule on and no StartTime, the page gets the present time to the second, not cut to
// the hour. DecodeSettings also changes the record it is given, storing date and time together in
// StartTime.
void tstSchedule::decodeEmptyStartTime()
{
    BackupSetRecord set;
    set.Scheduler = true;
    set.StartDate = "06/03/2026";
    const PageState got = schedule::DecodeSettings(set, QDateTime(QDate(2026, 3, 5), QTime(14, 37, 12)));
    QCOMPARE(got.time, QTime(14, 37, 12));
    QCOMPARE(set.StartTime, QByteArray("05/03/2026 14:37:12"));
    // Written back in the stored form.
    BackupSetRecord back;
    schedule::EncodeSettings(got, back);
    QCOMPARE(back.StartTime, QByteArray("14:37:12"));
}

// Each state must be one the wizard stores in full. "once" therefore uses Daily without ticks,
// since another kind would be dropped and the comparison would fail.
void tstSchedule::roundTripThroughSetFile_data()
{
    QTest::addColumn<PageState>("state");
    QTest::newRow("once") << page(true, false, schedule::Daily, {});
    QTest::newRow("daily") << page(true, true, schedule::Daily, {});
    QTest::newRow("weekly") << page(true, true, schedule::Weekly, { 1, 5, 6 });
    QTest::newRow("monthly") << page(true, true, schedule::Monthly, { 1, 10, 28, 31 });
}

void tstSchedule::roundTripThroughSetFile()
{
    QFETCH(PageState, state);
    testsupport::TempHome home;
    // WriteProject takes no arguments and works from the global NewSet, so the name and the
    // schedule must be in place before the call.
    NewSet = BackupSetRecord();
    NewSet.ItemName = "Scheduled";
    schedule::EncodeWizard(state, NewSet);
    modGeneral::WriteProject();
    const QByteArray text = setfile::ReadFile(setfile::SetFilePath("Scheduled"));
    BackupSetRecord loaded = readScheduler(text);
    // This "now" differs from the page's date and time, so a decoder falling back to it would fail
    // the comparisons below.
    PageState back = schedule::DecodeSettings(loaded, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    QCOMPARE(back.scheduler, state.scheduler);
    QCOMPARE(back.date, state.date);
    QCOMPARE(back.time, state.time);
    QCOMPARE(back.repeat, state.repeat);
    QCOMPARE(back.kind, state.kind);
    QCOMPARE(back.week, state.week);
    QCOMPARE(back.month, state.month);

    // The settings dialog's keys written into the same text read back the same again.
    BackupSetRecord settings = NewSet;
    schedule::EncodeSettings(back, settings);
    QCOMPARE(setfile::WriteSettings(text, settings, {}), text);
}

void tstSchedule::defaultStart_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("start");
    QTest::newRow("14:37") << QDateTime(QDate(2026, 3, 5), QTime(14, 37, 50))
                           << QDateTime(QDate(2026, 3, 5), QTime(15, 0));
    // An exact hour still moves on: 9:00 gives 10:00, not 9:00.
    QTest::newRow("on the hour") << QDateTime(QDate(2026, 3, 5), QTime(9, 0))
                                 << QDateTime(QDate(2026, 3, 5), QTime(10, 0));
    QTest::newRow("late evening: next day")
        << QDateTime(QDate(2026, 3, 5), QTime(23, 10)) << QDateTime(QDate(2026, 3, 6), QTime(0, 0));
    QTest::newRow("new year's eve") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59))
                                    << QDateTime(QDate(2027, 1, 1), QTime(0, 0));
}

void tstSchedule::defaultStart()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, start);
    QCOMPARE(schedule::DefaultStart(now), start);
    // States the rule behind the rows: the proposed start lies strictly after the present moment.
    QVERIFY(schedule::DefaultStart(now) > now);
}

// The codec needs no widgets, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(tstSchedule)
#include "tstSchedule.moc"
