// gui_editors: keys and draws of the numeric entry, the time and date entries, POP_INPUT_NUM and
// the channel selector.
#include "gui/gui_editors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/channel.h"
#include "core/plan_record.h"
#include "gui/gui_widgets.h"

namespace {

constexpr int kEditFieldBox = 2;  // the yellow field box is this many digits wide ("00")
constexpr int kPopupRowPitch = 28;
constexpr int kChannelTextChars = 19;
// A channel selector's open list: the text 20 pixels into the panel, the target's check mark at the
// panel's right end (inside its frame) and 4 pixels after the longest text.
constexpr int kScreenWidth = 400;
constexpr int kSelectorTextX = 20, kSelectorCheckGap = 4, kSelectorCheckMargin = 2,
              kSelectorScreenMargin = 10;

bool is_confirm(int key) {
    return key == GUI_KEY_OK || key == GUI_KEY_RIGHT;
}
bool is_back(int key) {
    return key == GUI_KEY_BACK || key == GUI_KEY_LEFT;
}

TTF_Font* value_font() {
    return gui_context.fonts[FONT_15B_VALUE];
}

// ---- numeric entry --------------------------------------------------------------------------------

gui_num_entry_record* num_of(const gui_object* object) {
    return gui_record_of<gui_num_entry_record>(object, GUI_TYPE_NUMBER);
}

// ---- clock ------------------------------------------------------------------------------------------

gui_clock_record* clock_of(const gui_object* object) {
    return gui_record_of<gui_clock_record>(object, GUI_TYPE_CLOCK);
}

void clock_load(gui_clock_record& clock, const struct tm& time) {
    clock.hour = time.tm_hour;
    clock.minute = time.tm_min;
    clock.day = time.tm_mday;
    clock.month = time.tm_mon;
    clock.year = time.tm_year;
}

bool is_leap(int year) {
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

int month_length(int month, int stored_year) {
    static constexpr int kLengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 1 && is_leap(1900 + stored_year)) return 29;
    return kLengths[std::clamp(month, 0, 11)];
}

constexpr int kYearFirst = 2000 - 1900;  // the year field runs from 2000 up to 2999
constexpr int kYearEnd = 3000 - 1900;

// Which clock field a date entry's edit position names.
enum class date_part { day, month, year };
date_part date_part_of(const gui_clock_record& clock) {
    if (clock.field == 3) return date_part::year;
    const bool month_first = clock.format == GUI_DATE_MONTH_FIRST;
    return (clock.field == 1) == month_first ? date_part::month : date_part::day;
}

void date_step(gui_clock_record& clock, int direction) {
    switch (date_part_of(clock)) {
        case date_part::day:
            clock.day += direction;
            break;
        case date_part::month:
            clock.month = (clock.month + direction + 12) % 12;
            break;
        case date_part::year:
            clock.year += direction;
            break;
    }
    if (clock.year >= kYearEnd) clock.year = kYearFirst;
    if (clock.year < kYearFirst) clock.year = kYearEnd;
    const int length = month_length(clock.month, clock.year);
    if (direction > 0) {
        if (clock.day == length + 1)
            clock.day = 1;
        else if (clock.day > length + 1)
            clock.day = length;
    } else if (clock.day <= 0 || clock.day > length) {
        clock.day = length;
    }
}

void time_step(gui_clock_record& clock, int direction) {
    if (clock.field == 1) clock.hour = (clock.hour + direction + 24) % 24;
    if (clock.field == 2) clock.minute = (clock.minute + direction + 60) % 60;
}

// The keys both clock entries share; fields is 2 (time) or 3 (date).
int clock_key(gui_object* object, int key, int fields, void (*step)(gui_clock_record&, int)) {
    gui_clock_record* clock = clock_of(object);
    if (!clock) return -1;
    object->dirty = 1;
    if (is_confirm(key)) {
        if (!object->active) {
            object->active = 1;
            clock->field = 1;
            gui_set_focus(object);
        } else if (clock->field < fields) {
            ++clock->field;
        } else {
            gui_focus_parent(object, false);
            object->active = 0;
            clock->field = 0;
            if (object->on_change) object->on_change(object);
        }
        return 0;
    }
    if (const int direction = gui_key_value_step(key)) {
        step(*clock, direction);
        return 0;
    }
    if (is_back(key)) {
        gui_focus_parent(object, false);
        object->active = 0;
        clock->field = 0;
        return 0;
    }
    return -1;
}

// The row of a clock entry: the text, and while active the yellow box behind the edited field,
// which starts after the text of the fields before it.
void clock_draw(gui_object* object, SDL_Rect* position, const char* text, const char* before_field) {
    const gui_row row = gui_row_begin(object, position);
    const bool active = object->active != 0;
    gui_row_value(row, text, active);
    if (active) {
        int text_w = 0, text_h = 0;
        gui_text_size(text, value_font(), &text_w, &text_h);
        const int start = row.x + row.w - 30 - text_w + gui_text_width(before_field, value_font());
        const int field_w = gui_text_width(std::string(kEditFieldBox, '0').c_str(), value_font());
        const int top = row.y + std::max(0, (row.h - text_h) / 2);
        gui_box(start, top, start + field_w - 1, top + text_h - 1, GUI_EDIT_MARK_RGBA);
        gui_draw_text_aligned(text, row.x, row.y, row.w - 30, row.h, GUI_ALIGN_RIGHT, value_font(),
                              GUI_WHITE);
    }
    gui_row_end(object);
}

// While inactive an entry always shows (and opens on) the current time.
void clock_refresh(gui_object* object, gui_clock_record& clock) {
    if (object->active) return;
    struct tm now {};
    gui_local_time(&now);
    clock_load(clock, now);
}

// ---- POP_INPUT_NUM ------------------------------------------------------------------------------------

gui_input_num_record* input_of(const gui_object* object) {
    return gui_record_of<gui_input_num_record>(object, GUI_TYPE_NUMFIELD);
}

// A number written with the record's digits, leading zeros included.
std::string digits_of(int value, int digits) {
    char text[16];
    snprintf(text, sizeof text, "%0*d", std::clamp(digits, 1, 10), std::max(value, 0));
    return text;
}

int digit_at(const std::string& text, int index) {
    return index >= 0 && index < static_cast<int>(text.size()) ? text[static_cast<size_t>(index)] - '0' : 0;
}

// The digit range at the cursor: bounded by MAX when the digits left of it equal MAX's, else by MIN
// when they equal MIN's, else 0..9. The digit under the cursor is clamped into it every time, so
// that every number confirmed on the last digit lies within min..max.
void apply_digit_range(gui_input_num_record& input) {
    std::string w = digits_of(input.working, input.digits);
    const std::string max = digits_of(input.max, input.digits);
    const std::string min = digits_of(input.min, input.digits);
    const size_t left = static_cast<size_t>(input.cursor);
    input.low_digit = 0;
    input.high_digit = 9;
    if (w.compare(0, left, max, 0, left) == 0)
        input.high_digit = digit_at(max, input.cursor);
    else if (w.compare(0, left, min, 0, left) == 0)
        input.low_digit = digit_at(min, input.cursor);
    const int digit = std::clamp(digit_at(w, input.cursor), input.low_digit, input.high_digit);
    if (left < w.size()) w[left] = static_cast<char>('0' + digit);
    input.working = std::stoi(w);
}

void input_step(gui_input_num_record& input, int direction) {
    std::string w = digits_of(input.working, input.digits);
    const size_t at = static_cast<size_t>(input.cursor);
    if (at >= w.size()) return;
    int digit = w[at] - '0' + direction;
    if (digit > input.high_digit) digit = input.low_digit;
    if (digit < input.low_digit) digit = input.high_digit;
    w[at] = static_cast<char>('0' + digit);
    input.working = std::stoi(w);
}

// Closes the pop-up without storing: the focus goes back to the parent, which becomes active.
void input_close(gui_object* object, gui_input_num_record& input) {
    gui_focus_parent(object, true);
    object->active = 0;
    input.cursor = 0;
    // The next opening loads the target again and recomputes the first digit's range.
    input.working = -1;
}

void input_confirm(gui_object* object, gui_input_num_record& input) {
    *input.target = std::clamp(input.working, input.min, input.max);
    input.cursor = 0;
    object->active = 0;
    input.working = -1;
    if (object->on_change) {
        object->on_change(object);
    } else if (object->parent) {
        object->parent->active = 0;
        object->parent->dirty = 1;
        gui_set_focus(object->parent->parent);
    }
    if (gui_object* focus = gui_context.focus; focus && focus != object) {
        focus->active = 1;
        focus->dirty = 1;
    }
}

// ---- channel selector ---------------------------------------------------------------------------

gui_channel_select_record* selector_of(const gui_object* object) {
    return gui_record_of<gui_channel_select_record>(object, GUI_TYPE_CHANNEL);
}

gui_channel_select_hooks g_channel_select_hooks{};

const plan_record* plan_of(const gui_channel_select_record& selector) {
    return selector.plan ? *selector.plan : nullptr;
}

int plan_count(const gui_channel_select_record& selector) {
    const plan_record* plan = plan_of(selector);
    return plan && plan->channels ? plan->channel_count : 0;
}

// The count from the plan; a target the plan no longer holds becomes its last channel. An empty
// plan leaves the target as it is (never -1: it indexes a plan's channels), and a negative target
// becomes 0.
void selector_refresh(gui_channel_select_record& selector) {
    selector.count = plan_count(selector);
    if (selector.count > 0 && *selector.target >= selector.count)
        *selector.target = selector.working = selector.count - 1;
    if (*selector.target < 0) *selector.target = 0;
    selector.working = std::clamp(selector.working, 0, std::max(selector.count - 1, 0));
}

// "NAME (F MHz)" or, for a satellite channel shown at its real frequency, "NAME (F GHz)", cut at
// 19 characters.
std::string channel_text(const gui_channel_select_record& selector, const channel_record& channel) {
    char text[64];
    const bool real = selector.frequency_mode && selector.frequency_mode.get() == 1;
    if (channel.satellite && real) {
        snprintf(text, sizeof text, "%s (%.3f GHz)", channel.name, channel.frequency / 1e6);
    } else {
        const double hz = g_channel_select_hooks.frequency_hz ? g_channel_select_hooks.frequency_hz(channel)
                          : channel.satellite                 ? channel.frequency * 1000.0
                                                              : channel.frequency;
        snprintf(text, sizeof text, "%s (%.1f MHz)", channel.name, hz / 1e6);
    }
    char cut[64];
    gui_utf8_copy(cut, sizeof cut, text, kChannelTextChars);
    return cut;
}

void selector_popup_draw(gui_object* object, gui_channel_select_record& selector) {
    object->dirty = 0;
    gui_blit(gui_context.background, 0, 0);
    gui_window_fit(&selector.first, &selector.last, selector.working, selector.visible, selector.count);
    const int width = object->parent && object->parent->type == GUI_TYPE_MENU ? object->parent->w : object->w;
    const int rows = selector.last - selector.first + 1;
    const plan_record* plan = plan_of(selector);
    TTF_Font* face = gui_context.fonts[FONT_15B_LABEL];
    // The panel is 100 pixels narrower than the row, or as wide as the plan's longest channel and the
    // check mark after it need (centred; never wider than the screen less a margin), the same
    // whichever rows show.
    SDL_Surface* check = gui_get_icon(GUI_ICON_CHECK);
    const int check_w = check ? check->w : 0;
    int widest = 0;
    for (int i = 0; plan && i < selector.count; ++i)
        widest = std::max(widest, gui_text_width(channel_text(selector, plan->channels[i]).c_str(), face));
    const int panel_w =
        std::clamp(kSelectorTextX + widest + kSelectorCheckGap + check_w + kSelectorCheckMargin, width - 100,
                   kScreenWidth - 2 * kSelectorScreenMargin);
    const int left = (kScreenWidth - panel_w) / 2;
    const int text_room = panel_w - kSelectorCheckMargin - check_w - kSelectorCheckGap - kSelectorTextX;
    const int top = (210 - kPopupRowPitch * rows) / 2;
    gui_draw_panel(left, top, panel_w, kPopupRowPitch * rows + 30);
    for (int i = selector.first; plan && i <= selector.last; ++i) {
        const int y = top + 15 + (i - selector.first) * kPopupRowPitch;
        const SDL_Color colour = i == selector.working ? GUI_ORANGE : GUI_WHITE;
        const std::string text =
            gui_text_cut(channel_text(selector, plan->channels[i]).c_str(), face, text_room);
        gui_draw_text_aligned(text.c_str(), left + kSelectorTextX, y, text_room, kPopupRowPitch,
                              GUI_ALIGN_LEFT, face, colour);
        if (i == *selector.target)
            gui_draw_icon_aligned(GUI_ICON_CHECK, left, y, panel_w - kSelectorCheckMargin, kPopupRowPitch,
                                  GUI_ALIGN_RIGHT);
    }
    gui_draw_scroll_arrows(left, top + 1, top + kPopupRowPitch * rows + 15, panel_w, selector.first > 0,
                           selector.last < selector.count - 1);
}

}  // namespace

