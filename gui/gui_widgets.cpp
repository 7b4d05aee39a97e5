// gui_widgets: menu rows, the information pop-up, the level bar and the graph primitives.
#include "gui/gui_widgets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace {

constexpr int kValueMargin = 30;  // a row's value ends this far before its right edge
constexpr int kLabelIndent = 10;
constexpr int kLabelGap = 2;  // between the advances of a row's label and its value
constexpr int kPopupRowPitch = 28;
constexpr int kPopupTopMargin = 15;
constexpr int kPopupExtra = 30;  // panel height beyond the rows
constexpr int kPopupTextIndent = 30;

bool is_continuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

TTF_Font* font(gui_font_id id) {
    return gui_context.fonts[id];
}

gui_bar_record* bar_of(gui_object* object) {
    return gui_record_of<gui_bar_record>(object, GUI_TYPE_BAR);
}

gui_popup_select_record* popup_of(const gui_object* object) {
    return gui_record_of<gui_popup_select_record>(object, GUI_TYPE_POPUP);
}

// A label drawn on a near-black box as large as the text, its top-left corner at x, y.
void label_on_box(const char* text, int x, int y, TTF_Font* label_font, SDL_Color colour) {
    int w = 0, h = 0;
    if (!gui_text_size(text, label_font, &w, &h)) return;
    gui_box(x, y, x + w - 1, y + h - 1, GUI_PANEL_RGBA);
    gui_draw_text(text, x, y, label_font, colour);
}

// A label whose right edge is at right_x.
void label_right_of(int value, int right_x, int top, TTF_Font* label_font, SDL_Color colour,
                    const char* format = "%d") {
    char text[24];
    snprintf(text, sizeof text, format, value);
    label_on_box(text, right_x - gui_text_width(text, label_font), top, label_font, colour);
}

}  // namespace

// ---- keys, focus, lists and time -------------------------------------------------------------

namespace {

// The stepping keys: how each moves a list highlight and how far it steps an edited value.
struct key_step {
    int key;
    int list_move;  // -1 towards the top, +1 towards the bottom
    int steps;      // numeric-entry steps; the sign is the value's direction
};
constexpr key_step kKeySteps[] = {
    {GUI_KEY_UP, -1, 1},           {GUI_KEY_DOWN, 1, -1},          {GUI_KEY_RIGHT_10, 1, 10},
    {GUI_KEY_LEFT_10, -1, -10},    {GUI_KEY_RIGHT_100, 1, 100},    {GUI_KEY_LEFT_100, -1, -100},
    {GUI_KEY_RIGHT_1000, 1, 1000}, {GUI_KEY_LEFT_1000, -1, -1000},
};

const key_step* step_of(int key) {
    for (const auto& step : kKeySteps)
        if (step.key == key) return &step;
    return nullptr;
}

}  // namespace

int gui_key_list_move(int key) {
    const key_step* step = step_of(key);
    return step ? step->list_move : 0;
}

int gui_key_value_step(int key) {
    const key_step* step = step_of(key);
    return step ? (step->steps > 0 ? 1 : -1) : 0;
}

int gui_key_steps(int key) {
    const key_step* step = step_of(key);
    return step ? step->steps : 0;
}

bool gui_focus_parent(gui_object* object, bool parent_active_and_dirty) {
    if (!object || object == gui_context.root || !object->parent) return false;
    gui_set_focus(object->parent);
    if (parent_active_and_dirty) {
        object->parent->active = 1;
        object->parent->dirty = 1;
    }
    return true;
}

void gui_window_fit(int32_t* first, int32_t* last, int index, int visible, int count) {
    if (count <= 0 || visible <= 0) {
        *first = 0;
        *last = -1;
        return;
    }
    index = std::clamp(index, 0, count - 1);
    if (index < *first) *first = index;
    if (index > *last) *first = index + 1 - visible;
    *first = std::clamp(*first, 0, std::max(0, count - visible));
    if (index < *first) *first = index;
    *last = std::min(*first + visible - 1, count - 1);
}

void gui_local_time(struct tm* out) {
    timeval now{};
    plat_wall_time(&now);
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, out);
}

// ---- icons ------------------------------------------------------------------------------------

