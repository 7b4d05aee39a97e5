// gui_dialogs: the message, progress and question windows, and what the name windows share.
#include "gui/gui_dialogs.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/utils.h"
#include "gui/gui_menu.h"
#include "gui/gui_text.h"
#include "gui/gui_widgets.h"
#include "platform/platform.h"

namespace {

constexpr const char* kIconWarning = "/usr/share/icons/Warning.png";
constexpr const char* kIconError = "/usr/share/icons/Error.png";
constexpr const char* kIconOk = "/usr/share/icons/OK.png";
constexpr const char* kIconQuestion = "/usr/share/icons/Question.png";
constexpr const char* kWheelPrefix = "/usr/share/icons/ruedab";
constexpr int kWheelFrames = 12;
constexpr clock_t kBlinkShownTicks = 51;
constexpr clock_t kBlinkHiddenTicks = 26;

template <typename Record>
Record* record_of(const gui_object* object, gui_draw_fn draw) {
    return object && object->draw == draw ? static_cast<Record*>(object->data) : nullptr;
}

TTF_Font* font(gui_font_id id) {
    return gui_context.fonts[id];
}

// Line i of the configured language of a language-major table.
const char* line_of(const char* const* lines, int count, int i) {
    if (!lines || i < 0 || i >= count) return nullptr;
    return lines[gui_language_index() * count + i];
}

// Places a window and gives it its draw and key functions (none: the default key).
gui_object* place_window(gui_object* window, int16_t x, int16_t y, uint16_t w, uint16_t h, gui_draw_fn draw,
                         gui_key_fn key = nullptr) {
    gui_object_set_position(window, x, y);
    gui_object_set_size(window, w, h);
    gui_object_set_draw(window, draw);
    if (key) gui_object_set_key(window, key);
    return window;
}

// ---- message window -----------------------------------------------------------------------------

const char* icon_path(int32_t kind) {
    switch (kind) {
        case MSGALERT_WARNING:
            return kIconWarning;
        case MSGALERT_ERROR:
            return kIconError;
        case MSGALERT_OK:
        case MSGALERT_OK + 1:
            return kIconOk;
        default:
            return nullptr;
    }
}

// A timed window closes instead of being drawn once its time is up: the overlay is removed (the
// focus is drawn again without it), a window with the focus gives it back to its parent. The time
// runs on the monotonic clock, so setting the wall clock never keeps a window open.
bool msgalert_timed_out(gui_object* window, gui_msgalert_record& alert) {
    if (alert.timeout <= 0) return false;
    const uint64_t now = monotonic_ms();
    if (!alert.shown) {
        alert.shown = true;
        alert.shown_ms = now;
        return false;
    }
    if (now - alert.shown_ms < static_cast<uint64_t>(alert.timeout) * 1000u) return false;
    alert.shown = false;
    if (gui_context.overlay == window) {
        gui_context.overlay = nullptr;
        gui_object_mark_dirty(gui_context.focus);
    } else if (window->parent) {
        gui_set_focus(window->parent);
        window->parent->active = 1;
        window->parent->dirty = 1;
    }
    return true;
}

// An instruction line centred at y, with the key names OK, Back and Setup in orange.
void instruction(const char* text, int x, int y, int w) {
    if (!text || !*text) return;
    TTF_Font* f = font(FONT_15B_DIALOG);
    const std::string_view line = text;
    struct piece {
        std::string text;
        bool key;
    };
    std::vector<piece> pieces;
    size_t from = 0;
    while (from < line.size()) {
        size_t end = line.find(' ', from);
        if (end == std::string_view::npos) end = line.size();
        const std::string_view word = line.substr(from, end - from);
        const bool key = word == "OK" || word == "Back" || word == "Setup";
        std::string part(line.substr(from, std::min(end + 1, line.size()) - from));
        if (!pieces.empty() && !key && !pieces.back().key)
            pieces.back().text += part;
        else
            pieces.push_back({part, key});
        from = end + 1;
    }
    int total = 0;
    for (const auto& p : pieces) total += gui_text_width(p.text.c_str(), f);
    int at = x + std::max(0, (w - total) / 2);
    for (const auto& p : pieces) {
        gui_draw_text(p.text.c_str(), at, y, f, p.key ? GUI_ORANGE : GUI_WHITE);
        at += gui_text_width(p.text.c_str(), f);
    }
}

// ---- question window ------------------------------------------------------------------------------

gui_question_record* question_of(const gui_object* object) {
    return record_of<gui_question_record>(object, question_dialog_draw);
}

}  // namespace

gui_msgalert_record::~gui_msgalert_record() {
    gui_anim_free(wheel);
}

// ---- message window -----------------------------------------------------------------------------

gui_object* msgalert_create(const char* const* lines, int32_t icon, int32_t line_count, int32_t timeout) {
    line_count = std::max(line_count, 0);
    auto* record = new gui_msgalert_record{lines, line_count, icon, timeout, 0, false, nullptr};
    return place_window(gui_kind_create("MSGALERT", nullptr, GUI_TYPE_WINDOW, record), 50,
                        static_cast<int16_t>((200 - 20 * line_count) / 2), 300,
                        static_cast<uint16_t>(20 * line_count + 40), msgalert_draw);
}