// ---- numeric entry --------------------------------------------------------------------------------

gui_object* gui_num_entry_create(const gui_text* title, int32_t* target, int32_t min, int32_t max,
                                 int32_t step) {
    auto* record = new gui_num_entry_record{target ? *target : 0, target, step, min, max, nullptr, nullptr};
    gui_object* object =
        gui_kind_create("", title, GUI_TYPE_NUMBER, record, gui_num_entry_draw, gui_num_entry_key);
    return object;
}

void gui_num_entry_set_min_text(gui_object* object, const char* text) {
    if (auto* entry = num_of(object)) entry->min_text = text;
}

void gui_num_entry_set_unit(gui_object* object, const char* text) {
    if (auto* entry = num_of(object)) entry->unit = text;
}

void gui_num_entry_set_min_text(gui_object* object, const gui_text* text) {
    if (auto* entry = num_of(object)) entry->min_label = text;
}

void gui_num_entry_set_unit(gui_object* object, const gui_text* text) {
    if (auto* entry = num_of(object)) entry->unit_label = text;
}

int gui_num_entry_key(gui_object* object, int key) {
    gui_num_entry_record* entry = num_of(object);
    if (!entry || !entry->target) return -1;
    object->dirty = 1;
    if (is_confirm(key)) {
        if (!object->active) {
            object->active = 1;
            entry->working = *entry->target;
            gui_set_focus(object);
        } else {
            *entry->target = entry->working;
            object->active = 0;
            gui_focus_parent(object, true);
        }
        return 0;
    }
    if (const int steps = gui_key_steps(key)) {
        const int64_t moved = int64_t{entry->working} + int64_t{steps} * entry->step;
        entry->working = static_cast<int32_t>(std::clamp<int64_t>(moved, entry->min, entry->max));
        if (object->on_change) object->on_change(object);
        return 0;
    }
    if (is_back(key)) {
        object->active = 0;
        entry->working = *entry->target;
        gui_focus_parent(object, true);
        return 0;
    }
    return -1;
}

