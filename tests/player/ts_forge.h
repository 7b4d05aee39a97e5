// A small forge of transport streams for the tests: sections with their CRC and the packets that
// carry them, with chosen continuity counters, pointer fields and adaptation fields.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "core/crc32.h"

namespace forge {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& b, int value) {
    b.push_back(static_cast<uint8_t>(value >> 8));
    b.push_back(static_cast<uint8_t>(value));
}

// A long-form section: table_id, the 16-bit id, version 0, current, section numbers and the
// table's own bytes after the five common ones; the CRC is appended (flipped when bad_crc).
inline bytes section(int table_id, int id, const bytes& rest, int number = 0, int last = 0,
                     bool bad_crc = false) {
    const int length = 5 + static_cast<int>(rest.size()) + 4;
    bytes s = {static_cast<uint8_t>(table_id), static_cast<uint8_t>(0xB0 | (length >> 8)),
               static_cast<uint8_t>(length)};
    put16(s, id);
    s.push_back(0xC1);
    s.push_back(static_cast<uint8_t>(number));
    s.push_back(static_cast<uint8_t>(last));
    s.insert(s.end(), rest.begin(), rest.end());
    uint32_t crc = crc32_mpeg(s.data(), static_cast<long>(s.size()));
    if (bad_crc) crc ^= 1;
    for (int shift = 24; shift >= 0; shift -= 8) s.push_back(static_cast<uint8_t>(crc >> shift));
    return s;
}

inline bytes descriptor(int tag, const bytes& data) {
    bytes d(2 + data.size());
    d[0] = static_cast<uint8_t>(tag);
    d[1] = static_cast<uint8_t>(data.size());
    std::copy(data.begin(), data.end(), d.begin() + 2);
    return d;
}
inline bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}
inline bytes cat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// PAT of {program_number, PMT PID} (program 0: the network PID).
inline bytes pat(int tsid, const std::vector<std::pair<int, int>>& programs) {
    bytes rest;
    for (auto [number, pid] : programs) {
        put16(rest, number);
        put16(rest, 0xE000 | pid);
    }
    return section(0x00, tsid, rest);
}

struct es {
    int type;
    int pid;
    bytes descriptors;
};
inline bytes pmt(int program, int pcr_pid, const std::vector<es>& streams,
                 const bytes& program_descriptors = {}) {
    bytes rest;
    put16(rest, 0xE000 | pcr_pid);
    put16(rest, 0xF000 | static_cast<int>(program_descriptors.size()));
    rest.insert(rest.end(), program_descriptors.begin(), program_descriptors.end());
    for (const es& e : streams) {
        rest.push_back(static_cast<uint8_t>(e.type));
        put16(rest, 0xE000 | e.pid);
        put16(rest, 0xF000 | static_cast<int>(e.descriptors.size()));
        rest.insert(rest.end(), e.descriptors.begin(), e.descriptors.end());
    }
    return section(0x02, program, rest);
}

inline bytes service_descriptor(int type, const std::string& provider, const std::string& name) {
    bytes data = {static_cast<uint8_t>(type), static_cast<uint8_t>(provider.size())};
    data.insert(data.end(), provider.begin(), provider.end());
    data.push_back(static_cast<uint8_t>(name.size()));
    data.insert(data.end(), name.begin(), name.end());
    return descriptor(0x48, data);
}

struct service {
    int id;
    int free_ca;
    bytes descriptors;
};
inline bytes sdt(int tsid, int onid, const std::vector<service>& services, int number = 0, int last = 0) {
    bytes rest;
    put16(rest, onid);
    rest.push_back(0xFF);
    for (const service& s : services) {
        put16(rest, s.id);
        rest.push_back(0xFC);
        put16(rest, 0x8000 | s.free_ca << 12 | static_cast<int>(s.descriptors.size()));
        rest.insert(rest.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return section(0x42, tsid, rest, number, last);
}

// NIT with network descriptors and one transport stream with its descriptors.
inline bytes nit(int network_id, const bytes& network_descriptors, const bytes& ts_descriptors) {
    bytes rest;
    put16(rest, 0xF000 | static_cast<int>(network_descriptors.size()));
    rest.insert(rest.end(), network_descriptors.begin(), network_descriptors.end());
    put16(rest, 0xF000 | static_cast<int>(6 + ts_descriptors.size()));
    put16(rest, 1);
    put16(rest, 2);
    put16(rest, 0xF000 | static_cast<int>(ts_descriptors.size()));
    rest.insert(rest.end(), ts_descriptors.begin(), ts_descriptors.end());
    return section(0x40, network_id, rest);
}

// One packet: header, optional adaptation field of af_length (-1 none), payload padded with 0xFF.
inline bytes packet(int pid, bool unit_start, int cc, const bytes& payload, int af_length = -1) {
    bytes p = {0x47, static_cast<uint8_t>((unit_start ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid),
               static_cast<uint8_t>((af_length >= 0 ? 0x30 : 0x10) | (cc & 0x0F))};
    if (af_length >= 0) {
        p.push_back(static_cast<uint8_t>(af_length));
        if (af_length > 0) p.push_back(0x00);
        while (static_cast<int>(p.size()) < 5 + af_length) p.push_back(0xFF);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    p.resize(188, 0xFF);
    return p;
}

// The packets of sections sent back to back on one PID from continuity counter cc: a pointer field
// in every packet where a section starts.
inline std::vector<bytes> packetise(int pid, const std::vector<bytes>& sections, int cc = 0) {
    bytes all;
    std::vector<size_t> starts;
    for (const bytes& s : sections) {
        starts.push_back(all.size());
        all.insert(all.end(), s.begin(), s.end());
    }
    std::vector<bytes> packets;
    size_t at = 0, next_start = 0;
    while (at < all.size()) {
        while (next_start < starts.size() && starts[next_start] < at) ++next_start;
        bool unit_start = next_start < starts.size() && starts[next_start] < at + 183;
        const size_t head = unit_start ? 1 : 0;
        const size_t take = std::min(184 - head, all.size() - at);
        bytes payload(head + take);
        if (unit_start) payload[0] = static_cast<uint8_t>(starts[next_start] - at);
        std::copy_n(all.data() + at, take, payload.data() + head);
        at += take;
        packets.push_back(packet(pid, unit_start, cc++, payload));
    }
    return packets;
}

inline bytes join(const std::vector<bytes>& packets) {
    bytes all;
    for (const bytes& p : packets) all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace forge