SDL_Surface* gui_icon_bar() {
    if (!gui_context.icon_bar) gui_context.icon_bar = gui_get_icon(GUI_ICON_BAR);
    return gui_context.icon_bar;
}

SDL_Surface* gui_icon_option(bool selected) {
    SDL_Surface*& kept = selected ? gui_context.icon_option_orange : gui_context.icon_option_grey;
    if (!kept) kept = gui_get_icon(selected ? GUI_ICON_OPTION_ORANGE : GUI_ICON_OPTION_GREY);
    return kept;
}

// ---- UTF-8 ------------------------------------------------------------------------------------

size_t gui_utf8_prefix_bytes(const char* text, size_t chars) {
    if (!text) return 0;
    size_t bytes = 0;
    for (size_t seen = 0; text[bytes]; ++bytes) {
        if (!is_continuation(text[bytes])) {
            if (seen == chars) break;
            ++seen;
        }
    }
    return bytes;
}

size_t gui_utf8_length(const char* text) {
    size_t count = 0;
    for (; text && *text; ++text) count += is_continuation(*text) ? 0 : 1;
    return count;
}

void gui_utf8_copy(char* buffer, size_t size, const char* text, size_t chars) {
    if (!buffer || size == 0) return;
    size_t bytes = gui_utf8_prefix_bytes(text, chars);
    if (bytes >= size) {
        bytes = size - 1;
        while (bytes > 0 && is_continuation(text[bytes])) --bytes;
    }
    if (bytes) memcpy(buffer, text, bytes);
    buffer[bytes] = '\0';
}

std::string gui_text_cut(const char* text, TTF_Font* font, int width) {
    if (!text) return "";
    const std::string whole = text;
    if (width <= 0) return "";
    if (gui_text_width(text, font) <= width) return whole;
    // The characters that fit: fewer than the whole text, found by halving.
    size_t fits = 0, too_many = gui_utf8_length(text);
    while (too_many - fits > 1) {
        const size_t middle = (fits + too_many) / 2;
        const std::string part = whole.substr(0, gui_utf8_prefix_bytes(text, middle));
        (gui_text_width(part.c_str(), font) <= width ? fits : too_many) = middle;
    }
    return whole.substr(0, gui_utf8_prefix_bytes(text, fits));
}

gui_font_id gui_face_within(const char* text, int width, std::initializer_list<gui_font_id> faces) {
    gui_font_id chosen = FONT_15B_LABEL;
    for (gui_font_id face : faces) {
        chosen = face;
        if (gui_text_width(text, font(face)) <= width) break;
    }
    return chosen;
}

// ---- rows -------------------------------------------------------------------------------------

gui_row gui_row_begin(gui_object* object, SDL_Rect* position) {
    gui_row row{object->x, object->y, object->w, object->h, GUI_WHITE};
    if (position) row = {position->x, position->y, position->w, position->h, GUI_WHITE};
    if (object->parent && object->parent->type == GUI_TYPE_MENU) row.w = object->parent->w;
    if (object->selected) {
        gui_blit(gui_icon_bar(), row.x, row.y);
        row.text = gui_context.highlight;
    }
    const char* label = gui_object_shown_name(object);
    gui_draw_text_aligned(label, row.x + kLabelIndent, row.y, row.w, row.h, GUI_ALIGN_LEFT,
                          font(FONT_15B_LABEL), row.text);
    row.label_end = row.x + kLabelIndent + gui_text_width(label, font(FONT_15B_LABEL));
    return row;
}

void gui_row_value(const gui_row& row, const char* text, bool active) {
    const int box_w = row.w - kValueMargin;
    // A value that comes from outside (a plan or profile name) stops short of the label.
    const std::string cut =
        gui_text_cut(text, font(FONT_15B_VALUE), row.x + box_w - row.label_end - kLabelGap);
    const char* value = cut.c_str();
    if (active) {
        int text_w = 0, text_h = 0;
        if (gui_text_size(value, font(FONT_15B_VALUE), &text_w, &text_h)) {
            const int top = row.y + std::max(0, (row.h - text_h) / 2);
            gui_box(row.x + box_w - text_w, top, row.x + box_w - 1, top + text_h - 1, GUI_BLACK_RGBA);
        }
    }
    gui_draw_text_aligned(value, row.x, row.y, box_w, row.h, GUI_ALIGN_RIGHT, font(FONT_15B_VALUE),
                          active ? GUI_WHITE : row.text);
}

