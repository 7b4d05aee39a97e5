#!/usr/bin/python3
"""Writes the level calibration tables of data/calibration: for each of the four filter bands and
each of its three signal paths (direct, attenuator, BGA) the unit's own table (.dat) and the
generic fallback of the model (.default).

A table file is little-endian 16-bit words: 0, N, lowest MHz, highest MHz, an extra word (0), then
N values in 1/32 dB, one per 2 MHz from the lowest frequency. A value is the path's gain (less the
gain stages the program corrects for itself): a base, the path's step, a gentle slope across the
band and, in the unit's own table, a small seeded ripple that the generic table does not know.

The bench's RF front end takes its path gains from the unit's tables, so that a calibrated meter
measures the scene's levels; a meter that has only the generic tables is off by the ripple.

Run it again after changing a value: /usr/bin/python3 data/sources/make_calibration.py
"""
import math
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "calibration")

# band index, lowest MHz, highest MHz, base gain (dB), slope across the band (dB, low edge to high)
BANDS = [
    (0, 0, 110, 12.0, (-1.5, -0.9)),
    (1, 110, 470, 12.0, (-0.9, 0.3)),
    (2, 470, 1000, 12.0, (0.3, 1.5)),
    (3, 950, 2200, 52.0, (-1.0, 1.0)),
]
# path stem, gain step against the direct path (dB)
PATHS = [("d", 0.0), ("at", -9.0), ("bga", 14.0)]
RIPPLE_DB = 0.25


def table(band, lowest, highest, base, slope, step, ripple_seed):
    count = (highest - lowest) // 2 + 1
    rng = random.Random(ripple_seed) if ripple_seed is not None else None
    values = []
    for i in range(count):
        x = i / (count - 1)
        gain = base + step + slope[0] + (slope[1] - slope[0]) * x
        if rng is not None:
            gain += RIPPLE_DB * math.sin(2 * math.pi * (3.0 * x + rng.random() * 0.1)) * rng.uniform(0.6, 1.0)
        values.append(max(0, min(65535, int(round(gain * 32)))))
    return values


def write(path, lowest, highest, values):
    with open(path, "wb") as f:
        f.write(struct.pack("<5H", 0, len(values), lowest, highest, 0))
        f.write(struct.pack("<%dH" % len(values), *values))


def main():
    os.makedirs(OUT, exist_ok=True)
    for band, lowest, highest, base, slope in BANDS:
        for p, (stem, step) in enumerate(PATHS):
            name = "cal_f%d_%s" % (band, stem)
            write(os.path.join(OUT, name + ".dat"), lowest, highest,
                  table(band, lowest, highest, base, slope, step, 1000 + 10 * band + p))
            write(os.path.join(OUT, name + ".default"), lowest, highest,
                  table(band, lowest, highest, base, slope, step, None))


if __name__ == "__main__":
    main()