std::string gui_num_entry_text(const gui_object* object, int32_t value) {
    const gui_num_entry_record* entry = num_of(object);
    if (!entry) return "";
    char text[48];
    const int lang = gui_language_index();
    const char* min_text = entry->min_label ? gui_text_get(*entry->min_label, lang) : entry->min_text;
    const char* unit = entry->unit_label ? gui_text_get(*entry->unit_label, lang) : entry->unit;
    if (min_text && value == entry->min)
        snprintf(text, sizeof text, "%s", min_text);
    else if (unit)
        snprintf(text, sizeof text, "%d %s", value, unit);
    else
        snprintf(text, sizeof text, "%d", value);
    return text;
}

void gui_num_entry_draw(gui_object* object, SDL_Rect* position) {
    gui_num_entry_record* entry = num_of(object);
    if (!entry || !entry->target) return;
    const gui_row row = gui_row_begin(object, position);
    const int32_t value = object->active ? entry->working : *entry->target;
    gui_row_value(row, gui_num_entry_text(object, value).c_str(), object->active != 0);
    gui_row_end(object);
}

// ---- time and date ----------------------------------------------------------------------------------

gui_object* gui_time_entry_create(const gui_text* title, const struct tm* time) {
    auto* record = new gui_clock_record{};
    if (time) clock_load(*record, *time);
    gui_object* object =
        gui_kind_create("", title, GUI_TYPE_CLOCK, record, gui_time_entry_draw, gui_time_entry_key);
    return object;
}

