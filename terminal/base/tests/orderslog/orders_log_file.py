#!/usr/bin/env python3
"""An independent reader and writer of the orders-log cache file, and the
export line, written from the record layout (180-byte records, no header).

  orders_log_file.py read <file>              one line of fields per record
  orders_log_file.py write <file>             writes the three sample records
  orders_log_file.py many <file> <count>      writes <count> records: record i
                                              (from 0) of revision i + 1, order
                                              1001 + i, action i % 4, direction
                                              1 + i % 2 and amount i
  orders_log_file.py export <file> <usd rate> the export text, with the test's
                                              stand-in instrument data
"""
import math
import struct
import sys

RECORD = 180
# (name, offset, kind, size)
FIELDS = [
    ("replID", 0, "q", 8), ("replRev", 8, "q", 8), ("replAct", 16, "q", 8),
    ("id_ord", 24, "q", 8), ("client_code", 32, "s", 8), ("moment", 40, "t", 10),
    ("status", 52, "i", 4), ("action", 56, "b", 1), ("isin_id", 60, "i", 4),
    ("dir", 64, "b", 1), ("price", 65, "d", 11), ("amount", 76, "i", 4),
    ("amount_rest", 80, "i", 4), ("comment", 84, "s", 21), ("ext_id", 108, "i", 4),
    ("login_from", 112, "s", 21), ("broker_to", 133, "s", 8),
    ("broker_to_vqn", 141, "s", 8), ("date_exp", 150, "t", 10),
    ("broker_from_vqn", 160, "s", 8), ("deal_price", 168, "d", 11),
]


def read_decimal(b):
    scale = b[0] if b[0] < 128 else b[0] - 256
    precision = b[1]
    size = precision // 2 + (1 if (precision | scale) & 1 else 0)
    data = b[2:2 + size]
    negative = data[0] & 0x80
    n = 0
    for i, byte in enumerate(data):
        n = n * 100 + ((byte & 0x7F) if i == 0 else byte)
    frac_bytes = (scale + 1) // 2
    value = n / (100 ** frac_bytes)
    return -value if negative else value


def write_decimal(x):
    # precision 16, scale 5: 9 data bytes, 3 of them after the point
    n = int(round(abs(x) * 10 ** 6))
    data = []
    for _ in range(9):
        data.append(n % 100)
        n //= 100
    data.reverse()
    if x < 0:
        data[0] |= 0x80
    return bytes([5, 16] + data)


def read_time(b):
    year, = struct.unpack_from("<H", b, 0)
    ms, = struct.unpack_from("<H", b, 8)
    return (year, b[2], b[3], b[4], b[5], b[6], ms)


def write_time(t):
    year, month, day, hour, minute, second, ms = t
    return struct.pack("<HBBBBBBH", year, month, day, hour, minute, second, 0, ms)


def text(b):
    return b.split(b"\0", 1)[0]


def decode(rec):
    out = {}
    for name, off, kind, size in FIELDS:
        b = rec[off:off + size]
        if kind in "qib":
            out[name], = struct.unpack_from("<" + kind, b, 0)
        elif kind == "s":
            out[name] = text(b)
        elif kind == "t":
            out[name] = read_time(b)
        else:
            out[name] = read_decimal(b)
    return out


def encode(values):
    rec = bytearray(RECORD)
    for name, off, kind, size in FIELDS:
        v = values[name]
        if kind in "qib":
            struct.pack_into("<" + kind, rec, off, v)
        elif kind == "s":
            assert len(v) < size
            rec[off:off + len(v)] = v
        elif kind == "t":
            rec[off:off + 10] = write_time(v)
        else:
            rec[off:off + 11] = write_decimal(v)
    return bytes(rec)


def records(path):
    data = open(path, "rb").read()
    return [data[i:i + RECORD] for i in range(0, len(data) - RECORD + 1, RECORD)]


def show(v):
    if isinstance(v, bytes):
        return v.decode("cp1251")
    if isinstance(v, float):
        return "%.5f" % v
    if isinstance(v, tuple):
        return "%04d-%02d-%02d %02d:%02d:%02d.%03d" % v
    return str(v)


