#!/usr/bin/env python3
# An instrument's price limit computed independently: each line of standard
# input holds is_limited, roundto and min_step, last_cl_quote, limit_up,
# limit_down (the doubles in float.hex form); each output line the lower
# and the upper limit in float.hex form.
import math
import sys


def limit(is_limited, roundto, min_step, last, up, down, upper):
    if not is_limited:
        return 1e15 if upper else -1e15
    roundto = max(0, min(roundto, 15))
    unit = math.pow(10.0, -roundto)
    scale = math.pow(10.0, roundto)
    step = min_step if min_step >= unit else unit
    m = last + up if upper else last - down
    if step != 0:
        if upper:
            m = math.floor(m / step + 1e-6) * step
        else:
            m = math.ceil(m / step - 1e-6) * step
    return math.ceil(scale * m - 1e-6) / scale


for line in sys.stdin:
    f = line.split()
    if len(f) != 6:
        continue
    args = (int(f[0]), int(f[1])) + tuple(float.fromhex(x) for x in f[2:])
    print(limit(*args, False).hex(), limit(*args, True).hex())
