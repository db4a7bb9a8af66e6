#!/usr/bin/env python3
"""Local times for the C++ test to compare its converters with.

Usage: local_time.py local|series <TZ> <file>

local: each line "year month day hour minute second"; prints the time
value of those fields as local time in the zone (a day past the month's
end runs on into the next month): a time the clock shows twice or skips
is read in the offset before the change (zoneinfo's fold 0).

series: each line "<time value> <flag>"; prints the series text of a
series of the futures code ABC expiring then: "ABC - ", the time as local
time in the pattern "%b %d, %Y (%W", the week number raised by one in
place (a last digit 9 becomes 0 and raises the tens digit), "th week)" for
a tens digit 1, else "st week)", "nd week)", "rd week)" for a last digit 1,
2, 3 and "th week)" for the others, then " M" for a non-zero flag, else
" P"."""

import datetime
import os
import sys
import time
import zoneinfo


def series(value, flag):
    text = time.strftime("%b %d, %Y (%W", time.localtime(value))
    tens, units = text[-2], text[-1]
    if units != "9":
        units = chr(ord(units) + 1)
    else:
        units = "0"
        tens = chr(ord(tens) + 1)
    if tens == "1":
        suffix = "th week)"
    else:
        suffix = {"1": "st week)", "2": "nd week)", "3": "rd week)"}.get(units, "th week)")
    return "ABC - " + text[:-2] + tens + units + suffix + (" M" if flag else " P")


def main():
    mode, zone, path = sys.argv[1:4]
    os.environ["TZ"] = zone
    time.tzset()
    out = []
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = [int(x) for x in line.split()]
            if mode == "local":
                y, mo, d, h, mi, s = fields
                local = datetime.datetime(y, mo, 1) + datetime.timedelta(
                    days=d - 1, hours=h, minutes=mi, seconds=s)
                out.append(str(int(local.replace(tzinfo=zoneinfo.ZoneInfo(zone)).timestamp())))
            else:
                out.append(series(fields[0], fields[1]))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
