// The Spectrum screen's state the measurement engine shares.
#include "measure/analyser_view.h"

#include <atomic>

int16_t spectrum_trace[kSpectrumTracePoints];

const char* const span_names[kSpanSettings] = {"5MHz",   "10MHz",  "20MHz", "50MHz", "100MHz",
                                               "200MHz", "500MHz", "Full",  "Auto"};

namespace {

constexpr uint32_t kSpanWidthHz[2][kSpanSettings] = {
    {5000000, 10000000, 20000000, 50000000, 100000000, 200000000, 500000000, 1000000000, 0},
    {5000000, 10000000, 20000000, 50000000, 100000000, 200000000, 500000000, 1250000000, 500000000},
};

std::atomic<int> g_reference_level{kReferenceLevelAtStart};
std::atomic<const spectrum_view_hooks*> g_hooks{nullptr};
// The focus the running pass began with: -1 outside a pass.
thread_local int g_pass_focus = -1;
}  // namespace

const char* span_name(int span) {
    return span >= 0 && span < kSpanSettings ? span_names[span] : "";
}

uint32_t span_width_hz(int satellite, int span) {
    return span >= 0 && span < kSpanSettings ? kSpanWidthHz[satellite ? 1 : 0][span] : 0;
}

int spectrum_get_ref_level() {
    return g_reference_level;
}

void spectrum_set_ref_level(int dbuv) {
    g_reference_level = dbuv;
}

void spectrum_view_set_hooks(const spectrum_view_hooks* hooks) {
    g_hooks = hooks;
}

int spectrum_view_focused() {
    if (g_pass_focus >= 0) return g_pass_focus;
    const spectrum_view_hooks* hooks = g_hooks;
    return hooks && hooks->spectrum_focused ? hooks->spectrum_focused() : 0;
}

spectrum_view_pass::spectrum_view_pass(bool spectrum_focused) {
    g_pass_focus = spectrum_focused ? 1 : 0;
}

spectrum_view_pass::~spectrum_view_pass() {
    g_pass_focus = -1;
}
