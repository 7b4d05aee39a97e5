// The FFT layer against bare FFTW plans of the same size, pair by pair: each iteration runs the
// transforms through the layer and through a plan made here directly, so that the ratio shows what
// the layer costs. The bare plan is FFTW_ESTIMATE (the same every run) or a fresh FFTW_MEASURE
// (made after forgetting all wisdom, so it measures anew, and differs from run to run). Run the
// program several times: the layer's own figure must stay the same from run to run.
#include <fftw3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "measure/ffts.h"
#include "tests/support/bench_pairs.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Arguments: size, and the bare plan (0 FFTW_ESTIMATE, 1 a fresh FFTW_MEASURE).
void BM_LayerVsBarePlan(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    fftwf_complex* in = fftwf_alloc_complex(n);
    fftwf_complex* out = fftwf_alloc_complex(n);
    ffts_plan_t* layer = ffts_init_1d(n, FFTS_BACKWARD);
    if (state.range(1)) fftwf_forget_wisdom();
    const unsigned flag = state.range(1) ? FFTW_MEASURE : FFTW_ESTIMATE;
    fftwf_plan bare = fftwf_plan_dft_1d(static_cast<int>(n), in, out, FFTS_BACKWARD, flag);
    for (size_t i = 0; i < n; ++i) {
        in[i][0] = static_cast<float>((i * 7919) % 4096) - 2048.0f;
        in[i][1] = 0.0f;
    }
    std::vector<double> layer_ns, bare_ns, ratios;
    constexpr int kRepeat = 16;  // transforms per timing, so the clock's cost stays small
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        for (int r = 0; r < kRepeat; ++r) ffts_execute(layer, in, out);
        benchmark::ClobberMemory();
        const auto t1 = clock_type::now();
        for (int r = 0; r < kRepeat; ++r) fftwf_execute_dft(bare, in, out);
        benchmark::ClobberMemory();
        const auto t2 = clock_type::now();
        layer_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / kRepeat);
        bare_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / kRepeat);
        ratios.push_back(layer_ns.back() / bare_ns.back());
    }
    state.counters["layer_ns"] = median(layer_ns);
    state.counters["bare_ns"] = median(bare_ns);
    state.counters["ratio"] = median(ratios);
    fftwf_destroy_plan(bare);
    ffts_free(layer);
    fftwf_free(in);
    fftwf_free(out);
}
BENCHMARK(BM_LayerVsBarePlan)
    ->ArgNames({"n", "measure"})
    ->ArgsProduct({{32, 64, 128, 256, 512, 4096}, {0, 1}})
    ->UseRealTime();

// What making a plan costs (the spectrum thread changes its geometry often).
void BM_PlanCreate(benchmark::State& state) {
    for (auto _ : state) ffts_free(ffts_init_1d(static_cast<size_t>(state.range(0)), FFTS_BACKWARD));
}
BENCHMARK(BM_PlanCreate)->Arg(512)->Arg(4096);

}  // namespace
