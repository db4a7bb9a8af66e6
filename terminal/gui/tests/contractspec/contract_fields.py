#!/usr/bin/env python3
"""What the contract specification shows for one instrument, worked out
independently from the rows the replication probe printed (zvrepl_probe
--fields): the fut_sess_contents rows of the session and the fut_vcb rows.

    contract_fields.py <contents rows> <reference rows> <sess_id> <isin_id>

Prints one "<control>=<text>" line per field; a text "#<n>" stands for
string n of the resource table; "label<id>=0|1" tells whether a label is
enabled.
"""
import math
import re
import sys

ROW = re.compile(r"^row (\d+) (-?\d+) (-?\d+)")
FIELD = re.compile(r" ([A-Za-z_][A-Za-z0-9_]*)=")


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
            out.append(fields)
    return out


def num(text):
    return 0.0 if text in ("", "null") else float(text)


def triads(text):
    text = text.replace(" ", "")
    point = text.find(".")
    length = len(text) if point < 0 else point
    result = text[: length % 3]
    for i in range(length % 3, length, 3):
        if result:
            result += " "
        result += text[i : i + 3]
    return result + text[length:]


def fixed(x, decimals):
    return "%.*f" % (decimals, x)


def date(text):
    # The probe prints the date's calendar fields, year first.
    m = re.match(r"(\d{4})\D(\d{1,2})\D(\d{1,2})", text or "")
    if not m or int(m.group(1)) < 1970:
        return ""
    return "%02d/%02d/%02d" % (int(m.group(3)), int(m.group(2)), int(m.group(1)) % 100)


def limit(r, upper):
    decimals = max(0, min(15, int(num(r["roundto"]))))
    scale = 10.0 ** decimals
    step = max(num(r["min_step"]), 1.0 / scale)
    if upper:
        m = num(r["last_cl_quote"]) + num(r["limit_up"])
        m = math.floor(m / step + 1e-6) * step
    else:
        m = num(r["last_cl_quote"]) - num(r["limit_down"])
        m = math.ceil(m / step - 1e-6) * step
    return math.ceil(scale * m - 1e-6) / scale


def main():
    contents_path, reference_path, sess_id, isin_id = sys.argv[1:5]
    session = [r for r in rows(contents_path, 0) if r["sess_id"] == sess_id and r["replAct"] == "0"]
    by_id = {r["isin_id"]: r for r in session}
    c = by_id[isin_id]
    vcb = next(r for r in rows(reference_path, 1) if r["code_vcb"] == c["code_vcb"])
    decimals = max(0, min(15, int(num(c["roundto"]))))

    def price(x):
        return triads(fixed(x, decimals))

    rate = int(num(vcb["rate_id"])) != 0
    signs = int(num(c["signs"]))
    two_part = signs & 0x100 != 0
    is_percent = int(num(c["is_percent"]))
    out = {
        "590": {"A": "#8160", "D": "#8161", "I": "#8162", "S": "#8163"}.get(vcb["exec_type"], ""),
        "591": vcb["curr"],
        "611": {"F": "#8164", "G": "#8165"}.get(vcb["trade_scheme"], ""),
        "593": "1" if int(num(vcb["exch_pay_scalped"])) else "0",
        "592": fixed(num(c["exch_pay"]), 5),
        "616": fixed(num(c["percent_rate"]), 2) if is_percent in (1, 2) else "",
        "label617": "1" if is_percent else "0",
        "614": {1: "#7001", 2: "#7002"}.get(is_percent, "#7000"),
        "598": c["name"],
        "600": triads("%10d" % int(num(c["lot_volume"]))).rstrip(" "),
        "605": price(num(c["min_step"])),
        "606": triads(fixed(num(c["step_price"]), 5)),
        "label1336": "#7192" if two_part and signs & 0x1000 else "#7190",
        "607": price(limit(c, False)).rstrip(" ") if int(num(c["is_limited"])) else "",
        "608": price(limit(c, True)).rstrip(" ") if int(num(c["is_limited"])) else "",
        "609": triads(fixed(num(c["sell_deposit"]), 2)),
        "610": triads(fixed(num(c["buy_deposit"]), 2)),
        "601": "" if two_part else date(c["d_start"]),
        "602": date(c["d_pg"]),
        "603": price(num(c["last_cl_quote"])),
        "604": "" if two_part else date(c["d_exp"]),
        "618": date(by_id.get(c["isin_id_rd"], {}).get("d_exp")) if two_part else "",
        "619": date(by_id.get(c["isin_id_rb"], {}).get("d_exp")) if two_part else "",
        "label1332": "0" if two_part else "1",
        "label1335": "0" if two_part else "1",
        "label1344": "1" if two_part else "0",
        "label1345": "1" if two_part else "0",
        "710": triads(fixed(num(c["step_price_interclr"]), 5)) if rate else "",
        "711": triads(fixed(num(c["step_price_clr"]), 5)) if rate else "",
        "label1346": "1" if rate else "0",
        "label1347": "1" if rate else "0",
    }
    for key, value in out.items():
        print("%s=%s" % (key, value))


if __name__ == "__main__":
    main()
