#!/usr/bin/env python3
"""Writes the catalogue tables a snapshot of SOURCE must give into OUT,
computed from the file layout and the key and name rules alone:
    expected_catalogue.py SOURCE OUT
Folders are walked files first, then sub-folders depth first, each in byte
order of their names."""
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "store"))
from make_fixtures import header, descriptors  # noqa: E402  (the table layout, written by hand)

DIGITS = bytes(range(48, 63)) + bytes(range(65, 127))  # "0".."<>" then "A".."~"


def base77(value, width):
    out = b""
    while value:
        out = DIGITS[value % 77:value % 77 + 1] + out
        value //= 77
    return out.rjust(width, b"0")[-width:]


def stored(name):
    out = b""
    for i, v in enumerate(name):
        if v >= 128:
            out += b"@" + base77((v - 127) // 77, 1) + base77((v - 127) % 77, 1)
        elif v == ord("@") and name[i + 1:i + 2] in (b"0", b"1"):
            out += b"@1~"
        else:
            out += bytes([v])
    return out


def main():
    source, out = sys.argv[1].encode(), sys.argv[2]
    dirs, files = [], []

    def walk(path, key, depth):
        names = sorted(os.listdir(path))
        for n in names:
            p = os.path.join(path, n)
            if os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    crc = zlib.crc32(f.read())
                files.append((len(files) + 1, key, stored(n), crc))
        position = 1 if depth == 0 else 0
        for n in names:
            p = os.path.join(path, n)
            if os.path.isdir(p) and not os.path.islink(p):
                child = base77(position, 2) + (b"" if depth == 0 else key)
                position += 1
                dirs.append((len(dirs) + 1, child, stored(n)))
                walk(p, child, depth + 1)

    dirs.append((1, b"00", b"root"))
    walk(source, b"00", 0)

    def rec(size, values):
        r = bytearray(size)
        r[0] = 1
        struct.pack_into("<i", r, 2, values[0])
        r[6:6 + len(values[1])] = values[1]
        r[106:106 + len(values[2])] = values[2]
        if len(values) > 3:
            struct.pack_into("<d", r, 356, float(values[3]))
        return bytes(r)

    dfields = [(3, 4, b"b"), (1, 100, b"DIR_VAR"), (1, 250, b"DIRNAME")]
    ffields = [(3, 4, b"b"), (1, 100, b"DIR_VAR"), (1, 250, b"FILENAME"), (6, 8, b"CRCNUM")]
    dd, fd = descriptors(dfields), descriptors(ffields)
    with open(os.path.join(out, "dirnames.dda"), "wb") as f:
        f.write(header(356, 148 + len(dd), len(dirs), 0, 3) + dd + b"".join(rec(356, d) for d in dirs))
    with open(os.path.join(out, "filenames.dda"), "wb") as f:
        f.write(header(364, 148 + len(fd), len(files), 0, 4) + fd + b"".join(rec(364, x) for x in files))


if __name__ == "__main__":
    main()