void gui_row_option_button(gui_object* object, const gui_row& row) {
    gui_draw_image_aligned(gui_icon_option(object->selected != 0), row.x, row.y, row.w - kLabelIndent, row.h,
                           GUI_ALIGN_RIGHT);
}

void gui_row_end(gui_object* object) {
    if (object == gui_context.focus) object->dirty = 0;
}

void gui_draw_button_row(gui_object* object, SDL_Rect* position) {
    const gui_row row = gui_row_begin(object, position);
    gui_row_option_button(object, row);
}

void gui_draw_panel(int x, int y, int w, int h) {
    gui_box(x, y, x + w - 1, y + h - 1, GUI_PANEL_RGBA);
    gui_frame(x, y, x + w - 1, y + h - 1, GUI_FRAME_RGBA);
}

void gui_draw_scroll_arrows(int x, int y_up, int y_down, int w, bool above, bool below) {
    if (above) gui_draw_icon_aligned(GUI_ICON_UP, x, y_up, w, 14, GUI_ALIGN_CENTRE);
    if (below) gui_draw_icon_aligned(GUI_ICON_DOWN, x, y_down, w, 14, GUI_ALIGN_CENTRE);
}

// ---- information pop-up -----------------------------------------------------------------------

gui_object* gui_popup_select_create(const gui_text* title, const char* const* labels,
                                    const char* const* values, int count) {
    auto* record = new gui_popup_select_record{labels, values, nullptr, std::max(count, 0), 0, 0};
    gui_object* object =
        gui_kind_create("", title, GUI_TYPE_POPUP, record, gui_popup_select_draw, gui_popup_select_key);
    return object;
}

void gui_popup_select_set_mask(gui_object* object, const uint8_t* mask) {
    if (auto* record = popup_of(object)) record->mask = mask;
}

int gui_popup_select_row(const gui_object* object) {
    const auto* record = popup_of(object);
    return record ? record->drawing : -1;
}

void gui_popup_select_draw(gui_object* object, SDL_Rect* position) {
    auto* record = popup_of(object);
    if (!record) return;
    if (object != gui_context.focus) {
        gui_draw_button_row(object, position);
        return;
    }
    object->dirty = 0;
    gui_blit(gui_context.background, 0, 0);
    auto shown = [&](int i) { return !record->mask || record->mask[i] != 0; };
    int rows = 0;
    for (int i = 0; i < record->count; ++i) rows += shown(i) ? 1 : 0;
    const int w = object->w;
    const int left = (400 - w) / 2;
    const int top = (210 - kPopupRowPitch * rows) / 2;
    gui_draw_panel(left, top, w, kPopupRowPitch * rows + kPopupExtra);
    int y = top + kPopupTopMargin;
    for (int i = 0; i < record->count; ++i) {
        if (!shown(i)) continue;
        gui_draw_text_aligned(record->labels ? record->labels[i] : nullptr, left + kPopupTextIndent, y, w,
                              kPopupRowPitch, GUI_ALIGN_LEFT, font(FONT_15B_LABEL), GUI_WHITE);
        const char* value = record->values ? record->values[i] : nullptr;
        if (object->title_info) {
            record->drawing = i;
            value = object->title_info(object);
        }
        gui_draw_text_aligned(value, left, y, w - kPopupTextIndent, kPopupRowPitch, GUI_ALIGN_RIGHT,
                              font(FONT_15B_VALUE), GUI_ORANGE);
        y += kPopupRowPitch;
    }
}

int gui_popup_select_key(gui_object* object, int key) {
    auto* record = popup_of(object);
    if (!record) return -1;
    object->dirty = 1;
    switch (key) {
        case GUI_KEY_OK:
        case GUI_KEY_RIGHT:
            if (gui_context.focus == object) return 0;
            gui_save_background();
            gui_set_focus(object);
            object->active = 1;
            return 0;
        case GUI_KEY_BACK:
        case GUI_KEY_END:
        case GUI_KEY_LEFT:
            if (object == gui_context.root) return 0;
            gui_set_focus(object->parent);
            object->active = 0;
            record->scroll = 0;
            printf("Parent object=%s\n", object->parent ? object->parent->name : "");
            return 0;
        default:
            return -1;
    }
}

