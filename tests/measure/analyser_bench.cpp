// One power-spectrum frame against its FFT alone, pair by pair: each iteration times the FFT of a
// frame and then the whole composition of the same frame (FFT included), so the ratio holds while
// the machine's speed drifts. A ratio of 2 means the per-bin work costs as much as the FFT.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "core/channel.h"
#include "measure/adc_capture.h"
#include "measure/ffts.h"
#include "tests/measure/noisy_frames.h"
#include "tests/support/bench_pairs.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Arguments: points, frames, satellite (0/1), hold (0/1).
void BM_ComposeVsFft(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    current_channel = channel_record{};
    current_channel.satellite = code_from<channel_input_code>(state.range(2));
    const int hold = static_cast<int>(state.range(3));
    db_window_table_init();
    if (fft_setup(points, frames) != 0) {
        state.SkipWithError("fft_setup");
        return;
    }
    const auto samples = noisy_frames(points, frames);
    std::vector<int16_t> trace(static_cast<size_t>(points));
    std::vector<float> out(static_cast<size_t>(points) * 2);
    std::vector<double> fft_us, compose_us, ratios;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        for (int f = 0; f < frames; ++f)
            ffts_execute(fft_work.plan,
                         samples.data() + static_cast<size_t>(f) * 2 * static_cast<size_t>(points),
                         out.data());
        benchmark::ClobberMemory();
        const auto t1 = clock_type::now();
        benchmark::DoNotOptimize(compose_spectrum(samples.data(), fft_work.output, points, trace.data(), hold,
                                                  13000, frames, 32, 6500, 3, 0));
        benchmark::ClobberMemory();
        const auto t2 = clock_type::now();
        fft_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        compose_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        ratios.push_back(compose_us.back() / fft_us.back());
    }
    state.counters["fft_us"] = median(fft_us);
    state.counters["compose_us"] = median(compose_us);
    state.counters["ratio"] = median(ratios);
    fft_free();
}
BENCHMARK(BM_ComposeVsFft)
    ->ArgNames({"points", "frames", "sat", "hold"})
    ->Args({4096, 1, 0, 0})
    ->Args({4096, 1, 1, 1})
    ->Args({512, 1, 0, 0})
    ->Args({512, 96, 0, 0})
    ->Args({512, 96, 1, 1})
    ->UseRealTime();

}  // namespace
