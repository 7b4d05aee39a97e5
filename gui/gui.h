// gui: the meter's retained-mode toolkit core: objects, focus and keys, the drawing pass, the display,
// the fonts, the icon cache and the screen primitives.
//
// Every function here runs on the GUI thread while it holds the GUI mutex, unless said otherwise.
#pragma once

#include <SDL/SDL.h>
#include <SDL/SDL_ttf.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "gui/gui_cell.h"  // gui_int_view
#include "gui/gui_text.h"  // gui_text

#include "core/key_codes.h"  // gui_key

// Widget type codes.
enum gui_type : int32_t {
    GUI_TYPE_MENU = 0,
    GUI_TYPE_NUMBER = 4,
    GUI_TYPE_OPTIONS = 6,
    GUI_TYPE_BAR = 7,
    GUI_TYPE_OBJECT = 11,
    GUI_TYPE_SCREEN = 12,
    GUI_TYPE_POPUP = 13,
    GUI_TYPE_WINDOW = 14,
    GUI_TYPE_LINK = 15,
    GUI_TYPE_CLOCK = 16,
    GUI_TYPE_NUMFIELD = 18,
    GUI_TYPE_CHANNEL = 21,
    GUI_TYPE_SELECT = 22,
    GUI_TYPE_MAC = 25,
};

// Alignment codes of text and image placement.
enum gui_align : int {
    GUI_ALIGN_TOP_LEFT = 0,
    GUI_ALIGN_LEFT = 1,
    GUI_ALIGN_RIGHT = 2,
    GUI_ALIGN_CENTRE = 3,
};

struct gui_object;
using gui_draw_fn = void (*)(gui_object* object, SDL_Rect* position);
using gui_key_fn = int (*)(gui_object* object, int key);
using gui_change_fn = void (*)(gui_object* object);
using gui_title_fn = const char* (*)(gui_object* object);
using gui_data_free_fn = void (*)(void* data);

constexpr size_t GUI_NAME_MAX = 99;

// One widget, pop-up window or full screen.
struct gui_object {
    char name[GUI_NAME_MAX + 1] = {};
    int32_t type = GUI_TYPE_OBJECT;
    int32_t enabled = 1;
    void* data = nullptr;                  // the kind's own record
    gui_data_free_fn data_free = nullptr;  // frees data with the object (kinds that own a record)
    const gui_text* title = nullptr;
    gui_int_view language;
    gui_object* parent = nullptr;
    gui_object* child = nullptr;  // what END opens
    gui_draw_fn draw = nullptr;
    gui_key_fn key = nullptr;
    gui_change_fn on_change = nullptr;
    int16_t x = 0, y = 0;
    uint16_t w = 0, h = 0;
    int32_t active = 0;
    int32_t selected = 0;
    int32_t orientation = 0;
    int32_t dirty = 1;
    gui_title_fn title_info = nullptr;
    gui_title_fn title_extra = nullptr;
    // Held while the object is drawn and while another thread replaces its record. Order: the GUI
    // mutex first, then this lock; never ask for a redraw while holding it.
    std::recursive_mutex lock;
};

// The fonts, by size and style.
enum gui_font_id : int {
    FONT_10,
    FONT_12,
    FONT_14,
    FONT_15B_LABEL,   // row labels of menus, editors, option lists, pop-up rows
    FONT_15B_VALUE,   // values of editors and option lists
    FONT_15B_DIALOG,  // dialog lines and instructions
    FONT_16,
    FONT_16B,
    FONT_18,
    FONT_21,
    FONT_22,
    FONT_23,
    FONT_24,
    FONT_28,
    FONT_COUNT
};

// A pointer that the GUI thread writes and other threads read without the GUI mutex (the
// measurement threads ask which screen has the focus): its loads and stores are atomic; it copies
// and assigns as the pointer does.
template <typename T>
class gui_shared_pointer {
  public:
    gui_shared_pointer(T* value = nullptr) : value_(value) {}
    gui_shared_pointer(const gui_shared_pointer& other) : value_(other.load()) {}
    gui_shared_pointer& operator=(const gui_shared_pointer& other) {
        value_.store(other.load());
        return *this;
    }
    gui_shared_pointer& operator=(T* value) {
        value_.store(value);
        return *this;
    }
    operator T*() const { return load(); }
    T* operator->() const { return load(); }
    T* load() const { return value_.load(); }

