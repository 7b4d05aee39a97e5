// What a redraw of the graph screens costs on the GUI thread: the Spectrum screen (its trace
// rescaled into the window, then the whole screen with markers, scale and cells) at every sweep,
// and the Constellation screen with its 2000 points whole and one quadrant magnified.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "core/channel.h"
#include "core/config.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/screens/constellation_screen.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/analyser_screen.h"
#include "measure/analyser_view.h"
#include "tests/gui/locked_channel.h"
#include "tests/support/gui_display.h"

namespace {

// A bench root with the fonts, icons, plans and profiles, the display on the dummy driver and the
// shared controls.
struct graph_fixture {
    benchmark_display display;
    channel_record channel = locked_dvbt();
    int16_t trace[kSpectrumTracePoints] = {};
    std::vector<int8_t> points = std::vector<int8_t>(4000);

    graph_fixture() {
        load_bench_stores();
        param_controls_create();
        // A carrier 8 MHz wide in a 50 MHz span over a noisy floor; a 64QAM lattice with noise.
        for (int i = 0; i < kSpectrumTracePoints; ++i)
            trace[i] = static_cast<int16_t>((std::abs(i - 132) < 21 ? 60 : 10) * 32 + (i * 37) % 64);
        const int levels[] = {-100, -70, -42, -13, 15, 44, 72, 101};
        for (size_t i = 0; i < points.size(); ++i)
            points[i] = static_cast<int8_t>(levels[(i * 5 + i / 7) % 8] + static_cast<int>(i % 7) - 3);
        config.span = 3;
    }
    ~graph_fixture() { param_controls_destroy(); }
};

graph_fixture& fixture() {
    static graph_fixture f;
    return f;
}

void draw(gui_object* screen) {
    gui_context.focus = screen;
    screen->dirty = 1;
    gui_draw(screen, nullptr);
}

// A sweep: the trace rescaled into the window and the screen drawn.
void BM_SpectrumSweep(benchmark::State& state) {
    graph_fixture& f = fixture();
    gui_object* screen = spectrum_screen_create(&txt_spectrum, f.trace, kSpectrumTracePoints, &f.channel);
    spectrum_set_ref_level(80);
    for (auto _ : state) {
        spectrum_set_reference(screen);
        draw(screen);
    }
    gui_context.focus = nullptr;
    gui_object_destroy(screen);
}
BENCHMARK(BM_SpectrumSweep);

// The rescale alone (the spectrum thread's part of a sweep).
void BM_SpectrumRescale(benchmark::State& state) {
    graph_fixture& f = fixture();
    gui_object* screen = spectrum_screen_create(&txt_spectrum, f.trace, kSpectrumTracePoints, &f.channel);
    for (auto _ : state) spectrum_set_reference(screen);
    gui_object_destroy(screen);
}
BENCHMARK(BM_SpectrumRescale);

// The Constellation screen with 2000 points: zoom off, then one quadrant magnified.
void BM_ConstellationDraw(benchmark::State& state) {
    graph_fixture& f = fixture();
    gui_object* screen = constellation_screen_create(&txt_constellation, &f.channel, f.points.data(),
                                                     static_cast<int>(f.points.size()));
    config.zoom_constellation = static_cast<int32_t>(state.range(0));
    for (auto _ : state) draw(screen);
    config.zoom_constellation = 0;
    gui_context.focus = nullptr;
    gui_object_destroy(screen);
}
BENCHMARK(BM_ConstellationDraw)->Arg(0)->Arg(1);

}  // namespace
