// screen_counts: one pass of every screen that has one, and one drawing of the screen, each between
// the counting markers, on the bench's replayed samples (the meter's own work: the device model
// serves a recorded stretch of its samples instead of synthesising them). Under qemu-arm the
// instruction counter plugin counts each window in the board's instructions; under callgrind the
// markers zero and dump the counts. Each window's label is printed to stdout ("window LABEL"), in
// the order the windows run; tests/counts/count_screens.sh pairs them with the counts.
//
// A pass is what the meter's threads do for the screen once: the spectrum thread's pass and, on
// the measurement screens, the constellation thread's (its demodulator cycle, and on the
// Constellation screen the 200 points it reads). Every window runs once before it is counted, so
// that what a pass keeps (plans, tables, tuning) is made.
#if defined(__x86_64__) && __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QV7_CALLGRIND 1
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/graph_screens.h"
#include "bench/models/adc_source.h"
#include "bench/seam/bench.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/fpga.h"
#include "core/plan_record.h"
#include "frontend/front_end.h"
#include "frontend/silabs_api.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/title_items.h"
#include "measure/adc_capture.h"
#include "measure/analyser_thread.h"
#include "measure/constellation.h"
#include "measure/demod_cycle.h"
#include "measure/echo.h"
#include "measure/ffts.h"
#include "measure/scan.h"
#include "measure/screen_link.h"
#include "measure/tuning.h"
#include "tests/support/gui_display.h"
#include "tests/support/measure_board.h"

// The counting markers: the instruction counter finds them by their symbols, callgrind by its
// client requests. Not inlined, so that each call enters its symbol.
extern "C" [[gnu::noinline]] void qv7_count_begin() {
#ifdef QV7_CALLGRIND
    CALLGRIND_ZERO_STATS;
#endif
    asm volatile("" ::: "memory");
}
extern "C" [[gnu::noinline]] void qv7_count_end() {
#ifdef QV7_CALLGRIND
    CALLGRIND_DUMP_STATS;
#endif
    asm volatile("" ::: "memory");
}

namespace {

constexpr const char* kScene = R"({"terrestrial": {"noise_floor_dbuv": 5, "carriers": [
    {"standard": "DVB-T", "frequency_mhz": 474, "level_dbuv": 60, "cn_db": 30, "guard_interval": "1/8",
     "fft": "8K", "echoes": [{"delay_us": 5.0, "level_db": -10}, {"delay_us": 41.0, "level_db": -12}]},
    {"standard": "DVB-T2", "frequency_mhz": 482, "level_dbuv": 55, "cn_db": 25},
    {"standard": "DVB-C", "frequency_mhz": 466, "symbol_rate_ksps": 6900, "constellation": "64QAM",
     "level_dbuv": 62, "cn_db": 35, "mer_db": 30}]}})";

int g_window = WINDOW_SPECTRUM;
gui_object* g_focus = nullptr;

// Runs the work once, then once more between the markers under its label.
void counted(const std::string& label, const std::function<void()>& work) {
    work();
    printf("window %s\n", label.c_str());
    fflush(stdout);
    qv7_count_begin();
    work();
    qv7_count_end();
}

void draw(gui_object* screen) {
    gui_context.focus = screen;
    screen->dirty = 1;
    gui_draw(screen, nullptr);
}

// The board, the display on the same bench root, the screens and their hooks.
struct counting_board {
    bench_board board{kScene, 474000000, 8000000};
    gui_object* spectrum = nullptr;
    gui_object* echoes = nullptr;
    gui_object* constellation = nullptr;
    gui_object* system_scan = nullptr;
    gui_object* channel_info = nullptr;

    counting_board() {
        quiet_stdout quiet;
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        gui_init();
        gui_texts_set_profile_names(profile_store_names);
        gui_texts_set_language();
        title_items_register(nullptr);
        load_bench_stores();
        param_controls_create();
        spectrum = graph_screen_build(LAUNCHER_SPECTRUM);
        echoes = graph_screen_build(LAUNCHER_ECHOES);
        constellation = graph_screen_build(LAUNCHER_CONSTELLATION);
        system_scan = graph_screen_build(LAUNCHER_SYSTEM_SCAN);
        channel_info = channel_info_screen_create(&txt_channel_info, &current_channel);
        screen_link_hooks hooks{};
        hooks.focused_window = [] { return g_window; };
        hooks.focused_object = [] { return g_focus; };
        graph_screens_link(hooks);
        screen_link_set_hooks(hooks);
        // The meter's samples, recorded once and served again at every read.
        std::vector<int16_t> samples(1 << 16);
        adc_source_fill(samples.data(), samples.size());
        adc_source_replay(samples);
        current_channel = board.channel;
        spectrum_thread_begin(&current_channel);
        // Sleeps (the demodulator's waits, the retune's settling) cost no time.
        bench_clock_set_virtual(true);
    }
};

