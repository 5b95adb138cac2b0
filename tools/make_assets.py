#!/usr/bin/python3
"""Builds every picture of the intro into assets/: the logo, banner, font, figures, the
dialog's picture and the icon. Deterministic: run again, and the files come out byte for byte
the same (on Debian 12 with python3-pil and fonts-dejavu-core; tools/bootstrap.sh assets).

Usage: tools/make_assets.py [assets-dir]"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets"))

import art  # noqa: E402
import bmpio  # noqa: E402
import figures  # noqa: E402
import font  # noqa: E402

# File name, expected size of the packed resource (the file minus its 14-byte header).
EXPECTED = {
    "logo.bmp": 102440,
    "banner.bmp": 20864,
    "font.bmp": 65064,
    "figures.bmp": 4424,
    "dialog.bmp": 21064,
    "kvdintro.ico": 6 + 16 + 2216,
}


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "assets")
    files = {}
    pixels, palette = art.logo()
    files["logo.bmp"] = bmpio.bmp_bytes(art.LOGO_W, art.LOGO_H, pixels, palette)
    pixels, palette = art.banner()
    files["banner.bmp"] = bmpio.bmp_bytes(art.BANNER_W, art.BANNER_H, pixels, palette)
    pixels, palette = font.build()
    files["font.bmp"] = bmpio.bmp_bytes(font.SHEET_W, font.SHEET_H, pixels, palette)
    pixels, palette = figures.build()
    files["figures.bmp"] = bmpio.bmp_bytes(figures.SHEET_W, figures.SHEET_H, pixels, palette,
                                           colours_used=256, colours_important=16)
    pixels, palette = art.dialog_picture(figures.rider_frames()[0].px)
    files["dialog.bmp"] = bmpio.bmp_bytes(200, 100, pixels, palette)
    pixels, palette, opaque = art.icon()
    files["kvdintro.ico"] = bmpio.ico_bytes(pixels, palette, opaque)

    for name, data in files.items():
        size = len(data) - (14 if name.endswith(".bmp") else 0)
        assert size == EXPECTED[name], (name, size)
        changed = bmpio.write_if_changed(os.path.join(out_dir, name), data)
        print(f"{name:14} {len(data):7} bytes {'written' if changed else 'unchanged'}")


if __name__ == "__main__":
    main()
