// The Spectrum screen's state the measurement engine shares.
#include "measure/spectrum_view.h"

#include <atomic>

int16_t spectrum_trace[kSpectrumTracePoints];

namespace {
std::atomic<int> g_reference_level{kReferenceLevelAtStart};
std::atomic<const spectrum_view_hooks*> g_hooks{nullptr};
}  // namespace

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
    const spectrum_view_hooks* hooks = g_hooks;
    return hooks && hooks->spectrum_focused ? hooks->spectrum_focused() : 0;
}