// The shared record on the channel at frequency_hz with the window focused, tuned by a first pass
// of the spectrum thread and locked by the constellation thread's; both threads' passes then run as
// they do on the channel from then on.
void focus_on(int window, gui_object* screen, const counting_board& b, uint32_t frequency_hz) {
    g_window = window;
    g_focus = screen;
    gui_context.focus = screen;
    channel_record ch = b.board.channel;
    ch.frequency = frequency_hz;
    current_channel = ch;
    spectrum_thread_reset();
    for (int i = 0; i < 4; ++i) {
        spectrum_thread_pass();
        for (int k = 0; k < 16 && !current_channel.lock; ++k) constellation_thread_pass(window);
    }
}

void measuring_screen(counting_board& b, const char* name, int window, gui_object* screen,
                      uint32_t frequency) {
    focus_on(window, screen, b, frequency);
    counted(std::string(name) + " spectrum-thread", [] { spectrum_thread_pass(); });
    counted(std::string(name) + " constellation-thread", [window] { constellation_thread_pass(window); });
    counted(std::string(name) + " drawing", [screen] { draw(screen); });
    printf("%s: level %d, C/N %d, MER %d, lock %d, echoes %d\n", name, current_channel.level,
           current_channel.cn, current_channel.mer, current_channel.lock, current_channel.echoes);
}

// The spectrum frame of 4096 points: the meter's own work (the capture's conversion of recorded
// blocks through the window, the transform, the power, the dB conversion, the composition) and its
// transform alone.
void frame_windows() {
    constexpr int kPoints = 4096;
    db_window_table_init();
    if (fft_setup(kPoints, 1) != 0) return;
    std::vector<int16_t> blocks(kPoints);
    for (size_t at = 0; at < blocks.size(); at += kAdcBlock) GetEspFPGA(blocks.data() + at, kAdcBlock);
    std::vector<int16_t> trace(kPoints);
    const capture_window window = spectrum_capture_window(kPoints, spectrum_window::hann, 0);
    counted("Frame4096 own", [&] {
        int16_t high = INT16_MIN, low = INT16_MAX;
        for (int at = 0; at < kPoints; at += kAdcBlock)
            adc_convert_block(blocks.data() + at, kAdcBlock, fft_work.samples + 2 * at, 0, &high, &low,
                              window, static_cast<size_t>(at));
        compose_spectrum_with(fft_work.plan, 0, fft_work.samples, fft_work.output, kPoints, trace.data(), 0,
                              13000, 1, 32, 6500, 0, 0, spectrum_window::none);
    });
    counted("Frame4096 fft", [] { ffts_execute(fft_work.plan, fft_work.samples, fft_work.output); });
    fft_free();
}

}  // namespace

int main() {
    counting_board b;
    static const char* const kSpans[] = {"5MHz",   "10MHz",  "20MHz",  "50MHz",
                                         "100MHz", "200MHz", "500MHz", "Full"};
    focus_on(WINDOW_SPECTRUM, b.spectrum, b, 474000000);
    for (int span = 0; span < 8; ++span) {
        config.span = span;
        const std::string name = std::string("Spectrum-") + kSpans[span];
        counted(name + " spectrum-thread", [] { spectrum_thread_pass(); });
        counted(name + " drawing", [&b] { draw(b.spectrum); });
    }
    config.span = 2;
    measuring_screen(b, "ChannelInfo", WINDOW_CHANNEL_INFO, b.channel_info, 474000000);
    measuring_screen(b, "Constellation", WINDOW_CONSTELLATION, b.constellation, 466000000);
    measuring_screen(b, "Echoes", WINDOW_ECHOES, b.echoes, 474000000);
    // The echo profile alone, the heaviest part of the Echoes screen's pass.
    {
        channel_record ch = current_channel;
        counted("Echoes echo-profile", [&ch] { echo_measure(&ch, ch.frequency); });
    }

    // The System Scan: a pass is one channel's measurement (the DVB-T channel).
    g_window = WINDOW_SYSTEM_SCAN;
    g_focus = b.system_scan;
    gui_context.focus = b.system_scan;
    plan_record plan{};
    snprintf(plan.name, sizeof plan.name, "%s", "COUNT");
    plan.channel_count = 1;
    plan.channels = plan_channels_new(plan.channel_count);
    plan.channels[0] = b.board.channel;
    snprintf(plan.channels[0].name, sizeof plan.channels[0].name, "%s", "21");
    counted("SystemScan channel", [&plan] { scan_channels(&plan, 1, 0); });
    counted("SystemScan drawing", [&b] { draw(b.system_scan); });
    plan_channels_free(plan.channels);
    frame_windows();
    return 0;
}
