// welcome_window: the first-start zone and language window and its close sequence.
#include "gui/welcome_window.h"

#include <algorithm>
#include <ctime>

#include "core/config.h"
#include "gui/gui_widgets.h"
#include "platform/platform.h"

namespace {

constexpr SDL_Color kCurrentEntry = {255, 128, 0, 0};
constexpr int kWheelPeriodMs = 10;

welcome_hooks g_hooks{};

gui_welcome_record* welcome_of(const gui_object* object) {
    return object && object->draw == welcome_window_draw ? static_cast<gui_welcome_record*>(object->data)
                                                         : nullptr;
}

// The entries of the current step and the one under the highlight.
struct entry_list {
    const char* const* names;
    int count;
    int current;
};

entry_list entries_of(const gui_welcome_record& welcome) {
    if (welcome.step == 0) return {welcome.language_names, welcome.language_count, welcome.language.get()};
    const int lang = std::clamp(welcome.language.get(), 0, kLanguageCount - 1);
    return {welcome.zone_names ? welcome.zone_names + lang * welcome.zone_count : nullptr, welcome.zone_count,
            welcome.zone};
}

const char* entry_at(const entry_list& list, int index) {
    return list.names && index >= 0 && index < list.count ? list.names[index] : nullptr;
}

void show(gui_object* window) {
    gui_draw(window, nullptr);
    gui_flip();
}

void wait_a_wheel_step() {
    const timespec step{0, kWheelPeriodMs * 1000000L};
    plat_nanosleep(&step, nullptr);
}

}  // namespace

void welcome_set_hooks(const welcome_hooks& hooks) {
    g_hooks = hooks;
}

gui_object* welcome_window_create(const char* const* lines, int32_t line_count,
                                  const char* const* language_names, int32_t language_count,
                                  const char* const* zone_names, int32_t zone_count, gui_int_cell language) {
    auto* record = new gui_welcome_record{lines,      language_names, zone_names, line_count, language_count,
                                          zone_count, language,       0,          0,          nullptr};
    gui_object* window = gui_object_create("WELCOME-OSD", GUI_TYPE_WINDOW, record);
    window->data_free = [](void* data) { delete static_cast<gui_welcome_record*>(data); };
    gui_object_set_position(window, 0, 0);
    gui_object_set_size(window, 400, 240);
    gui_object_set_draw(window, welcome_window_draw);
    gui_object_set_key(window, welcome_window_key);
    return window;
}

void welcome_window_set_message(gui_object* window, gui_object* message) {
    if (auto* welcome = welcome_of(window)) welcome->message = message;
}

int welcome_window_zone(const gui_object* object) {
    const gui_welcome_record* welcome = welcome_of(object);
    return welcome ? welcome->zone : -1;
}

int welcome_window_key(gui_object* object, int key) {
    gui_welcome_record* welcome = welcome_of(object);
    if (!welcome || !welcome->language) return -1;
    // The language is set through its cell, the zone in the record.
    const auto choose = [welcome](int32_t value) {
        if (welcome->step == 0)
            welcome->language.set(value);
        else
            welcome->zone = value;
    };
    const int32_t chosen = welcome->step == 0 ? welcome->language.get() : welcome->zone;
    const int last = (welcome->step == 0 ? welcome->language_count : welcome->zone_count) - 1;
    switch (key) {
        case GUI_KEY_UP:
        case GUI_KEY_LEFT:
            choose(std::max(chosen - 1, 0));
            break;
        case GUI_KEY_DOWN:
        case GUI_KEY_RIGHT:
            choose(std::clamp(chosen + 1, 0, std::max(last, 0)));
            break;
        case GUI_KEY_OK:
            if (welcome->step == 0) {
                welcome->step = 1;
            } else {
                if (g_hooks.set_pending_language) g_hooks.set_pending_language(welcome->language.get());
                if (object->on_change) object->on_change(object);
                return 0;
            }
            break;
        case GUI_KEY_BACK:
            if (welcome->step == 0) return -1;
            welcome->step = 0;
            break;
        default:
            return -1;
    }
    // Every change shows at once: the language also changes every text of the interface.
    gui_object_mark_dirty(gui_context.focus);
    return 0;
}

void welcome_window_draw(gui_object* object, SDL_Rect*) {
    gui_welcome_record* welcome = welcome_of(object);
    if (!welcome || !welcome->language) return;
    object->dirty = 0;
    gui_blit(gui_context.background, 0, 0);
    const int x = object->x, y = object->y, w = object->w, h = object->h;
    gui_box(x, y, x + w - 1, y + h - 1, GUI_BLACK_RGBA);
    const int lang = std::clamp(welcome->language.get(), 0, kLanguageCount - 1);
    const int line = welcome->step == 0 ? 0 : 1;
    const char* heading = welcome->lines && line < welcome->line_count
                              ? welcome->lines[lang * welcome->line_count + line]
                              : nullptr;
    gui_draw_text_aligned(heading, 2, y + 20, w - 5, 40, GUI_ALIGN_CENTRE, gui_context.fonts[FONT_28],
                          GUI_WHITE);

    const entry_list list = entries_of(*welcome);
    gui_draw_text_aligned(entry_at(list, list.current - 1), 2, y + 100, w - 5, 24, GUI_ALIGN_CENTRE,
                          gui_context.fonts[FONT_16B], GUI_DARK_GREY);
    gui_draw_text_aligned(entry_at(list, list.current), 2, y + 138, w - 5, 30, GUI_ALIGN_CENTRE,
                          gui_context.fonts[FONT_21], kCurrentEntry);
    gui_draw_text_aligned(entry_at(list, list.current + 1), 2, y + 180, w - 5, 24, GUI_ALIGN_CENTRE,
                          gui_context.fonts[FONT_16B], GUI_DARK_GREY);
    if (list.current >= 2) gui_draw_icon_aligned(GUI_ICON_UP, 2, y + 100, w - 5, 15, GUI_ALIGN_RIGHT);
    if (list.current <= list.count - 3)
        gui_draw_icon_aligned(GUI_ICON_DOWN, 2, y + 180, w - 5, 15, GUI_ALIGN_RIGHT);
}

void welcome_window_close(gui_object* object) {
    gui_welcome_record* welcome = welcome_of(object);
    if (!welcome || !welcome->language) return;
    const int language = welcome->language.get();
    gui_object* home = object->parent;
    object->active = 0;
    object->dirty = 0;  // never drawn again
    if (gui_object* message = welcome->message) {
        message->parent = home;
        message->dirty = 1;
        gui_set_focus(message);
        show(message);
    }
    // The zone thread writes the factory data and installs the zone's plans; the wheel turns on this
    // thread meanwhile.
    if (g_hooks.zone_language_change && g_hooks.zone_language_change(welcome->zone, language) == 0) {
        while (g_hooks.zone_language_busy && g_hooks.zone_language_busy()) {
            if (welcome->message) show(welcome->message);
            wait_a_wheel_step();
        }
    }
    config_defaults(&config);
    config.lang = language_or_english(language);
    gui_set_focus(home);
    if (home) {
        home->dirty = 1;
        show(home);
    }
}