gui_object* gui_date_entry_create(const gui_text* title, const struct tm* time) {
    gui_object* object = gui_time_entry_create(title, time);
    gui_object_set_draw(object, gui_date_entry_draw);
    gui_object_set_key(object, gui_date_entry_key);
    return object;
}

void gui_date_entry_set_format(gui_object* object, int32_t format) {
    if (auto* clock = clock_of(object)) clock->format = format;
}

const gui_clock_record* gui_clock_of(const gui_object* object) {
    return clock_of(object);
}

int gui_time_entry_key(gui_object* object, int key) {
    return clock_key(object, key, 2, time_step);
}

int gui_date_entry_key(gui_object* object, int key) {
    return clock_key(object, key, 3, date_step);
}

void gui_time_entry_draw(gui_object* object, SDL_Rect* position) {
    gui_clock_record* clock = clock_of(object);
    if (!clock) return;
    clock_refresh(object, *clock);
    char text[16];
    snprintf(text, sizeof text, "%02d:%02d", clock->hour, clock->minute);
    clock_draw(object, position, text, clock->field == 2 ? "00:" : "");
}

void gui_date_entry_draw(gui_object* object, SDL_Rect* position) {
    gui_clock_record* clock = clock_of(object);
    if (!clock) return;
    clock_refresh(object, *clock);
    char text[24];
    const int year = (1900 + clock->year) % 100;
    if (clock->format == GUI_DATE_MONTH_FIRST)
        snprintf(text, sizeof text, "%02d/%02d/%02d", clock->month + 1, clock->day, year);
    else
        snprintf(text, sizeof text, "%02d/%02d/%02d", clock->day, clock->month + 1, year);
    static constexpr const char* kBefore[] = {"", "", "00/", "00/00/"};
    clock_draw(object, position, text, kBefore[std::clamp(clock->field, 0, 3)]);
}

