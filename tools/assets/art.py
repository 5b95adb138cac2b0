"""The lettered pictures: the logo IDB_KVD, the banner IDB_KVDOVER, the settings dialog's
picture (bitmap 105) and the icon (101). Lettering is DejaVu (fonts-dejavu-core), drawn 4x
larger than needed and reduced with a box filter, then reduced to a palette without dithering.
Every step is a fixed computation, so the same packages give the same bytes."""
from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
SANS_BOLD = FONT_DIR + "DejaVuSans-Bold.ttf"
SERIF_BOLD = FONT_DIR + "DejaVuSerif-Bold.ttf"
SS = 4   # supersampling factor

# The logo's ground: its top-left pixel, and through it the background of the whole scene.
PAPER = (250, 248, 242)
# The banner's transparent key.
KEY = (0, 0, 255)


# --- Mask helpers (mode "L" images, 255 = inside) ---

def text_mask(text, font_path, size):
    """The text's coverage, cropped to its ink, and the ink box of each character."""
    font = ImageFont.truetype(font_path, size)
    left, top, right, bottom = font.getbbox(text)
    pad = size // 4
    mask = Image.new("L", (right - left + 2 * pad, bottom - top + 2 * pad), 0)
    ImageDraw.Draw(mask).text((pad - left, pad - top), text, font=font, fill=255)
    box = mask.getbbox()
    boxes = []
    for i, ch in enumerate(text):
        offset = font.getlength(text[:i])
        l, t, r, b = font.getbbox(ch)
        boxes.append((offset + l + pad - left - box[0], t + pad - top - box[1],
                      offset + r + pad - left - box[0], b + pad - top - box[1]))
    return mask.crop(box), boxes


def shift(mask, dx, dy):
    out = Image.new("L", mask.size, 0)
    out.paste(mask, (dx, dy))
    return out


def grow(mask, radius):
    """Round dilation: blur, then a steep ramp that keeps the edge smooth."""
    if radius <= 0:
        return mask
    blurred = mask.filter(ImageFilter.GaussianBlur(radius))
    return blurred.point(lambda v: max(0, min(255, (v - 8) * 6)))


def scale(mask, factor):
    return mask.point(lambda v: int(v * factor))


def vertical_gradient(size, top, bottom, stops):
    """An RGB image whose rows between top and bottom run through stops [(t, colour)...]."""
    w, h = size
    img = Image.new("RGB", size)
    draw = ImageDraw.Draw(img)
    for y in range(h):
        t = min(1.0, max(0.0, (y - top) / max(1, bottom - top)))
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                f = 0.0 if t1 == t0 else (t - t0) / (t1 - t0)
                colour = tuple(int(round(a + (b - a) * f)) for a, b in zip(c0, c1))
                break
        draw.line([(0, y), (w - 1, y)], fill=colour)
    return img


def layer(base, colour_or_image, alpha):
    if isinstance(colour_or_image, tuple):
        colour_or_image = Image.new("RGB", base.size, colour_or_image)
    return Image.composite(colour_or_image, base, alpha)


def reduce_box(img, size):
    return img.resize(size, Image.Resampling.BOX)


# --- Palettes ---

def to_indexed(img, colours, fixed):
    """Maps img (RGB) to palette indices. fixed: [(colour, index)] entries kept exactly: pixels
    of those colours get their index. The other pixels share `colours` entries found by median
    cut over them alone, placed after the fixed ones."""
    w, h = img.size
    data = list(img.getdata())
    fixed_index = {c: i for c, i in fixed}
    others = [p for p in data if p not in fixed_index]
    first = max(i for _, i in fixed) + 1
    palette = [(0, 0, 0)] * 256
    for c, i in fixed:
        palette[i] = c
    if others:
        sample = Image.new("RGB", (len(others), 1))
        sample.putdata(others)
        reduced = sample.quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
        found = reduced.getpalette()[:3 * colours]
        count = len(set(reduced.getdata()))
        assert first + count <= 256
        lookup = {}
        for p, q in zip(others, reduced.getdata()):
            lookup.setdefault(p, q)
        for q in range(count):
            palette[first + q] = tuple(found[3 * q:3 * q + 3])
        indices = [fixed_index[p] if p in fixed_index else first + lookup[p] for p in data]
    else:
        indices = [fixed_index[p] for p in data]
    return indices, palette


