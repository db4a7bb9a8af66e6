#!/usr/bin/env python3
"""Splits a protocol file at its zero bytes: one piece per line, in hex.

The last zero byte ends the last piece; bytes after it (a piece without its
zero) are printed after a line "TAIL"."""
import sys

data = open(sys.argv[1], "rb").read()
pieces = data.split(b"\0")
for piece in pieces[:-1]:
    print(piece.hex())
if pieces[-1]:
    print("TAIL")
    print(pieces[-1].hex())
