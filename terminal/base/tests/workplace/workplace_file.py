#!/usr/bin/env python3
"""A reader and a writer of the workplace file, kept apart from the program's
own code so that each checks the other.

  workplace_file.py dump FILE
      prints "schema N", then one line per entry:
      "entry <key as hex> <class> <fields>", a text field as hex; a
      first-version file's placements come as CFrameProp entries under
      their keys.
  workplace_file.py write FILE SPEC
      writes a schema-2 file from SPEC's lines
      "<frame|open|share> <a|w> <key as hex> <values>": a key (and a share's
      code) as 8-bit text (a) or as wide text (w); frame values are the
      nine integers of a placement, open one integer, share "<a|w> <hex>".

Texts are UTF-8 (the program's ANSI code page by default); wide texts are
UTF-16LE.
"""
import struct
import sys


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.loaded = []  # ("class", name) or ("object", (name, fields))

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise ValueError("file ends at %d, wanted %d bytes" % (self.pos, n))
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def count(self):
        n = self.u16()
        if n == 0xFFFF:
            n = self.u32()
            if n == 0xFFFFFFFF:
                n = self.u64()
        return n

    def length(self):
        n = self.u8()
        if n < 0xFF:
            return n, False
        n = self.u16()
        wide = False
        if n == 0xFFFE:
            wide = True
            n = self.u8()
            if n < 0xFF:
                return n, True
            n = self.u16()
        if n < 0xFFFF:
            return n, wide
        n = self.u32()
        if n < 0xFFFFFFFF:
            return n, wide
        return self.u64(), wide

    def text(self):
        n, wide = self.length()
        if wide:
            return self.take(2 * n).decode("utf-16-le").encode("utf-8")
        return self.take(n)

    def fields(self, name):
        if name == "CFrameProp":
            return [self.i32() for _ in range(9)]
        if name == "CWindowOpen":
            return [self.i32()]
        if name == "CCurrentShare":
            return [self.text()]
        raise ValueError("unknown class " + name)

    def obj(self):
        tag = self.u16()
        if tag == 0:
            return None
        if tag == 0xFFFF:
            schema = self.u16()
            name = self.take(self.u16()).decode("ascii")
            if schema != 1:
                raise ValueError("schema %d of %s" % (schema, name))
            self.loaded.append(("class", name))
        else:
            if tag == 0x7FFF:
                ref = self.u32()
                is_class, index = bool(ref & 0x80000000), ref & 0x7FFFFFFF
            else:
                is_class, index = bool(tag & 0x8000), tag & 0x7FFF
            kind, value = self.loaded[index - 1]
            if not is_class:
                if kind != "object":
                    raise ValueError("object index %d" % index)
                return value
            if kind != "class":
                raise ValueError("class index %d" % index)
            name = value
        self.loaded.append(("object", None))
        slot = len(self.loaded) - 1
        value = (name, self.fields(name))
        self.loaded[slot] = ("object", value)
        return value


VERSION1_KEYS = [b"CInputClaimDlg::Buy", b"CInputClaimDlg::Sell", b"CMDIDealChildWnd",
                 b"CMDIMoneyWnd", b"MainWindowPosition"]


def dump(path):
    r = Reader(open(path, "rb").read())
    schema = r.u32()
    print("schema %d" % schema)
    entries = []
    if schema < 2:
        for key in VERSION1_KEYS:
            if len(r.data) - r.pos < 44:
                break
            r.u32(), r.u32()
            entries.append((key, ("CFrameProp", [r.i32() for _ in range(9)])))
    elif schema == 2:
        for _ in range(r.count()):
            key = r.text()
            entries.append((key, r.obj()))
    for key, value in entries:
        if value is None:
            continue
        name, fields = value
        shown = [f.hex() if isinstance(f, bytes) else str(f) for f in fields]
        print(" ".join(["entry", key.hex(), name] + shown))


class Writer:
    def __init__(self):
        self.out = bytearray()
        self.classes = {}
        self.next_index = 1

    def u8(self, v):
        self.out += struct.pack("<B", v)

    def u16(self, v):
        self.out += struct.pack("<H", v)

    def u32(self, v):
        self.out += struct.pack("<I", v)

    def i32(self, v):
        self.out += struct.pack("<i", v)

    def length(self, n):
        if n < 0xFF:
            self.u8(n)
        elif n < 0xFFFE:
            self.u8(0xFF)
            self.u16(n)
        else:
            self.u8(0xFF)
            self.u16(0xFFFF)
            self.u32(n)

    def text(self, form, raw):
        if form == "w":
            units = raw.decode("utf-8").encode("utf-16-le")
            self.u8(0xFF)
            self.u16(0xFFFE)
            self.length(len(units) // 2)
            self.out += units
        else:
            self.length(len(raw))
            self.out += raw

    def obj(self, name):
        if name in self.classes:
            index = self.classes[name]
            if index < 0x7FFF:
                self.u16(0x8000 | index)
            else:
                self.u16(0x7FFF)
                self.u32(0x80000000 | index)
        else:
            self.u16(0xFFFF)
            self.u16(1)
            self.u16(len(name))
            self.out += name.encode("ascii")
            self.classes[name] = self.next_index
            self.next_index += 1
        self.next_index += 1


def write(path, spec):
    lines = [l.split() for l in open(spec) if l.strip()]
    w = Writer()
    w.u32(2)
    w.u16(len(lines))
    for kind, form, key, *values in lines:
        w.text(form, bytes.fromhex(key))
        if kind == "frame":
            w.obj("CFrameProp")
            for v in values:
                w.i32(int(v))
        elif kind == "open":
            w.obj("CWindowOpen")
            w.i32(int(values[0]))
        elif kind == "share":
            w.obj("CCurrentShare")
            w.text(values[0], bytes.fromhex(values[1]) if len(values) > 1 else b"")
        else:
            raise ValueError("unknown entry " + kind)
    open(path, "wb").write(bytes(w.out))


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
