#!/usr/bin/python3
"""Compiled access-control-list blocks as a program outside the library
reads and writes them, with python3-snappy for the raw snappy bodies.

  acl_blocks.py decode BLOCK TEXT     users and rights of a block into TEXT
  acl_blocks.py encode TEXT VER BLOCK a block of version 2 or 3 from TEXT

TEXT has one line per user: the user name, then a tab before each right.
"""
import struct
import sys

import snappy


def u4(data, pos):
    return struct.unpack_from('<I', data, pos)[0], pos + 4


def u2(data, pos):
    return struct.unpack_from('<H', data, pos)[0], pos + 2


def text(data, pos):
    length, pos = u4(data, pos)
    assert length >= 1 and data[pos + length - 1] == 0
    return data[pos:pos + length - 1], pos + length


def put_text(out, name):
    out += struct.pack('<I', len(name) + 1) + name + b'\0'


def decode(block_path, text_path):
    data = open(block_path, 'rb').read()
    version, pos = u4(data, 0)
    signature, pos = text(data, pos)
    flag, pos = u4(data, pos)
    assert version == 3 and signature == b':-/' and flag == 1
    body_size, pos = u4(data, pos)
    compressed_size, pos = u4(data, pos)
    length, pos = u4(data, pos)
    assert length == compressed_size
    body = snappy.uncompress(data[pos:pos + length])
    assert len(body) == body_size
    count, pos = u4(body, 0)
    table = []
    for _ in range(count):
        name, pos = text(body, pos)
        table.append(name)
    users, pos = u4(body, pos)
    with open(text_path, 'wb') as out:
        for _ in range(users):
            name, pos = text(body, pos)
            k, pos = u2(body, pos)
            rights = []
            for _ in range(k):
                first, pos = u2(body, pos)
                index = first
                if first & 0x8000:
                    second, pos = u2(body, pos)
                    index = (first & 0x7FFF) | (second << 15)
                rights.append(table[index])
            out.write(b'\t'.join([name] + rights) + b'\n')


def encode(text_path, version, block_path):
    users = []
    for line in open(text_path, 'rb').read().split(b'\n'):
        if line:
            fields = line.split(b'\t')
            users.append((fields[0], fields[1:]))
    body = bytearray()
    if version == 2:
        body += struct.pack('<I', len(users))
        for name, rights in users:
            put_text(body, name)
            body += struct.pack('<I', len(rights))
            for right in rights:
                put_text(body, right)
    else:
        table = sorted({r for _, rights in users for r in rights})
        number = {name: i for i, name in enumerate(table)}
        body += struct.pack('<I', len(table))
        for name in table:
            put_text(body, name)
        body += struct.pack('<I', len(users))
        for name, rights in users:
            put_text(body, name)
            body += struct.pack('<H', len(rights))
            for right in rights:
                i = number[right]
                if i < 0x8000:
                    body += struct.pack('<H', i)
                else:
                    body += struct.pack('<HH', (i & 0x7FFF) | 0x8000, i >> 15)
    compressed = snappy.compress(bytes(body))
    block = bytearray(struct.pack('<I', version))
    put_text(block, b':-/')
    block += struct.pack('<IIII', 1, len(body), len(compressed), len(compressed))
    block += compressed
    open(block_path, 'wb').write(block)


if __name__ == '__main__':
    if sys.argv[1] == 'decode':
        decode(sys.argv[2], sys.argv[3])
    else:
        encode(sys.argv[2], int(sys.argv[3]), sys.argv[4])