// ---- POP_INPUT_NUM ------------------------------------------------------------------------------------

gui_object* gui_popup_input_num_create(const gui_text* title, int16_t x, int16_t y, uint16_t w, uint16_t h,
                                       int32_t* target, int32_t min, int32_t max, int32_t spare,
                                       int32_t digits) {
    auto* record = new gui_input_num_record{-1, target, 0, std::clamp(digits, 1, 9), min, max, 0, 9, spare};
    gui_object* object = gui_kind_create("", title, GUI_TYPE_NUMFIELD, record, gui_popup_input_num_draw,
                                         gui_popup_input_num_key);
    snprintf(object->name, sizeof object->name, "POP_INPUT_NUM");
    gui_object_set_position(object, x, y);
    gui_object_set_size(object, w, h);
    return object;
}

int gui_popup_input_num_key(gui_object* object, int key) {
    gui_input_num_record* input = input_of(object);
    if (!input || !input->target) return -1;
    object->dirty = 1;
    if (input->working == -1) {
        // Keys that arrive before the first draw work on the target's value.
        input->working = std::clamp(*input->target, input->min, input->max);
        apply_digit_range(*input);
    }
    if (is_confirm(key)) {
        if (!object->active) return 0;
        if (input->cursor >= input->digits - 1) {
            input_confirm(object, *input);
        } else {
            ++input->cursor;
            apply_digit_range(*input);
        }
        return 0;
    }
    if (const int direction = gui_key_value_step(key)) {
        input_step(*input, direction);
        return 0;
    }
    if (is_back(key)) {
        if (!object->active) return 0;
        if (input->cursor == 0) {
            input_close(object, *input);
            printf("BACK %s\n", object->parent ? object->parent->name : "");
        } else {
            --input->cursor;
            apply_digit_range(*input);
        }
        return 0;
    }
    if (key == GUI_KEY_HOME || key == GUI_KEY_END) {
        input_close(object, *input);
        return 0;
    }
    return -1;
}

