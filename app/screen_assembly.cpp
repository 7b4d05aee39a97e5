// screen_assembly: the screens, the home screen's items, the main "Setup" menu and the screens'
// shared callbacks.
#include "app/screen_assembly.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/graph_screens.h"
#include "app/media_screens.h"
#include "app/startup_windows.h"
#include "app/tuning_steps.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/gui_lock.h"
#include "core/plan_record.h"
#include "core/refresh.h"
#include "gui/gui.h"
#include "gui/gui_dialogs.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/param_controls.h"
#include "protobuf/convert.h"
#include "records/datalog_store.h"
#include "records/plan_store.h"

namespace {

constexpr int kKindHome = 10;
constexpr int32_t kBandSatellite = 1;
constexpr int32_t kFilterAll = 4;

gui_object* g_home = nullptr;
gui_object* g_main_setup = nullptr;
gui_object* g_screens[LAUNCHER_ITEMS] = {};

// The screen kind of each launcher item (the Video camera screen has none).
constexpr int kKindOfItem[LAUNCHER_ITEMS] = {0, 1, 2, 3, 4, 5, 6, 7, -1, -1};

// ---- the screens that are not built yet ---------------------------------------------------------

// A plain screen for an application whose own screen is not built yet: its title bar, its name in
// the middle, BACK or HOME back to the home screen, END to its "Setup" menu (when it has one).
void pending_screen_draw(gui_object* object, SDL_Rect*) {
    object->dirty = 0;
    gui_draw_title_bar(object);
    gui_clear_client();
    gui_draw_text_aligned(gui_object_shown_name(object), 0, 22, 400, 218, GUI_ALIGN_CENTRE,
                          gui_context.fonts[FONT_22], GUI_DARK_GREY);
}

int pending_screen_key(gui_object* object, int key) {
    object->dirty = 1;
    if (key == GUI_KEY_BACK || key == GUI_KEY_HOME) {
        gui_set_focus(object->parent);
        return 0;
    }
    if (key == GUI_KEY_END && object->child) {
        object->child->active = 1;
        object->child->dirty = 1;
        object->child->parent = object;
        gui_set_focus(object->child);
        return 0;
    }
    return -1;
}

gui_object* pending_screen(const gui_text& title, gui_object* menu) {
    gui_object* screen = gui_object_create(title[0], GUI_TYPE_SCREEN, nullptr);
    screen->title = &title;
    screen->language = gui_configured_language();
    gui_object_set_size(screen, 400, 240);
    gui_object_set_draw(screen, pending_screen_draw);
    gui_object_set_key(screen, pending_screen_key);
    gui_object_set_child(screen, menu);
    return screen;
}

// ---- title texts --------------------------------------------------------------------------------

const char* title_of_plan() {
    static char text[30];
    const plan_record* plan = plan_store.current;
    if (!plan) return nullptr;
    std::string shown = plan->name;
    const int filter = config.pol_filter;
    const bool plain = config.band != kBandSatellite || filter == kFilterAll || plan->class_count <= 1;
    if (!plain) {
        static const char* const kKu[] = {"VL", "HL", "VH", "HH", "ALL"};
        static const char* const kLinear[] = {"V", "H", "ALL"};
        static const char* const kCircular[] = {"R", "L", "ALL"};
        const char* name = nullptr;
        if (plan->band == PLAN_BAND_KU && filter >= 0 && filter <= 4)
            name = kKu[filter];
        else if (plan->band != PLAN_BAND_KU && filter >= 0 && filter < 3)
            name = (plan->circular ? kCircular : kLinear)[filter];
        if (name) shown += std::string("-") + name;
    }
    gui_utf8_copy(text, sizeof text, shown.c_str(), sizeof text - 1);
    return text;
}

const char* title_of_span() {
    static const char* const kSpanNames[] = {"5MHz",   "10MHz",  "20MHz", "50MHz", "100MHz",
                                             "200MHz", "500MHz", "Full",  "Auto"};
    static char text[30];
    const int span = config.span;
    snprintf(text, sizeof text, "Span:%s", span >= 0 && span <= 8 ? kSpanNames[span] : "");
    return text;
}

const char* title_extra(gui_object*) {
    return profile_icon_name();
}

// ---- datalogs -------------------------------------------------------------------------------------

// A plan copied with its channels, for a datalog of the scan.
struct plan_copy {
    plan_record plan{};
    std::vector<channel_record> channels;
};

struct log_request {
    gui_log_payload payload{};
    plan_copy copy;
    int type = -1;
};

// The datalog of a screen kind, or none.
std::unique_ptr<log_request> log_payload(int kind) {
    auto request = std::make_unique<log_request>();
    const plan_record* plan = plan_store.current;
    if (!plan) return nullptr;
    if (kind == 0 || kind == 6) {
        puts("Save log CHANNEL_INFO");
        request->type = LOG_SINGLE_CHANNEL;
        request->payload = {plan, &current_channel};
    } else if (kind == 3) {
        puts("Save log SCAN");
        request->type = LOG_SCAN;
        request->copy.plan = *plan;
        request->copy.channels.assign(plan->channels, plan->channels + plan->channel_count);
        request->copy.plan.channels = request->copy.channels.data();
        request->payload = {&request->copy.plan, nullptr};
    } else {
        puts("TODO: not implemented");
        return nullptr;
    }
    return request;
}

gui_object* enclosing_screen(gui_object* object) {
    while (object && object->type != GUI_TYPE_SCREEN) object = object->parent;
    return object;
}

gui_object* save_log_from_focus() {
    return screen_log_dialog(gui_context.focus);
}

// ---- the main "Setup" menu --------------------------------------------------------------------------

gui_object* main_setup_menu() {
    static const char* const kOffOn[] = {"Off", "On"};
    const param_control_set& c = param_controls;
    gui_object* restore = gui_option_list_create(&txt_restore_powering, kOffOn, 2, &config.restore_powering);
    gui_object* rows[] = {c.band,          c.ter_network, c.cable_standard,   c.ter_plan,
                          c.sat_plan,      c.sat_freq,    c.sat_lnb,          restore,
                          c.language,      c.units,       c.quality_profiles, c.analog_standard,
                          c.audio_carrier, c.volume};
    return gui_menu_create(&txt_setup, rows, static_cast<int>(std::size(rows)));
}

void make_screens() {
    gui_object* info = channel_info_screen_create(&txt_channel_info, &current_channel);
    channel_info_set_step_up(info, frequency_step_up);
    channel_info_set_step_down(info, frequency_step_down);
    channel_info_set_ok_long(info, screen_log_dialog);
    gui_object_set_title_info(info, title_text);
    gui_object_set_title_extra(info, title_extra);
    g_screens[LAUNCHER_CHANNEL_INFO] = info;
    refresh_slow_screen = info;

    struct pending {
        int item;
        const gui_text* title;
        param_menu_kind menu;
    };
    const pending kPending[] = {
        {LAUNCHER_SYSTEM_SCAN, &txt_system_scan, PARAM_MENU_SYSTEM_SCAN},
        {LAUNCHER_SATELLITE_TEST, &txt_satellite_test, PARAM_MENU_SATELLITE_TEST},
        {LAUNCHER_SPECTRUM, &txt_spectrum, PARAM_MENU_SPECTRUM},
        {LAUNCHER_ECHOES, &txt_echoes, PARAM_MENU_ECHOES},
        {LAUNCHER_CONSTELLATION, &txt_constellation, PARAM_MENU_CONSTELLATION},
        {LAUNCHER_LEARNING_PLAN, &txt_learning_plan, PARAM_MENU_KINDS},  // no menu of its own
        {LAUNCHER_MPEG, &txt_mpeg, PARAM_MENU_MPEG},
        {LAUNCHER_VIDEO_CAMERA, &txt_video_camera, PARAM_MENU_VIDEO_CAMERA},
    };
    for (const pending& p : kPending) {
        gui_object* screen = graph_screen_build(p.item);
        if (!screen) {
            gui_object* menu = param_menu_create(p.menu);
            screen = media_screen_create(p.item, menu);
            if (!screen) screen = pending_screen(*p.title, menu);
        }
        if (p.item != LAUNCHER_VIDEO_CAMERA && p.item != LAUNCHER_MPEG) {
            gui_object_set_title_info(screen, title_text);
            gui_object_set_title_extra(screen, title_extra);
        }
        g_screens[p.item] = screen;
    }
    g_main_setup = main_setup_menu();
    g_screens[LAUNCHER_SETUP] = g_main_setup;
}

}  // namespace

