#!/usr/bin/env python3
"""The colour arithmetic of the flat controls, written from its rules with
exact fractions: one line per case, "<function> <arguments...> <result>",
for the C++ test to compare with its own results."""

from fractions import Fraction
import math

CHANNELS = [0, 1, 127, 128, 254, 255]
INTS = [-2**31, -2**31 + 1, -255, -7, -5, -2, -1, 0, 1, 2, 3, 5, 7, 10, 135, 255, 2**31 - 1]


def muldiv(a, b, c):
    """a * b / c, halves away from zero; -1 for c = 0 or a result past 32 bits."""
    if c == 0:
        return -1
    q = Fraction(a * b, c)
    r = math.floor(abs(q) + Fraction(1, 2))
    r = r if q >= 0 else -r
    return r if -2**31 <= r <= 2**31 - 1 else -1


def rgb(r, g, b):
    return r | (g << 8) | (b << 16)


def channels(c):
    return [c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF]


def per_channel(fn, *colors):
    return rgb(*[fn(*vals) for vals in zip(*[channels(c) for c in colors])])


def blend(a, b):
    return per_channel(lambda x, y: min(255, muldiv(x, 7, 10) + muldiv(y, 3, 10)), a, b)


def lighten(amount, c):
    return per_channel(lambda x: x + muldiv(255 - x, amount, 255), c)


def shadow(c):
    return per_channel(lambda x: muldiv(x, 135, 255), c)


def darken_dock(c):
    r, g, b = channels(c)
    return rgb(muldiv(r, 7, 10), muldiv(g, 7, 10), muldiv(b + 55, 7, 10))


def hot_face(c):
    return per_channel(lambda x: 255 if x > 224 else x + 30, c)


def main():
    for a in INTS:
        for b in INTS:
            for c in INTS:
                print("MulDiv", a, b, c, muldiv(a, b, c))
    colors = [rgb(x, y, z) for x in CHANNELS for y in CHANNELS for z in CHANNELS]
    for x in CHANNELS:
        for y in CHANNELS:
            a, b = rgb(x, y, x), rgb(y, x, y)
            print("QorBlendColor", a, b, blend(a, b))
    for amount in [0, 1, 120, 127, 128, 254, 255]:
        for c in colors:
            print("LightenColor", amount, c, lighten(amount, c))
    for c in colors:
        print("ShadowColor", c, shadow(c))
        print("DarkenDockColor", c, darken_dock(c))
        print("HotFaceColor", c, hot_face(c))


if __name__ == "__main__":
    main()