// ---- level bar --------------------------------------------------------------------------------

gui_object* gui_bar_create(const char* name, const int32_t* value, int32_t min, int32_t max) {
    auto* record = new gui_bar_record{value, min, max, 20, 0, 1};
    gui_object* object = gui_kind_create(name, nullptr, GUI_TYPE_BAR, record, gui_bar_draw);
    return object;
}

void gui_bar_set_value(gui_object* object, const int32_t* value) {
    if (auto* bar = bar_of(object)) bar->value = value;
}
void gui_bar_set_range(gui_object* object, int32_t min, int32_t max) {
    if (auto* bar = bar_of(object)) {
        bar->min = min;
        bar->max = max;
    }
}
void gui_bar_set_segments(gui_object* object, int32_t segments) {
    if (auto* bar = bar_of(object)) bar->segments = segments;
}
void gui_bar_set_colour(gui_object* object, int32_t colour) {
    if (auto* bar = bar_of(object)) bar->colour = colour;
}
void gui_bar_set_style(gui_object* object, int32_t style) {
    if (auto* bar = bar_of(object)) bar->style = style;
}

namespace {

struct bar_geometry {
    int x0, y0, inner_w, inner_h;
    bool horizontal;
    int length() const { return horizontal ? inner_w : inner_h; }
    int breadth() const { return horizontal ? inner_h : inner_w; }
};

uint32_t lit_colour(int code) {
    if (code == 0) return gui_rgba(0, 255, 0, 255);
    if (code == 1) return gui_rgba(255, 255, 0, 255);
    return gui_rgba(255, 0, 0, 255);
}

void continuous_bar(const bar_geometry& g, const gui_bar_record& bar, int64_t span) {
    const int64_t v = std::clamp<int64_t>(*bar.value, bar.min, bar.max);
    const int len = g.length();
    const int filled = static_cast<int>(len * (v - bar.min) / span);
    const uint32_t colour = filled < len / 3       ? gui_rgba(255, 0, 0, 255)
                            : filled < 2 * len / 3 ? gui_rgba(255, 255, 0, 255)
                                                   : gui_rgba(0, 255, 0, 255);
    if (g.horizontal)
        gui_box(g.x0, g.y0, g.x0 + filled, g.y0 + g.inner_h, colour);
    else
        gui_box(g.x0, g.y0 + g.inner_h - filled, g.x0 + g.inner_w, g.y0 + g.inner_h, colour);
}

void segment_bar(const bar_geometry& g, const gui_bar_record& bar, int lit, int segments) {
    const int s = g.length() / segments;
    const int t = g.breadth() / segments;
    const uint32_t colour = lit_colour(bar.colour);
    for (int k = 1; k <= lit; ++k) {
        if (bar.style == 2) {
            if (g.horizontal)
                gui_box(g.x0 + (k - 1) * s, g.y0, g.x0 + k * s - 4, g.y0 + g.inner_h, colour);
            else
                gui_box(g.x0, g.y0 + g.inner_h - k * s + 4, g.x0 + g.inner_w, g.y0 + g.inner_h - (k - 1) * s,
                        colour);
        } else if (g.horizontal) {
            gui_box(g.x0 + (k - 1) * s, g.y0 + g.inner_h - k * t, g.x0 + k * s - 4, g.y0 + g.inner_h, colour);
        } else {
            gui_box(g.x0 + g.inner_w - k * t, g.y0 + (k - 1) * s, g.x0 + g.inner_w, g.y0 + k * s - 4, colour);
        }
    }
}

}  // namespace

