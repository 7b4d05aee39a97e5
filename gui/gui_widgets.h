// gui_widgets: the common look of a menu row, the information pop-up, the level bar and the graph
// primitives of the plot screens; the colours and icons every widget kind shares.
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <string>

#include "gui/gui.h"

// ---- colours and icons ------------------------------------------------------------------------

inline constexpr SDL_Color GUI_WHITE = {255, 255, 255, 0};
inline constexpr SDL_Color GUI_ORANGE = {246, 164, 0, 0};  // values and highlights
inline constexpr SDL_Color GUI_DARK_GREY = {55, 55, 55, 0};
inline constexpr uint32_t GUI_PANEL_RGBA = gui_rgba(5, 5, 5, 224);        // dialog and pop-up panels
inline constexpr uint32_t GUI_FRAME_RGBA = gui_rgba(176, 176, 176, 255);  // their grey frame
inline constexpr uint32_t GUI_BLACK_RGBA = gui_rgba(0, 0, 0, 255);
inline constexpr uint32_t GUI_EDIT_MARK_RGBA = gui_rgba(255, 255, 0, 128);  // the field being edited

inline constexpr const char* GUI_ICON_BAR = "/usr/share/icons/Barra.png";
inline constexpr const char* GUI_ICON_OPTION_GREY = "/usr/share/icons/opciones-gris.png";
inline constexpr const char* GUI_ICON_OPTION_ORANGE = "/usr/share/icons/opciones-naranja.png";
inline constexpr const char* GUI_ICON_CHECK = "/usr/share/icons/check.png";
inline constexpr const char* GUI_ICON_UP = "/usr/share/icons/Arriba.png";
inline constexpr const char* GUI_ICON_DOWN = "/usr/share/icons/Abajo.png";

// The highlight bar and the two option buttons, looked up once and kept in gui_context.
SDL_Surface* gui_icon_bar();
SDL_Surface* gui_icon_option(bool selected);

// ---- the kinds' records -------------------------------------------------------------------------

// Frees a kind's record made with new: the data_free of the kinds that own their record.
template <typename Record>
void gui_record_free(void* data) {
    delete static_cast<Record*>(data);
}

// The record of an object of a kind; none for an object of another type.
template <typename Record>
Record* gui_record_of(const gui_object* object, int32_t type) {
    return object && object->type == type ? static_cast<Record*>(object->data) : nullptr;
}

// A new object of a kind that owns its record, with the kind's draw and key functions (none: the
// defaults). With a title it is named after the title's English text and shows the title in the
// configured language; without one it takes the name.
template <typename Record>
gui_object* gui_kind_create(const char* name, const gui_text* title, int32_t type, Record* record,
                            gui_draw_fn draw = nullptr, gui_key_fn key = nullptr) {
    gui_object* object = gui_object_create(title ? (*title)[0] : name, type, record);
    object->data_free = gui_record_free<Record>;
    if (title) {
        object->title = title;
        object->language = gui_configured_language();
    }
    if (draw) object->draw = draw;
    if (key) object->key = key;
    return object;
}

// ---- keys, focus, lists and time -------------------------------------------------------------

// The move of a list highlight for a key: -1 towards the top (UP and the LEFT steps), +1 towards
// the bottom (DOWN and the RIGHT steps), 0 for other keys.
int gui_key_list_move(int key);
// The change of an edited value for a key: +1 (UP and the RIGHT steps), -1 (DOWN and the LEFT
// steps), 0 for other keys.
int gui_key_value_step(int key);
// The steps of a numeric entry for a key: +-1 (UP, DOWN), +-10, +-100, +-1000 (the accelerated
// RIGHT and LEFT keys), 0 for other keys.
int gui_key_steps(int key);
// Gives the focus back to the parent, never away from the root; false when it stayed. The parent
// is marked active and dirty when asked.
bool gui_focus_parent(gui_object* object, bool parent_active_and_dirty);
// Moves a window [first, last] of at most visible rows of count so that it holds index.
void gui_window_fit(int32_t* first, int32_t* last, int index, int visible, int count);
// The local time of the wall clock.
void gui_local_time(struct tm* out);

// ---- UTF-8 ------------------------------------------------------------------------------------

// The bytes of the first chars characters of a UTF-8 text (never a split character). Any thread.
size_t gui_utf8_prefix_bytes(const char* text, size_t chars);
// The number of characters of a UTF-8 text (0 for none). Any thread.
size_t gui_utf8_length(const char* text);
// Copies at most chars characters of a text into buffer (size bytes, always terminated, cut only
// between characters). Any thread.
void gui_utf8_copy(char* buffer, size_t size, const char* text, size_t chars);
// The longest beginning of a text, in whole characters, that takes at most width pixels in a font
// (the whole text when it fits): how a text that comes from outside (a plan, profile, service or
// network name) is kept inside its field.
std::string gui_text_cut(const char* text, TTF_Font* font, int width);
// The first of the faces, largest first, in which a text takes at most width pixels; the last one
// when none does.
gui_font_id gui_face_within(const char* text, int width, std::initializer_list<gui_font_id> faces);

