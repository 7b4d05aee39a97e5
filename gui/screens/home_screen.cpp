// home_screen: the launcher of the ten applications.
#include "gui/screens/home_screen.h"

#include <algorithm>

#include "core/config.h"
#include "core/system_flags.h"
#include "core/threads.h"
#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"

namespace {

constexpr int kRowHeight = 21;
constexpr int kMaxVisible = 7;
constexpr int kRowsX = 200, kRowsWidth = 180;
constexpr int kArrowX = 205;
constexpr int kSideNearX = 60, kSideFarX = 2, kSideY = 49;
constexpr int kMainX = 90, kMainY = 90;
constexpr SDL_Color kRed = {255, 0, 0, 0};

#define LAUNCHER_ICON(name) "/usr/share/icons/launcher/" name

// A refused item: the notice flag raised when the condition holds.
struct refusal {
    int item;
    bool (*applies)();
    int* flag;
};
// Tested in this order; the first that applies is the only one raised.
const refusal kRefusals[] = {
    {LAUNCHER_ECHOES, [] { return config.band != BAND_TERRESTRIAL; }, &alert_echoes_on_sat},
    {LAUNCHER_ECHOES, [] { return config.ter_network == NETWORK_CABLE; }, &alert_echoes_on_cable},
    {LAUNCHER_SATELLITE_TEST, [] { return config.band != BAND_SATELLITE; }, &alert_sat_test_refused},
};

bool refused(int item) {
    for (const refusal& r : kRefusals) {
        if (r.item != item || !r.applies()) continue;
        flag_set(*r.flag, 1);
        return true;
    }
    return false;
}

// ---- keys ---------------------------------------------------------------------------------------

int open_selected(gui_object* object, launcher_record& launcher) {
    object->dirty = 1;
    gui_object* target = launcher.items[launcher.selected].target;
    if (!target || refused(launcher.selected)) return 0;
    gui_context.focus = target;
    gui_context.root = target;
    target->active = 1;
    target->dirty = 1;
    return 0;
}

int select_previous(gui_object* object, launcher_record& launcher) {
    gui_launcher_select(object, launcher.selected - 1);
    return 0;
}

int select_next(gui_object* object, launcher_record& launcher) {
    gui_launcher_select(object, launcher.selected + 1);
    return 0;
}

// The home screen has no parent: BACK brings the selection back to the first item.
int go_back(gui_object* object, launcher_record&) {
    if (!object->parent) {
        gui_launcher_select(object, 0);
        return 0;
    }
    if (object->on_change) object->on_change(object);
    object->dirty = 1;
    gui_set_focus(object->parent);
    return 0;
}

int open_setup(gui_object* object, launcher_record&) {
    if (!object->child) return -1;
    object->child->active = 1;
    object->dirty = 1;
    gui_set_focus(object->child);
    object->child->parent = object;
    return 0;
}

using launcher_key_fn = int (*)(gui_object*, launcher_record&);
struct launcher_key {
    int key;
    launcher_key_fn action;
};
const launcher_key kKeys[] = {
    {GUI_KEY_OK, open_selected},
    {GUI_KEY_RIGHT, open_selected},
    {GUI_KEY_UP, select_previous},
    {GUI_KEY_LEFT_10, select_previous},
    {GUI_KEY_LEFT_100, select_previous},
    {GUI_KEY_LEFT_1000, select_previous},
    {GUI_KEY_STEP_PREVIOUS, select_previous},
    {GUI_KEY_PREVIOUS_25, select_previous},
    {GUI_KEY_PREVIOUS_27, select_previous},
    {GUI_KEY_PREVIOUS_29, select_previous},
    {GUI_KEY_DOWN, select_next},
    {GUI_KEY_RIGHT_10, select_next},
    {GUI_KEY_RIGHT_100, select_next},
    {GUI_KEY_RIGHT_1000, select_next},
    {GUI_KEY_STEP_NEXT, select_next},
    {GUI_KEY_NEXT_26, select_next},
    {GUI_KEY_NEXT_28, select_next},
    {GUI_KEY_NEXT_30, select_next},
    {GUI_KEY_BACK, go_back},
    {GUI_KEY_HOME, go_back},
    {GUI_KEY_LEFT, go_back},
    {GUI_KEY_END, open_setup},
};

// ---- drawing ------------------------------------------------------------------------------------

const char* row_text(const launcher_item& item) {
    if (item.language && item.title) return gui_text_get(*item.title, item.language.get());
    return item.name;
}

SDL_Color row_colour(const launcher_item& item, bool selected) {
    if (selected) return item.target ? GUI_ORANGE : kRed;
    return item.target ? GUI_WHITE : GUI_DARK_GREY;
}

void draw_rows(const launcher_record& launcher) {
    const int y0 = (218 - launcher.visible * kRowHeight) / 2;
    const int top = y0 + 22;
    if (launcher.first > 0)
        gui_draw_icon_aligned(GUI_ICON_UP, kArrowX, y0 - 9, kRowsWidth, kRowHeight, GUI_ALIGN_RIGHT);
    if (launcher.last < launcher.count - 1)
        gui_draw_icon_aligned(GUI_ICON_DOWN, kArrowX, top + launcher.visible * kRowHeight + 10, kRowsWidth,
                              kRowHeight, GUI_ALIGN_RIGHT);
    TTF_Font* bold = gui_context.fonts[FONT_15B_LABEL];
    for (int i = launcher.first; i <= launcher.last; ++i) {
        const launcher_item& item = launcher.items[i];
        const int y = top + (i - launcher.first) * kRowHeight;
        const SDL_Color colour = row_colour(item, i == launcher.selected);
        gui_draw_text_aligned(row_text(item), kRowsX, y, kRowsWidth, kRowHeight, GUI_ALIGN_LEFT, bold,
                              colour);
        gui_draw_text_aligned(">", kRowsX, y, kRowsWidth, kRowHeight, GUI_ALIGN_RIGHT, bold, colour);
    }
}

// The two items after the selected one behind it, wrapping round the list, and the selected one
// in front.
void draw_icons(const launcher_record& launcher) {
    const launcher_item& near = launcher.items[(launcher.selected + 1) % launcher.count];
    const launcher_item& far = launcher.items[(launcher.selected + 2) % launcher.count];
    gui_blit(gui_get_icon(near.side_icon), kSideNearX, kSideY);
    gui_blit(gui_get_icon(far.side_icon), kSideFarX, kSideY);
    gui_blit(gui_get_icon(launcher.items[launcher.selected].main_icon), kMainX, kMainY);
}

}  // namespace

