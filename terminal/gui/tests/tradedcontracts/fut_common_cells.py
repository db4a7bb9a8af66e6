#!/usr/bin/env python3
"""The traded contracts window's cells worked out from the replication
probe's rows (zvrepl_probe --fields), independently of the terminal.

  fut_common_cells.py <contents> <common> <sess_id> [<info>]

<contents>: the probe's output for VALMO_FUTINFO_REPL (fut_sess_contents);
<common>: its output for VALMO_FUTCOMMON_REPL; <info>: its output for
VALMO_FUTINFO_REPL with the FutInfo scheme (usd_online). Prints one line
per common row of an instrument of the session: its isin_id, then the 21
cells, tab-separated; the two contract values (columns 3 and 5) are left
empty without <info>.
"""
import math
import sys


def rows(path):
    """The fields of each "row" line, a time's second word joined back."""
    out = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line.startswith("row "):
                continue
            words = line.split()
            fields = {}
            last = None
            for word in words[4:]:
                if "=" in word:
                    last, value = word.split("=", 1)
                    fields[last] = value
                elif last is not None:
                    fields[last] += " " + word
            fields["_table"] = words[1]
            out.append(fields)
    return out


def short_date(text):
    # "YYYY/MM/DD hh:mm:ss.mmm" as "%d/%m/%y"; the epoch's is no date.
    day = text.split(" ")[0]
    y, m, d = (int(x) for x in day.replace("-", "/").split("/"))
    if y <= 1970:
        return ""
    return "%02d/%02d/%02d" % (d, m, y % 100)


def usd_rate(path):
    """The live dollar rate: usd_online's row of id 1 (0 without one);
    usd_online is the FutInfo scheme's sixth table."""
    rate = 0.0
    for r in rows(path):
        if r["_table"] == "5" and r.get("id") == "1" and r.get("replAct") == "0":
            rate = float(r["rate"])
    return rate


def contract_value(instrument, price, rate):
    # The money of one contract at the price: whole steps times the step's
    # price, rounded to kopecks, in dollars; 0 without a rate or a step.
    step, step_price = float(instrument["min_step"]), float(instrument["step_price"])
    if rate == 0 or step == 0 or step_price == 0:
        return 0.0
    return math.floor(price / step * step_price * 100 + 0.5) / 100 / rate


def main():
    contents, common, sess = sys.argv[1], sys.argv[2], sys.argv[3]
    rate = usd_rate(sys.argv[4]) if len(sys.argv) > 4 else None
    instruments = {}
    for r in rows(contents):
        if r.get("sess_id") == sess and r.get("short_isin"):
            instruments[r["isin_id"]] = r
    latest = {}
    for r in rows(common):
        if r["_table"] == "0" and r.get("isin_id") in instruments:
            latest[int(r["replID"])] = r
    counts = ["deal_count", "contr_count", "pos", "orders_sell_qty", "orders_sell_amount",
              "orders_buy_qty", "orders_buy_amount"]
    for _, r in sorted(latest.items()):
        i = instruments[r["isin_id"]]
        digits = int(i["roundto"])
        cells = [i["short_isin"], short_date(i["d_exp"])]
        for name in ["best_sell", "best_buy"]:
            price = float(r[name])
            value = "" if rate is None else "%.3f" % contract_value(i, price, rate)
            cells += ["%.*f" % (digits, price), value]
        cells += ["%.*f" % (digits, float(r["price"])), "%.*f" % (digits, float(r["trend"]))]
        cells.append("%d" % int(r["amount"]))
        for name in ["min_price", "max_price", "avr_price", "old_kotir", "cur_kotir"]:
            cells.append("%.*f" % (digits, float(r[name])))
        cells += ["%d" % int(r[name]) for name in counts]
        print("\t".join([r["isin_id"]] + cells))


main()
