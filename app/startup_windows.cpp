// startup_windows: the windows of the start-up table and the first-start window.
#include "app/startup_windows.h"

#include "app/settings_applier.h"
#include "app/zone_language.h"
#include "core/battery.h"
#include "core/config.h"
#include "core/factory.h"
#include "core/system_flags.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/screens/param_controls.h"
#include "gui/screens/save_windows.h"
#include "gui/screens/title_items.h"
#include "gui/welcome_window.h"

namespace {

constexpr int kLowBatteryTimeout = 4;

startup_window_set g_windows{};
bool g_made = false;
gui_object* g_first_start = nullptr;

// The remote-mode window's two lines outside factory mode, from the texts themselves (the run-time
// table holds three lines a language).
const char* g_remote_two_lines[2 * kLanguageCount];

gui_object* warning(const char* const* lines, int count) {
    return msgalert_create(lines, MSGALERT_WARNING, count, 0);
}

void make_windows() {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        g_remote_two_lines[2 * lang] = txt_remote_mode_on[lang];
        g_remote_two_lines[2 * lang + 1] = txt_press_back_to_cancel[lang];
    }
    gui_text_tables& t = gui_tables;
    g_windows.shutdown = progress_window_create(&txt_shutting_down, &shutdown_countdown);
    g_windows.remote_mode = factory_mode ? msgalert_create(t.remote_mode.entries.data(), MSGALERT_OK, 3, 0)
                                         : msgalert_create(g_remote_two_lines, MSGALERT_OK, 2, 0);
    g_windows.low_battery =
        msgalert_create(t.low_battery.entries.data(), MSGALERT_WARNING, 1, kLowBatteryTimeout);
    g_windows.empty_battery = warning(t.empty_battery.entries.data(), 2);
    g_windows.wrong_supply = warning(t.wrong_supply.entries.data(), 2);
    g_windows.short_circuit = warning(t.short_circuit.entries.data(), 2);
    g_windows.over_current = warning(t.over_current.entries.data(), 2);
    g_windows.external_voltage = warning(t.external_voltage.entries.data(), 2);
    g_windows.supply_off = warning(t.supply_off.entries.data(), 2);
    g_windows.band_to_satellite = warning(t.band_to_satellite.entries.data(), 2);
    g_windows.band_to_terrestrial = warning(t.band_to_terrestrial.entries.data(), 2);
    g_windows.network_to_aerial = warning(t.network_to_aerial.entries.data(), 2);
    g_windows.auto_mode = msgalert_create(t.auto_mode.entries.data(), MSGALERT_OK, 2, 0);
    static const char* zone_lines[kLanguageCount];
    for (int lang = 0; lang < kLanguageCount; ++lang) zone_lines[lang] = txt_configuring_zone[lang];
    g_windows.zone_configuration = msgalert_create(zone_lines, MSGALERT_WHEEL, 1, 0);
    g_made = true;
}

}  // namespace

const startup_window_set& startup_windows() {
    if (!g_made) make_windows();
    return g_windows;
}

const startup_window_set& startup_windows_create(gui_object* home) {
    startup_windows();
    save_windows_set_hooks({plan_list_refresh, apply_settings});
    welcome_set_hooks({settings_set_pending_language, zone_language_change, zone_language_busy});
    gui_set_battery_source(&battery_state.level, &battery_state.charging);
    title_items_register(home);
    if (first_start && !factory_mode && !g_first_start) {
        g_first_start =
            welcome_window_create(gui_tables.first_start.entries.data(), 2, gui_language_names,
                                  kLanguageCount, gui_tables.zones.entries.data(), kGuiZones, &config.lang);
        welcome_window_set_message(g_first_start, g_windows.zone_configuration);
        gui_object_set_callback(g_first_start, welcome_window_close);
    }
    return g_windows;
}

gui_object* shutdown_window_get() {
    return startup_windows().shutdown;
}

gui_object* first_start_window() {
    return g_first_start;
}

void first_start_focus() {
    if (!first_start || factory_mode || !g_first_start) return;
    gui_object_set_parent(g_first_start, gui_context.root);
    gui_set_focus(g_first_start);
    config.start_screen = -1;
}
