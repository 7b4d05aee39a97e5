// The composition root's side of the measurement threads' links.
#include "app/measure_link.h"

#include <algorithm>
#include <vector>

#include "app/graph_screens.h"
#include "app/media_screens.h"
#include "app/screen_assembly.h"
#include "app/settings_applier.h"
#include "app/tuning_steps.h"
#include "core/config.h"
#include "core/events.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "gui/gui.h"
#include "gui/screens/analyser_screen.h"
#include "gui/screens/mpeg_screen.h"
#include "measure/analyser_thread.h"
#include "measure/analyser_view.h"
#include "measure/constellation.h"
#include "measure/screen_link.h"
#include "measure/trace_math.h"
#include "remote/monitor_codes.h"
#include "remote/web_export.h"

namespace {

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

static_assert(WEB_TRACE_POINTS == kSpectrumTracePoints);

// The Spectrum screen's view for the web export, from the measurement engine's records: the
// spectrum thread's trace, the reference level, and the trace in pixel heights of the screen's
// window.
int spectrum_export_view(web_spectrum_view* out) {
    std::copy_n(spectrum_trace, kSpectrumTracePoints, out->source);
    out->reference_dbuv = spectrum_get_ref_level();
    int32_t top = 0, bottom = 0;
    spectrum_window(out->reference_dbuv, config.dbdiv, &top, &bottom);
    int pixels[kSpectrumTracePoints];
    trace_to_pixels(out->source, pixels, kSpectrumTracePoints, bottom * 32, top * 32, kPlotHeight);
    std::copy_n(pixels, kSpectrumTracePoints, out->display);
    return 1;
}

}  // namespace

int measure_focused_window() {
    // Remote mode names the screen it shows by its launcher item, or the home screen.
    const int mode = flag_get(remote_mode);
    if (mode >= REMOTE_CHANNEL_INFO && mode <= REMOTE_SETUP) return mode - REMOTE_CHANNEL_INFO;
    if (mode == REMOTE_HOME) return WINDOW_LAUNCHER;
    const int kind = screen_kind(focused_object());
    return kind >= 0 ? kind : WINDOW_OTHER;
}

void measure_link_attach() {
    screen_link_hooks hooks{};
    hooks.focused_window = measure_focused_window;
    hooks.focused_object = focused_object;
    hooks.settings_for_window = apply_settings_for_window;
    graph_screens_link(hooks);
    screen_link_set_hooks(hooks);
    static const spectrum_view_hooks view{spectrum_focused};
    spectrum_view_set_hooks(&view);
    web_export_hooks sources{};
    sources.focus_kind = measure_focused_window;
    sources.channel_frequency = tuning_frequency;
    sources.constellation_points = constellation_points;
    sources.spectrum_view = spectrum_export_view;
    sources.mpeg_view = mpeg_web_view;
    sources.lplan_view = learning_plan_web_view;
    sources.video_codec_name = video_codec_name;
    sources.audio_codec_name = audio_codec_name;
    web_export_set_hooks(sources);
}
