// graph_keys: the keys the graph and list screens share.
#include "gui/screens/graph_keys.h"

#include <cstdio>

namespace {

constexpr tuning_key kTuningKeys[] = {
    {GUI_KEY_RIGHT, 1, 0},          {GUI_KEY_STEP_NEXT, 1, 0},  {GUI_KEY_RIGHT_10, 1, 1},
    {GUI_KEY_RIGHT_100, 1, 2},      {GUI_KEY_RIGHT_1000, 1, 3}, {GUI_KEY_LEFT, -1, 0},
    {GUI_KEY_STEP_PREVIOUS, -1, 0}, {GUI_KEY_LEFT_10, -1, 1},   {GUI_KEY_LEFT_100, -1, 2},
    {GUI_KEY_LEFT_1000, -1, 3},
};

}  // namespace

const tuning_key* tuning_key_of(int key) {
    for (const tuning_key& entry : kTuningKeys)
        if (entry.key == key) return &entry;
    return nullptr;
}

int screen_long_ok(gui_object* screen, gui_object* (*handler)(gui_object* screen), bool announce) {
    if (announce) puts("OK long");
    gui_object* window = handler ? handler(screen) : nullptr;
    if (!window) return 0;
    window->parent = screen;
    gui_set_focus(window);
    return 0;
}
