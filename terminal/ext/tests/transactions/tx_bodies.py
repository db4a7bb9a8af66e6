#!/usr/bin/env python3
"""Writes the request bodies of the terminal's transactions from the
transactions' formats and the message library's binary forms, without the
library: one line of hex per input line.

Input lines (a file named on the command line):
    <transaction> <JSON list of the request fields in body order>
with the time stamp, where the format has one, as a list
[year, month, day, hour, minute, second, millisecond].

Forms: c<n> a 32-bit length counting the terminator, the text in CP1251
(one byte a letter), a zero byte (at most n bytes of text); i4 and i8 signed little-endian; t the year in two
bytes, month, day, hour, minute and second in one byte each, the
milliseconds in two bytes.
"""
import json
import re
import struct
import sys

FORMATS = {
    "FutAddOrder": "c4i4c25c3i4i4i4c17c20c20i4i4c8i4i4t",
    "OptAddOrder": "c4i4c25c3i4i4i4c17c20c20i4i4i4c8i4i4t",
    "FutDelOrder": "c4i4i8t",
    "OptDelOrder": "c4i4i8t",
    "FutDelUserOrders": "c4i4i4i4c3c25i4i4c25t",
    "OptDelUserOrders": "c4i4i4i4c3c25i4i4c25t",
    "FutAddMultiLegOrder": "c4i4i4c3i4i4i4c17c17c20i4c20i4i4c8i4i4t",
    "OptChangeExpiration": "c4i4i4i4c3c25i4",
    "FutChangeClientMoney": "c4i4c3c17c17c17c17i4i4c17i4i4i4",
    "FutChangeClientVcb": "c4i4i4c3c25c17c10",
    "FutChangeBFMoney": "c4i4i4c2c17c17",
    "FutChangeBrokerVCB": "c4i4i4c25c10",
    "FutChangeMoney": "c4i4i4c17i4i4",
    "FutExchangeBFMoney": "c4i4i4c2c2c17c17",
    "FutReturnMoney": "c4i4i4c17c200c20c200c20c20c12c8000",
    "OptRecalcCS": "c4i4",
    "FutChangeClientProhibit": "c4i4i4c3c25c25i4i4",
    "OptChangeClientProhibit": "c4i4i4c3c25c25i4i4",
    "FutChangeBFTradeModeProhibition": "c4i4i4i4i8",
    "FutChangeRFOperatorInput": "c4i4",
    "FutChangeBFOperatorInput": "c4i4",
    "OptChangeExpRules": "c4i4i4c25i4i4c17i4c17i4",
    "FutTestFirstConnect": "c4i4c20c20c1c30c90i4",
    "OptTestFirstConnect": "c4i4c20c20c1c30c90i4",
    "FutGetUserProp": "c4i4",
    "FutGetLastVersion": "c4i4",
}


def encode(fmt, fields):
    tokens = re.findall(r"([cit])(\d*)", fmt)
    if len(tokens) != len(fields):
        raise ValueError("%d fields for %d tokens" % (len(fields), len(tokens)))
    out = b""
    for (letter, size), value in zip(tokens, fields):
        if letter == "c":
            text = value.encode("cp1251")
            if len(text) > int(size):
                raise ValueError("text %r longer than c%s" % (value, size))
            out += struct.pack("<I", len(text) + 1) + text + b"\0"
        elif letter == "i":
            out += struct.pack("<i" if size == "4" else "<q", value)
        else:
            year, month, day, hour, minute, second, ms = value
            out += struct.pack("<HBBBBBH", year, month, day, hour, minute, second, ms)
    return out


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line:
                continue
            name, fields = line.split(" ", 1)
            print(encode(FORMATS[name], json.loads(fields)).hex())


if __name__ == "__main__":
    main()