// ---- menu rows --------------------------------------------------------------------------------

// The place and text colour of a row being drawn.
struct gui_row {
    int x, y, w, h;
    SDL_Color text;     // black on the highlight bar, else white
    int label_end = 0;  // where the label's text ends
};

// Starts drawing a row: its rectangle (the position, or the object's own; the menu's width when
// the parent is a menu), the highlight bar when it is selected, and the label.
gui_row gui_row_begin(gui_object* object, SDL_Rect* position);
// The value of a row, right-aligned ending 30 pixels before the row's right edge and cut where it
// would reach the label; an active editor's value is white on a black box.
void gui_row_value(const gui_row& row, const char* value, bool active);
// The option button at the row's right edge, orange when the row is selected.
void gui_row_option_button(gui_object* object, const gui_row& row);
// Clears the dirty flag of a row drawn as the focus; a row drawn inside its container stays dirty.
void gui_row_end(gui_object* object);
// The row layout with the label and the option button: menus and pop-ups drawn as rows.
void gui_draw_button_row(gui_object* object, SDL_Rect* position);
// Fills a panel with the near-black of the pop-ups and frames it grey.
void gui_draw_panel(int x, int y, int w, int h);
// The centred up / down arrows of a list that hides rows above / below.
void gui_draw_scroll_arrows(int x, int y_up, int y_down, int w, bool above, bool below);

// ---- information pop-up (GUI_TYPE_POPUP) -------------------------------------------------------

struct gui_popup_select_record {
    const char* const* labels;  // count label texts
    const char* const* values;  // count value texts, or none (then the title-info text is shown)
    const uint8_t* mask;        // one byte a row, 0 = hidden; none: every row is shown
    int32_t count;
    int32_t scroll;   // reset to 0 when the pop-up closes
    int32_t drawing;  // the row being drawn (what the title-info function is asked for)
};

// A pop-up of rows, each a label and a value (the title's texts; named after its English text).
gui_object* gui_popup_select_create(const gui_text* title, const char* const* labels,
                                    const char* const* values, int count);
// Hides rows (one byte a row, 0 = hidden); none shows every row.
void gui_popup_select_set_mask(gui_object* object, const uint8_t* mask);
// The index of the row being drawn (for the title-info function that gives its value).
int gui_popup_select_row(const gui_object* object);
void gui_popup_select_draw(gui_object* object, SDL_Rect* position);
int gui_popup_select_key(gui_object* object, int key);

// ---- level bar (GUI_TYPE_BAR) ------------------------------------------------------------------

struct gui_bar_record {
    const int32_t* value;
    int32_t min, max;
    int32_t segments;  // 20
    int32_t colour;    // lit segments: 0 green, 1 yellow, other red
    int32_t style;     // 0 continuous, 1 rising steps, 2 segments with gaps
};

// A level bar over a value (style 1, 20 green segments, horizontal).
gui_object* gui_bar_create(const char* name, const int32_t* value, int32_t min, int32_t max);
void gui_bar_set_value(gui_object* object, const int32_t* value);
void gui_bar_set_range(gui_object* object, int32_t min, int32_t max);
void gui_bar_set_segments(gui_object* object, int32_t segments);
void gui_bar_set_colour(gui_object* object, int32_t colour);
void gui_bar_set_style(gui_object* object, int32_t style);
void gui_bar_draw(gui_object* object, SDL_Rect* position);

// ---- graph primitives -------------------------------------------------------------------------

// Lines through width / step points p[i] at (x + i step, base - p[i]); nothing for fewer than 2.
void gui_draw_polyline(const int16_t* points, int width, int step, int x, int base_y, uint32_t rgba);
// The frame of a box and columns - 1 vertical, rows - 1 horizontal lines inside it.
void gui_draw_grid(int x, int y, int w, int h, int columns, int rows, uint32_t rgba);
// Value labels of every second division on the left of a plot, right-aligned to x - 2.
void gui_draw_scale_left(int min, int max, int divisions, int x, int bottom, int height, TTF_Font* font,
                         SDL_Color colour);
// The same, the top division (labelled only for an odd count) as "%dA" with max.
void gui_draw_scale_left_unit(int min, int max, int divisions, int x, int bottom, int height, TTF_Font* font,
                              SDL_Color colour);
// A label on every division 1..n.
void gui_draw_scale_left_all(int min, int max, int divisions, int x, int bottom, int height, TTF_Font* font,
                             SDL_Color colour);
// n value labels "%3d" under a plot, spread over its width.
void gui_draw_scale_bottom(int min, int max, int divisions, int x, int y, int width, TTF_Font* font,
                           SDL_Color colour);
// A text at x + 2 on a near-black box starting at y - 2.
void gui_draw_label_at(const char* text, int x, int y, TTF_Font* font, SDL_Color colour);
