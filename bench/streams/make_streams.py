#!/usr/bin/env python3
"""make_streams: the transport streams that the carriers of a bench scene carry.

Each carrier of the scene with a "stream" and a "transport" section gets one MPEG transport stream
file: its services are encoded by ffmpeg (test pictures and sine tones from lavfi, MPEG-2 video and
MPEG-1 layer II audio, H.264 and AAC, HEVC) and muxed at a constant rate; then this script writes
the tables that fit the carrier in place of ffmpeg's: a PAT that names the NIT, the SDT with the
scene's service names, types and providers, and the NIT with the network name, the carrier's
delivery system (for satellite its orbital position), the service list and logical channel numbers.

Every stream lasts LOOP_SECONDS and is cut so that its length in packets is exactly that time at
its mux rate: played in a loop with the time stamps carried on, it is an endless live stream.
The output is deterministic (single-threaded bit-exact encoders).

    make_streams.py SCENE OUTDIR             every stream of the scene, under OUTDIR
    make_streams.py SCENE OUTDIR --only REL  one stream (REL as the scene names it)
    make_streams.py SCENE --list             the stream paths the scene names, one a line
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

LOOP_SECONDS = 3.84  # a whole number of video frames (25/s), MP2 frames (24 ms) and AAC frames
FRAME_RATE = 25
AUDIO_RATE = 48000
PACKET = 188
NULL_PID = 0x1FFF
PAT_PID, NIT_PID, SDT_PID = 0x0000, 0x0010, 0x0011
TABLE_PERIOD_S = 0.25  # NIT and SDT repetition
PMT_START_PID = 0x1000
MUX_RATE_STEP = 1175  # bit/s: LOOP_SECONDS at a multiple of it is a whole number of packets

VIDEO = {
    # codec: ffmpeg encoder options (the bit rate comes from the service), PMT stream type
    "mpeg2": ["mpeg2video", "-g", "12", "-bf", "2", "-flags", "+cgop+bitexact", "-sc_threshold", "1000000000"],
    "h264": ["libx264", "-preset", "veryfast", "-g", "24", "-bf", "2", "-pix_fmt", "yuv420p",
             "-x264-params", "threads=1:open-gop=0:scenecut=0"],
    "hevc": ["libx265", "-preset", "ultrafast", "-g", "24", "-pix_fmt", "yuv420p",
             "-x265-params", "pools=none:frame-threads=1:open-gop=0:scenecut=0:log-level=error"],
}
VIDEO_KBPS = {"mpeg2": 1200, "h264": 700, "hevc": 400}
AUDIO = {"mp2": (["mp2"], 192, 0), "aac": (["aac"], 128, 1024)}  # encoder, kbit/s, its delay in samples

# DVB service types (EN 300 468 table 87).
SERVICE_TYPES = {
    ("tv", "mpeg2"): 0x01, ("tv", "h264"): 0x16, ("tv", "hevc"): 0x1F,
    ("radio", "mp2"): 0x02, ("radio", "aac"): 0x0A,
}
HD_SERVICE_TYPE = {"h264": 0x19, "hevc": 0x1F}

# Defaults of the scene file format for the delivery parameters (bench/README.md).
STANDARD_DEFAULTS = {
    "DVB-T": {"constellation": "64QAM", "code_rate": "2/3", "guard_interval": "1/4", "fft": "8K"},
    "DVB-T2": {"constellation": "256QAM", "code_rate": "2/3", "guard_interval": "1/128", "fft": "32K"},
    "DVB-C": {"constellation": "256QAM", "symbol_rate_ksps": 6900},
    "DVB-S": {"constellation": "QPSK", "code_rate": "3/4", "symbol_rate_ksps": 27500},
    "DVB-S2": {"constellation": "8PSK", "code_rate": "2/3", "symbol_rate_ksps": 27500, "roll_off": "0.20"},
}


# ---- sections ----------------------------------------------------------------------------------

def _crc_table():
    table = []
    for byte in range(256):
        crc = byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
        table.append(crc & 0xFFFFFFFF)
    return table


CRC_TABLE = _crc_table()


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc = ((crc << 8) & 0xFFFFFFFF) ^ CRC_TABLE[((crc >> 24) ^ byte) & 0xFF]
    return crc


def section(table_id, extension, body, version=0):
    """A long-form section (one of one) with its CRC."""
    length = 5 + len(body) + 4
    if length > 1021:
        raise ValueError("section of table 0x%02X is too long" % table_id)
    head = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF, extension >> 8, extension & 0xFF,
                  0xC1 | (version << 1), 0, 0])
    data = head + body
    return data + crc32_mpeg(data).to_bytes(4, "big")


def packetize(pid, data, counters):
    """The packets of one section (pointer field 0, stuffed with 0xFF); counters: PID -> CC."""
    payload = b"\x00" + data
    packets = []
    for start in range(0, len(payload), 184):
        chunk = payload[start:start + 184]
        cc = counters.get(pid, 0)
        counters[pid] = (cc + 1) & 0xF
        head = bytes([0x47, (0x40 if start == 0 else 0) | (pid >> 8), pid & 0xFF, 0x10 | cc])
        packets.append(head + chunk + b"\xFF" * (184 - len(chunk)))
    return packets


def descriptor(tag, payload):
    if len(payload) > 255:
        raise ValueError("descriptor 0x%02X is too long" % tag)
    return bytes([tag, len(payload)]) + payload


def dvb_text(text):
    """DVB text: the default table for plain ASCII, else UTF-8 with its selector byte 0x15."""
    try:
        return text.encode("ascii")
    except UnicodeEncodeError:
        return b"\x15" + text.encode("utf-8")


def loop(entries):
    data = b"".join(entries)
    return bytes([0xF0 | (len(data) >> 8), len(data) & 0xFF]) + data


def bcd(value, digits):
    text = "%0*d" % (digits, value)
    if len(text) != digits:
        raise ValueError("%d does not fit %d BCD digits" % (value, digits))
    return int(text, 16)


# ---- the carrier's delivery system ------------------------------------------------------------

def code_rate_code(rate, table):
    if rate not in table:
        raise ValueError("code rate %s cannot be described" % rate)
    return table[rate]


def terrestrial_delivery(c):
    constellation = {"QPSK": 0, "16QAM": 1, "64QAM": 2}[c["constellation"]]
    rates = {"1/2": 0, "2/3": 1, "3/4": 2, "5/6": 3, "7/8": 4}
    hp = code_rate_code(c["code_rate"], rates)
    lp = code_rate_code(c.get("code_rate_lp", c["code_rate"]), rates)
    guard = {"1/32": 0, "1/16": 1, "1/8": 2, "1/4": 3}[c["guard_interval"]]
    mode = {"2K": 0, "8K": 1, "4K": 2}[c["fft"]]
    bandwidth = {8: 0, 7: 1, 6: 2, 5: 3}[int(c.get("bandwidth_mhz", 8))]
    centre = round(c["frequency_mhz"] * 1e5)  # 10 Hz units
    data = centre.to_bytes(4, "big") + bytes([
        bandwidth << 5 | 0x1F,                       # priority HP, no time slicing, no MPE-FEC
        constellation << 6 | 0 << 3 | hp,            # no hierarchy
        lp << 5 | guard << 3 | mode << 1,            # no other frequencies
    ]) + b"\xFF\xFF\xFF\xFF"
    return descriptor(0x5A, data)


def t2_delivery(c):
    # The extension descriptor 0x7F with the T2 delivery system tag 0x04, in its short form.
    return descriptor(0x7F, bytes([0x04, c.get("plp_id", 0)]) + c.get("t2_system_id", 0).to_bytes(2, "big"))


def cable_delivery(c):
    modulation = {"16QAM": 1, "32QAM": 2, "64QAM": 3, "128QAM": 4, "256QAM": 5}[c["constellation"]]
    frequency = bcd(round(c["frequency_mhz"] * 1e4), 8)  # 100 Hz units: 0306.0000 MHz
    symbols = bcd(round(c["symbol_rate_ksps"] * 10), 7)  # 100 symbol/s: 006.9000 Msym/s
    data = frequency.to_bytes(4, "big") + bytes([0xFF, 0xF2, modulation]) + \
        (symbols << 4 | 0xF).to_bytes(4, "big")  # outer RS, no inner code
    return descriptor(0x44, data)


def parse_orbital(text):
    """"19.2E" -> (192, east)."""
    text = text.strip().upper()
    if not text or text[-1] not in "EW":
        raise ValueError("orbital_position is like 19.2E or 5.0W")
    return round(float(text[:-1]) * 10), text[-1] == "E"


def satellite_delivery(c, orbital):
    position, east = parse_orbital(orbital)
    s2 = c["standard"] == "DVB-S2"
    modulation = {"QPSK": 1, "8PSK": 2, "16APSK": 3}.get(c["constellation"], 0)
    polarisation = {"H": 0, "V": 1, "L": 2, "R": 3}[c.get("polarisation", "V")]
    roll_off = {"0.35": 0, "0.25": 1, "0.20": 2}.get(c.get("roll_off", "0.35"), 0) if s2 else 0
    rates = {"1/2": 1, "2/3": 2, "3/4": 3, "5/6": 4, "7/8": 5, "8/9": 6, "3/5": 7, "4/5": 8, "9/10": 9}
    fec = code_rate_code(c["code_rate"], rates)
    frequency = bcd(round(c["frequency_mhz"] * 100), 8)  # 10 kHz units: 011.36200 GHz
    symbols = bcd(round(c["symbol_rate_ksps"] * 10), 7)
    data = frequency.to_bytes(4, "big") + bcd(position, 4).to_bytes(2, "big") + bytes([
        (0x80 if east else 0) | polarisation << 5 | roll_off << 3 | (4 if s2 else 0) | modulation,
    ]) + (symbols << 4 | fec).to_bytes(4, "big")
    return descriptor(0x43, data)


def delivery_descriptor(c, transport):
    standard = c["standard"]
    if standard == "DVB-T":
        return terrestrial_delivery(c)
    if standard == "DVB-T2":
        return t2_delivery(c)
    if standard == "DVB-C":
        return cable_delivery(c)
    if standard in ("DVB-S", "DVB-S2"):
        if "orbital_position" not in transport:
            raise ValueError("a satellite transport names its orbital_position")
        return satellite_delivery(c, transport["orbital_position"])
    return b""


# ---- the tables of one transport ----------------------------------------------------------------

def service_type(service):
    kind = service.get("type", "tv")
    codec = service.get("video") if kind == "tv" else service.get("audio", "mp2")
    if kind == "tv" and service.get("size", "720x576") != "720x576" and codec in HD_SERVICE_TYPE:
        return HD_SERVICE_TYPE[codec]
    return SERVICE_TYPES[(kind, codec)]


def pat_section(transport, pmt_pids):
    body = bytes([0, 0, 0xE0 | NIT_PID >> 8, NIT_PID & 0xFF])  # program 0: the network PID
    for service, pid in zip(transport["services"], pmt_pids):
        body += service["service_id"].to_bytes(2, "big") + bytes([0xE0 | pid >> 8, pid & 0xFF])
    return section(0x00, transport["transport_stream_id"], body)


def sdt_section(transport):
    body = transport["original_network_id"].to_bytes(2, "big") + b"\xFF"
    for service in transport["services"]:
        provider = dvb_text(service.get("provider", transport.get("provider", "QV7")))
        name = dvb_text(service["name"])
        d = descriptor(0x48, bytes([service_type(service), len(provider)]) + provider + bytes([len(name)]) + name)
        body += service["service_id"].to_bytes(2, "big") + b"\xFC" + \
            bytes([0x80 | len(d) >> 8, len(d) & 0xFF]) + d  # running, free to air
    return section(0x42, transport["transport_stream_id"], body)


def nit_section(carrier, transport):
    network = loop([descriptor(0x40, dvb_text(transport["network_name"]))])
    services = transport["services"]
    service_list = descriptor(0x41, b"".join(
        s["service_id"].to_bytes(2, "big") + bytes([service_type(s)]) for s in services))
    lcns = descriptor(0x83, b"".join(
        s["service_id"].to_bytes(2, "big") + (0xFC00 | s["lcn"]).to_bytes(2, "big")
        for s in services if "lcn" in s))
    descriptors = delivery_descriptor(carrier, transport) + service_list + lcns
    entry = transport["transport_stream_id"].to_bytes(2, "big") + \
        transport["original_network_id"].to_bytes(2, "big") + loop([descriptors])
    return section(0x40, transport["network_id"], network + loop([entry]))


# ---- encoding ------------------------------------------------------------------------------------

def service_kbps(service):
    total = AUDIO[service.get("audio", "mp2")][1] if service.get("audio") else 0
    if service.get("type", "tv") == "tv":
        total += service.get("video_kbps", VIDEO_KBPS[service["video"]])
    return total


def mux_rate(transport):
    if "mux_kbps" in transport:
        wanted = transport["mux_kbps"] * 1000
    else:
        wanted = sum(service_kbps(s) for s in transport["services"]) * 1000 * 1.3 + 150000
    return -(-int(wanted) // MUX_RATE_STEP) * MUX_RATE_STEP


def ffmpeg_command(transport, out_path):
    inputs, maps, codecs, programs = [], [], [], []
    video_index = audio_index = 0
    out_index = 0
    for k, service in enumerate(transport["services"]):
        streams = []
        video_pid = 0x100 + 0x10 * k
        if service.get("type", "tv") == "tv":
            codec = service["video"]
            size = service.get("size", "720x576")
            picture = service.get("picture", "testsrc")
            kbps = service.get("video_kbps", VIDEO_KBPS[codec])
            inputs += ["-f", "lavfi", "-i", "%s=size=%s:rate=%d:duration=%s" % (picture, size, FRAME_RATE, LOOP_SECONDS)]
            maps += ["-map", "%d:v" % (len(inputs) // 4 - 1)]
            encoder = VIDEO[codec]
            codecs += ["-c:v:%d" % video_index, encoder[0]]
            for i in range(1, len(encoder), 2):
                codecs += ["%s:v:%d" % (encoder[i], video_index), encoder[i + 1]]
            # The picture source gives exactly the loop's frames (a frame limit on the output would
            # end the other streams with it).
            codecs += ["-b:v:%d" % video_index, "%dk" % kbps, "-maxrate:v:%d" % video_index, "%dk" % kbps,
                       "-bufsize:v:%d" % video_index, "%dk" % kbps]
            codecs += ["-streamid", "%d:%d" % (out_index, video_pid)]
            streams.append(out_index)
            out_index += 1
            video_index += 1
        if service.get("audio"):
            encoder, kbps, priming = AUDIO[service["audio"]]
            # Exactly the loop's samples, less the encoder's own delay, so that the stream's frames
            # fill the loop to the sample (a frame limit on the output would end the other streams
            # with it).
            samples = round(LOOP_SECONDS * AUDIO_RATE) - priming
            inputs += ["-f", "lavfi", "-i", "sine=frequency=%s:sample_rate=%d,atrim=end_sample=%d" %
                       (service["tone_hz"], AUDIO_RATE, samples)]
            maps += ["-map", "%d:a" % (len(inputs) // 4 - 1)]
            codecs += ["-c:a:%d" % audio_index, encoder[0], "-b:a:%d" % audio_index, "%dk" % kbps,
                       "-ac:a:%d" % audio_index, "2",
                       "-metadata:s:a:%d" % audio_index, "language=%s" % service.get("language", "spa")]
            codecs += ["-streamid", "%d:%d" % (out_index, video_pid + 1)]
            streams.append(out_index)
            out_index += 1
            audio_index += 1
        programs += ["-program", "program_num=%d:title=%s:%s" %
                     (service["service_id"], service["name"], ":".join("st=%d" % s for s in streams))]
    return (["ffmpeg", "-nostdin", "-v", "error", "-y"] + inputs + maps + codecs + programs +
            ["-threads", "1", "-fflags", "+bitexact", "-map_metadata", "-1",
             "-f", "mpegts", "-muxrate", str(mux_rate(transport)), "-mpegts_flags", "+system_b",
             "-mpegts_transport_stream_id", str(transport["transport_stream_id"]),
             "-mpegts_original_network_id", str(transport["original_network_id"]),
             "-mpegts_pmt_start_pid", str(PMT_START_PID), "-pcr_period", "40", "-pat_period", "0.1",
             "-sdt_period", "10", out_path])


# ---- the tables in place of ffmpeg's, and the cut to the loop ------------------------------------

def pid_of(packet):
    return (packet[1] & 0x1F) << 8 | packet[2]


def pcr_of(packet):
    if not packet[3] & 0x20 or packet[4] == 0 or not packet[5] & 0x10:
        return None
    b = packet[6:12]
    base = b[0] << 25 | b[1] << 17 | b[2] << 9 | b[3] << 1 | b[4] >> 7
    return base * 300 + ((b[4] & 1) << 8 | b[5])


def set_pcr(packet, pcr):
    base, ext = divmod(pcr, 300)
    base &= (1 << 33) - 1
    packet[6:12] = bytes([base >> 25 & 0xFF, base >> 17 & 0xFF, base >> 9 & 0xFF, base >> 1 & 0xFF,
                          (base & 1) << 7 | 0x7E | ext >> 8, ext & 0xFF])


def null_packet():
    return bytearray(b"\x47\x1F\xFF\x10" + b"\xFF" * 184)


def read_ffmpeg_pmt_pids(packets):
    for p in packets:
        if pid_of(p) == PAT_PID and p[1] & 0x40:
            start = 5 + p[4]
            length = (p[start + 1] & 0x0F) << 8 | p[start + 2]
            body = p[start + 8:start + 3 + length - 4]
            return [(body[i + 2] & 0x1F) << 8 | body[i + 3] for i in range(0, len(body), 4)
                    if body[i] << 8 | body[i + 1] != 0]
    raise ValueError("ffmpeg wrote no PAT")


def cut_to_loop(packets, wanted):
    """Exactly `wanted` packets: null packets taken out evenly (or added at the end), the PCRs laid
    anew on the constant rate so that the loop continues them."""
    nulls = [i for i, p in enumerate(packets) if pid_of(p) == NULL_PID]
    excess = len(packets) - wanted
    if excess > len(nulls):
        raise ValueError("the mux rate is too low for the services: raise mux_kbps")
    if excess > 0:
        drop = set(nulls[round((k + 0.5) * len(nulls) / excess)] for k in range(excess))
        while len(drop) < excess:  # rounding collisions: take the next free ones
            drop.add(next(i for i in nulls if i not in drop))
        kept = [p for i, p in enumerate(packets) if i not in drop]
    else:
        kept = packets + [null_packet() for _ in range(-excess)]
    first_pcr = next((pcr_of(p) for p in packets if pcr_of(p) is not None), None)
    if first_pcr is None:
        raise ValueError("ffmpeg wrote no PCR")
    first = next(i for i, p in enumerate(kept) if pcr_of(p) is not None)
    loop_ticks = round(LOOP_SECONDS * 27000000)  # the PCR runs at the mux rate: one loop in `wanted`
    for i, p in enumerate(kept):
        if pcr_of(p) is not None:
            set_pcr(p, first_pcr + (i - first) * loop_ticks // wanted)
    return kept


def write_tables(packets, carrier, transport, rate):
    pmt_pids = read_ffmpeg_pmt_pids(packets)
    if len(pmt_pids) != len(transport["services"]):
        raise ValueError("ffmpeg wrote %d programs for %d services" % (len(pmt_pids), len(transport["services"])))
    pat = pat_section(transport, pmt_pids)
    tables = [(NIT_PID, nit_section(carrier, transport), 0.02), (SDT_PID, sdt_section(transport), 0.05)]
    period = round(TABLE_PERIOD_S * rate / (PACKET * 8))
    counters = {}
    due = [round(offset * rate / (PACKET * 8)) for _, _, offset in tables]
    pending = [[] for _ in tables]
    for i, p in enumerate(packets):
        pid = pid_of(p)
        if pid == PAT_PID:
            payload = b"\x00" + pat
            p[4:] = payload + b"\xFF" * (184 - len(payload))
            p[1] = 0x40
            p[3] = 0x10 | (p[3] & 0x0F)
        elif pid == SDT_PID:
            packets[i] = p = null_packet()
        if pid_of(p) != NULL_PID:
            continue
        for t, (table_pid, data, _) in enumerate(tables):
            if not pending[t] and i >= due[t]:
                pending[t] = packetize(table_pid, data, counters)
                due[t] += period
            if pending[t]:
                packets[i] = bytearray(pending[t].pop(0))
                break
    return packets


def make_stream(carrier, out_path):
    transport = carrier["transport"]
    rate = mux_rate(transport)
    wanted = round(LOOP_SECONDS * rate / (PACKET * 8))
    os.makedirs(os.path.dirname(out_path) or ".", exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qv7-stream-") as tmp:
        raw = os.path.join(tmp, "ffmpeg.ts")
        subprocess.run(ffmpeg_command(transport, raw), check=True)
        with open(raw, "rb") as f:
            data = f.read()
    if len(data) % PACKET or any(data[i] != 0x47 for i in range(0, len(data), PACKET)):
        raise ValueError("ffmpeg's stream is not whole packets")
    packets = [bytearray(data[i:i + PACKET]) for i in range(0, len(data), PACKET)]
    packets = write_tables(cut_to_loop(packets, wanted), carrier, transport, rate)
    partial = out_path + ".part"
    with open(partial, "wb") as f:
        for p in packets:
            f.write(p)
    os.replace(partial, out_path)


# ---- the scene -------------------------------------------------------------------------------------

def scene_carriers(scene):
    """The carriers with a stream and a transport, with the format's defaults filled in."""
    out = []
    for section_name in ("terrestrial", "satellite"):
        for c in scene.get(section_name, {}).get("carriers", []):
            if not c.get("stream") or "transport" not in c:
                continue
            full = dict(STANDARD_DEFAULTS.get(c.get("standard"), {}))
            full.update(c)
            transport = full["transport"]
            transport.setdefault("network_id", c.get("network_id") or transport["original_network_id"])
            out.append(full)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("scene")
    parser.add_argument("outdir", nargs="?")
    parser.add_argument("--only", help="the one stream to make, as the scene names it")
    parser.add_argument("--list", action="store_true", help="print the stream paths the scene names")
    args = parser.parse_args()
    with open(args.scene, encoding="utf-8") as f:
        carriers = scene_carriers(json.load(f))
    if args.list:
        for c in carriers:
            print(c["stream"])
        return 0
    if not args.outdir:
        parser.error("OUTDIR is needed")
    made = 0
    for c in carriers:
        if args.only and c["stream"] != args.only:
            continue
        make_stream(c, os.path.join(args.outdir, c["stream"]))
        made += 1
    if args.only and not made:
        print("make_streams: the scene names no stream %s" % args.only, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
