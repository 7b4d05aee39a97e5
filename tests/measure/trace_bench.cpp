// The spectrum hot paths: composing a power spectrum from captured frames, and the trace
// arithmetic the analysis runs on every pass.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/channel.h"
#include "measure/adc_capture.h"
#include "measure/trace_math.h"
#include "tests/measure/noisy_frames.h"

namespace {

// One composed spectrum of `points` points and `frames` frames.
void BM_ComposeSpectrum(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    current_channel = channel_record{};
    db_window_table_init();
    fft_setup(points, frames);
    const auto samples = noisy_frames(points, frames);
    std::vector<int16_t> trace(static_cast<size_t>(points));
    for (auto _ : state) {
        benchmark::DoNotOptimize(compose_spectrum(samples.data(), fft_work.output, points, trace.data(), 0,
                                                  13000, frames, 32, 6500, 3, 0));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * frames);
    fft_free();
}
BENCHMARK(BM_ComposeSpectrum)->Args({4096, 1})->Args({512, 1})->Args({512, 96});

std::vector<int16_t> channel_trace() {
    std::vector<int16_t> t(264, 960);
    for (int i = 50; i <= 206; ++i) t[static_cast<size_t>(i)] = static_cast<int16_t>(1600 + (i * 37) % 40);
    return t;
}

void BM_BandPower256(benchmark::State& state) {
    const auto t = channel_trace();
    for (auto _ : state) benchmark::DoNotOptimize(band_power_256(t.data(), 128, 8000, 0));
}
BENCHMARK(BM_BandPower256);

void BM_NoisePower(benchmark::State& state) {
    const auto t = channel_trace();
    for (auto _ : state) benchmark::DoNotOptimize(noise_power(t.data(), 132, 8000, 20000, 200));
}
BENCHMARK(BM_NoisePower);

// The terrestrial noise of a pass: the channel's floor search, and the one bounded by the carrier's
// own edges (an 8 MHz channel with a 6 MHz carrier in it).
void BM_NoisePower256(benchmark::State& state) {
    auto t = channel_trace();
    for (int i = 50; i <= 206; ++i)
        if (i < 72 || i > 184) t[static_cast<size_t>(i)] = 1000;
    const bool carrier = state.range(0) != 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(carrier ? carrier_noise_power_256(t.data(), 128, 8000, 0)
                                         : noise_power_256(t.data(), 128, 8000, 0, 0));
}
BENCHMARK(BM_NoisePower256)->Arg(0)->Arg(1);

void BM_ClassifyTrace(benchmark::State& state) {
    const auto t = channel_trace();
    channel_record ch{};
    ch.bandwidth = 8000000;
    for (auto _ : state) benchmark::DoNotOptimize(classify_trace(t.data(), ch));
}
BENCHMARK(BM_ClassifyTrace);

void BM_ResampleTrace(benchmark::State& state) {
    std::vector<int16_t> in(512), out(264);
    for (int i = 0; i < 512; ++i) in[static_cast<size_t>(i)] = static_cast<int16_t>(900 + (i * 53) % 700);
    for (auto _ : state) {
        resample_trace(512, 264, in.data(), out.data(), 800);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ResampleTrace);

void BM_DbFromFloat(benchmark::State& state) {
    float p = 1.0e9f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db_from_float(&p));
        p = p > 1.0e30f ? 1.0f : p * 1.37f + 1.0f;
    }
}
BENCHMARK(BM_DbFromFloat);

// The dB conversion of a composition's 2048 bins (powers of a 4096-point frame), in the form this
// processor runs (argument 0) and in the plain one (1).
void BM_DbFromFloats(benchmark::State& state) {
    std::vector<float> powers(2048);
    float p = 1.0e9f;
    for (float& v : powers) v = p = p > 1.0e14f ? 1.0e9f : p * 1.37f;
    std::vector<int16_t> out(powers.size());
    const auto convert = state.range(0) ? db_from_floats_portable : db_from_floats;
    for (auto _ : state) {
        convert(powers.data(), nullptr, 1.0f / 16, 160, out.data(), static_cast<int>(powers.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(powers.size()));
}
BENCHMARK(BM_DbFromFloats)->ArgName("plain")->Arg(0)->Arg(1);

}  // namespace

// The satellite level and noise of a pass: Channel Info's points at the carrier's centre, and the
// band power and noise of the level row's swept trace (a 37 MHz channel in 60 MHz).
std::vector<int16_t> swept_channel_trace() {
    std::vector<int16_t> t(271, 1230);
    for (int i = 50; i <= 214; ++i) t[static_cast<size_t>(i)] = static_cast<int16_t>(1340 + (i * 37) % 20);
    for (int i = 56; i <= 208; ++i) t[static_cast<size_t>(i)] = static_cast<int16_t>(1650 + (i * 37) % 20);
    return t;
}

void BM_SatelliteLevelAndNoise(benchmark::State& state) {
    const auto t = swept_channel_trace();
    const int rbw = rbw_from_index(1, 5);
    for (auto _ : state) {
        benchmark::DoNotOptimize(band_power_256(t.data(), 128, 37125, 1));
        benchmark::DoNotOptimize(band_power(t.data(), 132, 37125, 60000, rbw));
        benchmark::DoNotOptimize(noise_power(t.data(), 132, 37125, 60000, rbw));
    }
}
BENCHMARK(BM_SatelliteLevelAndNoise);
