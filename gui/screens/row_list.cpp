// row_list: the lists of rows opened over the screen.
#include "gui/screens/row_list.h"

#include <algorithm>

#include "gui/gui_menu.h"
#include "gui/gui_widgets.h"

namespace {

constexpr int kRowHeight = 28;
constexpr int kRowWidth = 316;
constexpr int kMenuListY = 42;  // the first row's top when the list is a menu's row

bool moves_up(int key) {
    return key == GUI_KEY_UP || key == GUI_KEY_STEP_PREVIOUS || key == GUI_KEY_LEFT_10 ||
           key == GUI_KEY_LEFT_100 || key == GUI_KEY_LEFT_1000;
}
bool moves_down(int key) {
    return key == GUI_KEY_DOWN || key == GUI_KEY_STEP_NEXT || key == GUI_KEY_RIGHT_10 ||
           key == GUI_KEY_RIGHT_100 || key == GUI_KEY_RIGHT_1000;
}
bool closes(int key) {
    return key == GUI_KEY_BACK || key == GUI_KEY_HOME || key == GUI_KEY_END || key == GUI_KEY_LEFT;
}

}  // namespace

void row_list_fit(row_list_state& state, int count) {
    if (count <= 0) return;
    state.selected = std::clamp(state.selected, 0, count - 1);
    gui_window_fit(&state.first, &state.last, state.selected, state.visible, count);
}

int row_list_key(gui_object* list, row_list_state& state, gui_object* const* rows, int count, int key) {
    list->dirty = 1;
    if (key == GUI_KEY_OK || key == GUI_KEY_RIGHT) {
        if (!list->active) {
            list->active = 1;
            gui_set_focus(list);
            return 0;
        }
        if (count == 0) return 0;
        row_list_fit(state, count);
        gui_object* row = rows[state.selected];
        row->parent = list;
        return gui_send_key(row, key);
    }
    if (moves_up(key) || moves_down(key)) {
        if (count == 0) return 0;
        state.selected += moves_up(key) ? -1 : 1;
        row_list_fit(state, count);
        return 0;
    }
    if (closes(key)) {
        list->active = 0;
        gui_focus_parent(list, false);
        return 0;
    }
    return -1;
}

void row_list_draw(gui_object* list, SDL_Rect* position, row_list_state& state, gui_object* const* rows,
                   int count) {
    if (list != gui_context.focus) {
        gui_draw_button_row(list, position);
        return;
    }
    list->dirty = 0;
    gui_draw_title_bar(list);
    gui_clear_client();
    const bool in_menu = list->parent && list->parent->type == GUI_TYPE_MENU;
    const int x = in_menu ? list->parent->x : list->x;
    const int y = in_menu ? kMenuListY : list->y;
    if (count <= 0) return;
    row_list_fit(state, count);
    for (int i = state.first; i <= state.last; ++i) {
        gui_object* row = rows[i];
        row->selected = i == state.selected ? 1 : 0;
        row->dirty = 1;
        SDL_Rect place = {static_cast<Sint16>(x), static_cast<Sint16>(y + kRowHeight * (i - state.first)),
                          static_cast<Uint16>(kRowWidth), static_cast<Uint16>(kRowHeight)};
        gui_draw_row(row, &place);
    }
    gui_draw_scroll_arrows(x, y - 14, y + kRowHeight * state.visible, kRowWidth, state.first > 0,
                           state.last < count - 1);
}
