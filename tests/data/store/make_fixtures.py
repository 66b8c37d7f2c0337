#!/usr/bin/env python3
"""Writes the table fixtures of this folder, byte by byte from the file
layout (independently of the C++ code). Run it from anywhere:
    python3 tests/data/store/make_fixtures.py
Each damaged file is named for its damage."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(record_size, data_offset, count, deleted, field_count, magic=0x2B4A,
           crypt=0, check1=0x4E14CBF5, check2=0x3AF18B4E, second=0):
    h = bytearray(148)
    struct.pack_into("<H", h, 0, magic)
    h[3] = crypt
    struct.pack_into("<HH", h, 20, record_size, data_offset)
    struct.pack_into("<II", h, 25, count, deleted)
    struct.pack_into("<HH", h, 33, field_count, second)
    struct.pack_into("<II", h, 37, check1, check2)
    return bytes(h)


def descriptor(type_code, size, name, counter=0):
    return struct.pack("<BHBIH", type_code, size, 0, counter, 0) + name + b"\0"


DIR_FIELDS = [(3, 4, b"b"), (1, 100, b"DIR_VAR"), (1, 250, b"DIRNAME")]


def descriptors(fields):
    return b"".join(descriptor(t, s, n) for t, s, n in fields)


def record(b, key, name, status=1):
    r = bytearray(356)
    r[0] = status
    struct.pack_into("<i", r, 2, b)
    r[6:6 + len(key)] = key
    r[106:106 + len(name)] = name
    return bytes(r)


def dirnames(records, count=None, deleted=0, **kw):
    desc = descriptors(DIR_FIELDS)
    n = len(records) if count is None else count
    return header(356, 148 + len(desc), n, deleted, 3, **kw) + desc + b"".join(records)


ROWS = [record(1, b"00", b"root"), record(2, b"01", b"A"), record(3, b"0001", b"B")]


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def main():
    good = dirnames(ROWS)
    write("dirnames_three_rows.dda", good)
    write("empty_file.dda", b"")
    write("truncated_header.dda", good[:100])
    write("wrong_magic.dda", b"XX" + good[2:])
    write("wrong_check_word.dda", dirnames(ROWS, check1=0x4E14CBF6))
    write("encrypted_flag.dda", dirnames(ROWS, crypt=1))
    desc = descriptors(DIR_FIELDS)
    write("bad_record_size.dda",
          header(300, 196, 3, 0, 3) + desc + b"".join(ROWS))
    write("bad_data_offset.dda",
          header(356, 200, 3, 0, 3) + desc + b"\0" * 4 + b"".join(ROWS))
    write("zero_fields.dda", header(356, 196, 3, 0, 0) + desc + b"".join(ROWS))
    write("cut_in_descriptors.dda", header(356, 196, 0, 0, 3) + desc[:30])
    write("cut_last_record.dda", good[:196 + 2 * 356 + 100])
    # A string field whose declared size runs past the record.
    long_desc = descriptors([(3, 4, b"b"), (1, 100, b"DIR_VAR"), (1, 300, b"DIRNAME")])
    write("string_field_past_record.dda",
          header(356, 196, 3, 0, 3) + long_desc + b"".join(ROWS))
    bad_type = descriptors([(3, 4, b"b"), (1, 100, b"DIR_VAR"), (15, 250, b"DIRNAME")])
    write("unknown_field_type.dda", header(356, 196, 3, 0, 3) + bad_type + b"".join(ROWS))
    bad_size = descriptors([(3, 8, b"b"), (1, 96, b"DIR_VAR"), (1, 250, b"DIRNAME")])
    write("bad_integer_size.dda", header(356, 196, 3, 0, 3) + bad_size + b"".join(ROWS))
    unterminated = desc[:-1] + b"X"
    write("unterminated_field_name.dda",
          header(356, 196, 3, 0, 3) + unterminated + b"".join(ROWS))
    write("deleted_beyond_count.dda", dirnames(ROWS, deleted=4))
    write("too_many_fields.dda", header(356, 196, 3, 0, 9) + desc + b"".join(ROWS))


if __name__ == "__main__":
    main()