def snap(img, colour, tolerance):
    """Pixels within tolerance of colour (each channel) become exactly colour."""
    data = [colour if all(abs(a - b) <= tolerance for a, b in zip(p, colour)) else p for p in img.getdata()]
    out = Image.new("RGB", img.size)
    out.putdata(data)
    return out


# --- IDB_KVD: the logo ---

LOGO_W, LOGO_H = 396, 256
# The logo rider (12 x 14, drawn 7 rows below the logo's top at logo column 280) stands on the
# top of the "l": its feet are on row 20, so the lettering's outline starts on row 21 there.
RIDER_X, RIDER_FEET_Y = 280, 20


def chrome_fill(size, top, bottom):
    """The letters' face, chrome style: a sky darkest at the top and brightest at a sharp
    horizon, then deep violet ground warming to rose at the foot."""
    return vertical_gradient(size, top, bottom, [
        (0.00, (44, 72, 178)),
        (0.28, (104, 150, 236)),
        (0.48, (226, 240, 255)),
        (0.50, (36, 22, 76)),
        (0.56, (84, 38, 138)),
        (0.80, (196, 78, 160)),
        (1.00, (255, 186, 150)),
    ])


def logo():
    word, boxes = text_mask("korvalda", SANS_BOLD, 160)
    outline_px = 3
    bold_px = 1                                 # extra weight added all round
    top_px = RIDER_FEET_Y + 1 + outline_px + bold_px   # top of the ascenders' face
    base_px = 150                               # baseline
    l_box = boxes[5]
    # Horizontal scale: the word 344 pixels wide; then the "l" is placed under the rider's feet
    # (columns 4-7 of its cell), a little left of their middle to keep the word inside.
    sx = 344 * SS / word.width
    sy = (base_px - top_px) * SS / word.height
    face = word.resize((int(round(word.width * sx)), int(round(word.height * sy))), Image.Resampling.BICUBIC)
    l_centre = (l_box[0] + l_box[2]) / 2 * sx
    x0 = int(round((RIDER_X + 1) * SS - l_centre))
    y0 = top_px * SS
    assert x0 >= 6 * SS and x0 + face.width <= (LOGO_W - 4) * SS, (x0 / SS, (x0 + face.width) / SS)

    size = (LOGO_W * SS, LOGO_H * SS)
    mask = Image.new("L", size, 0)
    mask.paste(face, (x0, y0))
    mask = grow(mask, bold_px * SS / 1.6)
    outline = grow(mask, outline_px * SS / 1.6)
    soft = mask.filter(ImageFilter.GaussianBlur(2.5 * SS))
    highlight = ImageChops.multiply(ImageChops.subtract(soft, shift(soft, 2 * SS, 2 * SS)), mask)
    shade = ImageChops.multiply(ImageChops.subtract(soft, shift(soft, -2 * SS, -2 * SS)), mask)
    shadow = shift(outline, 6 * SS, 7 * SS).filter(ImageFilter.GaussianBlur(3 * SS))

    img = Image.new("RGB", size, PAPER)
    img = layer(img, (150, 144, 170), scale(shadow, 0.55))
    # The reflection: the face mirrored under the baseline, fading out downwards.
    floor = base_px * SS + outline_px * SS + 3 * SS
    mirrored = mask.transpose(Image.Transpose.FLIP_TOP_BOTTOM)
    depth = 64 * SS
    reflection = mirrored.crop((0, size[1] - base_px * SS, size[0], size[1] - base_px * SS + 130 * SS))
    reflection = reflection.resize((size[0], depth), Image.Resampling.BICUBIC)
    fade = vertical_gradient((1, depth), 0, depth, [(0.0, (120, 120, 120)), (1.0, (0, 0, 0))]).convert("L")
    fade = fade.resize((size[0], depth))
    reflection = ImageChops.multiply(reflection, fade)
    reflect_layer = Image.new("L", size, 0)
    reflect_layer.paste(reflection, (0, floor))
    reflect_fill = vertical_gradient(size, floor, floor + depth, [(0.0, (120, 110, 200)), (1.0, (230, 200, 230))])
    img = layer(img, reflect_fill, reflect_layer)
    # A floor line under the letters, fading out at both ends.
    line = Image.new("L", size, 0)
    draw = ImageDraw.Draw(line)
    cx = x0 + face.width // 2
    half = face.width // 2 + 12 * SS
    for i in range(-half, half + 1):
        strength = int(200 * (1 - (abs(i) / half) ** 2))
        draw.line([(cx + i, floor - SS), (cx + i, floor)], fill=strength)
    img = layer(img, (70, 60, 130), line)
    # Outline, face, bevel.
    img = layer(img, (22, 18, 52), outline)
    img = layer(img, chrome_fill(size, y0, y0 + face.height), mask)
    img = layer(img, (255, 255, 255), scale(highlight, 0.9))
    img = layer(img, (16, 8, 40), scale(shade, 0.6))

    small = snap(reduce_box(img, (LOGO_W, LOGO_H)), PAPER, 3)
    indices, palette = to_indexed(small, 127, [(PAPER, 0)])
    assert indices[0] == 0
    return indices, palette


