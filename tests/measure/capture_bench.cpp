// The capture paths against their transforms, pair by pair on replayed samples (the meter's own
// work, without the bench's synthesis): one Echoes pass (256 windowed captures of 4096 points, their
// transforms, the second transform and the profile) against the 256 + 1 transforms alone, and the
// capture and composition of spectrum frames against their transforms alone. Each iteration times
// both in turn, so the ratio holds while the machine's speed drifts; instruction counts come from
// callgrind on the same cases (--toggle-collect on echo_measure or the capture).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/models/adc_source.h"
#include "core/channel.h"
#include "measure/adc_capture.h"
#include "measure/echo.h"
#include "measure/ffts.h"
#include "measure/tuning.h"
#include "tests/support/bench_pairs.h"
#include "tests/support/measure_board.h"

namespace {

using clock_type = std::chrono::steady_clock;

constexpr const char* kScene = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30, "guard_interval": "1/8",
     "fft": "8K", "echoes": [{"delay_us": 5.0, "level_db": -10}, {"delay_us": 41.0, "level_db": -12}]}]}})";

// The board with the DVB-T channel at 474 MHz locked, serving a stretch of its own samples, cycled.
bench_board& board() {
    static bench_board* b = [] {
        auto* made = new bench_board(kScene, 474000000, 8000000);
        std::vector<int16_t> samples(1 << 16);
        adc_source_fill(samples.data(), samples.size());
        adc_source_replay(samples);
        return made;
    }();
    return *b;
}

double elapsed_ms(clock_type::time_point from, clock_type::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Frames of noise-like complex samples for the reference transforms.
std::vector<float> frames_of(int points, int frames) {
    std::vector<float> v(2 * static_cast<size_t>(points) * static_cast<size_t>(frames));
    for (size_t i = 0; i < v.size(); i += 2) v[i] = static_cast<float>((i * 7919) % 4096) - 2048.0f;
    return v;
}

// One Echoes pass against its transforms: 256 of 4096 points and one of 512.
void BM_EchoPassVsFft(benchmark::State& state) {
    channel_record ch = board().channel;
    if (!ch.lock) state.SkipWithError("not locked");
    quiet_stdout quiet;
    ffts_plan_t* big = ffts_init_1d(4096, FFTS_BACKWARD);
    ffts_plan_t* small = ffts_init_1d(512, FFTS_BACKWARD);
    const std::vector<float> in = frames_of(4096, 1);
    std::vector<float> out(2 * 4096);
    echo_measure(&ch, ch.frequency);  // the first pass sets up what a pass keeps
    std::vector<double> pass_ms, fft_ms, ratios;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        benchmark::DoNotOptimize(echo_measure(&ch, ch.frequency));
        const auto t1 = clock_type::now();
        for (int t = 0; t < 256; ++t) ffts_execute(big, in.data(), out.data());
        ffts_execute(small, in.data(), out.data());
        benchmark::ClobberMemory();
        const auto t2 = clock_type::now();
        pass_ms.push_back(elapsed_ms(t0, t1));
        fft_ms.push_back(elapsed_ms(t1, t2));
        ratios.push_back(pass_ms.back() / fft_ms.back());
    }
    state.counters["pass_ms"] = median(pass_ms);
    state.counters["fft_ms"] = median(fft_ms);
    state.counters["ratio"] = median(ratios);
    ffts_free(big);
    ffts_free(small);
}
BENCHMARK(BM_EchoPassVsFft)->Unit(benchmark::kMillisecond)->UseRealTime();

// The capture and the composition of frames against their transforms alone. Arguments: points,
// frames.
void BM_CaptureFrameVsFft(benchmark::State& state) {
    board();
    quiet_stdout quiet;
    const int points = static_cast<int>(state.range(0));
    const int frames = static_cast<int>(state.range(1));
    current_channel = board().channel;
    db_window_table_init();
    if (fft_setup(points, frames) != 0) {
        state.SkipWithError("fft_setup");
        return;
    }
    const std::vector<float> in = frames_of(points, frames);
    std::vector<float> out(2 * static_cast<size_t>(points));
    std::vector<int16_t> trace(static_cast<size_t>(points));
    auto capture_and_compose = [&] {
        int largest = 0, smallest = 0;
        adc_capture_spectrum(fft_work.samples, points, frames, 4, &largest, &smallest, 0);
        benchmark::DoNotOptimize(compose_spectrum_with(fft_work.plan, 0, fft_work.samples, fft_work.output,
                                                       points, trace.data(), 0, 13000, frames, 32, 6500, 0, 0,
                                                       spectrum_window::hann));
        benchmark::ClobberMemory();
    };
    capture_and_compose();  // the first sets up what the next ones keep (the window, the work arrays)
    std::vector<double> frame_us, fft_us, ratios;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        capture_and_compose();
        const auto t1 = clock_type::now();
        for (int f = 0; f < frames; ++f)
            ffts_execute(fft_work.plan, in.data() + 2 * static_cast<size_t>(points) * static_cast<size_t>(f),
                         out.data());
        benchmark::ClobberMemory();
        const auto t2 = clock_type::now();
        frame_us.push_back(elapsed_ms(t0, t1) * 1000);
        fft_us.push_back(elapsed_ms(t1, t2) * 1000);
        ratios.push_back(frame_us.back() / fft_us.back());
    }
    state.counters["frame_us"] = median(frame_us);
    state.counters["fft_us"] = median(fft_us);
    state.counters["ratio"] = median(ratios);
    fft_free();
}
BENCHMARK(BM_CaptureFrameVsFft)
    ->ArgNames({"points", "frames"})
    ->Args({4096, 1})
    ->Args({512, 96})
    ->UseRealTime();

}  // namespace