SAMPLES = [
    dict(replID=11, replRev=101, replAct=0, id_ord=5000000001, client_code=b"AB12345",
         moment=(2026, 12, 16, 10, 5, 7, 123), status=0x4, action=1, isin_id=77, dir=1,
         price=1234.56789, amount=10, amount_rest=7, comment="Ком".encode("cp1251") + b"1",
         ext_id=-3, login_from=b"login1", broker_to=b"AB00", broker_to_vqn=b"VQN1",
         date_exp=(2027, 3, 1, 0, 0, 0, 0), broker_from_vqn=b"FROM1", deal_price=-0.5),
    dict(replID=12, replRev=105, replAct=1, id_ord=-9, client_code=b"ZZ00001",
         moment=(1970, 1, 1, 3, 0, 0, 0), status=0, action=2, isin_id=6, dir=2,
         price=99999.99999, amount=-1, amount_rest=0, comment=b"", ext_id=0,
         login_from=b"x" * 20, broker_to=b"", broker_to_vqn=b"1234567",
         date_exp=(1971, 1, 2, 0, 0, 0, 999), broker_from_vqn=b"7654321", deal_price=0.0),
    dict(replID=13, replRev=106, replAct=0, id_ord=3, client_code=b"AB",
         moment=(1971, 12, 31, 23, 59, 59, 0), status=-1, action=3, isin_id=5, dir=0,
         price=0.00001, amount=2147483647, amount_rest=-2147483648, comment=b"c" * 20,
         ext_id=7, login_from=b"", broker_to=b"ABCD", broker_to_vqn=b"",
         date_exp=(0, 0, 0, 0, 0, 0, 0), broker_from_vqn=b"", deal_price=12.3),
]

# The test's stand-in instrument data, as the C++ test gives it.
FIRM = b"AB01"
PROFIT_DIGITS = 2
SELL = "Прод".encode("cp1251")
ACTIONS = {0: "Уничтожена", 1: "Добавлена", 2: "Сведена"}


def instrument_name(isin):
    return "Си-3.27".encode("cp1251") if isin == 5 else b"I%d" % isin


def price_digits(isin):
    return isin % 4


def contract_value(isin, price, rate):
    if isin == 77:  # a bond-futures contract of the base-bond table
        return price * 0.9
    if rate != 0:
        min_step, step_price = 0.01, 0.5
        return math.floor(price / min_step * step_price * 100 + 0.5) / 100 / rate
    return 0.0


def export_line(r, rate):
    digits = price_digits(r["isin_id"])
    f = []
    f.append(instrument_name(r["isin_id"]))
    f.append(b"%.*f" % (digits, r["price"]))
    f.append(b"%d" % r["amount"])
    f.append(b"%d" % r["amount_rest"])
    f.append(r["client_code"])
    f.append(SELL if r["dir"] == 2 else b"")
    f.append(ACTIONS[r["action"]].encode("cp1251") if r["action"] in ACTIONS else b"")
    m = r["moment"]
    f.append(b"%02d:%02d:%02d" % (m[3], m[4], m[5]) if m[0] > 1970 else b"")
    f.append(b"%d" % r["id_ord"])
    own = r["client_code"][:2] == FIRM[:2] and len(r["client_code"]) >= 2
    f.append(r["login_from"] if own else r["broker_from_vqn"])
    f.append(r["comment"])
    f.append(r["broker_to_vqn"])
    f.append(b"%.*f" % (PROFIT_DIGITS, contract_value(r["isin_id"], r["price"], rate)))
    d = r["date_exp"]
    f.append(b"%04d/%02d/%02d" % (d[0], d[1], d[2]) if d[0] > 1970 else b"")
    f.append(b"%.*f" % (digits, r["deal_price"]))
    return b"\t".join(f) + b"\r\n"


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "read":
        for rec in records(path):
            r = decode(rec)
            print("|".join(show(r[name]) for name, _, _, _ in FIELDS))
    elif command == "write":
        with open(path, "wb") as out:
            for s in SAMPLES:
                out.write(encode(s))
    elif command == "many":
        count = int(sys.argv[3])
        if not 0 <= count <= 10_000_000:
            sys.exit(2)
        base = dict(SAMPLES[0])
        with open(path, "wb") as out:
            for i in range(count):
                base.update(replID=i + 1, replRev=i + 1, id_ord=1001 + i, action=i % 4,
                            dir=1 + i % 2, amount=i)
                out.write(encode(base))
    elif command == "export":
        rate = float(sys.argv[3])
        sys.stdout.buffer.write(b"".join(export_line(decode(rec), rate) for rec in records(path)))
    else:
        sys.exit(2)


main()
