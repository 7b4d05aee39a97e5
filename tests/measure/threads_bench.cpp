// The measurement threads' passes on the bench: one pass of the spectrum thread on the Spectrum
// screen (the sweep of the span, the channel's acquisition, the reference ranging) and on Channel
// Info (an acquisition with its AGC reading and ranging count), the same sweep pass on replayed
// samples (the meter's own share, without the model's synthesis), one constellation pass (the
// demodulator cycle and 200 points read from the demodulator), the synthesis of 200 points of a
// rotated DVB-T2 constellation, and one echo profile. The bench's models (samples, I2C chips) are
// part of the figures where the pass reads them.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/models/adc_source.h"
#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/config.h"
#include "frontend/front_end.h"
#include "frontend/silabs_api.h"
#include "measure/analyser_thread.h"
#include "measure/constellation.h"
#include "measure/demod_cycle.h"
#include "measure/echo.h"
#include "measure/level.h"
#include "measure/screen_link.h"
#include "measure/tuning.h"
#include "tests/support/measure_board.h"

namespace {

constexpr const char* kScene = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30,
     "echoes": [{"delay_us": 5.0, "level_db": -10}]},
    {"standard": "DVB-C", "frequency_mhz": 466, "symbol_rate_ksps": 6900, "constellation": "64QAM",
     "level_dbuv": 62, "cn_db": 35, "mer_db": 30}]}})";

int g_window = WINDOW_SPECTRUM;

// The board with the DVB-T channel at 474 MHz locked and the spectrum thread's start done.
struct threads_board {
    threads_board() : board(kScene, 474000000, 8000000) {
        screen_link_hooks hooks{};
        hooks.focused_window = [] { return g_window; };
        screen_link_set_hooks(hooks);
        quiet_stdout quiet;
        current_channel = board.channel;
        spectrum_thread_begin(&current_channel);
    }
    bench_board board;
};

bench_board& board() {
    static threads_board b;
    return b.board;
}

// The board's channel moved to a carrier of the scene, tuned and locked.
channel_record locked_at(uint32_t frequency_hz) {
    channel_record ch = board().channel;
    ch.frequency = frequency_hz;
    tune_frequency(ch.frequency, ch.bandwidth, BAND_TERRESTRIAL, TUNER_MODE_DVB_T, TUNE_FULL, &ch.rf_path);
    for (int i = 0; i < 16 && !demod_lock_and_measure(&demod_front_end, &ch, &demod_reinit, 1); ++i) {
    }
    return ch;
}

void spectrum_passes(benchmark::State& state, int window) {
    board();
    quiet_stdout quiet;
    g_window = window;
    current_channel = board().channel;
    spectrum_thread_reset();
    spectrum_thread_pass();  // the tuning of the first pass is not part of a pass
    for (auto _ : state) benchmark::DoNotOptimize(spectrum_thread_pass());
}

// One pass on the Spectrum screen: a 20 MHz span (two steps of 512-point frames) and the channel.
void BM_SpectrumPassSpectrumScreen(benchmark::State& state) {
    config.span = 2;
    spectrum_passes(state, WINDOW_SPECTRUM);
}
BENCHMARK(BM_SpectrumPassSpectrumScreen)->Unit(benchmark::kMillisecond);

// The same on replayed samples: the meter's share of the pass.
void BM_SpectrumPassSpectrumScreenReplayed(benchmark::State& state) {
    board();
    std::vector<int16_t> block(4096);
    adc_source_fill(block.data(), block.size());
    adc_source_replay(block);
    config.span = 2;
    spectrum_passes(state, WINDOW_SPECTRUM);
    adc_source_replay({});
}
BENCHMARK(BM_SpectrumPassSpectrumScreenReplayed)->Unit(benchmark::kMillisecond);

// One pass on Channel Info: the AGC reading, the acquisition (96 frames of 512 points) and ranging.
void BM_SpectrumPassChannelInfo(benchmark::State& state) {
    spectrum_passes(state, WINDOW_CHANNEL_INFO);
}
BENCHMARK(BM_SpectrumPassChannelInfo)->Unit(benchmark::kMillisecond);

// One constellation pass on a locked 64QAM cable channel: the cycle's status read and measurements,
// then 200 points read from the demodulator into the ring.
void BM_ConstellationPass(benchmark::State& state) {
    board();
    quiet_stdout quiet;
    channel_record ch = locked_at(466000000);
    if (!ch.lock || ch.standard != STANDARD_DVB_C) state.SkipWithError("not locked");
    constellation_state.running = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(demod_lock_and_measure(&demod_front_end, &ch, &demod_reinit, 1));
        constellation_state.valid_count = 0;
        benchmark::DoNotOptimize(update_iq(iq_ring, 200, kIqRingSize, &ch));
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ConstellationPass)->Unit(benchmark::kMillisecond);

// The 200 synthetic points of a rotated DVB-T2 256QAM constellation (the pause after them, which
// paces them like the demodulator's, runs on the bench's virtual clock).
void BM_RotatedPoints(benchmark::State& state) {
    channel_record ch{};
    ch.standard = STANDARD_DVB_T2;
    ch.rotated = 1;
    ch.constellation = code_from<channel_constellation_code>(SILABS_QAM256);
    ch.mer = 270;
    ch.bch_ber = 705;
    constellation_state.running = 1;
    bench_clock_set_virtual(true);
    for (auto _ : state) {
        constellation_state.valid_count = 0;
        benchmark::DoNotOptimize(update_iq(iq_ring, 200, kIqRingSize, &ch));
    }
    bench_clock_set_virtual(false);
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_RotatedPoints)->Unit(benchmark::kMicrosecond);

// One echo profile of the locked DVB-T channel: 256 captures of 4096 points and their transforms.
void BM_EchoProfile(benchmark::State& state) {
    board();
    quiet_stdout quiet;
    channel_record ch = locked_at(474000000);
    if (!ch.lock) state.SkipWithError("not locked");
    for (auto _ : state) benchmark::DoNotOptimize(echo_measure(&ch, ch.frequency));
}
BENCHMARK(BM_EchoProfile)->Unit(benchmark::kMillisecond);

}  // namespace
