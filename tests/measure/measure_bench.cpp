// The measurement engine's hot paths on the bench: the synthesis of the ADC's samples from the
// scene, one capture-to-trace pass (96 frames of 512 samples captured, composed and corrected into a
// level trace), one acquisition with its analysis, and one pass of the demodulator cycle on a locked
// channel (status read and measurements). The bench's own models (the samples, the I2C chips) are
// part of the figures, as they are part of a pass on the bench.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/models/adc_source.h"
#include "bench/models/rf_scene.h"
#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/config.h"
#include "frontend/front_end.h"
#include "measure/acquire.h"
#include "measure/calibration.h"
#include "measure/demod_cycle.h"
#include "measure/front_end_gain.h"
#include "measure/level.h"
#include "measure/trace_math.h"
#include "measure/tuning.h"
#include "tests/support/measure_board.h"

namespace {

constexpr const char* kScene = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30},
    {"standard": "DVB-T2", "frequency_mhz": 482, "level_dbuv": 55, "cn_db": 25},
    {"standard": "DVB-C", "frequency_mhz": 466, "symbol_rate_ksps": 6900, "level_dbuv": 62, "cn_db": 35}]}})";

// A DVB-T channel at 474 MHz tuned, ranged and locked.
bench_board& board() {
    static bench_board b(kScene, 474000000, 8000000);
    return b;
}

// 4096 ADC samples of the tuned channel: eight 512-sample blocks synthesised from the scene.
void BM_SynthesiseBlock(benchmark::State& state) {
    board();
    std::vector<int16_t> samples(4096);
    for (auto _ : state) {
        adc_source_fill(samples.data(), samples.size());
        benchmark::DoNotOptimize(samples.data());
    }
    state.SetItemsProcessed(state.iterations() * 4096);
}
BENCHMARK(BM_SynthesiseBlock);

// One capture-to-trace pass: the AGC read around a capture of 96 frames, the correction and the
// composition into a 256-point level trace.
void BM_CaptureToTrace(benchmark::State& state) {
    bench_board& b = board();
    int16_t trace[kLevelPoints];
    if (measure_level(474000000, trace, &b.channel, b.gain, 0, 0, 0) != kLevelPoints)
        state.SkipWithError("capture failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(measure_level(474000000, trace, &b.channel, b.gain, 0, 0, 0));
}
BENCHMARK(BM_CaptureToTrace)->Unit(benchmark::kMillisecond);

// The same pass on replayed samples: the meter's own share (capture, transforms, composition and
// correction) without the model's synthesis.
void BM_CaptureToTraceReplayed(benchmark::State& state) {
    bench_board& b = board();
    std::vector<int16_t> block(4096);
    adc_source_fill(block.data(), block.size());
    adc_source_replay(block);
    int16_t trace[kLevelPoints];
    for (auto _ : state)
        benchmark::DoNotOptimize(measure_level(474000000, trace, &b.channel, b.gain, 0, 0, 0));
    adc_source_replay({});
}
BENCHMARK(BM_CaptureToTraceReplayed)->Unit(benchmark::kMillisecond);

// The same with the analysis into level, noise and C/N: one acquisition of a measurement pass.
void BM_Acquire(benchmark::State& state) {
    bench_board& b = board();
    for (auto _ : state) benchmark::DoNotOptimize(spectrum_acquire(&b.channel, b.gain, 0, 0, 0, 0));
}
BENCHMARK(BM_Acquire)->Unit(benchmark::kMillisecond);

// The first acquisition on a channel (its averaging emptied, as a change of channel leaves it),
// which takes the average's passes at once.
void BM_AcquireFirstOnAChannel(benchmark::State& state) {
    bench_board& b = board();
    for (auto _ : state) {
        spectrum_analyse_reset();
        benchmark::DoNotOptimize(spectrum_acquire(&b.channel, b.gain, 0, 0, 0, 0));
    }
}
BENCHMARK(BM_AcquireFirstOnAChannel)->Unit(benchmark::kMillisecond);

// One acquisition of an analog channel on replayed samples, at the sweep's gains for the
// reference level as the measurement screens hold them: the short capture that sizes the IF gain,
// the max-hold and average captures, and the analysis.
void BM_AcquireAnalogReplayed(benchmark::State& state) {
    bench_board& b = board();
    channel_record ch = b.channel;
    ch.kind = CHANNEL_KIND_ANALOG;
    config.admode = ADMODE_ANALOG;  // analog, whatever the trace looks like
    gain_state gain = b.gain;
    set_gains_for_level(80, ch, gain);
    std::vector<int16_t> block(4096);
    adc_source_fill(block.data(), block.size());
    adc_source_replay(block);
    for (auto _ : state) benchmark::DoNotOptimize(spectrum_acquire(&ch, gain, 1, 0, 0, 0));
    adc_source_replay({});
    config.admode = ADMODE_AUTO;
}
BENCHMARK(BM_AcquireAnalogReplayed)->Unit(benchmark::kMillisecond);

// One call of the demodulator cycle on the locked channel: the full status read, MER, ratios and
// packet count.
void BM_MeasurementCycle(benchmark::State& state) {
    bench_board& b = board();
    if (!demod_lock_and_measure(&demod_front_end, &b.channel, b.gain, &demod_reinit, 1))
        state.SkipWithError("not locked");
    for (auto _ : state)
        benchmark::DoNotOptimize(
            demod_lock_and_measure(&demod_front_end, &b.channel, b.gain, &demod_reinit, 1));
}
BENCHMARK(BM_MeasurementCycle)->Unit(benchmark::kMicrosecond);

// The level correction of one gain state, which every sweep step and level takes.
void BM_LevelCorrection(benchmark::State& state) {
    board();
    int agc = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            calibration_level_correction(474000000, BAND_TERRESTRIAL, 2, 6, 8, 120, 3, 5, agc, 255));
        agc = (agc + 7) % 255;
    }
}
BENCHMARK(BM_LevelCorrection);

}  // namespace