void create_screens() {
    param_controls_set_hooks({save_log_from_focus});
    screens_set_frequency_source(tuning_frequency);
    make_screens();
    media_screens_attach(g_screens[LAUNCHER_CHANNEL_INFO], nullptr, nullptr);
    g_home = gui_launcher_create(&txt_home, launcher_items, LAUNCHER_ITEMS);
    for (int item = 0; item < LAUNCHER_ITEMS; ++item) gui_launcher_set_item(g_home, g_screens[item], item);
    gui_object_set_child(g_home, g_main_setup);
    gui_context.root = g_home;
    gui_context.focus = g_home;
    startup_windows_create(g_home);
}

gui_object* home_screen() {
    return g_home;
}

gui_object* launcher_screen(int item) {
    return item >= 0 && item < LAUNCHER_ITEMS ? g_screens[item] : nullptr;
}

void screen_select(int item, int lock) {
    if (item < 0 || item >= LAUNCHER_ITEMS || !g_home) return;
    if (lock) gui_lock();
    if (gui_launcher_get_selected(g_home) != item) gui_launcher_select(g_home, item);
    gui_object* target = gui_launcher_get_target(g_home);
    gui_object* shown = target ? target : g_home;
    // Remote mode selects its screen on every pass: only a new focus is drawn again.
    if (gui_context.focus != shown) {
        gui_set_focus(shown);
        gui_object_mark_dirty(shown);
    }
    if (lock) gui_unlock();
}