void gui_popup_input_num_draw(gui_object* object, SDL_Rect*) {
    gui_input_num_record* input = input_of(object);
    if (!input || !input->target) return;
    if (input->working == -1) {
        input->working = std::clamp(*input->target, input->min, input->max);
        input->cursor = 0;
        apply_digit_range(*input);
    }
    object->dirty = 0;
    const int x = object->x, y = object->y, w = object->w, h = object->h;
    gui_draw_panel(x, y, w, h);
    SDL_Surface* bar = gui_icon_bar();
    int bar_y = y, bar_h = h;
    if (bar) {
        bar_h = std::min(bar->h, h - 4);
        bar_y = y + std::max(2, (h - bar_h) / 2);
        SDL_Rect clip = {0, 0, static_cast<Uint16>(std::max(0, w - 4)), static_cast<Uint16>(bar_h)};
        SDL_Rect place = {static_cast<Sint16>(x + 2), static_cast<Sint16>(bar_y), 0, 0};
        if (gui_context.screen) SDL_BlitSurface(bar, &clip, gui_context.screen, &place);
    }
    char label[GUI_NAME_MAX + 4];
    snprintf(label, sizeof label, "%s: ", gui_object_shown_name(object));
    gui_draw_text_aligned(label, x + 10, bar_y, w - 10, bar_h, GUI_ALIGN_LEFT,
                          gui_context.fonts[FONT_15B_LABEL], gui_context.highlight);
    const std::string value = digits_of(input->working, input->digits);
    int text_w = 0, text_h = 0;
    gui_text_size(value.c_str(), value_font(), &text_w, &text_h);
    const int start = x + w - 10 - text_w;
    const int top = bar_y + std::max(0, (bar_h - text_h) / 2);
    gui_box(start, top, start + text_w - 1, top + text_h - 1, GUI_BLACK_RGBA);
    const int digit_w = gui_text_width("0", value_font());
    const int mark = start + input->cursor * digit_w;
    gui_box(mark, top, mark + digit_w - 1, top + text_h - 1, GUI_EDIT_MARK_RGBA);
    gui_draw_text(value.c_str(), start, top, value_font(), GUI_WHITE);
}

// ---- channel selector ---------------------------------------------------------------------------

gui_object* gui_channel_select_create(const char* name, plan_record* const* plan, int32_t* target,
                                      gui_int_view frequency_mode) {
    auto* record = new gui_channel_select_record{0, 0, 7, 0, 0, target, plan, frequency_mode};
    record->count = plan_count(*record);
    record->last = std::min(record->count - 1, 6);
    gui_object* object = gui_kind_create(name, nullptr, GUI_TYPE_CHANNEL, record, gui_channel_select_draw,
                                         gui_channel_select_key);
    return object;
}

void gui_channel_select_set_hooks(const gui_channel_select_hooks& hooks) {
    g_channel_select_hooks = hooks;
}

int gui_channel_select_key(gui_object* object, int key) {
    gui_channel_select_record* selector = selector_of(object);
    if (!selector || !selector->target) return -1;
    object->dirty = 1;
    selector_refresh(*selector);
    if (is_confirm(key)) {
        if (!object->active) {
            if (selector->count == 0) return 0;  // nothing to choose from
            selector->working = *selector->target;
            gui_save_background();
            gui_set_focus(object);
            object->active = 1;
        } else {
            if (selector->working != *selector->target) {
                *selector->target = selector->working;
                if (object->on_change) object->on_change(object);
            }
            gui_focus_parent(object, false);
            object->active = 0;
        }
        return 0;
    }
    if (const int move = gui_key_list_move(key)) {
        selector->working = std::clamp(selector->working + move, 0, std::max(selector->count - 1, 0));
        gui_window_fit(&selector->first, &selector->last, selector->working, selector->visible,
                       selector->count);
        return 0;
    }
    if (is_back(key) || key == GUI_KEY_END) {
        gui_focus_parent(object, false);
        object->active = 0;
        return 0;
    }
    return -1;
}

std::string gui_channel_select_text(const gui_object* object, int index) {
    const gui_channel_select_record* selector = selector_of(object);
    const plan_record* plan = selector ? plan_of(*selector) : nullptr;
    if (!plan || index < 0 || index >= plan_count(*selector)) return "No channel";
    return channel_text(*selector, plan->channels[index]);
}

void gui_channel_select_draw(gui_object* object, SDL_Rect* position) {
    gui_channel_select_record* selector = selector_of(object);
    if (!selector || !selector->target) return;
    selector_refresh(*selector);
    if (object == gui_context.focus && object->active) {
        selector_popup_draw(object, *selector);
        return;
    }
    const gui_row row = gui_row_begin(object, position);
    gui_row_value(row, gui_channel_select_text(object, *selector->target).c_str(), false);
    gui_row_end(object);
}
