#!/usr/bin/env python3
# The rate and the swap price of a multi-leg order worked out independently.
# Each line of standard input holds the term, the days of the year, the
# instrument's roundto and whether it is quoted by rate (integers), then the
# price, the rate, the swap price and min_step (doubles in float.hex form).
# Each output line: the swap price of the rate, the rate of the swap price
# ("none" when the price or the term is 0), both in float.hex form, then the
# text sent for the typed value (the rate when quoted by rate, else the swap
# price) kept to min_step, and 1 when that text reads as another number.
import math
import sys


def rounded(value, step):
    if not step > 0:
        return value
    return math.floor((step / 2 + value) / step + 1e-6) * step


for line in sys.stdin:
    f = line.split()
    if len(f) != 8:
        continue
    term, year, roundto, by_rate = (int(x) for x in f[:4])
    price, rate, swap, step = (float.fromhex(x) for x in f[4:])
    swap_of_rate = float(term) * price * rate / (year * 100.0)
    if price == 0 or term == 0:
        rate_of_swap = "none"
    else:
        rate_of_swap = (year * 100.0 * swap / (float(term) * price)).hex()
    typed = rate if by_rate else swap
    text = "%.*f" % (roundto, float(rounded(typed, step)))
    changed = 1 if float(text) != typed else 0
    print(swap_of_rate.hex(), rate_of_swap, text, changed)
