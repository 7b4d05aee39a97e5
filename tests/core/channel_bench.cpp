// The live-measurement copy and clears of the channel record: the constellation thread's copy runs
// once a measuring pass, the measurement reset on every lost lock.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/channel.h"

namespace {

void BM_LiveCopy(benchmark::State& state) {
    channel_record from, to;
    std::memset(&from, 0x11, sizeof from);
    std::memset(&to, 0x77, sizeof to);
    for (auto _ : state) {
        channel_copy_demodulator(to, from);
        benchmark::DoNotOptimize(to);
    }
}
BENCHMARK(BM_LiveCopy);

void BM_LiveClear(benchmark::State& state) {
    const auto clear = static_cast<channel_clear_kind>(state.range(0));
    channel_record c;
    std::memset(&c, 0x5A, sizeof c);
    for (auto _ : state) {
        channel_live_clear(c, clear);
        benchmark::DoNotOptimize(c);
    }
}
BENCHMARK(BM_LiveClear)->Arg(CHANNEL_CLEAR_TUNING)->Arg(CHANNEL_CLEAR_MEASURE)->Arg(CHANNEL_CLEAR_PLAN);

}  // namespace

BENCHMARK_MAIN();
