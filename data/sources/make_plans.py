#!/usr/bin/python3
"""Builds the factory channel plans of data/plans from the plan sources in data/sources/plans.

A plan source is a text file:
    plan NAME                      plan name
    kind terrestrial|satellite
    orbital 19.2E                  satellites only
    band Ku|C|S|Ka                 satellites only
    circular 1                     satellites of circular polarisation only
    file REPO/FILE.dat             where the plan goes under data/plans/repos
then one channel a line:
    terrestrial: NAME CENTRE_MHZ BANDWIDTH_MHZ
    satellite:   FREQ_MHZ POL SYMBOL_RATE   (POL H, V, L or R; the name is POL + frequency)
    range PREFIX FIRST LAST CENTRE_OF_FIRST_MHZ STEP_MHZ BANDWIDTH_MHZ   a run of terrestrial channels

Each plan is written as one packed Plan message, exactly as the meter stores a factory plan.
The zone index (Zonas/zonas), the per-zone plan lists (fixed-column listings, file name from
column 49) and the default zone's plans in data/plans itself are written too.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PLANS = os.path.join(HERE, "..", "plans")
BANDS = {"Ku": 0, "C": 1, "S": 2, "Ka": 3}

# zone number, zone name, language (255 any), plans of the zone (sources by plan name)
ZONES = [
    (0, "Europe", 255, ["CCIR", "CCIR+LTE", "OIRT", "Astra19", "Astra28", "Hotbird13", "Eutelsat36B",
                        "Hispasat30", "Thor0"]),
    (1, "Middle East", 255, ["CCIR+LTE", "CCIR", "Eutelsat36B", "Nilesat7", "Hotbird13"]),
    (2, "North East Africa", 255, ["CCIR+LTE", "CCIR", "Nilesat7", "Eutelsat36B", "Hotbird13"]),
    (3, "Latin America", 255, ["FCC", "Amazonas61", "Hispasat30"]),
    (4, "Asia-Pacific", 255, ["CCIR", "OptusD1"]),
    (5, "South Africa", 255, ["CCIR+LTE", "CCIR", "Astra19"]),
    (6, "UK & Ireland", 255, ["CCIR", "CCIR+LTE", "Astra28", "Astra19"]),
]
DEFAULT_ZONE = 0


def varint(value):
    out = bytearray()
    value &= 0xFFFFFFFFFFFFFFFF
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def field_varint(number, value):
    return varint(number << 3) + varint(value)


def field_bytes(number, data):
    return varint((number << 3) | 2) + varint(len(data)) + data


def orbital_pack(text):
    """19.2E -> 192, 5.0W -> 0x8032 (tenths of a degree, bit 15 for West)."""
    value = int(round(float(text[:-1]) * 10))
    return value | 0x8000 if text.endswith("W") else value


def channel_message(channel, satellite):
    data = field_bytes(1, channel["name"].encode())
    data += field_varint(2, channel["id"])
    data += field_varint(3, channel["freq"])
    data += field_varint(4, channel["bw"])
    data += field_varint(5, 1 if satellite else 0)
    data += field_varint(6, channel["polarity"])
    return data


def plan_message(plan):
    satellite = plan["kind"] == "satellite"
    data = field_bytes(1, plan["name"].encode())
    data += field_varint(2, plan["id"])
    data += field_varint(3, 1 if satellite else 0)
    data += field_varint(4, 0)
    if satellite:
        data += field_varint(5, orbital_pack(plan["orbital"]))
    for channel in plan["channels"]:
        data += field_bytes(6, channel_message(channel, satellite))
    if satellite:
        data += field_varint(7, BANDS[plan["band"]])
        data += field_varint(9, int(plan.get("circular", "0")))
    return data


def mhz_to_hz(text):
    return int(round(float(text) * 1000000))


def parse_source(path):
    plan = {"channels": [], "id": 0}
    with open(path, encoding="utf-8") as source:
        for raw in source:
            line = raw.split("#", 1)[0].split()
            if not line:
                continue
            key = line[0]
            if key in ("plan", "kind", "orbital", "band", "file", "circular"):
                plan[key] = line[1]
            elif key == "range":
                prefix, first, last = line[1], int(line[2]), int(line[3])
                centre, step, width = float(line[4]), float(line[5]), float(line[6])
                for number in range(first, last + 1):
                    add_terrestrial(plan, "%s%d" % (prefix, number), centre + (number - first) * step, width)
            elif plan["kind"] == "terrestrial":
                add_terrestrial(plan, line[0], float(line[1]), float(line[2]))
            else:
                freq_mhz, pol, rate = float(line[0]), line[1], int(line[2])
                plan["channels"].append({
                    "name": "%s%d" % (pol, int(round(freq_mhz))),
                    "id": len(plan["channels"]),
                    "freq": int(round(freq_mhz * 1000)),
                    # occupied bandwidth of a roll-off 0.35 carrier, in kHz
                    "bw": int(round(rate * 1.35)),
                    "polarity": 0 if pol in ("V", "R") else 1,
                })
    return plan


def add_terrestrial(plan, name, centre_mhz, width_mhz):
    plan["channels"].append({
        "name": name,
        "id": len(plan["channels"]),
        "freq": mhz_to_hz(centre_mhz),
        "bw": int(round(width_mhz * 1000)),
        "polarity": 4,
    })


def utf8_len(text):
    return len(text)


def listing_line(index, plan):
    """The plan store's index line: file name from column 49 for names of up to 17 characters."""
    satellite = plan["kind"] == "satellite"
    name = plan["name"]
    return "%03d %-12s %6s %-2s %s%s %3d %s\n" % (
        index, "SATELLITE" if satellite else "TERRESTRIAL", plan.get("orbital", "") if satellite else "",
        plan["band"] if satellite else "", name, " " * max(0, 17 - utf8_len(name)), len(plan["channels"]),
        plan["file"])


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)


def main():
    sources = sorted(os.listdir(os.path.join(HERE, "plans")))
    plans = {}
    for name in sources:
        if name.endswith(".txt"):
            plan = parse_source(os.path.join(HERE, "plans", name))
            plans[plan["plan"]] = plan
            plan["name"] = plan["plan"]
            write_bytes(os.path.join(PLANS, "repos", plan["file"]), plan_message(plan))
    os.makedirs(os.path.join(PLANS, "Zonas"), exist_ok=True)
    zone_lines = []
    for number, zone, language, members in ZONES:
        list_name = "Zonas/%s.lst" % zone.lower().replace(" & ", "-").replace(" ", "-")
        zone_lines.append("%d,%s,%d,%s\n" % (number, zone, language, list_name))
        counters = {"terrestrial": 0, "satellite": 0}
        lines = []
        for member in members:
            plan = plans[member]
            lines.append(listing_line(counters[plan["kind"]], plan))
            counters[plan["kind"]] += 1
        with open(os.path.join(PLANS, list_name), "w", encoding="utf-8") as out:
            out.writelines(lines)
        if number == DEFAULT_ZONE:
            for member in members:
                plan = plans[member]
                write_bytes(os.path.join(PLANS, os.path.basename(plan["file"])), plan_message(plan))
    with open(os.path.join(PLANS, "Zonas", "zonas"), "w", encoding="utf-8") as out:
        out.writelines(zone_lines)
    with open(os.path.join(PLANS, "version"), "w", encoding="utf-8") as out:
        out.write("1.00\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