void gui_bar_draw(gui_object* object, SDL_Rect* position) {
    auto* bar = bar_of(object);
    if (!bar || !bar->value) return;
    const int x = position ? position->x : object->x;
    const int y = position ? position->y : object->y;
    const int w = position ? position->w : object->w;
    const int h = position ? position->h : object->h;
    const bar_geometry g{x + 2, y + 2, w - 4, h - 4, object->orientation == 0};
    // A range of zero width (or upside down) has nothing to scale: drawn as one lit segment.
    const int64_t span = bar->max > bar->min ? int64_t{bar->max} - bar->min : 0;
    const int segments = std::max(bar->segments, 1);
    if (bar->style == 0) {
        if (span > 0) continuous_bar(g, *bar, span);
    } else {
        const int64_t lit = span > 0 ? segments * (int64_t{*bar->value} - bar->min) / span + 1 : 1;
        segment_bar(g, *bar, static_cast<int>(std::clamp<int64_t>(lit, 1, segments)), segments);
    }
    gui_row_end(object);
}

// ---- graph primitives -------------------------------------------------------------------------

void gui_draw_polyline(const int16_t* points, int width, int step, int x, int base_y, uint32_t rgba) {
    if (!points || step <= 0) return;
    const int count = width / step;
    for (int i = 0; i + 1 < count; ++i)
        gui_line(x + i * step, base_y - points[i], x + (i + 1) * step, base_y - points[i + 1], rgba);
}

void gui_draw_grid(int x, int y, int w, int h, int columns, int rows, uint32_t rgba) {
    gui_line(x, y, x + w, y, rgba);
    gui_line(x, y + h, x + w, y + h, rgba);
    gui_line(x, y, x, y + h, rgba);
    gui_line(x + w, y, x + w, y + h, rgba);
    if (columns > 1)
        for (int i = 1; i < columns; ++i)
            gui_line(x + i * (w / columns), y, x + i * (w / columns), y + h, rgba);
    if (rows > 1)
        for (int i = 1; i < rows; ++i) gui_line(x, y + i * (h / rows), x + w, y + i * (h / rows), rgba);
}

void gui_draw_scale_left(int min, int max, int divisions, int x, int bottom, int height, TTF_Font* font,
                         SDL_Color colour) {
    if (divisions <= 0) return;
    const int s = (max - min) / divisions;
    const int p = height / divisions;
    for (int k = 0; k < divisions; k += 2)
        label_right_of(s * (k + 1) + max - s * divisions, x - 2, bottom + 2 - (k + 1) * p, font, colour);
}

void gui_draw_scale_left_unit(int min, int max, int divisions, int x, int bottom, int height, TTF_Font* font,
                              SDL_Color colour) {
    if (divisions <= 0) return;
    const int s = (max - min) / divisions;
    const int p = height / divisions;
    for (int k = 0; k < divisions; k += 2) {
        const int top = bottom + 2 - (k + 1) * p;
        if (k == divisions - 1)
            label_right_of(max, x - 2, top, font, colour, "%dA");
        else
            label_right_of(s * (k + 1) + max - s * divisions, x - 2, top, font, colour);
    }
}

void gui_draw_scale_left_all(int min, int max, int divisions, int x, int bottom, int height, TTF_Font* font,
                             SDL_Color colour) {
    if (divisions <= 0) return;
    const int s = (max - min) / divisions;
    const int p = height / divisions;
    for (int k = 1; k <= divisions; ++k)
        label_right_of(s * k + max - s * divisions, x - 2, bottom - 5 - k * p, font, colour);
}

void gui_draw_scale_bottom(int min, int max, int divisions, int x, int y, int width, TTF_Font* font,
                           SDL_Color colour) {
    if (divisions <= 0) return;
    const int step10 = (max - min) * 10 / divisions;
    const int pitch10 = width * 10 / divisions;
    const int remainder = width * 10 % divisions;
    int position10 = (x + 2) * 10;
    for (int k = 0; k < divisions; ++k) {
        char text[24];
        snprintf(text, sizeof text, "%3d", min + (5 + k * step10) / 10);
        label_on_box(text, (position10 + 5) / 10, y - 2, font, colour);
        position10 += pitch10;
        if (remainder != 0 && (k + 1) % remainder == 0) position10 += 1;
    }
}

void gui_draw_label_at(const char* text, int x, int y, TTF_Font* font, SDL_Color colour) {
    int w = 0, h = 0;
    if (!gui_text_size(text, font, &w, &h)) return;
    gui_box(x, y - 2, x + w + 3, y - 2 + h - 1, GUI_PANEL_RGBA);
    gui_draw_text(text, x + 2, y - 2, font, colour);
}
