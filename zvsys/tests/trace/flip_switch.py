#!/usr/bin/env python3
"""Flips one trace switch of a running program from outside.

    flip_switch.py PID TRACE_INI CATEGORY KEY SECTION STATE

Finds the program's trace region from its process id and the path of its
trace ini, walks the entries to the one with the given category, key (a
format text or a severity word) and log section, and stores STATE (0 or 1)
into it. Exit status: 0 done, 2 no such entry, 3 no such region.

Everything here comes from the region's published name and layout, not from
the library's code: the name is "ZvTrace_Shmem_3_<hash>_<pid>", where <hash>
is MurmurHash64A (seed 0xA1AC311A) over the absolute path in upper case, in
lower-case hexadecimal. When another user holds that name, the program makes
its region under the name followed by "." and eight hexadecimal digits;
only regions owned by this user are opened. The region is 131,072 bytes: a 32-bit lock, then
entries (state, severity, three rooms, three zero-terminated texts padded to
their rooms) up to the state -2.
"""
import mmap
import os
import struct
import sys

MASK = (1 << 64) - 1
REGION_SIZE = 131072


def murmur64a(data, seed):
    m, r = 0xC6A4A7935BD1E995, 47
    h = (seed ^ (len(data) * m)) & MASK
    blocks = len(data) // 8
    for i in range(blocks):
        k = struct.unpack_from("<Q", data, 8 * i)[0]
        k = (k * m) & MASK
        k ^= k >> r
        k = (k * m) & MASK
        h ^= k
        h = (h * m) & MASK
    tail = data[8 * blocks:]
    if tail:
        for i, byte in enumerate(tail):
            h ^= byte << (8 * i)
        h = (h * m) & MASK
    h ^= h >> r
    h = (h * m) & MASK
    h ^= h >> r
    return h


def region_name(ini_path, pid):
    full = os.path.normpath(os.path.abspath(ini_path)).encode().upper()
    return "ZvTrace_Shmem_3_%x_%d" % (murmur64a(full, 0xA1AC311A), pid)


def open_region(ini_path, pid):
    """The descriptor of the program's region, or None."""
    name = region_name(ini_path, pid)
    candidates = [name] + sorted(
        entry for entry in os.listdir("/dev/shm")
        if entry.startswith(name + ".") and len(entry) == len(name) + 9
        and all(c in "0123456789abcdef" for c in entry[len(name) + 1:]))
    for entry in candidates:
        try:
            fd = os.open("/dev/shm/" + entry, os.O_RDWR | os.O_NOFOLLOW)
        except OSError:
            continue
        st = os.fstat(fd)
        if st.st_uid == os.geteuid() and st.st_size >= REGION_SIZE:
            return fd
        os.close(fd)
    return None


def text(region, at, room):
    raw = region[at:at + room]
    return raw[:raw.index(b"\0")].decode()


def main():
    pid, ini, category, key, section, state = sys.argv[1:7]
    fd = open_region(ini, int(pid))
    if fd is None:
        return 3
    with mmap.mmap(fd, REGION_SIZE) as region:
        os.close(fd)
        at = 4
        while True:
            entry_state, _, room1, room2, room3 = struct.unpack_from("<iiIII", region, at)
            if entry_state == -2:
                return 2
            texts = at + 20
            if (text(region, texts, room1) == category
                    and text(region, texts + room1, room2) == key
                    and text(region, texts + room1 + room2, room3) == section):
                struct.pack_into("<i", region, at, int(state))
                return 0
            at = texts + room1 + room2 + room3


if __name__ == "__main__":
    sys.exit(main())
