#!/usr/bin/python3
"""Writes the battery calibration curves of data/battery: the discharge curve descarga_cal.csv and
the charge curve carga_cal.csv that the device ships under /usr/share.

A curve is a charge or discharge log as the meter writes one in service mode: a start line, the
header "time,time,level,vBat", then one line a point: the time in seconds, the date and time of day,
the level the gauge shows then and the battery voltage in hundredths of a volt. The gauge reads the first and
the fourth field of each line.

The pack is the two-cell lithium-ion battery of the meter and of the bench's power microcontroller
(8.10 V well charged, empty below 6.50 V), logged once a minute:
- discharge: five hours from full to empty; the voltage passes the gauge's own discharge table at
  equal steps of time (each table value is 5 % of the run), then falls to 6.50 V at the end, so the
  curve's levels agree with the table's at every table voltage and fall smoothly between them;
- charge: the constant-current phase rises through the gauge's charge table, each value at the time
  its level takes, and passes 8.50 V after two and a half hours (the charge time to maximum
  current); the constant-voltage phase then holds 8.52 V for an hour.

Run it again after changing a value: /usr/bin/python3 data/sources/make_battery_curves.py
"""
import os
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "battery")

DISCHARGE_TABLE_MV = [8190, 8050, 7940, 7860, 7770, 7690, 7610, 7530, 7360, 7270,
                      7200, 7180, 7120, 7080, 7040, 7020, 6980, 6900, 6800, 6730]
CHARGE_TABLE_MV = [8310, 8220, 8110, 8000, 7900, 7810, 7720, 7650, 7590, 7530,
                   7470, 7430, 7400, 7380, 7350, 7320, 7290, 7220, 7140, 7070]

START = 1704103200  # the first point: 1 January 2024, 10:00 UTC
STEP_S = 60
DISCHARGE_S = 5 * 3600
EMPTY_MV = 6500
CHARGE_TO_MAX_S = 9000
CHARGE_FULL_MV = 8510
CV_MV = 8520
CV_S = 3600


def interpolate(knots, t):
    """The voltage at time t on the straight lines between (time, mV) knots."""
    for (t0, v0), (t1, v1) in zip(knots, knots[1:]):
        if t0 <= t <= t1:
            return v0 + (v1 - v0) * (t - t0) / (t1 - t0) if t1 > t0 else v1
    return knots[-1][1]


def discharge_knots():
    step = DISCHARGE_S / len(DISCHARGE_TABLE_MV)
    knots = [(i * step, mv) for i, mv in enumerate(DISCHARGE_TABLE_MV)]
    return knots + [(DISCHARGE_S, EMPTY_MV)]


def charge_knots():
    # The table's value i stands for a level of 96 - 5 i; the curve gives time x 95 / T + 2.
    knots = [(max(0.0, (94 - 5 * i) * CHARGE_TO_MAX_S / 95), mv)
             for i, mv in reversed(list(enumerate(CHARGE_TABLE_MV)))]
    knots = [(0.0, CHARGE_TABLE_MV[-1])] + [k for k in knots if k[0] > 0]
    return knots + [(CHARGE_TO_MAX_S, CHARGE_FULL_MV), (CHARGE_TO_MAX_S + 60, CV_MV),
                    (CHARGE_TO_MAX_S + CV_S, CV_MV)]


def write_log(path, title, knots, level_of):
    end = int(knots[-1][0])
    lines = ["", "", "Empiezo la %s en %s (1)" % (title, time.strftime("%d-%m-%y", time.gmtime(START))),
             "time,time,level,vBat"]
    for t in range(0, end + 1, STEP_S):
        stamp = time.gmtime(START + t)
        centivolts = int(round(interpolate(knots, t) / 10))
        lines.append("%d,%s-%s,%d,%d" % (START + t, time.strftime("%d-%m-%y", stamp),
                                         time.strftime("%H:%M:%S", stamp), level_of(t), centivolts))
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main():
    os.makedirs(OUT, exist_ok=True)
    write_log(os.path.join(OUT, "descarga_cal.csv"), "Descarga", discharge_knots(),
              lambda t: min(100, ((DISCHARGE_S - t) * 100 // DISCHARGE_S + 3) // 5 * 5))
    write_log(os.path.join(OUT, "carga_cal.csv"), "Carga", charge_knots(),
              lambda t: min(100, (t * 95 // CHARGE_TO_MAX_S + 2) // 5 * 5))


if __name__ == "__main__":
    main()
