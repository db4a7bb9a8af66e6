#!/usr/bin/env python3
"""Reads the bytes a link sent: removes the digest after each frame, decrypts
the payload as one Blowfish-CFB stream, checks every digest against SHA-1 of
its frame's plaintext and compares the plaintext with the expected one.

usage: link_stream_check.py WIRE PLAIN KEYHEX IVHEX FRAME_SIZE
"""
import hashlib
import sys

try:
    from cryptography.hazmat.decrepit.ciphers.algorithms import Blowfish
except ImportError:  # older python3-cryptography
    from cryptography.hazmat.primitives.ciphers.algorithms import Blowfish
from cryptography.hazmat.primitives.ciphers import Cipher, modes

DIGEST = 20


def main():
    wire = open(sys.argv[1], "rb").read()
    expected = open(sys.argv[2], "rb").read()
    key = bytes.fromhex(sys.argv[3])
    iv = bytes.fromhex(sys.argv[4])
    frame = int(sys.argv[5])

    frames, digests = [], []
    at = 0
    while at < len(wire):
        piece = wire[at:at + frame]
        frames.append(piece)
        at += len(piece)
        if len(piece) == frame:
            digest = wire[at:at + DIGEST]
            if len(digest) != DIGEST:
                sys.exit("frame %d has no complete digest" % len(frames))
            digests.append(digest)
            at += DIGEST

    decryptor = Cipher(Blowfish(key), modes.CFB(iv)).decryptor()
    plain = decryptor.update(b"".join(frames)) + decryptor.finalize()
    if plain != expected:
        sys.exit("decrypted payload differs from the messages sent")
    for i, digest in enumerate(digests):
        frame_plain = plain[i * frame:(i + 1) * frame]
        if hashlib.sha1(frame_plain).digest() != digest:
            sys.exit("digest of frame %d is not SHA-1 of its plaintext" % i)
    print("ok: %d payload bytes, %d digests" % (len(plain), len(digests)))


if __name__ == "__main__":
    main()
