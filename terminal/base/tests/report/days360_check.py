#!/usr/bin/env python3
"""Days360 against an independent reading of the 30/360 rules, over random
pairs of times, in the local time of TZ (set by the caller)."""
import random
import subprocess
import sys
import time


def parts(t):
    tm = time.localtime(t)
    return tm.tm_mday, tm.tm_mon, tm.tm_year


def days360(start, end, european):
    d1, m1, y1 = parts(start)
    d2, m2, y2 = parts(end)
    if european:
        d1 = min(d1, 30) if d1 == 31 else d1
        d2 = 30 if d2 == 31 else d2
    else:
        nd, nm, _ = parts(start + 86400)
        if (nd, nm) == (1, 3):
            d1 = 30
        elif d1 == 31:
            d1 = 30
        if d2 == 31:
            if d1 >= 30:
                d2 = 30
            else:
                d2 = 1
                m2 += 1
                if m2 > 12:
                    m2, y2 = 1, y2 + 1
    return ((y2 - y1) * 12 - m1 + m2) * 30 - d1 + d2


def main():
    rng = random.Random(360)
    pairs = []
    for i in range(100000):
        a = rng.randint(-2_000_000_000, 4_000_000_000)
        # Many pairs near month ends and within a few years of each other.
        b = a + rng.randint(-3 * 366 * 86400, 3 * 366 * 86400) if i % 2 else \
            rng.randint(-2_000_000_000, 4_000_000_000)
        pairs.append((a, b))
    text = "".join(f"{a} {b}\n" for a, b in pairs)
    out = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True,
                         check=True, timeout=120).stdout.split("\n")
    bad = 0
    for (a, b), line in zip(pairs, out):
        want = f"{days360(a, b, False)} {days360(a, b, True)}"
        if line != want:
            bad += 1
            if bad <= 10:
                print(f"{a} {b}: got {line}, want {want}")
    if len([l for l in out if l]) != len(pairs):
        print("missing lines")
        return 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