  private:
    std::atomic<T*> value_;
};

// The one global record of the toolkit.
struct gui_context_t {
    gui_shared_pointer<gui_object> focus;  // read by the measurement threads too
    gui_object* root = nullptr;
    SDL_Surface* screen = nullptr;
    SDL_Surface* background = nullptr;
    TTF_Font* fonts[FONT_COUNT] = {};
    SDL_Color highlight = {0, 0, 0, 0};
    SDL_Surface* icon_bar = nullptr;          // Barra.png
    SDL_Surface* icon_option_grey = nullptr;  // opciones-gris.png
    SDL_Surface* icon_option_orange = nullptr;
    SDL_Surface* icon_battery = nullptr;
    gui_object* overlay = nullptr;  // alert window drawn over the focus, or none
    const int* battery_percent = nullptr;
    const int* battery_second = nullptr;
    // The battery as the title bar drew it last: its percentage (-1: none drawn) and the figure on
    // the icon ("" while the charging image stands in its place).
    int battery_drawn = -1;
    char battery_figure[8] = {};
    char clock_text[8] = {};
    // The pixels the title bar gives its middle text (from the object's name to the right-hand
    // items), as it was last drawn; 0 before the first draw. A middle text that carries a name
    // from outside cuts the name to it.
    int title_info_room = 0;
    gui_object* clock_object = nullptr;
};
extern gui_context_t gui_context;

// ---- objects ----------------------------------------------------------------------------------

// A new object with the defaults (default draw and key, enabled, dirty); never fails.
gui_object* gui_object_create(const char* name, int32_t type, void* data);
// Frees an object made for one use, with its kind's record when the kind owns it (data_free).
void gui_object_destroy(gui_object* object);
void gui_object_set_parent(gui_object* object, gui_object* parent);
// Stores the child; a given child gets the object as its parent.
void gui_object_set_child(gui_object* object, gui_object* child);
void gui_object_set_draw(gui_object* object, gui_draw_fn draw);
void gui_object_set_key(gui_object* object, gui_key_fn key);
void gui_object_set_callback(gui_object* object, gui_change_fn on_change);
void gui_object_set_enabled(gui_object* object, int32_t enabled);
void gui_object_set_title_info(gui_object* object, gui_title_fn fn);
void gui_object_set_title_extra(gui_object* object, gui_title_fn fn);
void gui_object_set_position(gui_object* object, int16_t x, int16_t y);
void gui_object_set_size(gui_object* object, uint16_t w, uint16_t h);
// Marks an object dirty (nothing for none).
void gui_object_mark_dirty(gui_object* object);
// The shown name: the title's entry in the configured language when set, else the name.
const char* gui_object_shown_name(const gui_object* object);
// The configured language (the language item of the configuration record), which the kind
// constructors bind their objects to. Any thread.
gui_int_view gui_configured_language();
// The configured language as an index of the language table (English for a value outside). Any thread.
int gui_language_index();

// ---- keys and drawing -------------------------------------------------------------------------

// The object's key function's result, or -1 without object or key function.
int gui_send_key(gui_object* object, int key);
// Draws a dirty object (and the overlay over it) under the object's lock; 1 when drawn, else 0.
int gui_draw(gui_object* object, SDL_Rect* position);
// Draws a dirty row of a container into its rectangle as gui_draw does, without the overlay: the
// container's own gui_draw puts the overlay over the whole once. 1 when drawn, else 0.
int gui_draw_row(gui_object* row, SDL_Rect* position);
// HOME: focus to the parent; END: open the child; 0 for those, -1 for every other key.
int gui_default_key(gui_object* object, int key);
// Black box with the name centred in the 22-point font; clears the dirty flag when drawn as the focus.
void gui_draw_default(gui_object* object, SDL_Rect* position);
// Gives the focus to an object (nothing for none).
void gui_set_focus(gui_object* object);

