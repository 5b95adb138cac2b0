#!/usr/bin/python3
"""Prints the version resource (VERSIONINFO) of a Windows executable: the fixed file version and
the strings, one "Name: value" a line. Exit 1 when the file has none.

Usage: tools/pe_version.py FILE.exe"""
import struct
import sys

RT_VERSION = 16


def resource_section(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional_size
    for i in range(sections):
        name, vsize, vaddr, rsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        if name.rstrip(b"\0") == b".rsrc":
            return vaddr, raw
    return None


def first_leaf(data, base, vaddr, raw, offset, wanted):
    """Follows the directory tree from offset: entry `wanted` at the top, then the first entry."""
    while True:
        named, ids = struct.unpack_from("<12xHH", data, base + offset)
        entries = [struct.unpack_from("<II", data, base + offset + 16 + 8 * i) for i in range(named + ids)]
        if wanted is not None:
            entries = [e for e in entries if e[0] == wanted]
            wanted = None
        if not entries:
            return None
        target = entries[0][1]
        if target & 0x80000000:
            offset = target & 0x7FFFFFFF
            continue
        rva, size = struct.unpack_from("<II", data, base + target)
        return data[rva - vaddr + raw:rva - vaddr + raw + size]


def read_block(blob, at):
    """One VS_VERSIONINFO-style block: (length, value length, type, key, value offset, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    return length, value_length, kind, key, value_at, at + length


def strings(blob, at, end, found):
    while at < end:
        length, value_length, kind, key, value_at, block_end = read_block(blob, at)
        if length == 0:
            break
        if kind == 1 and value_length and key not in ("StringFileInfo",):
            text = blob[value_at:value_at + 2 * value_length].decode("utf-16-le").rstrip("\0")
            found.append((key, text))
        elif key in ("StringFileInfo",) or len(key) == 8:
            strings(blob, (value_at + value_length * (2 if kind else 1) + 3) & ~3, block_end, found)
        at = (block_end + 3) & ~3


def read_version(path):
    """The version resource of the executable at path as [(name, value)], the fixed file version
    first as "FileVersion (fixed)"; None when it has none (or is no PE file)."""
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        return None
    section = resource_section(data)
    blob = first_leaf(data, section[1], section[0], section[1], 0, RT_VERSION) if section else None
    if not blob:
        return None
    length, value_length, kind, key, value_at, end = read_block(blob, 0)
    signature, _, ms, ls = struct.unpack_from("<IIII", blob, value_at)
    if key != "VS_VERSION_INFO" or signature != 0xFEEF04BD:
        return None
    found = [("FileVersion (fixed)", f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}")]
    strings(blob, (value_at + value_length + 3) & ~3, end, found)
    return found


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = read_version(sys.argv[1])
    if found is None:
        print(f"{sys.argv[1]}: no version resource", file=sys.stderr)
        return 1
    for key, text in found:
        print(f"{key}: {text}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