void start_screen_restore(int start_screen) {
    gui_object* target = nullptr;
    if (start_screen >= 0 && start_screen < LAUNCHER_ITEMS) {
        gui_launcher_select(g_home, start_screen);
        target = gui_launcher_get_target(g_home);
    }
    gui_context.focus = target ? target : g_home;
    gui_context.root = gui_context.focus;
    gui_context.focus->active = 1;
    gui_object_mark_dirty(gui_context.focus);
}

int start_screen_to_save() {
    const gui_object* focus = gui_context.focus;
    if (focus == g_home || (focus && focus == shutdown_window_get() && focus->parent == g_home)) return -1;
    return gui_launcher_get_selected(g_home);
}

int screen_kind(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN) return -1;
    if (object == g_home) return kKindHome;
    for (int item = 0; item < LAUNCHER_ITEMS; ++item)
        if (g_screens[item] == object) return kKindOfItem[item];
    return -1;
}

const char* title_text(gui_object* object) {
    // By screen kind: the plan for Channel Info and the scan screens, the span for Spectrum.
    static const gui_title_fn kTitles[] = {
        [](gui_object*) { return title_of_plan(); },
        [](gui_object*) { return title_of_span(); },
        nullptr,
        [](gui_object*) { return title_of_plan(); },
        [](gui_object*) { return title_of_plan(); },
        [](gui_object*) { return title_of_plan(); },
    };
    const int kind = screen_kind(object);
    if (kind < 0 || kind >= static_cast<int>(std::size(kTitles)) || !kTitles[kind]) return nullptr;
    return kTitles[kind](object);
}

gui_object* screen_log_dialog(gui_object* object) {
    static std::unique_ptr<log_request> request;
    static gui_object* window = nullptr;
    gui_object* screen = enclosing_screen(object);
    if (!screen) return nullptr;
    // The window of the last long OK goes first: it holds the payload that goes next.
    if (window && gui_context.focus != window) {
        gui_object_destroy(window);
        window = nullptr;
        request.reset();
    }
    if (window) return nullptr;
    request = log_payload(screen_kind(screen));
    if (!request) return nullptr;
    char path[kLogPathSize] = "";
    if (log_get_new_file(request->type, path, sizeof path) != 1) {
        request.reset();
        return nullptr;
    }
    printf("Log file %s\n", path);
    window = log_name_dialog_create(&txt_saving_log, request->type, &request->payload, path);
    return window;
}
