#!/usr/bin/env python3
"""The base-bond yield of one contract checked against the rows the
replication probe printed (zvrepl_probe --fields): the contract's first
fut_bond_isin row whose bond has bit 0x02, that bond's registry, accrued
interest and nominal rows, and the contract's d_exp and lot_volume of the
session. R(P + C - A) at the terminal's yield must meet
R(coeff x price / lot_volume) within 1e-7, by the formulas of
bond_yield_check.py.

    base_bond_rows.py <bond_yield_check.py> <contents rows> <reference rows>
                      <sess_id> <isin_id> <price> <yield in percent>

Prints "bond_id=<id>" and exits 0 when the yield fits, else says why.
Times are read in the local time of TZ, as the terminal reads them."""
import importlib.util
import re
import sys
import time

ROW = re.compile(r"^row (\d+) (-?\d+) (-?\d+)")
FIELD = re.compile(r" ([A-Za-z_][A-Za-z0-9_]*)=")
# The tables of the FutInfo scheme, by their place in it.
REGISTRY, ISIN, NKD, NOMINAL = 8, 9, 10, 11


def rows(path, table):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if not m or int(m.group(1)) != table:
                continue
            marks = list(FIELD.finditer(line, m.end()))
            fields = {}
            for i, mark in enumerate(marks):
                end = marks[i + 1].start() if i + 1 < len(marks) else len(line.rstrip("\n"))
                fields[mark.group(1)] = line[mark.end():end]
            if fields.get("replAct", "0") == "0":
                out.append(fields)
    return out


def moment(text):
    m = re.match(r"(\d{4})\D(\d{1,2})\D(\d{1,2})\D(\d{1,2})\D(\d{1,2})\D(\d{1,2})", text)
    if not m:
        raise ValueError("not a time: " + text)
    y, mo, d, h, mi, s = (int(g) for g in m.groups())
    return int(time.mktime((y, mo, d, h, mi, s, 0, 0, -1)))


def main():
    check_path, contents, reference, sess_id, isin_id, price, shown = sys.argv[1:8]
    spec = importlib.util.spec_from_file_location("bond_yield_check", check_path)
    check = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(check)
    instrument = next(r for r in rows(contents, 0)
                      if r["sess_id"] == sess_id and r["isin_id"] == isin_id)
    registry = {r["bond_id"]: r for r in rows(reference, REGISTRY)}
    listed = [r for r in rows(reference, ISIN) if r["isin_id"] == isin_id]
    bond_row = next(r for r in listed
                    if r["bond_id"] in registry and int(registry[r["bond_id"]]["bond_type"]) & 2)
    bond_id = bond_row["bond_id"]
    reg = registry[bond_id]
    bond = {
        "type": int(reg["bond_type"]), "yb": int(reg["year_base"]),
        "exp": moment(instrument["d_exp"]), "red": moment(reg["date_redempt"]),
        "face": float(reg["nominal"]),
        "nkd": [(moment(r["date"]), float(r["nkd"]), int(r["is_cupon"]))
                for r in rows(reference, NKD) if r["bond_id"] == bond_id],
        "nominal": [(moment(r["date"]), float(r["nominal"]))
                    for r in rows(reference, NOMINAL) if r["bond_id"] == bond_id],
    }
    coeff, lot = float(bond_row["coeff_conversion"]), int(instrument["lot_volume"])
    target = check.R(coeff * float(price) / lot)
    value = check.value(bond, float(shown) / 100)
    print(f"bond_id={bond_id}")
    if abs(value - target) >= 1e-7:
        print(f"R(P + C - A) at {shown}% is {value!r}, the target {target!r}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
