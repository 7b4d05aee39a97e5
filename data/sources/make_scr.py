#!/usr/bin/python3
"""Builds the factory SCR multiswitch definitions of data/scr: one packed SCRSwitch message a file
(id, name, command set 0 EN50494 / 1 EN50607 / 2 SkyUK, the user-band frequencies in MHz)."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "scr")

# file, id, name, standard, user bands (MHz)
SWITCHES = [
    ("unicable4.scr", 1, "Unicable 4 UB", 0, [1210, 1420, 1680, 2040]),
    ("unicable8.scr", 2, "Unicable 8 UB", 0, [1284, 1400, 1516, 1632, 1748, 1864, 1980, 2096]),
    ("en50607_16.scr", 3, "EN50607 16 UB", 1, [1210, 1420, 1680, 2040, 985, 1050, 1115, 1275,
                                                 1340, 1485, 1550, 1615, 1745, 1810, 1875, 1940]),
]


def varint(v):
    out = bytearray()
    while True:
        b = v & 0x7F
        v >>= 7
        if v:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def scr_switch(ident, name, standard, freqs):
    raw = name.encode("utf-8")
    msg = b"\x08" + varint(ident) + b"\x12" + varint(len(raw)) + raw + b"\x18" + varint(standard)
    for f in freqs:
        msg += b"\x20" + varint(f)
    return msg


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for file, ident, name, standard, freqs in SWITCHES:
        with open(os.path.join(OUT, file), "wb") as f:
            f.write(scr_switch(ident, name, standard, freqs))
