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


def battery(x, y):
    """A battery outline with its terminal on the right."""
    if 26 <= x <= 28 and 4 <= y <= 9:
        return (255, 255, 255, 255)
    if x <= 25 and (y in (0, 13) or x in (0, 25)):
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
    """A lightning bolt inside the battery outline (29 x 14), drawn over the battery."""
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
write_png("Bateria-Cargando.png", 29, 14, charging)
for n in range(1, 13):
    write_png("ruedab%d.png" % n, 32, 32, wheel(n))
write_png("opciones-gris.png", 16, 16, option(GREY))
write_png("opciones-naranja.png", 16, 16, option(ORANGE))
write_png("Bateria.png", 29, 14, battery)
