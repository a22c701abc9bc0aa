#!/usr/bin/python3
"""The next run day of a repeating schedule, computed with dateutil's relativedelta.

Reads lines "kind|now|period|time" (kind daily, weekly or monthly; now as
YYYY-MM-DDTHH:MM:SS; period as the set file stores it; time as HH:MM:SS) and prints one
line per input: the next run day as dd/mm/yyyy. A run time counts only when it lies in a
later minute than now. A chosen day of the month that a month lacks falls on that
month's last day (relativedelta's day= rule).
"""
import sys
from datetime import datetime, time
from dateutil.relativedelta import relativedelta, MO, TU, WE, TH, FR, SA, SU

WEEKDAYS = {"mon": MO, "tue": TU, "wed": WE, "thu": TH, "fri": FR, "sat": SA, "sun": SU}


def later(now, run_time):
    return run_time.hour * 60 + run_time.minute > now.hour * 60 + now.minute


def next_day(kind, now, period, run_time):
    today = now.date()
    if kind == "daily":
        return today if later(now, run_time) else today + relativedelta(days=+1)
    if kind == "weekly":
        days = []
        for name in period.split(","):
            weekday = WEEKDAYS[name]
            day = today + relativedelta(weekday=weekday(+1))
            if day == today and not later(now, run_time):
                day = today + relativedelta(days=+1, weekday=weekday(+1))
            days.append(day)
        return min(days)
    if kind == "monthly":
        chosen = [int(p) for p in period.split(",")]
        first = today.replace(day=1)
        for months in range(0, 3):
            month = first + relativedelta(months=+months)
            for day in sorted({month + relativedelta(day=p) for p in chosen}):
                if day > today or (day == today and later(now, run_time)):
                    return day
    raise ValueError(kind)


for line in sys.stdin:
    kind, now, period, run_time = line.rstrip("\n").split("|")
    day = next_day(kind, datetime.fromisoformat(now), period, time.fromisoformat(run_time))
    print(day.strftime("%d/%m/%Y"))
