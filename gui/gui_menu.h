// gui_menu: the 22-pixel title bar of every screen and menu, the menus (six rows visible), the
// submenu link, the option list with its pop-up, and the frame animation of the dialogs.
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/gui_cell.h"

// ---- title bar --------------------------------------------------------------------------------

// Draws the title bar (0, 0)-(399, 21) for an object: its name after its parent's, the object's
// middle text, and on the right the battery, the clock, the registered items from the right
// leftwards and the object's second text. Returns 1.
int gui_draw_title_bar(gui_object* object);
// Fills the client area (0, 22)-(399, 239) with black.
void gui_clear_client();

// A right-hand item of the title bar that the application registers (the band, the supply, ...):
// draw puts it right-aligned to x end for the object the bar is drawn for and returns the width it
// took, 0 when it shows nothing; spacing is the gap between it and the next item to its left.
struct gui_title_item {
    int (*draw)(const gui_object* object, int end);
    int spacing;
};
// Adds an item to the left of those registered before. Start-up, before the first draw.
void gui_title_bar_add_item(const gui_title_item& item);
// Forgets the registered items (tests).
void gui_title_bar_clear_items();
// Draws a title-bar text right-aligned to end in the 12-point font: in the colour on a box of the
// RGBA colour box, or without a box when box is null. Its width; 0 for no text (nothing drawn).
int gui_title_bar_text(const char* text, int end, SDL_Color colour, const uint32_t* box);
// The parent's part of the title bar's breadcrumb ("P - " under a full screen, ".. - P - " under
// another object, P shortened when the two names are too long); "" for a full screen or an object
// without a parent.
std::string gui_title_breadcrumb(const gui_object* object);

// ---- menu (GUI_TYPE_MENU) -----------------------------------------------------------------------

struct gui_menu_record {
    std::vector<gui_object*> rows;
    int32_t count;
    int32_t selected;
    int32_t first, last;  // the visible window
    int32_t visible;      // 6
};

// A menu at (42, 40), 316 wide, over the rows (each gets the menu as parent, 316 x 28).
gui_object* gui_menu_create(const gui_text* title, gui_object* const* rows, int count);
int gui_menu_key(gui_object* object, int key);
void gui_menu_draw(gui_object* object, SDL_Rect* position);
// Selects the row at index (inside the list); the selected index.
int gui_list_set_selected(gui_object* menu, int index);
// Moves the selection to the nearest enabled row above / below; nothing at the ends.
void gui_list_prev(gui_object* menu);
void gui_list_next(gui_object* menu);
// The menu's record (none for other objects).
gui_menu_record* gui_menu_of(const gui_object* object);

// ---- submenu link (GUI_TYPE_LINK) ---------------------------------------------------------------

// What a link opens: the object to give the focus to, or none.
using gui_link_fn = gui_object* (*)();
// A row that opens the object its function returns.
gui_object* gui_submenu_create(const gui_text* title, gui_link_fn open);
int gui_submenu_key(gui_object* object, int key);
void gui_submenu_draw(gui_object* object, SDL_Rect* position);

// ---- option list (GUI_TYPE_OPTIONS) -------------------------------------------------------------

struct gui_option_list_record {
    const char* const* options;  // count texts; with a selector count texts per block
    const char* const* details;  // a second-column text per option, or none
    int32_t count;
    int32_t working;  // the option under the highlight while the pop-up is open
    int32_t first, last;
    int32_t visible;        // 7
    gui_int_cell value;     // the chosen option's index
    gui_int_view selector;  // block number (for example the language), or none
};

// An option list over value, named after the title's English text (a negative value becomes 0,
// one beyond the options the last).
gui_object* gui_option_list_create(const gui_text* title, const char* const* options, int count,
                                   gui_int_cell value);
// The same without a title.
gui_object* gui_option_list_create_named(const char* name, const char* const* options, int count,
                                         gui_int_cell value);
// Replaces the options; working and the window restart at the top and the value is kept inside.
void gui_option_list_set_options(gui_object* object, const char* const* options, int count);
void gui_option_list_set_details(gui_object* object, const char* const* details);
void gui_option_list_set_selector(gui_object* object, gui_int_view selector);
void gui_option_list_set_value(gui_object* object, gui_int_cell value);
int gui_option_list_key(gui_object* object, int key);
void gui_option_list_draw(gui_object* object, SDL_Rect* position);
// The option list's record (none for other objects).
gui_option_list_record* gui_option_list_of(const gui_object* object);
// The text of option index of the list in the selector's block; none outside the options.
const char* gui_option_list_text(const gui_object* object, int index);

// ---- frame animation ----------------------------------------------------------------------------

struct gui_animation {
    char prefix[100];
    int count;
    std::vector<SDL_Surface*> frames;  // none where a frame did not load
    int current;
    clock_t changed;  // tick of the last frame change
};

// Loads the frames "PREFIX1.png" .. "PREFIXn.png" (outside the icon cache, whose slots the screens
// need); a frame that does not load stays empty.
gui_animation* gui_anim_load(const char* prefix, int count);
// Draws the current frame at x, y and moves to the next one after more than 15 clock ticks.
void gui_anim_draw(gui_animation* animation, int x, int y);
// The first frame that loaded (for its size), or none.
SDL_Surface* gui_anim_frame(const gui_animation* animation);
// Frees an animation (tests; the dialogs keep theirs).
void gui_anim_free(gui_animation* animation);
