#!/usr/bin/env python3
"""Sums the money rows a test wrote with decimal arithmetic by the money
document's rules and compares them with the document's totals, digit for
digit. Prints "totals agree" or each difference."""
import sys
from decimal import Decimal

RULED = ["money_amount", "money_free", "money_old", "money_blocked", "pledge_amount",
         "pledge_free", "pledge_old", "pledge_blocked", "vm_reserve", "money_pledge_amount"]
ALWAYS = ["vm_intercl", "balance_money"]


def main(path):
    statuses, fields, rows, firm_totals, grand = {}, [], [], {}, None
    with open(path) as f:
        for line in f:
            parts = line.split()
            kind, rest = parts[0], parts[1:]
            if kind == "statuses":
                statuses = {k: int(v) for k, v in (p.split("=") for p in rest)}
            elif kind == "fields":
                fields = rest
            else:
                values = dict(zip(fields, (Decimal(v) for v in rest[1:])))
                if kind == "row":
                    rows.append((rest[0], values))
                elif kind == "firm_total":
                    firm_totals[rest[0]] = values
                else:
                    grand = values
    errors = []
    firm_sums = {firm: {f: Decimal("0.00") for f in fields} for firm in firm_totals}
    grand_sum = {f: Decimal("0.00") for f in RULED + ALWAYS}
    for code, values in rows:
        firm = code[:4]
        if len(code) > 4:
            if firm not in firm_sums:
                errors.append("no total for firm %s" % firm)
                continue
            for f in fields:
                firm_sums[firm][f] += values[f]
        else:
            negative_only = statuses.get(firm + "000", 0) & 3 != 0
            for f in RULED:
                if not negative_only or values[f] < 0:
                    grand_sum[f] += values[f]
            for f in ALWAYS:
                grand_sum[f] += values[f]
    for firm, total in firm_totals.items():
        for f in fields:
            if str(total[f]) != str(firm_sums[firm][f].quantize(Decimal("0.01"))):
                errors.append("%s %s: %s, expected %s" % (firm, f, total[f], firm_sums[firm][f]))
    for f in RULED + ALWAYS:
        if str(grand[f]) != str(grand_sum[f].quantize(Decimal("0.01"))):
            errors.append("Summa %s: %s, expected %s" % (f, grand[f], grand_sum[f]))
    print("\n".join(errors) if errors else "totals agree")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
