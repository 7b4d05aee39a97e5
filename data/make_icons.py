#!/usr/bin/python3
"""Draws the meter's own icons (simple shapes) as PNG files in data/icons.

Run it again after changing a drawing: /usr/bin/python3 data/make_icons.py
"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "icons")


def write_png(name, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a)."""
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    with open(os.path.join(HERE, name), "wb") as out:
        out.write(png)


ORANGE = (246, 164, 0, 255)
GREY = (120, 120, 120, 255)
CLEAR = (0, 0, 0, 0)


def rounded_bar(w, h):
    """A highlight bar of w x h behind a selected row: orange, rounded ends."""
    def draw(x, y):
        r = h // 2
        cx = r if x < r else (w - r - 1 if x >= w - r else x)
        return ORANGE if (x - cx) ** 2 + (y - r + 0.5) ** 2 <= r * r else CLEAR
    return draw


def option(colour):
    """An option button: a filled circle with a ring."""
    def draw(x, y):
        d = (x - 7.5) ** 2 + (y - 7.5) ** 2
        if d <= 16:
            return colour
        if 36 <= d <= 56:
            return colour
        return CLEAR
    return draw


def option_on_bar(x, y):
    """The option button of the selected row, on the orange bar: a dark disc with an orange dot."""
    d = (x - 7.5) ** 2 + (y - 7.5) ** 2
    if d <= 9:
        return ORANGE
    if d <= 56:
        return INK_DARK
    return CLEAR


def battery(x, y):
    """A battery outline (32 x 14) with its terminal on the right: the title bar draws the charge
    and its percentage, "100%" included, inside the outline."""
    if 29 <= x <= 31 and 4 <= y <= 9:
        return (255, 255, 255, 255)
    if x <= 28 and (y in (0, 13) or x in (0, 28)):
        return (255, 255, 255, 255)
    return CLEAR


WHITE = (255, 255, 255, 255)
YELLOW = (255, 214, 0, 255)
RED = (220, 30, 30, 255)
GREEN = (40, 190, 60, 255)
BLUE = (40, 110, 230, 255)


def arrow(up):
    """A small orange triangle pointing up or down (16 x 9), for lists with hidden rows."""
    def draw(x, y):
        row = y if up else 8 - y
        return ORANGE if abs(x - 7.5) <= row + 0.5 else CLEAR
    return draw


