#!/usr/bin/env python3
"""Writes the archive fixtures of the engine tests into this folder.

Every damaged archive starts from the same sound archive and carries one
kind of damage, named in its file name. Run again only to change them; the
tests read the committed files.
"""
import io
import os
import struct
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT = b"".join(b"line %d of a text member that deflates well\n" % i for i in range(400))
STORED = bytes((i * 7 + 3) % 256 for i in range(3000))


def sound():
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(zipfile.ZipInfo("docs/", (2020, 1, 2, 3, 4, 6)), b"")
        info = zipfile.ZipInfo("docs/text.txt", (2020, 1, 2, 3, 4, 6))
        info.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(info, TEXT)
        info = zipfile.ZipInfo("stored.bin", (2021, 5, 6, 7, 8, 10))
        info.compress_type = zipfile.ZIP_STORED
        z.writestr(info, STORED)
    return bytearray(buf.getvalue())


def central_offset(data):
    end = data.rfind(b"PK\x05\x06")
    return struct.unpack_from("<I", data, end + 16)[0], end


def local_offsets(data):
    cd, end = central_offset(data)
    offsets = []
    pos = cd
    while pos < end:
        n, e, c = struct.unpack_from("<HHH", data, pos + 28)
        offsets.append((data[pos + 46:pos + 46 + n], struct.unpack_from("<I", data, pos + 42)[0], pos))
        pos += 46 + n + e + c
    return offsets


def data_start(data, local):
    n, e = struct.unpack_from("<HH", data, local + 26)
    return local + 30 + n + e


def member(data, name):
    for raw, local, central in local_offsets(data):
        if raw == name:
            return local, central
    raise KeyError(name)


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes(data))


def raw_zip(entries, made_by_host):
    """A stored-only archive with raw name bytes: (name bytes, content, external attributes)."""
    out = bytearray()
    central = bytearray()
    for name, content, attrs in entries:
        crc = zlib.crc32(content)
        offset = len(out)
        dos_time, dos_date = (10 << 11) | (20 << 5), ((2019 - 1980) << 9) | (3 << 5) | 4
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 10, 0, 0, dos_time, dos_date, crc,
                           len(content), len(content), len(name), 0) + name + content
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, (made_by_host << 8) | 20, 10, 0, 0,
                               dos_time, dos_date, crc, len(content), len(content), len(name), 0, 0, 0,
                               0, attrs, offset) + name
    cd_offset = len(out)
    out += central
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(central),
                       cd_offset, 0)
    return out


def main():
    good = sound()
    write("sound.prt", good)

    write("truncated.prt", good[: len(good) // 2])
    write("truncated_central_directory.prt", good[:-30])

    d = bytearray(good)
    local, _ = member(d, b"stored.bin")
    d[data_start(d, local) + 100] ^= 0x01
    write("flipped_crc.prt", d)

    d = bytearray(good)
    local, _ = member(d, b"docs/text.txt")
    start = data_start(d, local)
    for i in range(start + 5, start + 40):
        d[i] = 0xFF
    write("bad_compressed_data.prt", d)

    d = bytearray(good)
    _, central = member(d, b"docs/text.txt")
    d[central:central + 4] = b"XXXX"
    write("bad_central_directory.prt", d)

    d = bytearray(good)
    _, central = member(d, b"stored.bin")
    local, _ = member(d, b"docs/text.txt")
    struct.pack_into("<I", d, central + 42, data_start(d, local) + 10)
    write("bad_local_offset.prt", d)

    d = bytearray(good)
    _, central = member(d, b"stored.bin")
    struct.pack_into("<I", d, central + 42, len(d) + 1000)
    write("local_offset_past_end.prt", d)

    d = bytearray(good)
    _, end = central_offset(d)
    struct.pack_into("<I", d, end + 16, len(d) * 4)
    write("bad_end_record.prt", d)

    d = bytearray(good)
    _, end = central_offset(d)
    struct.pack_into("<H", d, end + 10, 60000)
    struct.pack_into("<H", d, end + 8, 60000)
    write("bad_entry_count.prt", d)

    d = bytearray(good)
    _, end = central_offset(d)
    write("no_end_record.prt", d[:end])

    d = bytearray(good)
    _, central = member(d, b"stored.bin")
    struct.pack_into("<I", d, central + 24, 0xFFFFFFFF)
    write("zip64_field_missing.prt", d)

    write("not_a_zip.prt", b"This is a plain text file, not an archive.\n" * 20)
    write("empty.prt", b"")

    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name in ["ok.txt", "../escape.txt", "/etc/absolute.txt", "a/../../b.txt", "C:/drive.txt",
                     "C:\\windows.txt", "./dot/ok2.txt"]:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), b"x")
    write("escape_names.prt", buf.getvalue())

    # An archive as a Windows installation wrote it: Windows-1250 names
    # without the UTF-8 flag, "\" between folders, DOS attributes.
    write("windows_names.prt", raw_zip([
        ("árvíztűrő.txt".encode("cp1250"), b"tukorfurogep", 0x20),
        (b"sub\\inner.txt", b"inner", 0x21),  # read-only
        (b"sub\\", b"", 0x10),
    ], 0))


if __name__ == "__main__":
    main()
