#!/usr/bin/env python3
"""Reads a captured router link: the child's side ("Normal", its zero, the
framed packets 2 and 6, then the protected stream) and the root's side (the
framed packets 5 and 7, then the protected stream). With the session key the
authentication server logged it decrypts both directions as the link does
(one Blowfish-CFB stream per direction that starts with the encrypted block
of packet 6 or 7, a SHA-1 digest after each frame of FRAME bytes), checks
every digest and walks the router frames, which begin 3B 2D 29 29.

usage: router_link_capture_check.py PAYLOADS KEYLOG FRAME
PAYLOADS holds lines "> hex" (child to root) and "< hex" (root to child).
"""
import hashlib
import struct
import sys

from cryptography.hazmat.primitives.ciphers import Cipher

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
    from cryptography.hazmat.decrepit.ciphers.modes import CFB
except ImportError:  # older python3-cryptography
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
    from cryptography.hazmat.primitives.ciphers.modes import CFB

DIGEST = 20
SIGN = bytes.fromhex("3b2d2929")


def fail(text):
    sys.exit("capture check: " + text)


def framed(data, at, what):
    if len(data) < at + 4:
        fail(what + ": no length")
    (n,) = struct.unpack_from("<I", data, at)
    if n > 8192 or len(data) < at + 4 + n:
        fail(what + ": bad length %d" % n)
    return data[at + 4:at + 4 + n], at + 4 + n


def encrypted_block(body, what):
    (n,) = struct.unpack_from("<I", body, 0)
    if n + 4 != len(body):
        fail(what + ": the block's length %d does not fill the packet (%d)" % (n, len(body)))
    return body[4:]


def read_stream(stream, decryptor, frame, what):
    """The plaintext of a protected stream; every digest checked."""
    plain, at, frames = b"", 0, 0
    while at < len(stream):
        piece = stream[at:at + frame]
        at += len(piece)
        text = decryptor.update(piece)
        plain += text
        if len(piece) == frame:
            digest = stream[at:at + DIGEST]
            at += DIGEST
            if len(digest) < DIGEST:
                break  # the capture ended inside a digest
            if hashlib.sha1(text).digest() != digest:
                fail(what + ": digest %d does not match" % (frames + 1))
            frames += 1
    return plain, frames


def walk_frames(plain, what):
    at, count = 0, 0
    while at + 20 <= len(plain):
        if plain[at:at + 4] != SIGN:
            fail(what + ": no frame header at %d" % at)
        (size,) = struct.unpack_from("<I", plain, at + 8)
        at += 20 + size
        count += 1
    if count == 0:
        fail(what + ": no router frame")
    return count


def main():
    up, down = b"", b""
    for line in open(sys.argv[1]):
        parts = line.split()
        if len(parts) != 2:
            continue
        if parts[0] == ">":
            up += bytes.fromhex(parts[1])
        elif parts[0] == "<":
            down += bytes.fromhex(parts[1])
    fields = {}
    for line in open(sys.argv[2]):
        if line.startswith("SESSION "):
            fields = dict(item.split("=", 1) for item in line.split()[1:])
    if "key" not in fields:
        fail("no session key in the key log")
    key, iv = bytes.fromhex(fields["key"]), bytes.fromhex(fields["iv"])
    frame = int(sys.argv[3])

    if not up.startswith(b"Normal\0"):
        fail("the child's side does not start with \"Normal\" and its zero")
    _, at = framed(up, 7, "packet 2")
    p6, at = framed(up, at, "packet 6")
    p5, back = framed(down, 0, "packet 5")
    p7, back = framed(down, back, "packet 7")

    results, total = [], 0
    for what, block, stream in (("child to root", encrypted_block(p6, "packet 6"), up[at:]),
                                ("root to child", encrypted_block(p7, "packet 7"), down[back:])):
        decryptor = Cipher(Blowfish(key), CFB(iv)).decryptor()
        inner = decryptor.update(block)
        if what == "root to child" and fields.get("initiator", "").encode() not in inner:
            fail("packet 7 does not name the initiator")
        plain, digests = read_stream(stream, decryptor, frame, what)
        if digests == 0:
            fail(what + ": no complete frame, so no digest to check")
        results.append("%s: %d protected bytes, %d digests, %d router frames" %
                       (what, len(stream), digests, walk_frames(plain, what)))
    print("\n".join(results))


main()