void msgalert_draw(gui_object* object, SDL_Rect*) {
    auto* alert = record_of<gui_msgalert_record>(object, msgalert_draw);
    if (!alert) return;
    object->dirty = 0;
    if (msgalert_timed_out(object, *alert)) return;
    SDL_Surface* icon = nullptr;
    if (alert->icon == MSGALERT_WHEEL) {
        if (!alert->wheel) alert->wheel = gui_anim_load(kWheelPrefix, kWheelFrames);
    } else if (const char* path = icon_path(alert->icon)) {
        icon = gui_get_icon(path);
    }
    const int icon_w = icon ? icon->w : 0;
    const int text_x_offset = icon ? 40 + icon_w : 80;
    int first_w = gui_text_width(line_of(alert->lines, alert->line_count, 0), font(FONT_16B));
    if (alert->line_count >= 2)
        first_w = std::max(
            first_w, gui_text_width(line_of(alert->lines, alert->line_count, 1), font(FONT_15B_DIALOG)));
    int x = object->x, w = object->w;
    const int needed = first_w + (icon ? icon_w + 60 : 100);
    if (needed > w) {
        x -= (needed - w) / 2;
        w = needed;
    }
    const int y = object->y, h = object->h;
    gui_draw_panel(x, y, w, h);
    if (icon) {
        gui_blit(icon, x + 20, y + (h - icon->h) / 2);
    } else if (alert->wheel) {
        SDL_Surface* frame = gui_anim_frame(alert->wheel);
        gui_anim_draw(alert->wheel, x + 20, y + (h - (frame ? frame->h : 0)) / 2);
        object->dirty = 1;  // the wheel turns on every pass
    }
    for (int i = 0; i < alert->line_count; ++i)
        gui_draw_text_aligned(line_of(alert->lines, alert->line_count, i), x + text_x_offset, y + 20 + 20 * i,
                              w - text_x_offset, 20, GUI_ALIGN_LEFT,
                              font(i == 0 ? FONT_16B : FONT_15B_DIALOG), i == 0 ? GUI_ORANGE : GUI_WHITE);
}

// ---- progress window ----------------------------------------------------------------------------

gui_object* progress_window_create(const gui_text* title, const int32_t* value) {
    // The value is the caller's: the window does not own its data.
    gui_object* window =
        gui_object_create(title ? (*title)[0] : "", GUI_TYPE_WINDOW, const_cast<int32_t*>(value));
    window->title = title;
    window->language = gui_configured_language();
    return place_window(window, 80, 60, 240, 120, progress_window_draw);
}

void progress_window_draw(gui_object* object, SDL_Rect*) {
    if (!object || object->draw != progress_window_draw) return;
    object->dirty = 1;  // redrawn on every pass while it is shown
    const int x = object->x, y = object->y, w = object->w, h = object->h;
    gui_draw_panel(x, y, w, h);
    SDL_Surface* icon = gui_get_icon(kIconWarning);
    const int icon_w = icon ? icon->w : 0;
    const int upper = 2 * h / 3;
    if (icon) gui_blit(icon, x + 5, y + std::max(0, (upper - icon->h) / 2));
    gui_draw_text_aligned(gui_object_shown_name(object), x + 5 + icon_w, y, w - 5 - icon_w, upper,
                          GUI_ALIGN_CENTRE, font(FONT_18), GUI_ORANGE);
    const int bar_y = y + upper;
    const int bar_h = h / 4;
    gui_box(x + 8, bar_y, x + w - 8, bar_y + bar_h - 1, gui_rgba(55, 55, 55, 224));
    const int value = object->data ? std::clamp(*static_cast<const int32_t*>(object->data), 0, 20) : 0;
    const int fill = (value * (w - 20) + 12) / 20;
    if (fill > 0)
        gui_box(x + 10, bar_y + 2, x + 10 + fill - 1, bar_y + bar_h - 3, gui_rgba(246, 164, 0, 255));
}

// ---- question window ------------------------------------------------------------------------------

gui_object* question_dialog_create(const char* const* lines, int32_t line_count, void (*action)()) {
    auto* record = new gui_question_record{lines, std::max(line_count, 0), action};
    gui_object* window = place_window(gui_kind_create("", nullptr, GUI_TYPE_WINDOW, record), 15, 40, 370, 180,
                                      question_dialog_draw, question_dialog_key);
    return window;
}

