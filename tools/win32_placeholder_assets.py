#!/usr/bin/python3
"""Stand-in resources for the Windows build while assets/ lacks a file it needs.

Usage: win32_placeholder_assets.py OUTDIR NAME...   (NAME: IDB_KVD, IDB_KVDOVER, IDB_FONT,
IDB_FIGURES, 105, 101 (the icon) or IDM_MUSIC). Writes OUTDIR/NAME.bmp, .ico or .bin: grey
8-bit bitmaps of the listed sizes, a grey icon and an empty module. Nothing here is committed
art; the generated files stay in the build tree.
"""
import struct
import sys

SIZES = {"IDB_KVD": (396, 256), "IDB_KVDOVER": (360, 55), "IDB_FONT": (320, 200),
         "IDB_FIGURES": (110, 30), "105": (200, 100)}


def dib(width, height, colours):
    stride = (width + 3) & ~3
    header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, stride * height, 0, 0, colours, 0)
    palette = b"".join(struct.pack("<BBBB", i, i, i, 0) for i in range(256))
    pixels = bytes((200 + (x ^ y) % 32) for y in range(height) for x in range(stride))
    return header + palette + pixels


def bmp(width, height):
    body = dib(width, height, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 14 + 40 + 1024) + body


def ico():
    body = dib(32, 64, 256)[: 40 + 1024 + 32 * 32] + bytes(32 * 4)  # XOR rows, then the AND mask
    body = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 8, 0, 0, 0, 0, 256, 0) + body[40:]
    return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", 32, 32, 0, 0, 1, 8, len(body), 22) + body


def main():
    out = sys.argv[1]
    for name in sys.argv[2:]:
        if name in SIZES:
            path, data = f"{out}/{name}.bmp", bmp(*SIZES[name])
        elif name == "101":
            path, data = f"{out}/{name}.ico", ico()
        else:
            path, data = f"{out}/{name}.bin", b""
        with open(path, "wb") as f:
            f.write(data)


main()