# --- IDB_KVDOVER: the banner ---

BANNER_W, BANNER_H = 360, 55


def banner():
    word, _ = text_mask("invitation", SERIF_BOLD, 150)
    target_h = 36
    sy = target_h * SS / word.height
    face = word.resize((int(round(word.width * sy * 1.05)), target_h * SS), Image.Resampling.BICUBIC)
    # A slight forward lean.
    lean = 0.18
    face = face.transform((face.width + int(face.height * lean), face.height), Image.Transform.AFFINE,
                          (1, lean, -face.height * lean, 0, 1, 0), resample=Image.Resampling.BICUBIC)
    size = (BANNER_W * SS, BANNER_H * SS)
    assert face.width <= (BANNER_W - 16) * SS, face.width / SS
    x0 = (size[0] - face.width) // 2
    y0 = (size[1] - face.height) // 2
    mask = Image.new("L", size, 0)
    mask.paste(face, (x0, y0))
    inner = grow(mask, 1.6 * SS)
    outer = grow(mask, 3.6 * SS)
    # Hard against the key: coverage is decided per final pixel below.
    img = Image.new("RGB", size, (150, 146, 214))
    img = layer(img, (70, 50, 130), inner)
    fill = vertical_gradient(size, y0, y0 + face.height, [
        (0.0, (255, 255, 255)), (0.45, (255, 246, 214)), (0.55, (255, 214, 150)), (1.0, (250, 150, 110))])
    img = layer(img, fill, mask)
    small = reduce_box(img, (BANNER_W, BANNER_H))
    cover = reduce_box(outer, (BANNER_W, BANNER_H))
    data = [c if a >= 128 else KEY for c, a in zip(small.getdata(), cover.getdata())]
    small.putdata(data)
    indices, palette = to_indexed(small, 60, [(KEY, 0)])
    key31 = shade31(KEY)
    for i in set(indices):
        if i != 0:
            assert shade31(palette[i]) != key31, palette[i]
    assert indices[0] == 0 and indices[-1] == 0
    return indices, palette


def shade31(c):
    r, g, b = (v * 31 // 32 for v in c)
    return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)


# --- Bitmap 105: the settings dialog's picture ---

