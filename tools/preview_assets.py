#!/usr/bin/python3
"""Writes PNG previews of the assets: palette applied, 4x enlarged; the font sheet with its
layout string beneath it and the scene's texts set in it; the figure sheet with its keys; and a
mock-up of the logo, banner and rider as the scene places them.

Usage: tools/preview_assets.py [assets-dir] [out-dir]"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "assets"))
import font as fontdef  # noqa: E402

ZOOM = 4
LABEL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"
INK = (0, 0, 0)


def enlarge(img, zoom=ZOOM):
    return img.resize((img.width * zoom, img.height * zoom), Image.Resampling.NEAREST)


def rgb(path):
    return Image.open(path).convert("RGB")


def draw_text(sheet, text, ink, paper, cells):
    """Sets text in the bitmap font as the atlas does: 4-pixel advance, pixel value 0 clear."""
    out = Image.new("RGB", (4 * len(text) + 4, 11), paper)
    src = sheet.load()
    dst = out.load()
    for i, ch in enumerate(text):
        if ch not in cells:
            continue
        cx = 4 * cells[ch]
        for y in range(11):
            for x in range(4):
                if src[cx + x, y]:
                    dst[4 * i + x + 2, y] = ink
    return out


def font_preview(assets, out):
    indexed = Image.open(os.path.join(assets, "font.bmp"))
    coloured = indexed.convert("RGB")
    strip = enlarge(coloured.crop((0, 0, 320, 11)))
    labels = ImageFont.truetype(LABEL_FONT, 11)
    cells = {c: k for k, c in enumerate(fontdef.LAYOUT)}
    texts = [
        "we are all .little .computer .people. living in our little world...",
        "this little code was written by pildek who was helped by the little zorp",
        "which was loudly sounded by fandu. we are all living in a computer.",
        "in this world defined as a scene. hello. we love u all.",
        "morbelix intro factory",
        "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789",
        "the quick brown fox jumps over the lazy dog (\"jiggly pq?\")",
        "Hmm, Nm: Mn; 0O 1lI 5S 8B 2Z - a+b='*'!",
    ]
    pixel_sheet = indexed.point(lambda v: 255 if v else 0)
    paper = (242, 240, 234)
    samples_1x = [draw_text(pixel_sheet, t, INK, paper, cells) for t in texts]
    width = max(strip.width, max(s.width for s in samples_1x) * 2) + 16
    height = strip.height + 20 + 16 + sum(11 * 2 + 4 for _ in texts) + 8 + sum(11 * 4 + 6 for _ in texts[:3])
    canvas = Image.new("RGB", (width, height), (40, 40, 48))
    canvas.paste(strip, (8, 8))
    draw = ImageDraw.Draw(canvas)
    for k, c in enumerate(fontdef.LAYOUT):
        label = "sp" if c == " " else c
        x = 8 + k * 16 + 8 - draw.textlength(label, font=labels) / 2
        draw.text((x, 8 + strip.height + 3), label, font=labels, fill=(230, 230, 120))
    y = 8 + strip.height + 22
    # The scene's texts as it draws them (black on the near-white ground), 1:1 pixels doubled.
    for s in samples_1x:
        canvas.paste(enlarge(s, 2), (8, y))
        y += 11 * 2 + 4
    y += 8
    for s in samples_1x[:3]:
        canvas.paste(enlarge(s), (8, y))
        y += 11 * 4 + 6
    canvas.save(os.path.join(out, "font.png"))
    # The same texts at true size, for a look at 1:1.
    one = Image.new("RGB", (max(s.width for s in samples_1x) + 8, len(samples_1x) * 12 + 8), paper)
    for i, s in enumerate(samples_1x):
        one.paste(s, (4, 4 + 12 * i))
    one.save(os.path.join(out, "font-1x.png"))


def figures_preview(assets, out):
    img = rgb(os.path.join(assets, "figures.bmp"))
    big = enlarge(img)
    labels = ImageFont.truetype(LABEL_FONT, 12)
    canvas = Image.new("RGB", (big.width + 16, big.height + 52), (40, 40, 48))
    canvas.paste(big, (8, 8))
    draw = ImageDraw.Draw(canvas)
    for row, keys in enumerate(("123456789", "ABCDEFGH ")):
        for i, key in enumerate(keys):
            x = 8 + i * 48
            y0 = 8 + row * 56
            draw.rectangle([x, y0, x + 47, y0 + 55], outline=(90, 90, 110))
            draw.text((x + 20, big.height + 12 + row * 18), key if key != " " else "sp", font=labels,
                      fill=(230, 230, 120))
    canvas.save(os.path.join(out, "figures.png"))


def scene_mockup(assets, out):
    """Logo, banner and a rider frame where the scene puts them (logo at its highest)."""
    logo = rgb(os.path.join(assets, "logo.bmp"))
    banner = rgb(os.path.join(assets, "banner.bmp"))
    figures = Image.open(os.path.join(assets, "figures.bmp"))
    frame = Image.new("RGB", (640, 480), logo.getpixel((0, 0)))
    for top, name in ((83, "scene-high.png"), (143, "scene-low.png")):
        f = frame.copy()
        f.paste(logo, (120, top))
        key = banner.getpixel((0, 0))
        px = f.load()
        b = banner.load()
        for y in range(banner.height):
            for x in range(banner.width):
                if b[x, y] != key:
                    px[145 + x, 340 + y] = b[x, y]
        fig = figures.load()
        for k in range(3):
            for y in range(14):
                for x in range(12):
                    if fig[12 * k + x, y]:
                        px[400 + x + 30 * (k - 1) * 0, top + 7 + y] = INK
                    if fig[12 * (k + 2) + x, 14 + y]:
                        px[100 + 40 * k + x, 460 + y] = INK
        f.save(os.path.join(out, name))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    assets = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "assets")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "build", "assets-preview")
    os.makedirs(out, exist_ok=True)
    for name in ("logo.bmp", "banner.bmp", "dialog.bmp"):
        enlarge(rgb(os.path.join(assets, name))).save(os.path.join(out, name.replace(".bmp", ".png")))
    ico = Image.open(os.path.join(assets, "kvdintro.ico")).convert("RGBA")
    checker = Image.new("RGBA", ico.size)
    checker.putdata([(200, 200, 200, 255) if (x // 4 + y // 4) % 2 else (150, 150, 150, 255)
                     for y in range(ico.height) for x in range(ico.width)])
    enlarge(Image.alpha_composite(checker, ico), 8).save(os.path.join(out, "icon.png"))
    font_preview(assets, out)
    figures_preview(assets, out)
    scene_mockup(assets, out)
    print("previews in", out)


if __name__ == "__main__":
    main()
