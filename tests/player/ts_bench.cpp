// The transport-stream hot path: packet headers, section assembly, and PAT/PMT/SDT decoding.
#include <benchmark/benchmark.h>

#include <vector>

#include "player/mpeg.h"
#include "player/ts.h"
#include "tests/player/ts_forge.h"

namespace {

using forge::bytes;

bytes big_sdt() {
    std::vector<forge::service> services;
    for (int i = 1; i <= 20; ++i)
        services.push_back(
            {i, 0, forge::service_descriptor(0x01, "Provider", "Service " + std::to_string(i))});
    return forge::sdt(1, 2, services);
}

void BM_DecodeTsPacket(benchmark::State& state) {
    const bytes packets = forge::join(forge::packetise(0x11, {big_sdt(), big_sdt(), big_sdt()}));
    const int count = static_cast<int>(packets.size() / 188);
    ts_packet p;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(decode_ts_packet(&packets[i * 188], &p, i));
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_DecodeTsPacket);

// The table collection over a read of packets that carry no table it waits for, most of a
// multiplex: payload-only packets and every fourth one with an adaptation field, as video has.
void BM_CollectionSkipsOtherPids(benchmark::State& state) {
    constexpr int kPackets = 1024;
    bytes packets(static_cast<size_t>(kPackets) * TS_PACKET_SIZE, 0xFF);
    for (int i = 0; i < kPackets; ++i) {
        uint8_t* p = &packets[static_cast<size_t>(i) * TS_PACKET_SIZE];
        const int pid = 0x100 + i % 3;
        p[0] = 0x47;
        p[1] = static_cast<uint8_t>(pid >> 8);
        p[2] = static_cast<uint8_t>(pid);
        p[3] = static_cast<uint8_t>((i % 4 ? 0x10 : 0x30) | (i & 0x0F));
        p[4] = 7;
    }
    mpeg_analyser analyser;
    mpeg_reset(&analyser);
    for (auto _ : state)
        benchmark::DoNotOptimize(mpeg_process_ts(&analyser, packets.data(), kPackets * TS_PACKET_SIZE));
    state.SetItemsProcessed(state.iterations() * kPackets);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packets.size()));
}
BENCHMARK(BM_CollectionSkipsOtherPids);

void BM_SectionAssembly(benchmark::State& state) {
    const bytes packets = forge::join(forge::packetise(0x11, {big_sdt(), big_sdt(), big_sdt()}));
    const int count = static_cast<int>(packets.size() / 188);
    psi_section section;
    ts_packet p;
    for (auto _ : state) {
        for (int i = 0; i < count; ++i) {
            decode_ts_packet(&packets[i * 188], &p, i);
            for (int r = psi_add_packet(&p, &section); r == 1; r = psi_next_section(&section))
                benchmark::DoNotOptimize(section.crc);
        }
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_SectionAssembly);

template <typename Table, int (*Decode)(const psi_section*, Table*)>
void decode_loop(benchmark::State& state, const bytes& raw) {
    psi_section section;
    psi_section_set(&section, raw.data(), raw.size());
    Table table{};
    for (auto _ : state) benchmark::DoNotOptimize(Decode(&section, &table));
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodePat(benchmark::State& state) {
    std::vector<std::pair<int, int>> programs;
    for (int i = 1; i <= 10; ++i) programs.push_back({i, 0x100 * i});
    decode_loop<pat_table, decode_pat>(state, forge::pat(1, programs));
}
BENCHMARK(BM_DecodePat);

void BM_DecodePmt(benchmark::State& state) {
    decode_loop<pmt_table, decode_pmt>(
        state, forge::pmt(1, 0x100,
                          {{0x1B, 0x100, forge::descriptor(0x0E, {0xC0, 0x01, 0xF4})},
                           {0x03, 0x101, forge::descriptor(0x0A, {'s', 'p', 'a', 0})},
                           {0x06, 0x102, forge::descriptor(0x6A, {0})},
                           {0x06, 0x103, forge::descriptor(0x56, {'s', 'p', 'a', 0x09, 0x00})}}));
}
BENCHMARK(BM_DecodePmt);

void BM_DecodeSdt(benchmark::State& state) {
    decode_loop<sdt_table, decode_sdt>(state, big_sdt());
}
BENCHMARK(BM_DecodeSdt);

}  // namespace