launcher_item launcher_items[LAUNCHER_ITEMS] = {
    {LAUNCHER_ICON("single-channel2.png"),
     LAUNCHER_ICON("single-channel.png"),
     "",
     "Channel Info",
     "Channel Measures",
     nullptr,
     &txt_channel_info,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("espectro2.png"),
     LAUNCHER_ICON("espectro.png"),
     "",
     "Spectrum",
     "Spectrum application",
     nullptr,
     &txt_spectrum,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("mpeg_low.png"),
     LAUNCHER_ICON("mpeg.png"),
     "",
     "MPEG",
     "MPEG",
     nullptr,
     &txt_mpeg,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("scan2.png"),
     LAUNCHER_ICON("scan.png"),
     "",
     "System Scan",
     "Scan application",
     nullptr,
     &txt_system_scan,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("satelitetest2.png"),
     LAUNCHER_ICON("satelitetest.png"),
     "",
     "Sat. Test",
     "Sat. test",
     nullptr,
     &txt_satellite_test,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("Learning-plan2.png"),
     LAUNCHER_ICON("Learning-plan.png"),
     "",
     "Learning Plan",
     "Learning Plan",
     nullptr,
     &txt_learning_plan,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("constelacion2.png"),
     LAUNCHER_ICON("constelacion.png"),
     "",
     "Constellation",
     "Constellation application",
     nullptr,
     &txt_constellation,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("ecos2.png"),
     LAUNCHER_ICON("ecos.png"),
     "",
     "Echoes",
     "Echoes application",
     nullptr,
     &txt_echoes,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("camara2.png"),
     LAUNCHER_ICON("camara.png"),
     "",
     "CAM",
     "CAM",
     nullptr,
     &txt_video_camera,
     nullptr,
     0,
     {}},
    {LAUNCHER_ICON("configuracion2.png"),
     LAUNCHER_ICON("configuracion.png"),
     "",
     "Setup",
     "QV7 settings",
     nullptr,
     &txt_setup,
     nullptr,
     0,
     {}},
};

launcher_record* gui_launcher_of(const gui_object* object) {
    if (!object || object->type != GUI_TYPE_SCREEN || object->draw != gui_launcher_draw) return nullptr;
    return static_cast<launcher_record*>(object->data);
}

gui_object* gui_launcher_create(const gui_text* title, launcher_item* items, int count) {
    count = items ? std::max(count, 0) : 0;
    const int visible = std::min(count, kMaxVisible);
    auto* record = new launcher_record{0, items, count, visible, 0, visible - 1};
    gui_object* object =
        gui_kind_create("HOME", title, GUI_TYPE_SCREEN, record, gui_launcher_draw, gui_launcher_key);
    gui_object_set_size(object, 400, 240);
    for (int i = 0; i < count; ++i) {
        items[i].language = gui_configured_language();
        items[i].enabled = 0;
        std::fill(std::begin(items[i].spare_words), std::end(items[i].spare_words), 0);
    }
    return object;
}

void gui_launcher_set_item(gui_object* launcher, gui_object* target, int n) {
    launcher_record* record = gui_launcher_of(launcher);
    if (!record || n < 0 || n >= record->count) return;
    record->items[n].target = target;
    if (!target) return;
    target->parent = launcher;
    record->items[n].enabled = 1;
}

void gui_launcher_select(gui_object* launcher, int n) {
    launcher_record* record = gui_launcher_of(launcher);
    if (!record || record->count == 0) return;
    n = std::clamp(n, 0, record->count - 1);
    record->selected = n;
    if (n > record->last) {
        record->last = n;
        record->first = std::max(n - record->visible + 1, 0);
    }
    if (n < record->first) {
        record->first = n;
        record->last = std::min(n + record->visible - 1, record->count - 1);
    }
    launcher->dirty = 1;
}

int gui_launcher_get_selected(const gui_object* launcher) {
    const launcher_record* record = gui_launcher_of(launcher);
    return record ? record->selected : -1;
}

gui_object* gui_launcher_get_target(const gui_object* launcher) {
    const launcher_record* record = gui_launcher_of(launcher);
    if (!record || record->count == 0) return nullptr;
    return record->items[record->selected].target;
}

void gui_launcher_draw(gui_object* object, SDL_Rect*) {
    launcher_record* record = gui_launcher_of(object);
    if (!record) return;
    object->dirty = 0;
    gui_draw_title_bar(object);
    gui_clear_client();
    if (record->count == 0) return;
    draw_rows(*record);
    draw_icons(*record);
}

int gui_launcher_key(gui_object* object, int key) {
    launcher_record* record = gui_launcher_of(object);
    if (!record || record->count == 0) return -1;
    for (const launcher_key& entry : kKeys)
        if (entry.key == key) return entry.action(object, *record);
    return -1;
}
