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


def bar(x, y):
    """The highlight bar behind a selected menu row: orange, rounded ends."""
    w, h = 380, 24
    r = h // 2
    cx = r if x < r else (w - r - 1 if x >= w - r else x)
    return ORANGE if (x - cx) ** 2 + (y - r + 0.5) ** 2 <= r * r else CLEAR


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


write_png("Barra.png", 380, 24, bar)
write_png("opciones-gris.png", 16, 16, option(GREY))
write_png("opciones-naranja.png", 16, 16, option(ORANGE))
write_png("Bateria.png", 29, 14, battery)
