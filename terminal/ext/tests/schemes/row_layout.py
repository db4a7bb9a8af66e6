#!/usr/bin/env python3
"""Row buffers laid out from the type rules alone, for the C++ test to
compare with the record library.

Input (the file named on the command line): for each table a line
"table <scheme>.<table>", then one line "field <name> <type>" per field in
scheme order. Output: per table "<scheme>.<table> <size> <offset> ...".

Rules: i1 i2 i4 i8 take 1, 2, 4, 8 bytes, aligned to 1, 2, 4, 4; c<n> takes
n + 1 bytes, aligned to 1; d<p>.<s> takes p // 2 bytes, one more when p or
s is odd, and 2 more, aligned to 1; t takes 10 bytes, aligned to 2. Each
field starts at the first multiple of its alignment at or after the end of
the previous one; the total is rounded up to the largest alignment."""

import re
import sys


def size_and_alignment(type_text):
    m = re.fullmatch(r"i([1248])", type_text)
    if m:
        n = int(m.group(1))
        return n, min(n, 4)
    m = re.fullmatch(r"c(\d+)", type_text)
    if m:
        return int(m.group(1)) + 1, 1
    m = re.fullmatch(r"d(\d+)\.(\d+)", type_text)
    if m:
        p, s = int(m.group(1)), int(m.group(2))
        return p // 2 + (1 if p % 2 or s % 2 else 0) + 2, 1
    if type_text == "t":
        return 10, 2
    raise ValueError("no rule for the type " + type_text)


def layout(types):
    offsets, end, largest = [], 0, 1
    for t in types:
        size, align = size_and_alignment(t)
        start = (end + align - 1) // align * align
        offsets.append(start)
        end = start + size
        largest = max(largest, align)
    return (end + largest - 1) // largest * largest, offsets


def main():
    tables = []
    with open(sys.argv[1], encoding="ascii") as f:
        for line in f:
            words = line.split()
            if words[0] == "table":
                tables.append((words[1], []))
            elif words[0] == "field":
                tables[-1][1].append(words[2])
    for name, types in tables:
        size, offsets = layout(types)
        print(name, size, *offsets)


if __name__ == "__main__":
    main()
