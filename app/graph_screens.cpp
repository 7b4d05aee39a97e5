// graph_screens: the graph and list screens as the meter builds them, and their links to the
// measurement threads.
#include "app/graph_screens.h"

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "app/screen_assembly.h"
#include "app/tuning_steps.h"
#include "core/channel.h"
#include "core/gui_lock.h"
#include "core/plan_record.h"
#include "gui/gui.h"
#include "gui/gui_text.h"
#include "gui/screens/analyser_screen.h"
#include "gui/screens/constellation_screen.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/save_windows.h"
#include "gui/screens/scan_screen.h"
#include "measure/analyser_view.h"
#include "measure/constellation.h"
#include "measure/echo.h"
#include "measure/screen_link.h"
#include "records/plan_store.h"
#include "remote/web_export.h"

namespace {

// The list screens are made empty; the spectrum thread hands them their plans.
constexpr int kListRowsPerPage = 31;

graph_screen_set g_screens;

// The IQ ring holds I in the low byte of each word: on the little-endian board and bench its bytes
// are the (I, Q) pairs the Constellation screen reads.
static_assert(std::endian::native == std::endian::little);

// ---- what the threads call ------------------------------------------------------------------------

gui_object* list_screen(int window) {
    switch (window) {
        case WINDOW_SYSTEM_SCAN:
            return g_screens.system_scan;
        case WINDOW_SATELLITE_TEST:
            return g_screens.satellite_test;
        case WINDOW_LEARNING_PLAN:
            return g_screens.learning_plan;
        default:
            return nullptr;
    }
}

// The screens' setters for the measurement threads, which hold no lock: a screen is written under
// the GUI mutex, as it is drawn.
void set_warning(int flag) {
    const gui_guard hold;
    spectrum_set_warning(g_screens.spectrum, flag);
}
void set_reference() {
    const gui_guard hold;
    spectrum_set_reference(g_screens.spectrum);
}
void set_echo_trace(int present) {
    const gui_guard hold;
    echoes_set_trace(g_screens.echoes, present);
}
void set_point_count(int bytes) {
    const gui_guard hold;
    constellation_set_count(g_screens.constellation, bytes);
}
void set_grid(int value) {
    const gui_guard hold;
    constellation_set_grid(g_screens.constellation, value);
}
void scan_set_plan(int window, std::shared_ptr<channel_record> channels, int rows, int count) {
    const gui_guard hold(true);
    scan_screen_set_plan(list_screen(window), std::move(channels), rows, count);
}
void scan_set_count(int window, int rows) {
    const gui_guard hold(true);
    scan_screen_set_count(list_screen(window), rows);
}
void scan_set_total(int window, int total) {
    const gui_guard hold;
    scan_screen_set_total(list_screen(window), total);
}
void scan_set_progress(int window, int row) {
    const gui_guard hold;
    scan_screen_set_progress(list_screen(window), row);
}
void scan_set_state(int window, int state) {
    const gui_guard hold(true);
    scan_screen_set_state(list_screen(window), state);
}
int scan_get_state(int window) {
    const gui_guard hold;
    return scan_screen_get_state(list_screen(window));
}
void scan_set_detail(int window, int flag) {
    const gui_guard hold;
    scan_screen_set_detail(list_screen(window), flag);
}
void scan_set_message(int window, const char* text, unsigned colour) {
    const gui_guard hold;
    scan_screen_set_message(list_screen(window), text, colour);
}
void scan_select(int window, int row) {
    const gui_guard hold(true);
    scan_list_select(list_screen(window), row);
}

// The plan the learning found, kept with its save-plan window until the next learning.
struct learned_plan {
    plan_record plan{};
    std::vector<channel_record> channels;
    gui_object* window = nullptr;
};
learned_plan g_learned;

// Opens the save-plan window over the home screen for the kept channels (the plan learned on gives
// the band, polarisation and orbital position of the new one, whatever plan is current by now).
// Spectrum thread: takes the GUI mutex.
void learned_plan_save(const plan_record& learned_on, const channel_record* channels, int count,
                       const char* proposed_name) {
    if (!channels || count <= 0) return;
    gui_lock();
    if (g_learned.window && gui_context.focus != g_learned.window) {
        gui_object_destroy(g_learned.window);
        g_learned.window = nullptr;
    }
    if (!g_learned.window) {
        g_learned.channels.assign(channels, channels + count);
        g_learned.plan = learned_on;
        g_learned.plan.channels = g_learned.channels.data();
        g_learned.plan.channel_count = static_cast<uint16_t>(count);
        plan_class_counts(&g_learned.plan);
        g_learned.window = plan_save_dialog_create(&txt_saving_plan, &g_learned.plan, proposed_name);
        g_learned.window->parent = home_screen();
        gui_set_focus(g_learned.window);
        gui_object_mark_dirty(g_learned.window);
    }
    gui_signal();
    gui_unlock();
}

// ---- building -----------------------------------------------------------------------------------------

template <typename StepUp, typename StepDown>
void attach_steps(gui_object* screen, StepUp set_up, StepDown set_down) {
    set_up(screen, frequency_step_up);
    set_down(screen, frequency_step_down);
}

gui_object* spectrum_screen_build() {
    gui_object* screen =
        spectrum_screen_create(&txt_spectrum, spectrum_trace, kSpectrumTracePoints, &current_channel);
    spectrum_set_ref_level(kReferenceLevelAtStart);
    spectrum_set_reference(screen);
    attach_steps(screen, spectrum_set_step_up, spectrum_set_step_down);
    spectrum_set_ok_long(screen, screen_log_dialog);
    return g_screens.spectrum = screen;
}

gui_object* echoes_screen_build() {
    gui_object* screen = echoes_screen_create(&txt_echoes, echo_trace, kEchoShownPoints, &current_channel);
    attach_steps(screen, spectrum_set_step_up, spectrum_set_step_down);
    spectrum_set_ok_long(screen, screen_log_dialog);
    return g_screens.echoes = screen;
}

gui_object* constellation_screen_build() {
    gui_object* screen = constellation_screen_create(
        &txt_constellation, &current_channel, reinterpret_cast<const int8_t*>(iq_ring), sizeof iq_ring);
    attach_steps(screen, constellation_set_step_up, constellation_set_step_down);
    constellation_set_ok_long(screen, screen_log_dialog);
    return g_screens.constellation = screen;
}

gui_object* system_scan_screen_build() {
    gui_object* screen = gui_scan_screen_create(&txt_system_scan, nullptr, 0, 0, kListRowsPerPage);
    scan_screen_set_mode(screen, 0);
    scan_screen_set_ok_long(screen, screen_log_dialog);
    return g_screens.system_scan = screen;
}

gui_object* satellite_test_screen_build() {
    gui_object* screen = sat_test_screen_create(&txt_satellite_test, nullptr, 0, 0, kListRowsPerPage);
    return g_screens.satellite_test = screen;
}

gui_object* learning_plan_screen_build() {
    gui_object* screen = gui_scan_screen_create(&txt_learning_plan, nullptr, 0, 0, kListRowsPerPage);
    scan_screen_set_mode(screen, kScanModeLearning);
    return g_screens.learning_plan = screen;
}

}  // namespace

