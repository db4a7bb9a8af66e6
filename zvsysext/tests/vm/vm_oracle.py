"""Expected results of the expression machine's operations on numbers.
Reads one case per line from argv[1] and writes one result per line to
argv[2].

Case:    OP LK LV RK RV   OP one of ADD SUB MUL DIV BAND EQ NE GE GT LE LT;
                          kinds 1 INT32, 2 INT64, 3 UINT32, 4 UINT64,
                          5 DOUBLE; integers in decimal, doubles as the 16 hex
                          digits of their bits
Result:  K V              the result's kind and value (a double as its bits,
                          "nan" for any NaN), or E CODE for an error
"""
import struct
import sys

I32, I64, U32, U64, DBL = 1, 2, 3, 4, 5
# Rows: left kind, columns: right kind (INT32, INT64, UINT32, UINT64, DOUBLE).
ORDER = [I32, I64, U32, U64, DBL]
COMMON = [
    [I32, I64, I64, U64, DBL],
    [I64, I64, I64, U64, DBL],
    [U32, I64, U32, U64, DBL],
    [U64, U64, U64, U64, DBL],
    [DBL, DBL, DBL, DBL, DBL],
]
VAR_ZERO, NOT_ALLOWED = 0xD009, 0xD008
WIDTH = {I32: 32, U32: 32, I64: 64, U64: 64}
SIGNED = {I32: True, I64: True, U32: False, U64: False}


def bits_to_double(text):
    return struct.unpack('<d', struct.pack('<Q', int(text, 16)))[0]


def double_text(x):
    if x != x:
        return 'nan'
    return '%016x' % struct.unpack('<Q', struct.pack('<d', x))[0]


def signed(v, w):
    v &= (1 << w) - 1
    return v - (1 << w) if v >> (w - 1) else v


def convert(kind, value, common):
    """The operand's value in the common kind."""
    if common == DBL:
        if kind == DBL:
            return value
        if kind in (I64, U64):
            return float(signed(value, 64))
        return float(value)
    w = WIDTH[common]
    return value & ((1 << w) - 1)  # two's-complement bits; an INT32 sign-extends


def int_op(op, a, b, kind):
    w = WIDTH[kind]
    mask = (1 << w) - 1
    if op == 'ADD':
        return (a + b) & mask
    if op == 'SUB':
        return (a - b) & mask
    if op == 'MUL':
        return (a * b) & mask
    if op == 'BAND':
        if b == 0:
            raise ValueError(VAR_ZERO)
        return a & b
    if b == 0:
        raise ValueError(VAR_ZERO)
    if SIGNED[kind]:
        x, y = signed(a, w), signed(b, w)
        q = abs(x) // abs(y)
        if (x < 0) != (y < 0):
            q = -q
        return q & mask
    return a // b


def dbl_op(op, a, b):
    if op == 'ADD':
        return a + b
    if op == 'SUB':
        return a - b
    if op == 'MUL':
        return a * b
    if op == 'BAND':
        raise ValueError(NOT_ALLOWED)
    if b == 0.0:
        raise ValueError(VAR_ZERO)
    try:
        return a / b
    except (OverflowError, ZeroDivisionError):
        return float('nan')


def compare(op, a, b):
    neg = {'NE': 'EQ', 'LT': 'GE', 'LE': 'GT'}
    base = neg.get(op, op)
    if base == 'EQ':
        r = a == b
    elif base == 'GE':
        r = a >= b
    else:
        r = a > b
    return (not r) if op in neg else r


def run(line):
    op, lk, lv, rk, rv = line.split()
    lk, rk = int(lk), int(rk)
    lv = bits_to_double(lv) if lk == DBL else int(lv)
    rv = bits_to_double(rv) if rk == DBL else int(rv)
    common = COMMON[ORDER.index(lk)][ORDER.index(rk)]
    a, b = convert(lk, lv, common), convert(rk, rv, common)
    if op in ('EQ', 'NE', 'GE', 'GT', 'LE', 'LT'):
        if common != DBL and SIGNED[common]:
            a, b = signed(a, WIDTH[common]), signed(b, WIDTH[common])
        return '3 %d' % (1 if compare(op, a, b) else 0)
    try:
        if common == DBL:
            return '5 ' + double_text(dbl_op(op, a, b))
        r = int_op(op, a, b, common)
    except ValueError as e:
        return 'E %d' % e.args[0]
    return '%d %d' % (common, signed(r, WIDTH[common]) if SIGNED[common] else r)


def main():
    with open(sys.argv[1]) as src, open(sys.argv[2], 'w') as out:
        for line in src:
            out.write(run(line) + '\n')


main()
