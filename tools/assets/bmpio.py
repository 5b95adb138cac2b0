"""Writers for the asset files: 8-bit BMPs (bottom-up, BI_RGB, 256-entry colour table) and a
one-image 8-bit ICO. Everything is written field by field so the bytes depend only on the
pixels, never on a library's defaults."""
import struct
import zlib


def _info_header(width, height, size_image, colours_used, colours_important):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, size_image, 2835, 2835,
                       colours_used, colours_important)


def _colour_table(palette):
    """palette: up to 256 (r, g, b); stored as (b, g, r, 0), missing entries black."""
    entries = list(palette) + [(0, 0, 0)] * (256 - len(palette))
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in entries[:256])


def _rows_bottom_up(width, height, pixels, stride):
    out = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytes(pixels[y * width:(y + 1) * width])
        out += row + b"\0" * (stride - width)
    return bytes(out)


def bmp_bytes(width, height, pixels, palette, colours_used=0, colours_important=0):
    """pixels: width * height palette indices, top row first."""
    assert len(pixels) == width * height
    assert all(0 <= p < 256 for p in pixels)
    stride = (width + 3) & ~3
    dib = (_info_header(width, height, stride * height, colours_used, colours_important)
           + _colour_table(palette) + _rows_bottom_up(width, height, pixels, stride))
    offset = 14 + 40 + 1024
    return struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, offset) + dib


def ico_bytes(pixels, palette, opaque):
    """A 32 x 32 8-bit icon: pixels and opaque (booleans) are 1024 entries, top row first."""
    size = 32
    xor = _rows_bottom_up(size, size, pixels, size)
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = 0
        for x in range(size):
            bits = (bits << 1) | (0 if opaque[y * size + x] else 1)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + _colour_table(palette) + xor + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), 6 + 16)
    return directory + entry + image


def write_if_changed(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return False
    except FileNotFoundError:
        pass
    with open(path, "wb") as f:
        f.write(data)
    return True


def png_bytes(width, height, rgba):
    """An RGBA PNG (8 bits a channel, no filter, zlib level 9, no text or time chunks), so the
    bytes depend only on the pixels and zlib. rgba: width * height (r, g, b, a), top row first."""
    assert len(rgba) == width * height

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = bytearray()
    for y in range(height):
        raw.append(0)
        for pixel in rgba[y * width:(y + 1) * width]:
            raw += bytes(pixel)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))
