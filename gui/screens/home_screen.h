// home_screen: the launcher from which the user opens the meter's ten applications: a list of
// rows beside a stack of three icons, a selection that never wraps, and OK giving the focus to the
// chosen application's screen (or refusing it with a notice when the band does not allow it).
//
// Every function here runs on the GUI thread while it holds the GUI mutex.
#pragma once

#include <cstdint>

#include "gui/gui.h"

// The home-screen items; also the screen numbers of the start-screen setting, remote mode and the
// datalogs.
enum launcher_item_number : int {
    LAUNCHER_CHANNEL_INFO = 0,
    LAUNCHER_SPECTRUM = 1,
    LAUNCHER_MPEG = 2,
    LAUNCHER_SYSTEM_SCAN = 3,
    LAUNCHER_SATELLITE_TEST = 4,
    LAUNCHER_LEARNING_PLAN = 5,
    LAUNCHER_CONSTELLATION = 6,
    LAUNCHER_ECHOES = 7,
    LAUNCHER_VIDEO_CAMERA = 8,
    LAUNCHER_SETUP = 9,
    LAUNCHER_ITEMS = 10,
};

// One application of the home screen.
struct launcher_item {
    const char* side_icon;    // drawn for the two items that follow the selected one
    const char* main_icon;    // drawn for the selected item
    const char* spare;        // empty
    const char* name;         // plain English name, drawn only without a language pointer
    const char* description;  // English description (not drawn)
    gui_object* target;       // the screen OK opens; none: an item without application
    const gui_text* title;    // the localised row text
    gui_int_view language;    // the configured language, which picks the title
    int32_t enabled;          // 1 once a target is attached
    int32_t spare_words[3];
};

// The ten items in launcher order, targets not attached.
extern launcher_item launcher_items[LAUNCHER_ITEMS];

// The private record of the home screen.
struct launcher_record {
    int32_t selected;
    launcher_item* items;
    int32_t count;
    int32_t visible;  // the count when below 7, else 7
    int32_t first, last;
};

// The home screen over count items (400 x 240, titled by the localised title).
gui_object* gui_launcher_create(const gui_text* title, launcher_item* items, int count);
// Attaches the screen of item n; a target gets the launcher as its parent and enables the item.
void gui_launcher_set_item(gui_object* launcher, gui_object* target, int n);
// Selects item n (clamped), moves the visible rows to hold it and marks the screen dirty.
void gui_launcher_select(gui_object* launcher, int n);
// The selected item, -1 for an object that is not a launcher.
int gui_launcher_get_selected(const gui_object* launcher);
// The target of the selected item, or none.
gui_object* gui_launcher_get_target(const gui_object* launcher);
// The launcher's record (none for other objects).
launcher_record* gui_launcher_of(const gui_object* object);

// Draws the title bar, the visible rows (the selection orange, red without a target) and the icons
// of the selected item and the two after it.
void gui_launcher_draw(gui_object* object, SDL_Rect* position);
// The launcher's keys: OK and RIGHT open, UP and DOWN select, BACK selects the first item, END
// opens the "Setup" menu; 0 when handled, else -1.
int gui_launcher_key(gui_object* object, int key);
