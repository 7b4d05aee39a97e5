// row_list: a list of rows that a menu row opens over the whole screen, six rows of 28 pixels
// visible with arrows for the hidden ones: the user-band list "Slots" and the Satellite Test's
// "# Channels". Closed it is drawn as a menu row with its option button; opened, OK (and RIGHT)
// passes the key to the selected row, the up, down and accelerated keys move the selection, and
// BACK, HOME, END and LEFT close it.
//
// GUI thread, under the GUI mutex.
#pragma once

#include <cstdint>

#include "gui/gui.h"

inline constexpr int kRowListVisible = 6;

// The selection and the visible window of a list.
struct row_list_state {
    int32_t selected = 0;
    int32_t first = 0, last = kRowListVisible - 1;
    int32_t visible = kRowListVisible;
};

// The key function of a list over count rows: 0 when handled (or the selected row's result),
// -1 otherwise.
int row_list_key(gui_object* list, row_list_state& state, gui_object* const* rows, int count, int key);
// The draw of a list over count rows.
void row_list_draw(gui_object* list, SDL_Rect* position, row_list_state& state, gui_object* const* rows,
                   int count);
// Keeps the selection inside count rows and the window around it.
void row_list_fit(row_list_state& state, int count);