// ---- display ----------------------------------------------------------------------------------

// Opens the display (400x240, 16 bits), the key repeat, the font library, the fourteen fonts and
// empties the icon cache. 0, or -1 with the reason printed. Called once by start-up.
int gui_init();
// Sets SDL_VIDEO_FBCON_ROTATION=CW when the framebuffer reports 240,400; 1 when set, else 0.
int gui_display_rotation_check();
// Closes the fonts, the font library and the display (shutdown and tests).
void gui_quit();
// The connection to the display is gone (the bench's X server ended): from now on nothing is flipped
// onto it and it is not closed; drawing goes on into the screen's memory. Any thread.
void gui_display_lost();
void gui_clear();
// Shows the screen as drawn. GUI thread.
void gui_flip();
// Shows the last flipped screen again when what lies under it on the panel changed (the video plane
// of a player); nothing where the display hardware composes the planes by itself. GUI thread, on a
// pass that flipped nothing.
void gui_refresh();
// Dims the whole screen and keeps a copy of it as the pop-ups' background.
void gui_save_background();

// ---- text -------------------------------------------------------------------------------------

void gui_draw_text(const char* text, int x, int y, TTF_Font* font, SDL_Color colour);
void gui_draw_text_aligned(const char* text, int x, int y, int w, int h, int align, TTF_Font* font,
                           SDL_Color colour);
void gui_draw_text_baseline(const char* text, int x, int y, int w, int h, int align, TTF_Font* font,
                            SDL_Color colour);
// Like gui_draw_text_aligned over a box of the given RGBA colour just around the text.
void gui_draw_text_boxed(const char* text, int x, int y, int w, int h, int align, TTF_Font* font,
                         SDL_Color colour, uint32_t box_rgba);

// ---- images -----------------------------------------------------------------------------------

constexpr int GUI_ICON_SLOTS = 64;
// The cached surface of a PNG by device path, loading it into the first free slot; none when
// missing, unreadable or when the cache is full.
SDL_Surface* gui_get_icon(const char* path);
void gui_blit(SDL_Surface* surface, int x, int y);
void gui_draw_image_aligned(SDL_Surface* surface, int x, int y, int w, int h, int align);
void gui_draw_icon_aligned(const char* path, int x, int y, int w, int h, int align);
// Like gui_draw_icon_aligned, on the box's bottom edge and 3 pixels lower.
void gui_draw_icon_low(const char* path, int x, int y, int w, int h, int align);
// Row-by-row gradient between two RGBA colours (alpha ignored).
void gui_gradient_fill(int x, int y, int w, int h, uint32_t from_rgba, uint32_t to_rgba);
// Stores the battery value pointers that the title bar reads.
void gui_set_battery_source(const int* percentage, const int* second);
// Fills a box with an RGBA colour (alpha blended); both corners are inside.
void gui_box(int x1, int y1, int x2, int y2, uint32_t rgba);
// The outline of a box in an RGBA colour; both corners are on it.
void gui_frame(int x1, int y1, int x2, int y2, uint32_t rgba);
// A line between two points in an RGBA colour.
void gui_line(int x1, int y1, int x2, int y2, uint32_t rgba);
// A filled circle of a radius around a point in an RGBA colour.
void gui_filled_circle(int x, int y, int radius, uint32_t rgba);
// A point of the screen.
struct gui_point {
    int16_t x, y;
};
// Opaque square dots of size x size pixels (1 or an odd size) centred on count points, in one pass
// over the screen's pixels; the parts outside the screen are left out.
void gui_draw_dots(const gui_point* centres, int count, int size, SDL_Color colour);
// The width and height of a text in a font; false (0, 0) for no text, no font or a text the font
// cannot measure.
bool gui_text_size(const char* text, TTF_Font* font, int* w, int* h);
// The width of a text in a font; 0 when it cannot be measured.
int gui_text_width(const char* text, TTF_Font* font);

// RGBA word of four bytes.
constexpr uint32_t gui_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (uint32_t{r} << 24) | (uint32_t{g} << 16) | (uint32_t{b} << 8) | a;
}