def dialog_picture(rider):
    w, h = 200, 100
    size = (w * SS, h * SS)
    img = vertical_gradient(size, 0, size[1], [
        (0.0, (10, 10, 34)), (0.72, (38, 20, 74)), (0.88, (112, 44, 122)), (1.0, (226, 122, 130))])
    # Stars from a small fixed generator.
    draw = ImageDraw.Draw(img)
    seed = 12345
    for _ in range(70):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        x = seed % w
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        y = seed % 62
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        bright = 120 + seed % 136
        draw.rectangle([x * SS, y * SS, x * SS + SS - 1, y * SS + SS - 1], fill=(bright, bright, min(255, bright + 30)))
    word, boxes = text_mask("korvalda", SANS_BOLD, 160)
    face = word.resize((176 * SS, 38 * SS), Image.Resampling.BICUBIC)
    fx, fy = 12 * SS, 28 * SS
    mask = Image.new("L", size, 0)
    mask.paste(face, (fx, fy))
    img = layer(img, (150, 140, 230), grow(mask, 2.6 * SS))
    img = layer(img, (8, 6, 24), grow(mask, 1.6 * SS))
    img = layer(img, chrome_fill(size, fy, fy + face.height), mask)
    sub, _ = text_mask("invitation intro", SANS_BOLD, 60)
    sub = sub.resize((int(sub.width * 9 * SS / sub.height), 9 * SS), Image.Resampling.BICUBIC)
    smask = Image.new("L", size, 0)
    smask.paste(sub, ((size[0] - sub.width) // 2, 78 * SS))
    img = layer(img, (20, 10, 40), grow(smask, 1.0 * SS))
    img = layer(img, (255, 240, 220), smask)
    small = reduce_box(img, (w, h))
    # The rider, at 1:1, standing on the "l".
    l_box = boxes[5]
    lx = 12 + int((l_box[0] + l_box[2]) / 2 * 176 / word.width) - 6
    pixels = small.load()
    for y in range(14):
        for x in range(12):
            if rider[y][x]:
                pixels[lx + x, 28 - 14 + y] = (255, 255, 255)
    indices, palette = to_indexed(small, 250, [((255, 255, 255), 0)])
    return indices, palette


# --- Icon 101 ---

def icon_art(n):
    """The icon at n x n pixels, drawn for that size rather than scaled from another: the
    colour picture (RGB) and the shape's coverage (L, 255 = inside). Every length is the 32-pixel
    icon's, scaled by n / 32."""
    def px(length):  # a length of the 32-pixel design, in supersampled pixels at this size
        return int(round(length * SS * n / 32))
    size = (n * SS, n * SS)
    shape = Image.new("L", size, 0)
    ImageDraw.Draw(shape).rounded_rectangle([0, 0, size[0] - 1, size[1] - 1], radius=px(7), fill=255)
    img = vertical_gradient(size, 0, size[1], [(0.0, (64, 54, 150)), (1.0, (18, 12, 50))])
    rim = Image.new("L", size, 0)
    ImageDraw.Draw(rim).rounded_rectangle([0, 0, size[0] - 1, size[1] - 1], radius=px(7), outline=255,
                                          width=max(1, px(1)))
    img = layer(img, (150, 140, 230), scale(rim, 0.7))
    # Large sizes take the letter from a larger rendering, so that it is never enlarged much.
    letter, _ = text_mask("k", SANS_BOLD, 200 * max(1, n // 64))
    letter = letter.resize((int(letter.width * px(24) / letter.height), px(24)), Image.Resampling.BICUBIC)
    mask = Image.new("L", size, 0)
    mask.paste(letter, ((size[0] - letter.width) // 2 + px(0.5), px(4)))
    img = layer(img, (10, 6, 30), grow(mask, 1.4 * SS * n / 32))
    img = layer(img, chrome_fill(size, px(4), px(28)), mask)
    return reduce_box(img, (n, n)), reduce_box(shape, (n, n))


def icon():
    """The 32 x 32 icon of the program and its windows: palette indices, palette, opaque mask."""
    small, cover = icon_art(32)
    opaque = [a >= 128 for a in cover.getdata()]
    data = [c if o else (0, 0, 0) for c, o in zip(small.getdata(), opaque)]
    small.putdata(data)
    indices, palette = to_indexed(small, 200, [((0, 0, 0), 0)])
    return indices, palette, opaque


def icon_rgba(n):
    """The icon at n x n as RGBA rows (top first), its coverage as alpha: the desktop's icon."""
    small, cover = icon_art(n)
    return [(r, g, b, a) for (r, g, b), a in zip(small.getdata(), cover.getdata())]