void question_dialog_draw(gui_object* object, SDL_Rect*) {
    gui_question_record* question = question_of(object);
    if (!question) return;
    if (object == gui_context.focus) object->dirty = 0;
    const int x = object->x, y = object->y, w = object->w, h = object->h;
    gui_blit(gui_context.background, 0, 0);
    gui_box(x, y, x + w - 1, y + h - 1, GUI_BLACK_RGBA);
    gui_frame(x, y, x + w - 1, y + h - 1, GUI_FRAME_RGBA);
    SDL_Surface* icon = gui_get_icon(kIconQuestion);
    const int icon_w = icon ? icon->w : 0;
    gui_blit(icon, x + 20, y + 10);
    gui_draw_text_aligned(line_of(question->lines, question->line_count, 0), x + 30 + icon_w, y + 10,
                          w - 40 - icon_w, icon ? icon->h : 32, GUI_ALIGN_LEFT, font(FONT_22), GUI_ORANGE);
    for (int i = 1; i < question->line_count; ++i)
        gui_draw_text_aligned(line_of(question->lines, question->line_count, i), x, y + 45 + 30 * (i - 1), w,
                              30, GUI_ALIGN_CENTRE, font(FONT_16B), GUI_WHITE);
}

int question_dialog_key(gui_object* object, int key) {
    gui_question_record* question = question_of(object);
    if (!question) return -1;
    object->dirty = 1;
    if (key == GUI_KEY_OK) {
        gui_set_focus(object->parent);
        if (question->action) question->action();
        gui_object_mark_dirty(gui_context.focus);
        return 0;
    }
    if (key == GUI_KEY_BACK) {
        gui_set_focus(object->parent);
        gui_object_mark_dirty(object->parent);
        return 0;
    }
    return -1;
}

// ---- the name windows ------------------------------------------------------------------------------

gui_object* gui_name_window_place(gui_object* window, gui_draw_fn draw, gui_key_fn key) {
    return place_window(window, 15, 40, 370, 180, draw, key);
}

char gui_name_cycle_step(std::string_view cycle, char c, int direction) {
    size_t at = cycle.find(c);
    if (at == std::string_view::npos) at = 0;
    const size_t n = cycle.size();
    return cycle[(at + n + static_cast<size_t>(direction + static_cast<int>(n))) % n];
}

bool gui_name_blink_shown(int32_t& phase, clock_t& changed) {
    const clock_t now = plat_times();
    const clock_t passed = now > changed ? now - changed : changed - now;
    if (passed >= (phase ? kBlinkShownTicks : kBlinkHiddenTicks)) {
        phase = phase ? 0 : 1;
        changed = now;
    }
    return phase != 0;
}

int gui_name_window_frame(gui_object* window, const std::string& name, int edit_at, bool failed,
                          const char* heading) {
    const int x = window->x, y = window->y, w = window->w, h = window->h;
    gui_draw_panel(x, y, w, h);
    SDL_Surface* question = gui_get_icon(failed ? kIconError : kIconQuestion);
    const int icon_w = question ? question->w : 0;
    const int icon_h = question ? question->h : 32;
    gui_blit(question, x + 15, y + 12);
    gui_draw_text_aligned(heading ? heading : gui_object_shown_name(window), x + 25 + icon_w, y + 12,
                          w - 40 - icon_w, icon_h, GUI_ALIGN_LEFT, font(FONT_16B), GUI_ORANGE);
    const int frame_w = 2 * w / 3 + 20;
    const int frame_x = x + (w - frame_w) / 2;
    const int frame_y = y + 58;
    gui_frame(frame_x, frame_y, frame_x + frame_w - 1, frame_y + 29, GUI_FRAME_RGBA);
    TTF_Font* f = font(FONT_16B);
    int name_w = 0, name_h = 0;
    gui_text_size(name.c_str(), f, &name_w, &name_h);
    const int name_x = frame_x + std::max(0, (frame_w - name_w) / 2);
    const int name_y = frame_y + std::max(0, (30 - name_h) / 2);
    if (edit_at >= 0 && static_cast<size_t>(edit_at) < name.size()) {
        const int before = gui_text_width(name.substr(0, static_cast<size_t>(edit_at)).c_str(), f);
        int char_w = gui_text_width(name.substr(static_cast<size_t>(edit_at), 1).c_str(), f);
        if (char_w == 0) char_w = gui_text_width("0", f);
        gui_box(name_x + before, name_y, name_x + before + char_w - 1, name_y + name_h - 1,
                GUI_EDIT_MARK_RGBA);
    }
    gui_draw_text(name.c_str(), name_x, name_y, f, GUI_WHITE);
    return y + 100;
}

void gui_name_window_instructions(gui_object* window, int y, std::initializer_list<const char*> lines) {
    for (const char* line : lines) {
        instruction(line, window->x, y, window->w);
        y += 24;
    }
}

void gui_name_window_close(gui_object* window) {
    if (window == gui_context.root) return;
    window->active = 0;
    gui_object* parent = window->parent;
    if (!parent) return;
    parent->active = 0;
    parent->dirty = 1;
    gui_object* next = parent->type == GUI_TYPE_SCREEN || !parent->parent ? parent : parent->parent;
    next->dirty = 1;
    gui_set_focus(next);
}

bool gui_name_window_leave_key(gui_object* window, int key) {
    if (key == GUI_KEY_BACK) gui_focus_parent(window, false);
    if (key == GUI_KEY_HOME) gui_set_focus(window->parent);
    return key == GUI_KEY_BACK || key == GUI_KEY_HOME || key == GUI_KEY_LEFT;
}
