#!/usr/bin/python3
"""Builds the desktop icon in the freedesktop hicolor sizes into assets/hicolor/: each size is
drawn from the icon's own art at that size (tools/assets/art.py icon_art), with the shape's
coverage as alpha, so small sizes stay sharp and large ones are not enlarged pixels. The 32-pixel
one is the picture of assets/kvdintro.ico before its palette. Deterministic, like
tools/make_assets.py (python3-pil and fonts-dejavu-core; tools/bootstrap.sh assets).

Usage: tools/make_icons.py [assets-dir]"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets"))

import art  # noqa: E402
import bmpio  # noqa: E402

SIZES = (16, 24, 32, 48, 64, 128, 256)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "assets")
    for n in SIZES:
        folder = os.path.join(out_dir, "hicolor", f"{n}x{n}", "apps")
        os.makedirs(folder, exist_ok=True)
        data = bmpio.png_bytes(n, n, art.icon_rgba(n))
        changed = bmpio.write_if_changed(os.path.join(folder, "kvdintro.png"), data)
        print(f"hicolor/{n}x{n}/apps/kvdintro.png {len(data):7} bytes {'written' if changed else 'unchanged'}")


if __name__ == "__main__":
    main()
