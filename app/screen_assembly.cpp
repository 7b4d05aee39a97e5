// screen_assembly: the screens of the launcher items, the home screen, the selection of screens and
// the start screen.
#include "app/screen_assembly.h"

#include <cstdio>
#include <vector>

#include "app/graph_screens.h"
#include "app/main_setup.h"
#include "app/media_screens.h"
#include "app/startup_windows.h"
#include "app/tuning_steps.h"
#include "core/channel.h"
#include "core/config.h"
#include "core/gui_lock.h"
#include "core/refresh.h"
#include "gui/gui.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"
#include "gui/screens/channel_info.h"
#include "gui/screens/home_screen.h"
#include "gui/screens/param_controls.h"
#include "protobuf/convert.h"

namespace {

// What the assembly gives a screen besides its constructor's own set-up.
enum screen_setup : unsigned {
    SETUP_TITLE_TEXT = 1,   // the title bar's first text is title_text
    SETUP_TITLE_EXTRA = 2,  // its second text is the profile's icon name
};

// One launcher item's screen. build is the screen's constructor, which gives it its own step and
// long-OK handlers and its "Setup" menu. tuning_changed (none: nothing) clears what the screen shows
// of the channel before a tuning step while it has the focus.
struct screen_slot {
    int item;
    unsigned setup;
    gui_object* (*build)();
    void (*tuning_changed)(gui_object* screen);
};

constexpr unsigned kTitles = SETUP_TITLE_TEXT | SETUP_TITLE_EXTRA;

gui_object* build_channel_info();

// The graph and list screens, and the Mpeg and Video camera screens with their "Setup" menus.
template <int Item>
gui_object* build_graph() {
    return graph_screen_build(Item);
}
template <int Item, param_menu_kind Menu>
gui_object* build_media() {
    return media_screen_create(Item, param_menu_create(Menu));
}

// The screens in the order they are built. This table is where a screen joins the meter: one row
// with its constructor and its reaction to a tuning step.
const screen_slot kScreenSlots[] = {
    {LAUNCHER_CHANNEL_INFO, kTitles, build_channel_info, nullptr},
    {LAUNCHER_SYSTEM_SCAN, kTitles, build_graph<LAUNCHER_SYSTEM_SCAN>, nullptr},
    {LAUNCHER_SATELLITE_TEST, kTitles, build_graph<LAUNCHER_SATELLITE_TEST>, nullptr},
    {LAUNCHER_SPECTRUM, kTitles, build_graph<LAUNCHER_SPECTRUM>, graph_screen_tuning_changed},
    {LAUNCHER_ECHOES, kTitles, build_graph<LAUNCHER_ECHOES>, graph_screen_tuning_changed},
    {LAUNCHER_CONSTELLATION, kTitles, build_graph<LAUNCHER_CONSTELLATION>, graph_screen_tuning_changed},
    {LAUNCHER_LEARNING_PLAN, kTitles, build_graph<LAUNCHER_LEARNING_PLAN>, nullptr},
    {LAUNCHER_MPEG, SETUP_TITLE_TEXT, build_media<LAUNCHER_MPEG, PARAM_MENU_MPEG>, nullptr},
    {LAUNCHER_VIDEO_CAMERA, 0, build_media<LAUNCHER_VIDEO_CAMERA, PARAM_MENU_VIDEO_CAMERA>, nullptr},
};

struct assembly {
    gui_object* home = nullptr;
    gui_object* targets[LAUNCHER_ITEMS] = {};
    const screen_slot* slots[LAUNCHER_ITEMS] = {};
    std::vector<gui_object*> made;  // what the assembly made: the screens and the home screen
};
assembly g_assembly;

const char* profile_title(gui_object*) {
    return profile_icon_name();
}

const screen_slot* slot_of(const gui_object* object) {
    for (int item = 0; item < LAUNCHER_ITEMS; ++item)
        if (object && g_assembly.targets[item] == object) return g_assembly.slots[item];
    return nullptr;
}

void make_screen(const screen_slot& slot) {
    gui_object* screen = slot.build();
    if (!screen) return;
    g_assembly.made.push_back(screen);
    if (slot.setup & SETUP_TITLE_TEXT) gui_object_set_title_info(screen, title_text);
    if (slot.setup & SETUP_TITLE_EXTRA) gui_object_set_title_extra(screen, profile_title);
    g_assembly.targets[slot.item] = screen;
    g_assembly.slots[slot.item] = &slot;
}

// ---- the home screen ------------------------------------------------------------------------------

// The launcher over the ten targets with the main "Setup" menu as its child.
void make_home(gui_object* setup_menu) {
    gui_object* home = gui_launcher_create(&txt_home, launcher_items, LAUNCHER_ITEMS);
    for (int item = 0; item < LAUNCHER_ITEMS; ++item)
        gui_launcher_set_item(home, g_assembly.targets[item], item);
    gui_object_set_child(home, setup_menu);
    gui_object_set_title_info(home, title_text);
    g_assembly.home = home;
    g_assembly.made.push_back(home);
}

// ---- the screens' constructors --------------------------------------------------------------------

gui_object* build_channel_info() {
    gui_object* info = channel_info_screen_create(&txt_channel_info, &current_channel);
    channel_info_set_step_up(info, frequency_step_up);
    channel_info_set_step_down(info, frequency_step_down);
    channel_info_set_ok_long(info, screen_log_dialog);
    refresh_slow_screen = info;
    return info;
}

gui_object* save_log_from_focus() {
    return screen_log_dialog(gui_context.focus);
}

}  // namespace

