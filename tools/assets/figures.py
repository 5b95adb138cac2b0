"""IDB_FIGURES: a little person in 12 x 14 cells, seen from the front so that it reads the same
walking left or right (the walkers never mirror it).

Row 0, keys 1-9: the logo rider, hopping and waving in place; its feet rest on the cell's
bottom row, which sits right on top of the logo's lettering. Row 1, keys A-H: an eight-step
walk cycle, then a blank cell. Pixel value 15 is the figure, 0 the ground."""
CELL_W, CELL_H = 12, 14
SHEET_W, SHEET_H = 110, 30
INK = 15


class Cell:
    def __init__(self):
        self.px = [[0] * CELL_W for _ in range(CELL_H)]

    def dot(self, x, y):
        if 0 <= x < CELL_W and 0 <= y < CELL_H:
            self.px[y][x] = INK


def mirror(points):
    return [(CELL_W - 1 - x, y) for x, y in points]


# Arms of the figure's left side (the picture's left), as pixels relative to the shoulder row;
# the right side mirrors them.
ARMS = {
    "down": [(2, 1), (2, 2), (2, 3)],
    "out": [(2, 1), (1, 2), (1, 3)],
    "swing": [(2, 1), (2, 2), (1, 2)],
    "low": [(2, 0), (1, 1), (1, 2)],
    "up": [(2, -1), (2, -2), (1, -3)],
    "upright": [(2, -1), (2, -2), (2, -3)],
    "wide": [(2, -1), (1, -2), (0, -3)],
}


def person(top=2, left_arm="down", right_arm="down", left_foot=13, right_foot=13, crouch=False):
    """One pose of the little person, pixel by pixel. top: the head's first row (2 when standing
    on the cell's bottom row); *_foot: the row of each foot (13 on the ground); crouch bends both
    knees outwards."""
    c = Cell()
    t = top
    body = [(5, t), (6, t)] + [(x, t + 1) for x in range(4, 8)] + [(x, t + 2) for x in range(4, 8)]
    body += [(5, t + 3), (6, t + 3)] + [(x, t + 4) for x in range(3, 9)]
    body += [(x, y) for y in range(t + 5, t + 8) for x in range(4, 8)]
    for x, y in body:
        c.dot(x, y)
    shoulder = t + 4
    for x, y in ARMS[left_arm]:
        c.dot(x, shoulder + y)
    for x, y in mirror(ARMS[right_arm]):
        c.dot(x, shoulder + y)
    hip = t + 8
    for col, foot, side in ((4, left_foot, -1), (7, right_foot, 1)):
        lifted = foot < 13
        for y in range(hip, foot):
            bent = (crouch or lifted) and hip < y < foot - 0 and y == (hip + foot) // 2
            c.dot(col + side if bent else col, y)
        c.dot(col, foot)
        c.dot(col + side, foot)
    return c


def rider_frames():
    """Nine frames, shown 100 ms each in a loop: a wave, a crouch, a hop with both arms up and
    a landing, so the rider seems to bounce along with the bobbing logo."""
    return [
        person(right_arm="up"),                                                   # 1 arm up
        person(right_arm="upright"),                                              # 2 wave in
        person(right_arm="wide"),                                                 # 3 wave out
        person(top=3, left_arm="low", right_arm="low", crouch=True),              # 4 crouch
        person(top=1, left_arm="up", right_arm="up", left_foot=12, right_foot=12),  # 5 take off
        person(top=0, left_arm="wide", right_arm="wide", left_foot=10, right_foot=10),  # 6 top
        person(top=1, left_arm="up", right_arm="up", left_foot=12, right_foot=12),  # 7 falling
        person(top=3, left_arm="low", right_arm="low", crouch=True),              # 8 landing
        person(right_arm="up"),                                                   # 9 wave again
    ]


def walk_frames():
    """Eight frames of a walk seen from the front: the feet take turns to lift, the arms swing
    against them, and the body rises as a foot passes its highest point."""
    # (top, left foot row, right foot row, left arm, right arm)
    steps = [
        (2, 13, 13, "down", "down"),
        (2, 12, 13, "down", "swing"),
        (1, 11, 13, "down", "out"),
        (2, 12, 13, "down", "swing"),
        (2, 13, 13, "down", "down"),
        (2, 13, 12, "swing", "down"),
        (1, 13, 11, "out", "down"),
        (2, 13, 12, "swing", "down"),
    ]
    return [person(top=t, left_foot=lf, right_foot=rf, left_arm=la, right_arm=ra) for t, lf, rf, la, ra in steps]


def build():
    pixels = [0] * (SHEET_W * SHEET_H)
    for row, frames in enumerate((rider_frames(), walk_frames())):
        for i, cell in enumerate(frames):
            for y in range(CELL_H):
                for x in range(CELL_W):
                    if cell.px[y][x]:
                        pixels[(row * CELL_H + y) * SHEET_W + i * CELL_W + x] = INK
    return pixels, palette()


def palette():
    """The 16 important colours: black ground, a light ink."""
    pal = [(0, 0, 0)] * 256
    pal[15] = (255, 255, 255)
    for i in range(1, 15):
        pal[i] = (i * 17, i * 17, i * 17)
    return pal
