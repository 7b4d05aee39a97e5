// The capture paths against their transforms, pair by pair on replayed samples (the meter's own
// work, without the bench's synthesis): one Echoes pass (256 windowed captures of 4096 points, their
// transforms, the second transform and the profile) against the 256 + 1 transforms alone, and the
// meter's own work for spectrum frames (the capture's conversion of recorded blocks, the window, the
// transforms, the power, the dB conversion, the composition) against their transforms alone; beside
// it the same frames with the bench's device model in them, to show what the model adds. Each
// iteration times both in turn, so the ratio holds while the machine's speed drifts. Instruction
// counts: tests/measure/capture_instructions.sh runs these cases under callgrind.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/models/adc_source.h"
#include "core/channel.h"
#include "core/fpga.h"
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

// Floats in page-aligned memory, as the meter's FFT buffers are.
class page_floats {
  public:
    explicit page_floats(size_t count) {
        void* p = nullptr;
        if (posix_memalign(&p, 4096, count * sizeof(float)) != 0) std::abort();
        data_.reset(static_cast<float*>(p));
    }
    float* data() const { return data_.get(); }

  private:
    struct release {
        void operator()(float* p) const { free(p); }
    };
    std::unique_ptr<float, release> data_;
};

// A spectrum frame of points x frames: the recorded capture and what one composition needs; the
// reference transforms' frames in buffers like the meter's.
struct spectrum_frame {
    int points = 0, frames = 0;
    std::vector<int16_t> blocks;  // the capture's blocks as the FPGA delivered them
    std::vector<int16_t> trace;
    page_floats reference_in, reference_out;

    spectrum_frame(int p, int f)
        : points(p),
          frames(f),
          trace(static_cast<size_t>(p)),
          reference_in(2 * static_cast<size_t>(p) * static_cast<size_t>(f)),
          reference_out(2 * static_cast<size_t>(p)) {
        const size_t wanted = static_cast<size_t>(p) * static_cast<size_t>(f);
        blocks.resize((wanted + kAdcBlock - 1) / kAdcBlock * kAdcBlock);
        for (size_t at = 0; at < blocks.size(); at += kAdcBlock) GetEspFPGA(blocks.data() + at, kAdcBlock);
        const std::vector<float> in = frames_of(p, f);
        std::copy(in.begin(), in.end(), reference_in.data());
    }
};

// The measuring window of the terrestrial band, which the capture applies as it converts.
capture_window frame_window(const spectrum_frame& s) {
    return spectrum_capture_window(s.points, spectrum_window::hann, 0);
}

// The composition of the captured (and weighted) frames as the level measurement and the sweep make
// it: averaged, the terrestrial half-band with its gain correction.
int compose(spectrum_frame& s) {
    return compose_spectrum_with(fft_work.plan, 0, fft_work.samples, fft_work.output, s.points,
                                 s.trace.data(), 0, 13000, s.frames, 32, 6500, 0, 0, spectrum_window::none);
}

// The meter's own work for one frame: the capture's conversion of the blocks as read (a recording,
// so that the bench's model of the FPGA's sample read, which stands in for the device, stays out)
// through the window, the transforms, the power, the dB conversion and the composition. Not inlined, so
// that callgrind counts it as one function.
[[gnu::noinline]] int own_frame(spectrum_frame& s) {
    int16_t high = INT16_MIN, low = INT16_MAX;
    const size_t wanted = static_cast<size_t>(s.points) * static_cast<size_t>(s.frames);
    const capture_window window = frame_window(s);
    for (size_t stored = 0; stored < wanted; stored += kAdcBlock) {
        const auto n = static_cast<int>(std::min<size_t>(kAdcBlock, wanted - stored));
        adc_convert_block(s.blocks.data() + stored, n, fft_work.samples + 2 * stored, 0, &high, &low, window,
                          stored);
    }
    benchmark::DoNotOptimize(high + low);
    const int width = compose(s);
    benchmark::ClobberMemory();
    return width;
}

// The frame's transforms alone, on frames of their own.
[[gnu::noinline]] void reference_ffts(spectrum_frame& s) {
    for (int f = 0; f < s.frames; ++f)
        ffts_execute(fft_work.plan,
                     s.reference_in.data() + 2 * static_cast<size_t>(s.points) * static_cast<size_t>(f),
                     s.reference_out.data());
    benchmark::ClobberMemory();
}

// The whole frame as the bench runs it: the capture through the device model (its sample reads and
// command words; the model logs every command word to a file), then the composition.
[[gnu::noinline]] int device_frame(spectrum_frame& s) {
    int largest = 0, smallest = 0;
    adc_capture_spectrum(fft_work.samples, s.points, s.frames, 4, &largest, &smallest, 0, frame_window(s));
    const int width = compose(s);
    benchmark::ClobberMemory();
    return width;
}

// One kind of frame against its transforms, pair by pair. Arguments: points, frames.
void frame_vs_fft(benchmark::State& state, int (*frame)(spectrum_frame&)) {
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
    spectrum_frame s(points, frames);
    // The first sets up what the next ones keep (the window, the work arrays).
    frame(s);
    reference_ffts(s);
    // Each side runs a few times in a row, so that each is timed in its own steady state (the one
    // does not find its data evicted by the other) over a stretch long enough for the clock.
    const int repeat = std::max(1, 65536 / (points * frames));
    std::vector<double> frame_us, fft_us, ratios;
    for (auto _ : state) {
        const auto t0 = clock_type::now();
        for (int r = 0; r < repeat; ++r) benchmark::DoNotOptimize(frame(s));
        const auto t1 = clock_type::now();
        for (int r = 0; r < repeat; ++r) reference_ffts(s);
        const auto t2 = clock_type::now();
        frame_us.push_back(elapsed_ms(t0, t1) * 1000 / repeat);
        fft_us.push_back(elapsed_ms(t1, t2) * 1000 / repeat);
        ratios.push_back(frame_us.back() / fft_us.back());
    }
    state.counters["frame_us"] = median(frame_us);
    state.counters["fft_us"] = median(fft_us);
    state.counters["ratio"] = median(ratios);
    fft_free();
}

// The frames: the 4096-point frame, and the level measurement's 96 frames of 512 points.
void frame_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"points", "frames"})->Args({4096, 1})->Args({512, 96})->UseRealTime();
}

// The meter's own work for a frame against its transforms.
void BM_CaptureFrameVsFft(benchmark::State& state) {
    frame_vs_fft(state, own_frame);
}
BENCHMARK(BM_CaptureFrameVsFft)->Apply(frame_cases);

// The same with the bench's device model in the frame: what it adds is the bench's, not the meter's.
void BM_DeviceCaptureFrameVsFft(benchmark::State& state) {
    frame_vs_fft(state, device_frame);
}
BENCHMARK(BM_DeviceCaptureFrameVsFft)->Apply(frame_cases);

}  // namespace