def check(x, y):
    """A check mark (16 x 16) beside the current option."""
    def near(ax, ay, bx, by):
        # distance from the segment a-b
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / float(dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= 2.2
    return ORANGE if near(2, 8, 6, 12) or near(6, 12, 13, 3) else CLEAR


# ---- the service list of the Mpeg screen ----
# Each service-type icon comes twice: white ("_B", on the black rows) and near black ("_N", on the
# orange bar of the selected row).

INK_DARK = (20, 20, 20, 255)


def television(ink):
    """A television set (20 x 16): the screen's outline and its stand."""
    def draw(x, y):
        if 1 <= x <= 18 and 1 <= y <= 12 and (x in (1, 2, 17, 18) or y in (1, 2, 11, 12)):
            return ink
        if 8 <= x <= 11 and y == 13 or 5 <= x <= 14 and y == 14:
            return ink
        return CLEAR
    return draw


def speaker(ink):
    """A loudspeaker with two sound waves (20 x 16), for radio services."""
    def draw(x, y):
        if 2 <= x <= 4 and 5 <= y <= 10:
            return ink
        if 5 <= x <= 9 and abs(y - 7.5) <= (x - 5) + 2.5:
            return ink
        d = ((x - 8) ** 2 + (y - 7.5) ** 2) ** 0.5
        if x >= 11 and (4.0 <= d <= 5.2 or 7.0 <= d <= 8.2):
            return ink
        return CLEAR
    return draw


def data_sheet(ink):
    """A sheet with lines of text (20 x 16), for data services."""
    def draw(x, y):
        if 4 <= x <= 15 and 0 <= y <= 15 and (x in (4, 15) or y in (0, 15)):
            return ink
        if 7 <= x <= 12 and y in (4, 7, 10):
            return ink
        return CLEAR
    return draw


def padlock(x, y):
    """A gold padlock (14 x 16): the shackle over the body with its keyhole, for scrambled services."""
    gold = (255, 200, 40, 255)
    if 7 <= y <= 15 and 1 <= x <= 12:
        return INK_DARK if 6 <= x <= 7 and 10 <= y <= 12 else gold
    d = ((x - 6.5) ** 2 + (y - 6.5) ** 2) ** 0.5
    return gold if y < 7 and 3.3 <= d <= 5.3 else CLEAR


write_png("Barra2.png", 270, 28, rounded_bar(270, 28))  # the service list's
for icon, drawing in (("video", television), ("audio", speaker), ("datos", data_sheet)):
    write_png(icon + "_B.png", 20, 16, drawing(WHITE))
    write_png(icon + "_N.png", 20, 16, drawing(INK_DARK))
write_png("candado.png", 14, 16, padlock)


def badge(colour, mark):
    """A round 32 x 32 badge with a white mark: the dialogs' warning, error, OK and question icons."""
    def draw(x, y):
        d = (x - 15.5) ** 2 + (y - 15.5) ** 2
        if d > 15.5 ** 2:
            return CLEAR
        return WHITE if mark(x, y) else colour
    return draw


def exclamation(x, y):
    return 14 <= x <= 17 and (6 <= y <= 19 or 23 <= y <= 26)


def cross(x, y):
    return abs(x - y) <= 2 and 8 <= x <= 23 or abs(x + y - 31) <= 2 and 8 <= x <= 23


QUESTION_MARK = [
    ".XXXX.",
    "XX..XX",
    "....XX",
    "...XX.",
    "..XX..",
    "..XX..",
    "......",
    "..XX..",
]


def question(x, y):
    """A question mark of 6 x 8 cells, 3 pixels a cell, centred in the badge."""
    cx, cy = (x - 7) // 3, (y - 4) // 3
    return 0 <= cy < len(QUESTION_MARK) and 0 <= cx < 6 and x >= 7 and y >= 4 and QUESTION_MARK[cy][cx] == "X"


def triangle_warning(x, y):
    """A yellow warning triangle with an exclamation mark (32 x 32)."""
    half = (y - 2) * 15.5 / 28.0
    if y < 2 or y > 30 or abs(x - 15.5) > half + 0.5:
        return CLEAR
    if 14 <= x <= 17 and (10 <= y <= 21 or 24 <= y <= 27):
        return (0, 0, 0, 255)
    return YELLOW


def wheel(frame):
    """Frame n (1..12) of the turning wheel: twelve spokes, the lit one moving clockwise."""
    import math
    def draw(x, y):
        dx, dy = x - 15.5, y - 15.5
        r = (dx * dx + dy * dy) ** 0.5
        if r < 6 or r > 15:
            return CLEAR
        angle = (math.degrees(math.atan2(dx, -dy)) + 360) % 360
        spoke = int((angle + 15) // 30) % 12
        if abs(((angle + 15) % 30) - 15) > 9:
            return CLEAR
        age = (frame - 1 - spoke) % 12
        level = max(60, 255 - age * 20)
        return (level, int(level * 0.64), 0, 255)
    return draw


def charging(x, y):
    """A lightning bolt inside the battery outline (32 x 14), drawn over the battery."""
    x -= 2
    if 13 <= x <= 16 and 1 <= y <= 6 and x >= 13 + (y - 1) // 3:
        return YELLOW
    if 9 <= x <= 19 and 6 <= y <= 7:
        return YELLOW
    if 12 <= x <= 15 and 7 <= y <= 12 and x <= 15 - (y - 7) // 3:
        return YELLOW
    return CLEAR


write_png("Barra.png", 316, 28, rounded_bar(316, 28))  # a menu row's
write_png("Arriba.png", 16, 9, arrow(True))
write_png("Abajo.png", 16, 9, arrow(False))
write_png("check.png", 16, 16, check)
write_png("Warning.png", 32, 32, triangle_warning)
write_png("Error.png", 32, 32, badge(RED, cross))
write_png("OK.png", 32, 32, badge(GREEN, lambda x, y: check((x - 4) / 1.5, (y - 4) / 1.5) == ORANGE))
write_png("Question.png", 32, 32, badge(BLUE, question))
write_png("Bateria-Cargando.png", 32, 14, charging)
for n in range(1, 13):
    write_png("ruedab%d.png" % n, 32, 32, wheel(n))
write_png("opciones-gris.png", 16, 16, option(GREY))
write_png("opciones-naranja.png", 16, 16, option_on_bar)
write_png("Bateria.png", 32, 14, battery)


# ---- verdict marks and standard badges ----

def dot(colour):
    """A round verdict mark (14 x 14) with a lighter rim."""
    def draw(x, y):
        d = ((x - 6.5) ** 2 + (y - 6.5) ** 2) ** 0.5
        if d > 6.8:
            return CLEAR
        if d > 5.6:
            return tuple(min(255, c + 50) for c in colour[:3]) + (255,)
        return colour
    return draw


# A 5 x 7 pixel font for the badge texts.
GLYPHS = {
    "A": [".XXX.", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "B": ["XXXX.", "X...X", "X...X", "XXXX.", "X...X", "X...X", "XXXX."],
    "C": [".XXX.", "X...X", "X....", "X....", "X....", "X...X", ".XXX."],
    "D": ["XXXX.", "X...X", "X...X", "X...X", "X...X", "X...X", "XXXX."],
    "I": [".XXX.", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "Q": [".XXX.", "X...X", "X...X", "X...X", "X.X.X", "X..X.", ".XX.X"],
    "S": [".XXXX", "X....", "X....", ".XXX.", "....X", "....X", "XXXX."],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "2": [".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"],
    "-": [".....", ".....", ".....", "XXXXX", ".....", ".....", "....."],
}


def badge_text(text, colour, scale):
    """A rounded badge holding a text in the pixel font; its size and pixel function."""
    advance = 6 * scale
    text_w = len(text) * advance - scale
    w, h = text_w + 6 * scale, 7 * scale + 4 * scale
    radius = 2.5 * scale

    def draw(x, y):
        cx = min(max(x + 0.5, radius), w - radius)
        cy = min(max(y + 0.5, radius), h - radius)
        if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius * radius:
            return CLEAR
        tx, ty = (x - 3 * scale) // scale, (y - 2 * scale) // scale
        if 0 <= ty < 7 and x >= 3 * scale:
            index, column = tx // 6, tx % 6
            if index < len(text) and column < 5 and GLYPHS[text[index]][ty][column] == "X":
                return WHITE
        return colour
    return w, h, draw


def badge_two_lines(top, bottom, colour):
    """A compact 48 x 30 badge: the family small on top, the variant large below."""
    w, h, radius = 48, 30, 5.0

    def glyph_on(text, scale, x0, y0, x, y):
        tx, ty = (x - x0) // scale, (y - y0) // scale
        if x < x0 or y < y0 or not 0 <= ty < 7:
            return False
        index, column = tx // 6, tx % 6
        return index < len(text) and column < 5 and GLYPHS[text[index]][ty][column] == "X"

    top_x = (w - (len(top) * 6 - 1)) // 2
    bottom_x = (w - (len(bottom) * 12 - 2)) // 2

    def draw(x, y):
        cx = min(max(x + 0.5, radius), w - radius)
        cy = min(max(y + 0.5, radius), h - radius)
        if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 > radius * radius:
            return CLEAR
        if glyph_on(top, 1, top_x, 3, x, y) or glyph_on(bottom, 2, bottom_x, 13, x, y):
            return WHITE
        return colour
    return w, h, draw


STANDARD_BADGES = [
    ("dvbt", "DVB", "T", "DVB-T", (30, 120, 200, 255)),
    ("dvbt2", "DVB", "T2", "DVB-T2", (20, 90, 170, 255)),
    ("dvbc", "DVB", "C", "DVB-C", (20, 140, 110, 255)),
    ("dvbs", "DVB", "S", "DVB-S", (160, 80, 30, 255)),
    ("dvbs2", "DVB", "S2", "DVB-S2", (180, 60, 40, 255)),
    ("isdbt", "ISDB", "T", "ISDB-T", (120, 70, 160, 255)),
    ("qamb", "QAM", "B", "QAM-B", (90, 110, 40, 255)),
]


# ---- launcher icons ----

def supersampled(size, shape, n=3):
    """A pixel function over a size x size tile from a shape(u, v) -> colour or None in unit
    coordinates, averaged over n x n samples a pixel."""
    def draw(x, y):
        r = g = b = a = 0.0
        for i in range(n):
            for j in range(n):
                c = shape((x + (i + 0.5) / n) / size, (y + (j + 0.5) / n) / size)
                if c:
                    r, g, b, a = r + c[0] * c[3], g + c[1] * c[3], b + c[2] * c[3], a + c[3]
        if a == 0:
            return CLEAR
        return (int(r / a), int(g / a), int(b / a), int(a / (n * n)))
    return draw


def tile(pictogram, main):
    """A rounded tile (dark with an orange rim for the selected item, grey for the others) holding
    a pictogram drawn in orange or light grey."""
    ink = ORANGE if main else (200, 200, 200, 255)
    rim = ORANGE if main else (110, 110, 110, 255)

    def shape(u, v):
        radius = 0.16
        cu, cv = min(max(u, radius), 1 - radius), min(max(v, radius), 1 - radius)
        d = ((u - cu) ** 2 + (v - cv) ** 2) ** 0.5
        if d > radius:
            return None
        if d > radius - 0.035:
            return rim
        if pictogram(u, v):
            return ink
        shade = int(40 + 30 * (1 - v)) if main else int(30 + 20 * (1 - v))
        return (shade, shade, shade + 6, 255)
    return shape


def seg(u, v, a, b, width):
    """True within width of the segment a-b."""
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
    return (u - ax - t * dx) ** 2 + (v - ay - t * dy) ** 2 <= width * width


def ring(u, v, cx, cy, r, width):
    return abs(((u - cx) ** 2 + (v - cy) ** 2) ** 0.5 - r) <= width


def disc(u, v, cx, cy, r):
    return (u - cx) ** 2 + (v - cy) ** 2 <= r * r


def box(u, v, x1, y1, x2, y2):
    return x1 <= u <= x2 and y1 <= v <= y2


def pict_channel(u, v):
    """A level meter: a needle over a scale arc and a bar."""
    import math
    if ring(u, v, 0.5, 0.62, 0.3, 0.025) and v < 0.55:
        return True
    if seg(u, v, (0.5, 0.62), (0.68, 0.34), 0.03):
        return True
    return disc(u, v, 0.5, 0.62, 0.05) or box(u, v, 0.22, 0.74, 0.62, 0.8)


def pict_spectrum(u, v):
    """A spectrum trace over a baseline."""
    import math
    if box(u, v, 0.15, 0.78, 0.85, 0.81):
        return True
    x = (u - 0.15) / 0.7
    if not 0 <= x <= 1:
        return False
    level = 0.74 - 0.42 * math.exp(-((x - 0.5) / 0.12) ** 2) - 0.15 * math.exp(-((x - 0.2) / 0.05) ** 2)
    return abs(v - level) <= 0.025 or (v > level and abs(x - 0.5) < 0.2 and int(u * 40) % 3 == 0)


def pict_mpeg(u, v):
    """A television with a play mark."""
    if box(u, v, 0.18, 0.25, 0.82, 0.29) or box(u, v, 0.18, 0.67, 0.82, 0.71):
        return True
    if box(u, v, 0.18, 0.25, 0.22, 0.71) or box(u, v, 0.78, 0.25, 0.82, 0.71):
        return True
    if box(u, v, 0.4, 0.74, 0.6, 0.78):
        return True
    return u >= 0.43 and abs(v - 0.48) <= (0.6 - u) * 0.7 and u <= 0.6


def pict_scan(u, v):
    """Channel bars of several heights."""
    heights = [0.35, 0.55, 0.25, 0.62, 0.45, 0.3]
    for i, h in enumerate(heights):
        x1 = 0.17 + i * 0.115
        if box(u, v, x1, 0.8 - h, x1 + 0.075, 0.8):
            return True
    return False


def pict_sattest(u, v):
    """A dish with its feed arm."""
    if ring(u, v, 0.42, 0.45, 0.28, 0.03) and u - 0.42 + (v - 0.45) > 0.05:
        return True
    if seg(u, v, (0.3, 0.63), (0.62, 0.31), 0.025) or seg(u, v, (0.46, 0.47), (0.7, 0.28), 0.02):
        return True
    return disc(u, v, 0.72, 0.26, 0.045) or seg(u, v, (0.42, 0.72), (0.42, 0.82), 0.03) or \
        box(u, v, 0.3, 0.8, 0.55, 0.84)


def pict_learning(u, v):
    """A list of channels with a plus sign."""
    for i in range(4):
        y = 0.28 + i * 0.14
        if box(u, v, 0.18, y, 0.26, y + 0.06) or box(u, v, 0.32, y, 0.58, y + 0.06):
            return True
    return box(u, v, 0.62, 0.56, 0.84, 0.62) or box(u, v, 0.7, 0.48, 0.76, 0.7)


def pict_constellation(u, v):
    """A 4 x 4 grid of constellation points with axes."""
    if box(u, v, 0.48, 0.18, 0.52, 0.82) or box(u, v, 0.18, 0.48, 0.82, 0.52):
        return True
    for i in range(4):
        for j in range(4):
            if disc(u, v, 0.26 + i * 0.16, 0.26 + j * 0.16, 0.04):
                return True
    return False


def pict_echoes(u, v):
    """A main path and echoes of falling height."""
    if box(u, v, 0.15, 0.78, 0.85, 0.81):
        return True
    for x, h in [(0.25, 0.56), (0.45, 0.3), (0.6, 0.2), (0.74, 0.1)]:
        if box(u, v, x, 0.78 - h, x + 0.04, 0.78):
            return True
    return False


def pict_camera(u, v):
    """A video camera: a body and a lens cone."""
    if box(u, v, 0.16, 0.36, 0.6, 0.68) and not box(u, v, 0.2, 0.4, 0.56, 0.64):
        return True
    if disc(u, v, 0.38, 0.52, 0.06):
        return True
    return 0.63 <= u <= 0.84 and abs(v - 0.52) <= 0.06 + (u - 0.63) * 0.6


def pict_setup(u, v):
    """A gear wheel."""
    import math
    du, dv = u - 0.5, v - 0.5
    r = (du * du + dv * dv) ** 0.5
    angle = math.atan2(dv, du)
    tooth = math.cos(angle * 8) > 0.3
    return (0.12 < r < 0.24) or (0.24 <= r < 0.31 and tooth)


LAUNCHER = [
    ("single-channel", pict_channel),
    ("espectro", pict_spectrum),
    ("mpeg", pict_mpeg),
    ("scan", pict_scan),
    ("satelitetest", pict_sattest),
    ("Learning-plan", pict_learning),
    ("constelacion", pict_constellation),
    ("ecos", pict_echoes),
    ("camara", pict_camera),
    ("configuracion", pict_setup),
]
MAIN_SIZE, SIDE_SIZE = 104, 72


def side_name(base):
    """The side icon of an item: "NAME2.png", the Mpeg item's "mpeg_low.png"."""
    return "mpeg_low" if base == "mpeg" else base + "2"


write_png("Verde.png", 14, 14, dot(GREEN))
write_png("Naranja.png", 14, 14, dot(ORANGE))
write_png("Rojo.png", 14, 14, dot(RED))
for name, top, bottom, text, colour in STANDARD_BADGES:
    w, h, draw = badge_two_lines(top, bottom, colour)
    write_png(name + ".png", w, h, draw)
    w, h, draw = badge_text(text, colour, 1)
    write_png(name + "_mini.png", w, h, draw)
os.makedirs(os.path.join(HERE, "launcher"), exist_ok=True)
for base, pictogram in LAUNCHER:
    write_png(os.path.join("launcher", base + ".png"), MAIN_SIZE, MAIN_SIZE,
              supersampled(MAIN_SIZE, tile(pictogram, True)))
    write_png(os.path.join("launcher", side_name(base) + ".png"), SIDE_SIZE, SIDE_SIZE,
              supersampled(SIDE_SIZE, tile(pictogram, False)))


# ---- the list screens' scroll marks ----

def side_arrow(right):
    """A small orange triangle pointing left or right (9 x 16): the chart holds more rows that way."""
    def draw(x, y):
        column = x if right else 8 - x
        return ORANGE if abs(y - 7.5) <= (8 - column) + 0.5 else CLEAR
    return draw


write_png("Izquierda.png", 9, 16, side_arrow(False))
write_png("Derecha.png", 9, 16, side_arrow(True))
