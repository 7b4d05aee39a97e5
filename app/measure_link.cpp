// The composition root's side of the measurement threads' links.
#include "app/measure_link.h"

#include <vector>

#include "app/screen_assembly.h"
#include "app/settings_applier.h"
#include "core/events.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "gui/gui.h"
#include "measure/constellation.h"
#include "measure/screen_link.h"
#include "measure/spectrum_thread.h"
#include "measure/spectrum_view.h"
#include "measure/tuning.h"
#include "remote/web_export.h"

namespace {

constexpr int kRemoteHome = 255;

int spectrum_focused() {
    return measure_focused_window() == WINDOW_SPECTRUM ? 1 : 0;
}

// The focused object, read without the GUI mutex (a word the GUI thread replaces whole).
gui_object* focused_object() {
    return gui_context.focus;
}

int constellation_points(std::vector<uint16_t>* out) {
    const int count = constellation_state.valid_count;
    out->assign(iq_ring, iq_ring + count);
    return 1;
}

uint32_t export_frequency(const channel_record& channel) {
    return channel_frequency(&channel);
}

}  // namespace

int measure_focused_window() {
    // Remote mode names the screen it shows by its launcher item (255: the home screen).
    const int mode = flag_get(remote_mode);
    if (mode >= 1 && mode <= 10) return mode - 1;
    if (mode == kRemoteHome) return WINDOW_LAUNCHER;
    const int kind = screen_kind(focused_object());
    return kind >= 0 ? kind : WINDOW_OTHER;
}

void measure_link_attach() {
    screen_link_hooks hooks{};
    hooks.focused_window = measure_focused_window;
    hooks.focused_object = focused_object;
    hooks.apply_settings = apply_settings_from_thread;
    screen_link_set_hooks(hooks);
    static const spectrum_view_hooks view{spectrum_focused};
    spectrum_view_set_hooks(&view);
    web_export_hooks sources{};
    sources.focus_kind = measure_focused_window;
    sources.channel_frequency = export_frequency;
    sources.constellation_points = constellation_points;
    web_export_set_hooks(sources);
}
