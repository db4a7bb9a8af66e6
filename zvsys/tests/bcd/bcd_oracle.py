"""Expected results of the decimal operations, computed with Python's decimal
module. Reads one case per line from argv[1] and writes "status text" per line
to argv[2] (text: the canonical value, "NaN" or "UNCHANGED").

Lines:  A|S|M|D|Q mode pa sa a pb sb b pr sr    add, sub, mul, div, remainder
        R mode p s v n                           round in place to n decimals
        P mode p s text                          read text into (p, s)
        F mode p s v decimals                    format with flags 0
"""
import sys
from decimal import (ROUND_CEILING, ROUND_DOWN, ROUND_FLOOR, ROUND_HALF_UP, ROUND_UP, Context,
                     Decimal, InvalidOperation, setcontext)

# Wide enough that every sum, product and quotient step is exact.
C = Context(prec=1200, Emax=10**6, Emin=-10**6, traps=[])
setcontext(C)
MODES = [ROUND_HALF_UP, ROUND_CEILING, ROUND_FLOOR, ROUND_UP, ROUND_DOWN]
ONE = Decimal(1)


def rounding(mode):
    return MODES[mode] if 0 <= mode <= 4 else ROUND_HALF_UP


def canon(x, s):
    if x == 0:
        x = Decimal(0)
    q = x.quantize(ONE.scaleb(-s) if s > 0 else ONE, context=C)
    return format(q, 'f')


def sign_status(x):
    return 4 if x < 0 else 0


def store(x, p, s, mode):
    """The exact value x rounded into the type (p, s)."""
    if x == 0:
        return 2, canon(x, s)
    lim = ONE.scaleb(p - s)
    if abs(x) >= lim:
        return 17, 'NaN'
    q = x.quantize(ONE.scaleb(-s), rounding=rounding(mode), context=C)
    if q == x:
        return sign_status(x), canon(x, s)
    if abs(q) >= lim:
        return 81, 'NaN'
    if q == 0:
        return 66, canon(q, s)
    return (68 if q < 0 else 64), canon(q, s)


def divide(a, b, p, s, mode):
    if b == 0:
        return 17, 'NaN'
    if a == 0:
        return 2, canon(a, s)
    if abs(a) >= ONE.scaleb(p - s) * abs(b):
        return 17, 'NaN'
    num = a.scaleb(s)
    q0 = C.divide_int(num, b)
    r = C.subtract(num, C.multiply(q0, b))
    x = q0
    if r != 0:
        # A stand-in with the same rounding: below, at or above the half.
        two = 2 * abs(r)
        f = Decimal('0.25') if two < abs(b) else Decimal('0.5') if two == abs(b) else Decimal('0.75')
        x = q0 - f if (a < 0) != (b < 0) else q0 + f
    return store(x.scaleb(-s), p, s, mode)


def remainder(a, b, sb, p, s, mode):
    if b == 0:
        return 17, 'NaN'
    st, q = divide(a, b, 31, 0, 4)
    if st & 0x10:
        return 17, 'UNCHANGED'
    st, m = store(Decimal(q) * b, 62, sb, 4)
    if st & 0x10:
        return 17, 'UNCHANGED'
    return store(a - Decimal(m), p, s, mode)


def round_in_place(x, p, s, n, mode):
    if x == 0:
        return 2, canon(x, s)
    if n >= s:
        return sign_status(x), canon(x, s)
    neg = x < 0
    if -n >= p - s:
        if (mode == 1 and not neg) or (mode == 2 and neg):
            return 21, 'NaN'
        if mode == 3:
            return 17, 'NaN'
        if mode not in (1, 2, 4) and int(abs(x).scaleb(n + 1)) % 10 >= 5:
            return 17, 'NaN'
        return 66, canon(Decimal(0), s)
    q = x.quantize(ONE.scaleb(-n), rounding=rounding(mode), context=C)
    if q == x:
        return sign_status(x), canon(x, s)
    if abs(q) >= ONE.scaleb(p - s):
        return 81, 'NaN'
    if q == 0:
        return 66, canon(q, s)
    return (68 if q < 0 else 64), canon(q, s)


def parse(text, p, s, mode):
    x = Decimal(text)
    if x.is_nan():
        return 48, 'NaN'
    return store(x, p, s, mode)


def fmt(x, p, s, decimals, mode):
    c = max(s, 0) if decimals < 0 else decimals
    if c == s or (c == 0 and s < 0):
        return 0, canon(x, s)
    if p + c - s <= 0:
        return 14, ''
    if c < s:
        st, text = round_in_place(x, p, s, c, mode)
        if st & 0x10:
            return 14, ''
        x = Decimal(text)
    return 0, canon(x, c)


def main():
    out = []
    with open(sys.argv[1]) as f:
        for line in f:
            w = line.split()
            op, mode = w[0], int(w[1])
            if op in 'ASMDQ':
                pa, sa, a, pb, sb, b, pr, sr = (int(w[2]), int(w[3]), Decimal(w[4]), int(w[5]),
                                                int(w[6]), Decimal(w[7]), int(w[8]), int(w[9]))
                if op == 'A':
                    r = store(a + b, pr, sr, mode)
                elif op == 'S':
                    r = store(a - b, pr, sr, mode)
                elif op == 'M':
                    r = store(a * b, pr, sr, mode)
                elif op == 'D':
                    r = divide(a, b, pr, sr, mode)
                else:
                    r = remainder(a, b, sb, pr, sr, mode)
            elif op == 'R':
                r = round_in_place(Decimal(w[4]), int(w[2]), int(w[3]), int(w[5]), mode)
            elif op == 'P':
                r = parse(w[4], int(w[2]), int(w[3]), mode)
            else:
                r = fmt(Decimal(w[4]), int(w[2]), int(w[3]), int(w[5]), mode)
            out.append('%d %s' % r)
    with open(sys.argv[2], 'w') as f:
        f.write('\n'.join(out) + '\n')


main()
