"""Reference text forms of date-time values and numbers, computed with Python's datetime.

Reads one request per line from stdin and answers one line each:
  date <value>              -> "<dd/MM/yyyy>|<HH:mm:ss>|<general>"
  value <y> <m> <d> <H> <M> <S> -> the date-time value (days since 1899-12-30) as repr()
  number <value>            -> the general number form (at most 15 significant digits)
"""
import datetime
import math
import sys

EPOCH = datetime.datetime(1899, 12, 30)


def from_value(v):
    days = math.trunc(v)
    frac = abs(v - days)
    seconds = round(frac * 86400)  # the text forms show whole seconds
    return EPOCH + datetime.timedelta(days=days, seconds=seconds)


for line in sys.stdin:
    kind, *args = line.split()
    if kind == "date":
        dt = from_value(float(args[0]))
        short = dt.strftime("%d/%m/") + "%04d" % dt.year
        time = dt.strftime("%H:%M:%S")
        general = short if time == "00:00:00" else short + " " + time
        print(f"{short}|{time}|{general}")
    elif kind == "value":
        y, m, d, H, M, S = map(int, args)
        delta = datetime.datetime(y, m, d, H, M, S) - EPOCH
        days = delta.days
        frac = delta.seconds / 86400
        print(repr(days - frac if days < 0 else days + frac))
    elif kind == "number":
        print(format(float(args[0]), ".15G"))
    sys.stdout.flush()
