#!/usr/bin/env python3
"""Writes the scrambled form of local passwords, as the router's password
store reads it, written apart from the router's code.

usage: scramble_password.py KEYHEX INPUT OUTPUT [--bad-crc]
INPUT holds one password per line, hexadecimal-encoded; OUTPUT receives one
scrambled value per line (upper- or lower-case digits at random)."""
import os
import random
import sys
import zlib


def scramble(password: bytes, key: bytes, bad_crc: bool) -> str:
    mask = random.randrange(256)
    head = bytes([mask]) + os.urandom(3)
    body = bytearray(len(password).to_bytes(4, "little") + password)
    for k in range(len(body)):
        body[k] ^= key[k % 6] ^ mask
    tail = os.urandom(random.randrange(1, 9))
    crc = zlib.crc32(bytes(body)) & 0xFFFFFFFF
    if bad_crc:
        crc ^= 1
    block = head + bytes(body) + tail + crc.to_bytes(4, "little")
    text = block.hex()
    return text.upper() if random.random() < 0.5 else text


def main() -> int:
    key = bytes.fromhex(sys.argv[1])
    assert len(key) == 6
    bad_crc = "--bad-crc" in sys.argv[4:]
    with open(sys.argv[2]) as source, open(sys.argv[3], "w") as target:
        for line in source:
            line = line.strip()
            if line:
                target.write(scramble(bytes.fromhex(line), key, bad_crc) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