gui_object* graph_screen_build(int launcher_item) {
    switch (launcher_item) {
        case LAUNCHER_SPECTRUM:
            return spectrum_screen_build();
        case LAUNCHER_ECHOES:
            return echoes_screen_build();
        case LAUNCHER_CONSTELLATION:
            return constellation_screen_build();
        case LAUNCHER_SYSTEM_SCAN:
            return system_scan_screen_build();
        case LAUNCHER_SATELLITE_TEST:
            return satellite_test_screen_build();
        case LAUNCHER_LEARNING_PLAN:
            return learning_plan_screen_build();
        default:
            return nullptr;
    }
}

const graph_screen_set& graph_screens() {
    return g_screens;
}

void graph_screens_forget() {
    g_screens = graph_screen_set{};
    if (g_learned.window) gui_object_destroy(g_learned.window);
    g_learned = learned_plan{};
}

void graph_screen_tuning_changed(gui_object* screen) {
    if (!screen) return;
    if (screen == g_screens.constellation) {
        constellation_set_count(screen, 0);
        constellation_set_grid(screen, -1);
        constellation_set_word3(screen, 0);
    } else if (screen == g_screens.echoes) {
        echoes_set_trace(screen, 0);
    }
}

int learning_plan_web_view(web_lplan_view* out) {
    gui_object* screen = g_screens.learning_plan;
    const scan_record* record = scan_screen_of(screen);
    if (!record || !out) return 0;
    const std::lock_guard<std::recursive_mutex> hold(screen->lock);
    out->progress = record->progress;
    out->learned.clear();
    for (int row = 0; record->channels && row < record->rows; ++row)
        if (const channel_record* channel = plan_channel_at(record->channels, row, record->channel_count))
            out->learned.push_back(*channel);
    return 1;
}

void graph_screens_link(screen_link_hooks& hooks) {
    hooks.spectrum_set_warning = set_warning;
    hooks.spectrum_set_reference = set_reference;
    hooks.echoes_set_trace = set_echo_trace;
    hooks.constellation_set_count = set_point_count;
    hooks.constellation_set_grid = set_grid;
    hooks.scan_set_plan = scan_set_plan;
    hooks.scan_set_count = scan_set_count;
    hooks.scan_set_total = scan_set_total;
    hooks.scan_set_progress = scan_set_progress;
    hooks.scan_set_state = scan_set_state;
    hooks.scan_get_state = scan_get_state;
    hooks.scan_set_detail = scan_set_detail;
    hooks.scan_set_message = scan_set_message;
    hooks.scan_select = scan_select;
    hooks.learned_plan_save = learned_plan_save;
}