void create_screens() {
    screen_assembly_destroy();
    param_controls_set_hooks({save_log_from_focus});
    screens_set_frequency_source(tuning_frequency);
    for (const screen_slot& slot : kScreenSlots) make_screen(slot);
    gui_object* setup_menu = main_setup_create();
    g_assembly.targets[LAUNCHER_SETUP] = setup_menu;
    make_home(setup_menu);
    // The screens the MPEG thread looks at (it reads the stream's tables while one is shown) and
    // hands the service table to.
    media_screens_attach(g_assembly.targets[LAUNCHER_CHANNEL_INFO], g_assembly.targets[LAUNCHER_CONSTELLATION],
                         g_assembly.targets[LAUNCHER_SATELLITE_TEST]);
    gui_context.root = gui_context.focus = g_assembly.home;
    startup_windows_create(g_assembly.home);
}

void screen_assembly_destroy() {
    gui_context.focus = gui_context.root = nullptr;
    if (g_assembly.home) {
        if (refresh_slow_screen == g_assembly.targets[LAUNCHER_CHANNEL_INFO]) refresh_slow_screen = nullptr;
        media_screens_forget();
        graph_screens_forget();
        for (int item = 0; item < LAUNCHER_ITEMS; ++item)
            gui_launcher_set_item(g_assembly.home, nullptr, item);
    }
    for (gui_object* object : g_assembly.made) gui_object_destroy(object);
    main_setup_destroy();
    g_assembly = assembly{};
}

gui_object* home_screen() {
    return g_assembly.home;
}

gui_object* launcher_screen(int item) {
    return item >= 0 && item < LAUNCHER_ITEMS ? g_assembly.targets[item] : nullptr;
}

void screen_select(int item, int lock) {
    if (item < 0 || item >= LAUNCHER_ITEMS || !g_assembly.home) return;
    if (lock) gui_lock();
    if (gui_launcher_get_selected(g_assembly.home) != item) gui_launcher_select(g_assembly.home, item);
    gui_object* target = g_assembly.targets[item];
    gui_object* shown = target ? target : g_assembly.home;
    // Remote mode selects its screen on every pass: only a new focus is drawn again.
    if (gui_context.focus != shown) {
        if (target && target->type != GUI_TYPE_SCREEN) target->parent = g_assembly.home;
        gui_set_focus(shown);
        shown->active = 1;
        gui_object_mark_dirty(shown);
    }
    if (lock) gui_unlock();
}

void start_screen_restore(int start_screen) {
    gui_object* target = nullptr;
    if (start_screen >= 0 && start_screen < LAUNCHER_ITEMS) {
        gui_launcher_select(g_assembly.home, start_screen);
        target = g_assembly.targets[start_screen];
    }
    gui_object* shown = target ? target : g_assembly.home;
    if (shown != g_assembly.home && shown->type != GUI_TYPE_SCREEN) shown->parent = g_assembly.home;
    gui_context.focus = gui_context.root = shown;
    shown->active = 1;
    gui_object_mark_dirty(shown);
}

int start_screen_to_save() {
    const gui_object* focus = gui_context.focus;
    const gui_object* shutdown = shutdown_window_get();
    if (focus == g_assembly.home || (focus && focus == shutdown && focus->parent == g_assembly.home))
        return -1;
    return gui_launcher_get_selected(g_assembly.home);
}

void focus_to_root() {
    gui_object* focus = gui_context.focus;
    if (focus == g_assembly.home || !gui_context.root) return;
    if (focus) focus->active = 0;
    gui_set_focus(gui_context.root);
    gui_object_mark_dirty(gui_context.root);
}

int screen_kind(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN) return -1;
    if (object == g_assembly.home) return SCREEN_KIND_HOME;
    // A measurement screen's kind is its launcher item; the Video camera screen has none.
    const screen_slot* slot = slot_of(object);
    return slot && slot->item != LAUNCHER_VIDEO_CAMERA ? slot->item : -1;
}

void screen_tuning_changed(gui_object* focus) {
    const screen_slot* slot = slot_of(focus);
    if (slot && slot->tuning_changed) slot->tuning_changed(focus);
}
