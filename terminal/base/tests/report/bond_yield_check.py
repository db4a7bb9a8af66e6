#!/usr/bin/env python3
"""The base-bond yield against an independent reading of its formulas: for
random bonds, prices and dates, R(P + C - A) at the yield the terminal's
bisection returns must meet R(coeff x price / lot_volume) within 1e-7.
Times are read in the local time of TZ (set by the caller)."""
import math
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
        d1 = 30 if d1 == 31 else d1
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


def R(v):
    return math.floor(v / 1e-7 + 0.5) * 1e-7


def days(bt, a, b):
    if bt & 0x18:
        return days360(a, b, not (bt & 0x08))
    return int((b - a) / 86400)


def M(bt, r, k):
    return (1 + r / 2) ** (2 * k) if bt & 0x18 else (1 + r) ** k


def value(bond, r):
    bt, yb, t0 = bond["type"], bond["yb"], bond["exp"]
    c = a = 0.0
    for date, amount, coupon in bond["nkd"]:
        if date < t0:
            continue
        if coupon:
            k = days(bt, t0, date) / yb
            if k >= 0:
                c += amount / M(bt, r, k)
        else:
            a = amount
    p = 0.0
    if bt & 0x04:
        for date, amount in bond["nominal"]:
            k = days(bt, t0, date) / yb
            if date >= t0 and k >= 0:
                p += amount / M(bt, r, k)
    else:
        p = bond["face"] / M(bt, r, days(bt, t0, bond["red"]) / yb)
    return R(p + c - a)


def random_bond(rng):
    day = 86400
    exp = rng.randint(1_700_000_000, 1_900_000_000)
    years = rng.randint(1, 12)
    red = exp + years * 365 * day + rng.randint(-40, 40) * day
    bt = rng.choice([0x02, 0x12, 0x0A, 0x1A, 0x06, 0x16, 0x0E])
    face = rng.choice([100.0, 1000.0])
    nkd = []
    step = 182 * day if bt & 0x18 else 365 * day
    t = exp - rng.randint(1, 3) * step  # coupons before the expiration count for nothing
    while t <= red:
        nkd.append((t, round(rng.uniform(1, face * 0.06), 7), 1))
        if rng.random() < 0.3:
            nkd.append((t + rng.randint(0, 20) * day, round(rng.uniform(0, face * 0.03), 7), 0))
        t += step + rng.randint(-3, 3) * day
    nominal = []
    if bt & 0x04:
        n = rng.randint(1, 5)
        for i in range(n):
            nominal.append((exp + (i + 1) * (red - exp) // n, face / n))
    bond = {"type": bt, "yb": rng.choice([360, 365]), "exp": exp, "red": red, "face": face,
            "nkd": nkd, "nominal": nominal, "coeff": round(rng.uniform(0.5, 1.5), 4),
            "lot": rng.choice([1, 10, 1000])}
    # A price whose target some rate in (0, 20) meets.
    target = value(bond, rng.uniform(0.001, 0.4))
    bond["price"] = target * bond["lot"] / bond["coeff"]
    return bond


def line(b):
    out = [f"{b['price']!r} {b['coeff']!r} {b['lot']} {b['exp']} {b['face']!r} {b['red']} "
           f"{b['yb']} {b['type']} {len(b['nkd'])}"]
    out += [f"{d} {a!r} {c}" for d, a, c in b["nkd"]]
    out.append(str(len(b["nominal"])))
    out += [f"{d} {a!r}" for d, a in b["nominal"]]
    return " ".join(out) + "\n"


def main():
    rng = random.Random(107)
    bonds = [random_bond(rng) for _ in range(200)]
    text = "".join(line(b) for b in bonds)
    out = subprocess.run([sys.argv[1]], input=text, capture_output=True, text=True,
                         check=True, timeout=120).stdout.split()
    if len(out) != len(bonds):
        print(f"{len(out)} answers for {len(bonds)} bonds")
        return 1
    bad = 0
    for b, answer in zip(bonds, out):
        target = R(b["coeff"] * b["price"] / b["lot"])
        if answer == "none" or abs(value(b, float(answer)) - target) >= 1e-7:
            bad += 1
            if bad <= 10:
                print(f"type {b['type']:#x}: got {answer}, target {target}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
